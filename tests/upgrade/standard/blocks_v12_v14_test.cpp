// The second stage's first step procedure: blocks 31, 12, 13 and 14.
#include <gtest/gtest.h>

#include "second_stage_fixture.h"

namespace zq::standard::testing {
namespace {

const Names kSub01 = {"refresh_name_rows_of_groups_0_to_2", "refresh_name_rows_of_group_0",
                      "remake_rate_code_and_kind_fields", "add_rows_100000_and_raise_code_2"};
const Names kNameKey = {"L000", "L001", "D000", "D001", "M010"};

class SecondStageSub01 : public SecondStageTest {
 protected:
  // Name rows with the dates every test uses.
  static Json names(const Json& rows) {
    Json out = Json::array();
    for (const Json& r : rows) out.push_back({r[0], r[1], "1997/01/01", "2099/12/31", r[2]});
    return out;
  }
  Rows name_rows() {
    Rows out;
    for (const auto& r : rows("T156", {"L000", "L001", "M010"})) out.push_back(r);
    return out;
  }
};

// Which blocks of the procedure a stored version runs, seen by a mark of
// each: block 31 copies the template's group 3, block 13 makes I011 of T154
// a number, block 14 brings the release's document 100000.
TEST_F(SecondStageSub01, StoredVersionChoosesTheBlocks) {
  set_update_rows("T156_1", kNameKey, names(Json::parse(R"([[3, 1, "新3"]])")));
  set_update_rows("T130", {"L000"}, Json::parse("[[100000]]"));
  set_rows("T184", {"L000", "A000", "A010"}, Json::parse(R"([[0, "X", "1"]])"));
  struct Case {
    int version;
    bool b31, b13, b14;
  };
  for (const Case& c : {Case{10, true, true, true}, Case{11, true, true, true}, Case{12, true, true, true},
                        Case{13, true, false, true}, Case{14, true, false, false},
                        Case{30, true, false, false}, Case{31, false, false, false}}) {
    SCOPED_TRACE(c.version);
    ctx->run = 7;
    ASSERT_EQ(run_blocks(c.version, kSub01), rc::FrameOutcome::upgraded);
    EXPECT_EQ(rows("T156", {"L000"}) == Rows{{"3"}}, c.b31);
    EXPECT_EQ(def("T154").find_field("I011")->type == db::DataType::Integer, c.b13);
    EXPECT_EQ(rows("T130", {"L000"}) == Rows{{"100000"}}, c.b14);
    EXPECT_EQ(version_of(path), "38");
  }
}

// Block 31: the product rows of groups 0 to 2 go, user rows and other groups
// stay, and every template row comes in; category 1 reads T156_1, every
// other category T156_0.
TEST_F(SecondStageSub01, Block31RefreshesGroups0To2FromTheCategoryTemplate) {
  set_rows("T156", kNameKey,
           names(Json::parse(R"([[0, 1, "旧0"], [1, 5, "旧1"], [1, 10000, "利用者"], [2, 9999, "旧2"],
                                  [3, 5, "別"]])")));
  set_update_rows("T156_1", kNameKey,
                  names(Json::parse(R"([[0, 1, "一"], [1, 6, "一"], [4, 1, "一"], [4, 10001, "一利用者"]])")));
  set_update_rows("T156_0", kNameKey, names(Json::parse(R"([[2, 2, "零"]])")));
  for (int category : {1, 0, 4}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    ASSERT_EQ(run_blocks(30, {kSub01[0]}), rc::FrameOutcome::upgraded);
    if (category == 1) {
      EXPECT_EQ(name_rows(), (Rows{{"0", "1", "一"}, {"1", "6", "一"}, {"1", "10000", "利用者"},
                                   {"3", "5", "別"}, {"4", "1", "一"}, {"4", "10001", "一利用者"}}));
    } else {
      EXPECT_EQ(name_rows(), (Rows{{"1", "10000", "利用者"}, {"2", "2", "零"}, {"3", "5", "別"}}));
    }
  }
}

// A template row whose key the table holds outside the refreshed product
// rows fails the block on the duplicate key, and the database stays as it
// was.
TEST_F(SecondStageSub01, Block31FailsOnATemplateRowItDidNotDelete) {
  set_rows("T156", kNameKey, names(Json::parse(R"([[0, 1, "旧0"], [3, 5, "別"]])")));
  set_update_rows("T156_1", kNameKey, names(Json::parse(R"([[3, 5, "新"]])")));
  EXPECT_EQ(run_blocks(30, {kSub01[0]}), rc::FrameOutcome::failed);
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(name_rows(), (Rows{{"0", "1", "旧0"}, {"3", "5", "別"}}));
  EXPECT_EQ(version_of(path), "30");
}

// Block 12 replaces only the product rows of group 0, by the template's
// product rows of group 0.
TEST_F(SecondStageSub01, Block12RefreshesTheProductRowsOfGroup0) {
  set_rows("T156", kNameKey,
           names(Json::parse(R"([[0, 1, "旧"], [0, 2, "消える"], [0, 10000, "利用者"], [1, 5, "旧1"]])")));
  set_update_rows("T156_1", kNameKey,
                  names(Json::parse(R"([[0, 1, "新"], [0, 10001, "新利用者"], [1, 6, "新1"]])")));
  ASSERT_EQ(run_blocks(11, {kSub01[1]}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(name_rows(), (Rows{{"0", "1", "新"}, {"0", "10000", "利用者"}, {"1", "5", "旧1"}}));
}

// Block 13: category 4 empties M030 of T131; E010 of T131, I011 of T154 and
// the listed fields of T160 are made again from the templates (empty, at the
// end); the caches of the three tables go in a full run only.
TEST_F(SecondStageSub01, Block13RemakesFieldsAndEmptiesRemarksForCategory4) {
  set_rows("T131", {"L000", "L001", "M030", "E010"}, Json::parse(R"([[1, 0, "備考", "e"]])"));
  set_rows("T154", {"L000", "A000", "I011"}, Json::parse(R"([[0, "K1", "x"]])"));
  set_rows("T160", {"L000", "A015", "I012", "I016"}, Json::parse(R"([[1, "a", "b", "c"]])"));
  for (int category : {4, 1}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    make_work();
    ASSERT_EQ(run_blocks(12, {kSub01[2]}, category == 4 ? work : ""), rc::FrameOutcome::upgraded);
    EXPECT_EQ(rows("T131", {"M030", "E010"}), (Rows{{category == 4 ? "<null>" : "備考", "<null>"}}));
    EXPECT_EQ(field_names("T131").back(), "E010");
    EXPECT_EQ(def("T131").find_field("E010")->size, 10);
    EXPECT_EQ(def("T154").find_field("I011")->type, db::DataType::Integer);
    EXPECT_EQ(field_names("T160"),
              (Names{"L000", "I012", "I016", "A015", "C011", "C012", "I010", "I0101", "I015"}));
    EXPECT_EQ(rows("T160", {"I016", "A015", "I010"}), (Rows{{"c", "<null>", "<null>"}}));
    if (category == 4) {
      EXPECT_EQ(work_tables(), (Names{"C127", "C130", "C181", "C182", "C184", "U127", "U130", "U181",
                                      "U182", "U184", "U999"}));
    } else {
      EXPECT_EQ(work_tables().size(), 17u);
    }
  }
}

// Block 14 on a small data set: the release rows, the rate flags, the
// formula fields of T184, and code 2 becoming 3 along T182 -> T184 -> T181
// through the two lists of the update data, which hold this database's codes
// afterwards.
TEST_F(SecondStageSub01, Block14RaisesCode2AlongTheChain) {
  set_rows("T130", {"L000"}, Json::parse("[[1]]"));
  // The release's templates carry the fields that step 22 adds later (I016,
  // L026, A021, ...), with values in the release rows.
  set_update_rows("T130", {"L000", "L014", "I016", "L026"}, Json::parse("[[100000, 7, 1, 2]]"));
  set_rows("T131", {"L000", "L001", "I012"}, Json::parse("[[1, 0, 5], [2, 3, null]]"));
  set_update_rows("T131", {"L000", "L001", "E010", "I012", "I013", "L011", "I017", "I018", "I056", "A021"},
                  Json::parse(R"([[100000, 0, "rel", 9, 9, 9, 9, 9, 4, "a"],
                                  [100000, 1, "other", 9, 9, 9, 9, 9, 4, "b"]])"));
  const Names t182 = {"L000", "A000", "I000", "A001", "L001", "I010", "I012", "I060"};
  set_rows("T182", t182, Json::parse(R"([
      [0, "C1", 0, "a", 0, 2, 0, 1], [0, "C1", 0, "b", 0, 2, 0, 0], [0, "C1", 0, "c", 0, 2, 0, 1],
      [0, "C2", 0, "Trans", 0, 2, 0, 0], [0, "C2", 0, "trans", 1, 2, 0, 0], [0, "C3", 0, "d", 0, 2, 5, 1],
      [0, "C4", 0, "e", 0, 1, 0, 1], [0, "C1", 1, "f", 0, 4, 0, 1], [0, "c3", 0, "g", 0, 2, 0, 0]])"));
  set_rows("T184", {"L000", "A000", "A004", "A010", "M040", "M050", "M060"}, Json::parse(R"([
      [0, "C1", "K1", "1", "f40", "f50", "f60"], [0, "C1", "K2", "2", "g40", "g50", "g60"],
      [0, "C2", "K3", "1", "h40", "h50", "h60"], [0, "c1", "K4", "3", "i40", "i50", "i60"],
      [0, "C3", "K1", "1", "j40", "j50", null]])"));
  set_rows("T181", {"L000", "A001", "A010"},
           Json::parse(R"([[1, "K1", "2"], [2, "K2", "1"], [3, "K3", "2"], [4, "k1", "2"], [5, "K2", "2"],
                           [6, null, "2"]])"));
  make_work();
  ASSERT_EQ(run_blocks(13, {kSub01[3]}, work), rc::FrameOutcome::upgraded);

  EXPECT_EQ(rows("T130", {"L000", "L014"}), (Rows{{"1", "<null>"}, {"100000", "7"}}));
  // The fields of a later step are not made here.
  EXPECT_EQ(field_names("T130"), (Names{"L000", "L014", "L024", "L025"}));
  EXPECT_EQ(def("T131").find_field("I056"), nullptr);
  EXPECT_EQ(def("T131").find_field("A021"), nullptr);
  EXPECT_EQ(rows("T131", {"L000", "L001", "I012", "I013", "L011", "I017", "I018", "E010"}),
            (Rows{{"1", "0", "0", "2", "0", "0", "2", "<null>"},
                  {"2", "3", "0", "2", "0", "0", "2", "<null>"},
                  {"100000", "0", "9", "9", "9", "9", "9", "rel"}}));
  EXPECT_EQ(def("T131").find_field("I012")->type, db::DataType::Integer);

  EXPECT_EQ(field_names("T184"), (Names{"L000", "A000", "A004", "A010", "M040", "M041", "M042", "M043"}));
  EXPECT_EQ(rows("T184", {"A000", "A004", "M041", "M042", "M043"}),
            (Rows{{"C1", "K1", "f50", "0", "f60"},
                  {"C1", "K2", "g50", "0", "g60"},
                  {"c1", "K4", "i50", "i60", "0"},
                  {"C2", "K3", "h50", "h60", "0"},
                  {"C3", "K1", "j50", "0", "<null>"}}));

  EXPECT_EQ(rows("T182", {"A000", "I000", "A001", "I010", "I012"}),
            (Rows{{"C1", "0", "a", "3", "2"},
                  {"C1", "0", "b", "3", "0"},
                  {"C1", "0", "c", "3", "2"},
                  {"C1", "1", "f", "4", "0"},
                  {"C2", "0", "Trans", "2", "2"},
                  {"C2", "0", "trans", "2", "0"},
                  {"C3", "0", "d", "3", "2"},
                  {"c3", "0", "g", "2", "0"},
                  {"C4", "0", "e", "1", "0"}}));
  EXPECT_EQ(rows("T181", {"L000", "A010"}),
            (Rows{{"1", "3"}, {"2", "1"}, {"3", "2"}, {"4", "2"}, {"5", "3"}, {"6", "2"}}));

  // The lists: the codes of the kind-2 forms with I060 1, and the kinds of
  // their items; the rows the file shipped with are gone.
  EXPECT_EQ(update_rows("T182", {"L000", "A000", "I000", "A001", "L001"}),
            (Rows{{"0", "C1", "0", "", "0"}, {"0", "C3", "0", "", "0"}}));
  EXPECT_EQ(update_rows("T184", {"L000", "A000", "M043"}), (Rows{{"0", "K1", "<null>"}, {"0", "K2", "<null>"}}));

  EXPECT_EQ(work_tables(), (Names{"C127", "C130", "C154", "C160", "C181", "C182", "U127", "U130", "U154",
                                  "U160", "U181", "U182", "U999"}));
}

// The release rows that block 14 adds lack the fields that step 22 adds to
// their tables later. Step 22 writes its values into every row of T130, the
// release row too, whatever its template holds in those fields (Null here);
// T131's release row, which step 22 does not write, takes the template's
// values of its fields (Null where the template has none, not the values
// step 22 writes into the other rows). The user's rows from 100000 on, and
// a release row the table held before, keep Null in the new fields.
TEST_F(SecondStageSub01, ReleaseRowsOfBlock14TakeStep22sValuesInT130AndTheTemplatesInT131) {
  const Names t130 = {"L000", "L014", "L025", "I016", "I018", "L026", "L028"};
  set_rows("T130", {"L000", "L025"}, Json::parse("[[1, 4]]"));
  set_update_rows("T130", t130, Json::parse("[[100000, 7, 9, null, null, null, null]]"));
  const Names t131 = {"L000", "L001", "E010", "I012", "I013", "I056", "I070", "I079", "L031", "A021", "A029", "A030"};
  set_rows("T131", {"L000", "L001", "A020", "I055"}, Json::parse(R"([[1, 0, "名", 5], [100000, 1, "u", 6]])"));
  set_update_rows("T131", t131, Json::parse(R"([[100000, 0, "rel", 9, 9, 4, 2, null, 8, "小数第３位四捨五入", "", "x"],
                                                [100000, 1, "other", 9, 9, 4, 2, 3, 8, "b", "c", "d"]])"));
  // What block 14 leaves in T184 is what step 22 rewrites.
  set_rows("T184", {"L000", "A000", "A010", "M050", "M060"}, Json::parse(R"([[0, "C1", "1", "a", "b"]])"));
  ASSERT_EQ(run_blocks(13, {"add_rows_100000_and_raise_code_2", "add_rounding_fields_and_print_level_texts"}),
            rc::FrameOutcome::upgraded);

  // Every field of the template row, the fields of step 22 with the others.
  auto template_fields = [&](const std::string& table) {
    Names out;
    for (const Json& f : table_in(update, table)["fields"]) out.push_back(f["name"]);
    return out;
  };
  EXPECT_EQ(rows("T130", template_fields("T130")),
            (Rows{{"1", "<null>", "<null>", "4", "0", "0", "0", "0", "4", "0", "0", "0"},
                  {"100000", "7", "<null>", "9", "0", "0", "0", "0", "9", "0", "0", "0"}}));
  const Names all131 = template_fields("T131");
  const Rows rates = rows("T131", all131);
  ASSERT_EQ(rates.size(), 3u);
  EXPECT_EQ(rates[1], update_rows("T131", all131).front());
  EXPECT_EQ(rows("T131", {"L000", "L001", "I055", "I056", "I070", "A021", "A030"}),
            (Rows{{"1", "0", "0", "0", "5", "名", "小数第３位四捨五入"},
                  {"100000", "0", "<null>", "4", "2", "小数第３位四捨五入", "x"},
                  {"100000", "1", "6", "<null>", "<null>", "<null>", "<null>"}}));

  // A release row that the table held before block 14 is the user's.
  set_rows("T131", {"L000", "L001", "I055"}, Json::parse("[[100000, 0, 6]]"));
  ASSERT_EQ(run_blocks(13, {"add_rows_100000_and_raise_code_2", "add_rounding_fields_and_print_level_texts"}),
            rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T131", {"L000", "I055", "I056", "I070", "A021"}),
            (Rows{{"100000", "6", "<null>", "<null>", "<null>"}}));
}

// A release row the table already holds stays as it is; without forms of
// kind 2 and I060 1 both lists end empty and nothing moves.
TEST_F(SecondStageSub01, Block14KeepsPresentReleaseRowsAndEmptiesTheLists) {
  set_rows("T130", {"L000", "L014"}, Json::parse("[[100000, 1]]"));
  set_update_rows("T130", {"L000", "L014"}, Json::parse("[[100000, 7]]"));
  set_rows("T182", {"L000", "A000", "I000", "A001", "L001", "I010", "I060"},
           Json::parse(R"([[0, "C1", 0, "a", 0, 2, 0]])"));
  set_rows("T184", {"L000", "A000", "A010", "M050", "M060"}, Json::parse(R"([[0, "C1", "1", "a", "b"]])"));
  set_rows("T181", {"L000", "A001", "A010"}, Json::parse(R"([[1, "shipped", "2"]])"));
  ASSERT_EQ(run_blocks(13, {kSub01[3]}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T130", {"L000", "L014"}), (Rows{{"100000", "1"}}));
  EXPECT_EQ(rows("T184", {"M041", "M042", "M043"}), (Rows{{"a", "b", "0"}}));
  EXPECT_EQ(rows("T181", {"A010"}), (Rows{{"2"}}));
  EXPECT_TRUE(update_rows("T182", {"A000"}).empty());
  EXPECT_TRUE(update_rows("T184", {"A000"}).empty());
}

// A failure inside block 14 leaves the database as it was and the lists as
// the last complete run of the block left them; a T184 without M050 fails
// the block.
TEST_F(SecondStageSub01, Block14FailureLeavesDatabaseAndListsUnchanged) {
  set_rows("T182", {"L000", "A000", "I000", "A001", "L001", "I010", "I060"},
           Json::parse(R"([[0, "C1", 0, "a", 0, 2, 1]])"));
  set_rows("T184", {"L000", "A000", "A004", "A010", "M060"}, Json::parse(R"([[0, "C1", "K1", "1", "b"]])"));
  // T181 without A001: the last pass fails on its first row.
  drop_table(standard, "T181");
  standard["tables"].push_back(
      table_json("T181", Json::array({field_json("L000", "Long"), field_json("A010", "Text", 10)}),
                 Json::array({"L000"})));
  table_in(standard, "T181")["rows"] = Json::parse(R"([[1, "2"]])");
  EXPECT_EQ(run_blocks(13, {kSub01[3]}), rc::FrameOutcome::failed);
  EXPECT_EQ(version_of(path), "13");
  EXPECT_EQ(rows("T182", {"I010"}), (Rows{{"2"}}));
  EXPECT_EQ(field_names("T184").back(), "M060");
  EXPECT_EQ(update_rows("T182", {"A000"}), (Rows{{"shipped"}}));
  EXPECT_EQ(update_rows("T184", {"A000"}), (Rows{{"shipped"}}));

  ctx->run = 7;
  Json& t184 = table_in(standard, "T184");
  t184["fields"].erase(5);  // M050
  t184["rows"] = Json::array();
  drop_table(standard, "T181");
  EXPECT_EQ(run_blocks(13, {kSub01[3]}), rc::FrameOutcome::failed);
  EXPECT_EQ(ctx->run, -1);
}

}  // namespace
}  // namespace zq::standard::testing
