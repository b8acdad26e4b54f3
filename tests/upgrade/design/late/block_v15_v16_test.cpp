// Blocks v<15 and v<16: the hierarchy flag, fixed document values, and the
// new setting fields of T030 and T031 with their rounding texts.
#include <gtest/gtest.h>

#include <string>

#include "../design_fixture.h"

namespace zq::design::testing {
namespace {

// Builds a letter and a three-digit zero-padded number for n below 1000, e.g. ('A', 21) gives
// "A021" and ('I', 5) gives "I005".
std::string numbered(char letter, int n) {
  std::string digits = std::to_string(n);
  return std::string(1, letter) + std::string(3 - digits.size(), '0') + digits;
}

// A table whose fields are given as a list of "name:Type" texts.
Json table_of(const std::string& name, const std::vector<std::string>& fields,
              std::vector<std::string> key, Json rows = Json::array()) {
  // Unlike table(), each type is taken as written, so every "Text" field is 50 long and there is
  // no "Text255" form. Passing no fields to table() still gives the unique Key00 on `key`; the
  // fields are appended afterwards.
  Json t = table(name, {}, {{"Key00", key}}, rows);
  for (const std::string& f : fields) {
    const auto colon = f.find(':');
    Json field{{"name", f.substr(0, colon)}, {"type", f.substr(colon + 1)}};
    if (field["type"] == "Text") field["size"] = 50, field["allow_zero_length"] = true;
    t["fields"].push_back(field);
  }
  return t;
}

// Both ends are included: range('I', 15, 20, "Integer") gives the six entries "I015:Integer"
// through "I020:Integer".
std::vector<std::string> range(char letter, int first, int last, const std::string& type) {
  std::vector<std::string> out;
  for (int n = first; n <= last; ++n) out.push_back(numbered(letter, n) + ":" + type);
  return out;
}

// `a` is taken by value and returned with `b` appended, so chains such as list + range + range
// concatenate left to right.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BlocksV15V16 : public DesignTest {
 protected:
  // Design database at version 14, and update data whose T030 and T031 act as templates. The T000
  // L006 values null, 5, -3 and 0 cover the cases checked for the new I006.
  void make_files(const Json& t031_rows) {
    make_design(14, Json::array({
        table_of("T000", {"L000:Long", "L001:Long", "L002:Long", "L006:Long", "I006:Text"},
                 {"L000", "L001", "L002"},
                 Json::parse(R"([[1,0,1,null,"x"],[1,0,2,5,"x"],[1,0,3,-3,"x"],[1,0,4,0,"x"]])")),
        table_of("T030", {"L000:Long", "L023:Long", "L024:Long", "L025:Long"}, {"L000"},
                 Json::parse(R"([[1,7,7,7],[2,null,null,null]])")),
        table_of("T031", {"L000:Long", "L001:Long", "A020:Text", "I055:Integer", "A021:Text"},
                 {"L000", "L001"}, t031_rows),
    }));
    // The ranges are wider than what the blocks add, so the test can check that only the template
    // fields they pick appear.
    make_update(Json::array({
        table_of("T000", {"L000:Long", "I006:Integer"}, {"L000"}),
        table_of("T030", std::vector<std::string>{"L000:Long", "L025:Long"} +
                             range('I', 15, 20, "Integer") + range('L', 26, 29, "Long"),
                 {"L000"}),
        table_of("T031", std::vector<std::string>{"L000:Long"} + range('I', 55, 89, "Integer") +
                             range('L', 31, 39, "Long") + range('A', 20, 50, "Text"),
                 {"L000"}),
    }));
  }
};

TEST_F(BlocksV15V16, FlagsFixedValuesAndSettings) {
  // Category 1 keeps v<15 off the code conversion, which runs only for categories 0 and 6.
  ctx->gintkub = 1;
  make_files(Json::parse(R"([[1,1,"文字",2,"old"],[1,2,null,null,null]])"));
  // With this work path the frame drops the caches; only U040 is expected to survive.
  make(work, Json{{"tables", Json::array({table("U000", {"L000:Long"}, {}), table("C000", {"L000:Long"}, {}),
                                          table("U030", {"L000:Long"}, {}), table("C031", {"L000:Long"}, {}),
                                          table("U040", {"L000:Long"}, {})})}});
  ASSERT_TRUE(run_blocks({15, 16}, work));

  // I006 re-created (Integer now) from L006; a null L006 becomes 0.
  EXPECT_EQ(def("T000").find_field("I006")->type, db::DataType::Integer);
  // Only the positive L006 (5) gives 1; null, -3 and 0 all give 0.
  EXPECT_EQ(rows("T000", {"L006", "I006"}), (Rows{{"0", "0"}, {"5", "1"}, {"-3", "0"}, {"0", "0"}}));
  // v<15's L025 = 4 reaches L026 in v<16.
  EXPECT_EQ(rows("T030", {"L023", "L024", "L025", "I016", "I019", "L026", "L027", "L029"}),
            (Rows{{"0", "0", "4", "0", "0", "4", "0", "0"}, {"0", "0", "4", "0", "0", "4", "0", "0"}}));
  // Only the template fields of the ranges were added.
  for (const char* absent : {"I015", "I020", "I060", "I065", "A050", "L030"}) {
    EXPECT_EQ(def("T031").find_field(absent), nullptr) << absent;
  }
  EXPECT_EQ(def("T030").find_field("I020"), nullptr);

  std::vector<std::string> fields = {"I055"};
  for (int n = 21; n <= 49; ++n) fields.push_back(numbered('A', n));
  for (int n : {56, 59, 66, 69, 70, 78, 79, 80, 84, 85, 89}) fields.push_back(numbered('I', n));
  for (int n : {31, 39}) fields.push_back(numbered('L', n));
  const Rows got = rows("T031", fields);
  ASSERT_EQ(got.size(), 2u);
  // For the first row, A020 "文字" fills A021–A028 and I055 = 2 moves to I070, I078, I080 and I084,
  // leaving I055 at 0. For the second row, a null A020 stays null and the null I055 moves as 0.
  auto expect_row = [&](const Rows::value_type& row, const std::string& a020, const std::string& moved) {
    std::vector<std::string> want = {"0"};
    for (int n = 21; n <= 28; ++n) want.push_back(a020);
    want.insert(want.end(), {"", "小数第３位四捨五入", "", "小数第３位四捨五入", "", "小数第３位四捨五入"});
    for (int n = 35; n <= 49; ++n) want.push_back("");
    // I056, I059, I066, I069 stay 0; I070-I078 and I080-I084 take I055; I079
    // and I085-I089 stay 0.
    want.insert(want.end(), {"0", "0", "0", "0", moved, moved, "0", moved, moved, "0", "0", "0", "0"});
    EXPECT_EQ(row, want);
  };
  expect_row(got[0], "文字", "2");
  expect_row(got[1], "<null>", "0");

  // Each block writes its own step record, and the closing record comes last; the first record
  // carries the plain "updated" text.
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=15", "更新=16", "バージョン=26"}));
  EXPECT_EQ(log()[0].m010, "zq設計書.mdb を更新しました。");
  db::Workspace ws;
  EXPECT_EQ(ws.open_database(work).table_names(), (std::vector<std::string>{"U040"}));
}

// Only A030's text depends on the category: 3, 9, 15 and 18 give the fourth-place text, while 1
// and 4 give the third-place one. A032 and A034 are always third-place.
TEST_F(BlocksV15V16, FirstRoundingTextByCategory) {
  const struct {
    int category;
    const char* a030;
  } cases[] = {{1, "小数第３位四捨五入"}, {3, "小数第４位四捨五入"}, {9, "小数第４位四捨五入"},
               {15, "小数第４位四捨五入"}, {18, "小数第４位四捨五入"}, {4, "小数第３位四捨五入"}};
  make_files(Json::parse(R"([[1,1,"x",1,null]])"));
  // Each case restores the version-14 file; otherwise v<16 would find version 26 left by the case
  // before.
  const std::string pristine = path + ".pristine";
  std::filesystem::copy_file(path, pristine);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.category);
    std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
    ctx->gintkub = c.category;
    ASSERT_TRUE(run_blocks({16}));
    EXPECT_EQ(rows("T031", {"A030", "A032", "A034"}),
              (Rows{{c.a030, "小数第３位四捨五入", "小数第３位四捨五入"}}));
  }
}

TEST_F(BlocksV15V16, RowThatCannotTakeItsSettingsEndsTheUpgrade) {
  // The kept A021 is too short for the second row's A020: the row is met as
  // a recordset write meets it, and nothing of T030 or T031 changes.
  ctx->gintkub = 1;
  make_files(Json::parse(R"([[1,1,"abc",2,null],[1,2,"abcdefgh",3,null]])"));
  {
    db::Workspace ws;
    db::Database d = ws.open_database(path);
    // A021 is the last field of T031. Recreating it five long also clears its values, so both rows
    // read Null afterwards, and "abcdefgh" (8 characters) cannot fit.
    db::Field narrow = d.table_def("T031").fields.back();
    narrow.size = 5;
    d.delete_field("T031", "A021");
    d.append_field("T031", narrow);
  }
  // The failure rolls back both tables: the version stays 14, and neither A030 nor L026 appears.
  EXPECT_FALSE(run_blocks({16}));
  EXPECT_EQ(version(), 14);
  EXPECT_EQ(log().back().i001, 1);
  EXPECT_EQ(def("T031").find_field("A030"), nullptr);
  EXPECT_EQ(rows("T031", {"A020", "I055", "A021"}), (Rows{{"abc", "2", "<null>"}, {"abcdefgh", "3", "<null>"}}));
  EXPECT_EQ(def("T030").find_field("L026"), nullptr);
}

TEST_F(BlocksV15V16, FailedConversionEndsTheUpgrade) {
  // Categories 0 and 6 convert the codes first; the update-data database
  // here has no conversion tables, so the conversion fails.
  for (int category : {0, 6}) {
    SCOPED_TRACE(category);
    // A failed case sets the run number to -1, so each pass resets it to 7.
    ctx->run = 7;
    ctx->gintkub = category;
    make_files(Json::parse(R"([[1,1,"x",1,null]])"));
    EXPECT_FALSE(run_blocks({15}));
    EXPECT_EQ(ctx->run, -1);
    EXPECT_EQ(version(), 14);
    // I006 still holds its text "x", so it was never re-created.
    EXPECT_EQ(rows("T000", {"I006"}), (Rows{{"x"}, {"x"}, {"x"}, {"x"}}));
    EXPECT_EQ(log().back().i001, 1);
  }
}

}  // namespace
}  // namespace zq::design::testing
