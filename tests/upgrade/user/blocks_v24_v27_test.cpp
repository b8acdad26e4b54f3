// Blocks 24 to 27 of the user second stage.
#include "blocks_v22_v27_fixture.h"

namespace zq::user::testing {
namespace {

const std::string kUpdated = "zqﾕｰｻﾞｰ.mdb を更新しました。";
// The text the tests expect, in M010, on the record of a row whose I000 is above 64.
const std::string kNoPosition = "zqﾕｰｻﾞｰ.mdb T254 I000 が 64 を超える行の A001 は変更していません。";

// The flag text of a position: 64 characters "0", a "1" at `n` (from 1).
std::string flags(int n = 0) {
  // flags(3) is "001" followed by 61 zeros, and flags() with no argument is 64 zeros.
  std::string s(64, '0');
  if (n > 0) s[static_cast<std::size_t>(n - 1)] = '1';
  return s;
}

// A code table (L000, A000, I000[, A001 of 64 characters]) keyed on L000, A000.
Json code_table(const std::string& name, bool with_flags, const Json& rows = Json::array()) {
  Json t = table_json(name, with_flags ? "L000:Long A000:Text I000:Integer A001:Text" : "L000:Long A000:Text I000:Integer",
                      {"L000", "A000"}, rows);
  // The fourth field is A001 when with_flags is set, so this gives it the 64 characters of the
  // flag text.
  if (with_flags) t["fields"][3]["size"] = 64;
  return t;
}

class PositionFlagsTest : public BlocksTest {
 protected:
  void SetUp() override {
    BlocksTest::SetUp();
    update_db_with({code_table("T254", true)});
  }
  // The information records other than the step and version records.
  std::vector<std::string> row_records() {
    std::vector<std::string> out;
    for (const auto& r : log()) {
      // Records with I001 0 and an empty A012 are the per-row records, written as "M010|M011".
      if (r.i001 == 0 && r.a012.empty()) out.push_back(r.m010 + "|" + r.m011);
    }
    return out;
  }
};

TEST_F(PositionFlagsTest, BlockTwentyFourAddsTheFieldAndWritesEveryRow) {
  // Rows with L000 -1 or 0 and I000 from 1 to 64 get a "1" at that position. I000 0, Null or -2
  // gives all zeros, and I000 65 leaves A001 Null and writes a record. Rows with any other L000,
  // here 5 and -2, get an empty text.
  user_table(code_table("T254", false,
                        {{-1, "a", 3}, {0, "b", 64}, {0, "c", 0}, {0, "d", nullptr}, {0, "e", -2}, {0, "f", 65},
                         {5, "g", 3}, {-2, "h", 3}}));
  caches({"C254", "U254", "C276"});
  ASSERT_TRUE(run_blocks(23, {24})) << last_error();
  EXPECT_EQ(field("T254", "A001").size, 64);
  // Key order puts h (L000 -2) first, then a (-1), then b to f (0), then g (5).
  EXPECT_EQ(rows("T254", {"A000", "A001"}), (Rows{{"h", ""},
                                                  {"a", "001" + std::string(61, '0')},
                                                  {"b", std::string(63, '0') + "1"},
                                                  {"c", flags()},
                                                  {"d", flags()},
                                                  {"e", flags()},
                                                  {"f", "<null>"},
                                                  {"g", ""}}));
  EXPECT_EQ(row_records(), (std::vector<std::string>{kNoPosition + "|L000=0, A000=f, I000=65"}));
  EXPECT_EQ(notes().back(), "更新=24|" + kUpdated);
  // C254 and U254 are deleted and C276 is kept.
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"C276"}));
  EXPECT_EQ(ui.step_texts().back(), "ﾕｰｻﾞｰ(T254) 更新中");
}

TEST_F(PositionFlagsTest, BlocksTwentyFourAndFiveOnAFieldThatHoldsValues) {
  // (L000, A000, I000, A001 before, after 24 and 25, after 25 alone)
  struct Case {
    int l000;
    const char* a000;
    Json i000;
    Json before;
    std::string after_24;
    std::string after_25;
  };
  // Block 24 overwrites A001 on every row. Block 25 fills only an empty or Null A001 of rows with
  // L000 -1 or 0, so "abc" and "1" survive 25 alone. L000 5 gets an empty text in both runs, and
  // I000 65 keeps its empty text.
  const Case cases[] = {
      {0, "a", 3, "abc", flags(3), "abc"},  // 25 keeps any non-empty text
      {0, "b", 3, "", flags(3), flags(3)},
      {-1, "c", 64, nullptr, flags(64), flags(64)},
      {5, "d", 3, "x", "", ""},
      {0, "e", 65, "", "", ""},  // no position: left as it was
      {0, "f", 0, "1", flags(), "1"},
  };
  Json rows_json = Json::array();
  for (const Case& c : cases) rows_json.push_back({c.l000, c.a000, c.i000, c.before});
  user_table(code_table("T254", true, rows_json));
  for (const bool both : {true, false}) {
    SCOPED_TRACE(both);
    // Both passes start from the rows of `cases`, since the expectations for block 25 alone follow
    // the "before" column.
    ASSERT_TRUE(run_blocks(both ? 23 : 24, both ? std::initializer_list<int>{24, 25} : std::initializer_list<int>{25}))
        << last_error();
    Rows expected;
    for (const Case& c : cases) expected.push_back({c.a000, both ? c.after_24 : c.after_25});
    std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x[0] < y[0]; });
    Rows got = rows("T254", {"A000", "A001"});
    std::sort(got.begin(), got.end(), [](const auto& x, const auto& y) { return x[0] < y[0]; });
    EXPECT_EQ(got, expected);
  }
  // Block 24 and block 25 of the first run, block 25 of the second.
  EXPECT_EQ(row_records().size(), 3u);
}

TEST_F(PositionFlagsTest, BlockTwentyFiveAddsNoField) {
  user_table(code_table("T254", false, {{0, "a", 3}}));
  // Block 25 fails when A001 is missing and leaves the version at 24 with no records.
  EXPECT_FALSE(run_blocks(24, {25}));
  EXPECT_EQ(version(), 24);
  EXPECT_TRUE(notes().empty());
}

TEST_F(PositionFlagsTest, AnEmptyTableGetsTheFieldAndBothRecords) {
  user_table(code_table("T254", false));
  caches({"C254", "U254"});
  ASSERT_TRUE(run_blocks(23, {24, 25})) << last_error();
  EXPECT_EQ(field("T254", "A001").size, 64);
  // C254 and U254 are deleted even though the table has no rows.
  EXPECT_TRUE(table_names(work).empty());
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=24|" + kUpdated, "更新=25|" + kUpdated}));
}

class StandardFlagsTest : public PositionFlagsTest {
 protected:
  void SetUp() override {
    PositionFlagsTest::SetUp();
    // The standard T154 has two c1 rows, L000 0 "S1" and L000 -1 "M1", a c2 row whose A001 is
    // Null, and a c3 row.
    make(standard, Json{{"tables", {code_table("T154", true,
                                               {{0, "c1", 1, "S1"}, {-1, "c1", 1, "M1"}, {0, "c2", 1, nullptr},
                                                {0, "c3", 1, "S3"}})}}});
    user_table(code_table("T254", true,
                          {{-1, "c1", 1, "u1"}, {0, "c2", 1, "u2"}, {2, "c3", 1, "u3"}, {0, "c9", 1, "u9"},
                           {-1, "c3", 1, "u"}}));
  }
  const Rows kUnchanged{{"c1", "u1"}, {"c3", "u"}, {"c2", "u2"}, {"c9", "u9"}, {"c3", "u3"}};
  // Rows with L000 -1 or 0 take A001 from the standard row of L000 0 with the same A000: c1 gets
  // S1 and not M1, and c2 gets Null. c9 has no standard row and keeps u9, and the L000 2 row keeps
  // u3.
  const Rows kFromStandard{{"c1", "S1"}, {"c3", "S3"}, {"c2", "<null>"}, {"c9", "u9"}, {"c3", "u3"}};
};

TEST_F(StandardFlagsTest, FlagRowsTakeTheStandardRowOfGroupZero) {
  ASSERT_TRUE(run_blocks_with_standard(25, {26}, standard)) << last_error();
  EXPECT_EQ(rows("T254", {"A000", "A001"}), kFromStandard);
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=26|" + kUpdated}));
  EXPECT_EQ(ui.step_texts().back(), "ﾕｰｻﾞｰ(T254) 更新中");
}

TEST_F(StandardFlagsTest, WithoutAHandedDownPathTheDatabaseListNamesTheStandard) {
  struct Case {
    const char* what;
    Json list;
    bool found;
  };
  const Case cases[] = {
      {"row T154", Json::array({{"\\LINK", work, "LINK"}, {"T154", standard, "T154"}}), true},
      {"no row T154", Json::array({{"\\LINK", work, "LINK"}, {"T254", path, "T254"}}), false},
      {"T154 without a file", Json::array({{"\\LINK", work, "LINK"}, {"T154", nullptr, "T154"}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_list(c.list);
    const std::size_t captions = ui.step_texts().size();
    // The false argument makes a run that is not full, so no standard path is handed down and the
    // block looks the standard up in the database list.
    ASSERT_TRUE(run_blocks(25, {26}, false)) << last_error();
    EXPECT_EQ(rows("T254", {"A000", "A001"}), c.found ? kFromStandard : kUnchanged);
    EXPECT_EQ(notes().back(), "更新=26|" + kUpdated);
    EXPECT_EQ(ui.step_texts().size(), captions + (c.found ? 1 : 0));
  }
}

TEST_F(StandardFlagsTest, AStandardDatabaseThatCannotBeReadEndsTheStage) {
  struct Case {
    const char* what;
    Json tables;
  };
  const Case cases[] = {
      {"no T154", Json::array({code_table("T999", true)})},
      {"T154 without A001", Json::array({code_table("T154", false, {{0, "c1", 1}})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(standard, Json{{"tables", c.tables}});
    EXPECT_FALSE(run_blocks_with_standard(25, {26}, standard));
    EXPECT_EQ(version(), 25);
    EXPECT_EQ(rows("T254", {"A000", "A001"}), kUnchanged);
  }
  // A standard file that does not exist also fails the stage, and none of the failed runs writes a
  // record.
  EXPECT_FALSE(run_blocks_with_standard(25, {26}, root + "data/none.mdb"));
  EXPECT_TRUE(notes().empty());
}

class ProductRowsTest : public BlocksTest {
 protected:
  // (L000, L001, A010, A006, A007, L004, D000, D001, A014, A050)
  static Json row(int group, int n, const char* a010) {
    return {group, n, a010, "B", "1", 1, "1997/01/01", "2099/12/31", nullptr, nullptr};
  }
  void SetUp() override {
    BlocksTest::SetUp();
    // The user's T276 has product row (0,5), user row (0,10001), and rows in groups 1 and 2.
    table("T276")["rows"] = Json::array({row(0, 5, "u05"), row(0, 10001, "u0-10001"), row(1, 7, "u17"),
                                         row(2, 3, "u23")});
  }
  void release_rows(const Json& rows) {
    Json t276 = table("T276");
    t276["rows"] = rows;
    update_db_with({t276});
  }
};

TEST_F(ProductRowsTest, ProductRowsOfGroupsZeroAndOneComeFromTheRelease) {
  // The release's user row (0, 10002) and its rows of groups 2 and 3 are not
  // copied; the user's (2, 3) stays.
  release_rows(Json::array({row(0, 1, "t01"), row(0, 5, "t05"), row(0, 10002, "t0-10002"), row(1, 2, "t12"),
                            row(2, 3, "t23"), row(3, 1, "t31")}));
  caches({"C276", "C281", "U281"});
  ASSERT_TRUE(run_blocks(26, {27})) << last_error();
  // In groups 0 and 1, product rows are replaced by the release's. User row (0,10001) stays and
  // the release's user row (0,10002) is not copied, so user row (1,7) is gone. Group 2 keeps the
  // user's (2,3), and the release's groups 2 and 3 are not copied.
  EXPECT_EQ(rows("T276", {"L000", "L001", "A010"}), (Rows{{"0", "1", "t01"},
                                                          {"0", "5", "t05"},
                                                          {"0", "10001", "u0-10001"},
                                                          {"1", "2", "t12"},
                                                          {"2", "3", "u23"}}));
  // C281 and U281 are deleted and C276 is kept.
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"C276"}));
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=27|" + kUpdated}));
  EXPECT_EQ(ui.step_texts().back(), "ﾕｰｻﾞｰ(T276) 更新中");
}

TEST_F(ProductRowsTest, GroupsWithoutProductRowsAndTheLevelCaptionOfT281) {
  table("T276")["rows"] = Json::array({row(0, 10001, "u0-10001"), row(2, 3, "u23")});
  release_rows(Json::array({row(1, 2, "t12")}));
  const std::string old_caption = "階層形式表示ﾚﾍﾞﾙ";
  const std::string new_caption = "階層形式印刷ﾚﾍﾞﾙ";
  user_table(table_json("T281", "L000:Long A000:Text M020:Memo M021:Memo", {"L000", "A000"},
                        {{0, "a", old_caption + old_caption, nullptr}, {0, "b", new_caption, "x" + old_caption}}));
  ASSERT_TRUE(run_blocks(26, {27})) << last_error();
  // Group 0 has only a user row and group 1 none at all, yet (1,2) still comes from the release.
  EXPECT_EQ(rows("T276", {"L000", "L001"}), (Rows{{"0", "10001"}, {"1", "2"}, {"2", "3"}}));
  EXPECT_EQ(rows("T281", {"M020", "M021"}),
            (Rows{{new_caption + new_caption, "<null>"}, {new_caption, "x" + new_caption}}));
}

TEST_F(ProductRowsTest, ATemplateFieldTheUserTableLacksEndsTheStageWithNothingChanged) {
  Json t276 = table("T276");
  t276["fields"].push_back({{"name", "A099"}, {"type", "Text"}, {"size", 5}});
  t276["rows"] = Json::array({row(0, 1, "t01")});
  t276["rows"][0].push_back("x");
  update_db_with({t276});
  EXPECT_FALSE(run_blocks(26, {27}));
  EXPECT_EQ(version(), 26);
  // All four user rows and their A010 values stay, the version stays 26 and no record is written.
  EXPECT_EQ(rows("T276", {"A010"}), (Rows{{"u05"}, {"u0-10001"}, {"u17"}, {"u23"}}));
  EXPECT_TRUE(notes().empty());
}

TEST_F(ProductRowsTest, AtTwentySevenNothingRunsAndTheStageEnds) {
  release_rows(Json::array({row(0, 1, "t01")}));
  // A database already at 27 is not below block 27's threshold, so the release rows are not
  // copied.
  ASSERT_TRUE(run_blocks(27, {27})) << last_error();
  EXPECT_EQ(rows("T276", {"A010"}), (Rows{{"u05"}, {"u0-10001"}, {"u17"}, {"u23"}}));
  EXPECT_TRUE(notes().empty());
}

}  // namespace
}  // namespace zq::user::testing
