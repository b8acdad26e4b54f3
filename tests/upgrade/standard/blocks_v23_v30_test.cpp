// Steps 23 to 30 of the third step procedure: indexes of the code tables,
// the flags of T154, the product rows of T176, the formula term of T181, the
// dated rows of T156, the rates of T131 and row 1 of T130.
#include <gtest/gtest.h>

#include <algorithm>

#include "blocks_v23_v38_fixture.h"

namespace zq::standard::testing {
namespace {

using Names = std::vector<std::string>;

bool has(const Names& names, const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); }

class Steps23To30 : public StepsTest {};

// Each step runs when the stored version lies below its number and writes
// its record; the procedure goes on to the closing record and version 38.
TEST_F(Steps23To30, RunFromTheStoredVersionOnAndRecordEachStep) {
  ASSERT_TRUE(run_steps(22, {23, 24, 25, 26, 27, 28, 29, 30})) << last_error();
  EXPECT_EQ(steps_logged(), (Names{"更新=23", "更新=24", "更新=25", "更新=26", "更新=27", "更新=28",
                                   "更新=29", "更新=30"}));
  for (const test::LogRecord& r : log()) {
    if (r.a012.rfind("更新=", 0) == 0) {
      EXPECT_EQ(r.m010, "zq標準.mdb を更新しました。");
    }
    EXPECT_EQ(r.a011, "T154");
  }
  EXPECT_EQ(version_of(path), "38");
  EXPECT_EQ(ui.step_texts(),
            (Names{"標準(T114,T124,T144,T154) 更新中", "標準(T154) 更新中", "標準(T176) 更新中",
                   "標準(T156) 更新中", "標準(T131) 更新中", "標準(T131) 更新中", "標準(T156) 更新中",
                   "標準(T156) 更新中"}));

  test::open_new_log(*ctx, sys + "ZQS24.MDB");
  // A step whose number is the stored version has run already.
  ASSERT_TRUE(run_steps(24, {23, 24, 25, 26, 27, 28, 29, 30}));
  EXPECT_EQ(steps_logged(), (Names{"更新=25", "更新=26", "更新=27", "更新=28", "更新=29", "更新=30"}));

  // Without any of the tables every step still records itself.
  test::open_new_log(*ctx, sys + "ZQS-none.MDB");
  for (const char* t : {"T114", "T124", "T144", "T154", "T176", "T181", "T156", "T131", "T130"}) {
    drop_table(standard, t);
  }
  ASSERT_TRUE(run_steps(22, {23, 24, 25, 26, 27, 28, 29, 30})) << last_error();
  EXPECT_EQ(steps_logged().size(), 8u);
}

// Step 23: Key03 to Key05 as the template has them; one it lacks is gone.
TEST_F(Steps23To30, Step23RecreatesTheIndexesFromTheTemplates) {
  ASSERT_TRUE(run_steps(22, {23})) << last_error();
  EXPECT_EQ(indexes("T114"), (Names{"Key03: L000 A003", "Key05: A005"}));
  EXPECT_EQ(indexes("T124"), (Names{"Key03: L000 A003"}));
  EXPECT_EQ(indexes("T144"), (Names{"Key03: L000 A003"}));  // Key05 gone
  EXPECT_EQ(indexes("T154"), (Names{"Key03: L000 A003", "Key04: A010"}));
  EXPECT_EQ(indexes("T164"), (Names{"Key01: A005"}));  // not one of the four

  // A template the update data lacks fails the step; nothing is left.
  test::open_new_log(*ctx, sys + "ZQS2.MDB");
  drop_table(update, "T144");
  EXPECT_FALSE(run_steps(22, {23}));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version_of(path), "22");
  EXPECT_EQ(indexes("T114"), (Names{"Key03: A003", "Key04: A010", "Key05: A005"}));
  EXPECT_TRUE(steps_logged().empty());
}

// Step 24: the 64-character flags of T154 from each row's position.
TEST_F(Steps23To30, Step24FillsTheFlagTextOfT154) {
  const std::string zeros(64, '0');
  // A row without a group: Key00 of this T154 is no primary key.
  for (Json& ix : table_in(standard, "T154")["indexes"]) {
    if (ix["name"] == "Key00") ix["primary"] = ix["unique"] = false;
  }
  set_rows("T154", Json::parse(R"([
    [0, "a", null, null, null, null, null, null, 5], [-1, "b", null, null, null, null, null, null, 0],
    [0, "c", null, null, null, null, null, null, 1], [0, "d", null, null, null, null, null, null, 64],
    [0, "e", null, null, null, null, null, null, null], [0, "f", null, null, null, null, null, null, -2],
    [1, "g", null, null, null, null, null, null, 3], [null, "h", null, null, null, null, null, null, 3]])"));
  make_work();
  ASSERT_TRUE(run_steps(23, {24}, work)) << last_error();
  EXPECT_EQ(field_names("T154").back(), "A001");
  EXPECT_EQ(def("T154").find_field("A001")->size, 64);
  const Rows flags = rows("T154", {"A000", "A001"});
  const Rows expected{{"h", ""},
                      {"b", zeros},
                      {"a", "00001" + std::string(59, '0')},
                      {"c", "1" + std::string(63, '0')},
                      {"d", std::string(63, '0') + "1"},
                      {"e", zeros},
                      {"f", zeros},
                      {"g", ""}};
  EXPECT_EQ(flags, expected);
  const Names caches = work_tables();
  EXPECT_FALSE(has(caches, "U154"));
  EXPECT_FALSE(has(caches, "C154"));
  EXPECT_TRUE(has(caches, "U181"));

  // A position beyond the text: that row keeps its A001 and a record names
  // it; the other rows get their flags and the step completes.
  test::open_new_log(*ctx, sys + "ZQS2.MDB");
  set_rows("T154", Json::parse(R"([[0, "a", null, null, null, null, null, null, 65],
                                   [-1, "b", null, null, null, null, null, null, 2]])"));
  ASSERT_TRUE(run_steps(23, {24})) << last_error();
  EXPECT_EQ(rows("T154", {"A000", "A001"}), (Rows{{"b", "01" + std::string(62, '0')}, {"a", "<null>"}}));
  std::vector<std::string> notes;
  for (const test::LogRecord& r : log()) {
    if (r.i001 == 0 && r.a012.empty()) notes.push_back(r.m010 + "|" + r.m011);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{"zq標準.mdb T154 I000 が 64 を超える行の A001 は変更していません。|"
                                             "L000=0, A000=a, I000=65"}));
  EXPECT_EQ(steps_logged(), (std::vector<std::string>{"更新=24"}));

  // An empty T154 still gets its field and loses its caches.
  test::open_new_log(*ctx, sys + "ZQS3.MDB");
  set_rows("T154", Json::array());
  make_work();
  ASSERT_TRUE(run_steps(23, {24}, work)) << last_error();
  EXPECT_EQ(field_names("T154").back(), "A001");
  EXPECT_FALSE(has(work_tables(), "U154"));
}

// Step 25: groups 0 and 1 of T176 from the category's variant; T181's term.
TEST_F(Steps23To30, Step25ReloadsKindRowsAndRenamesTheLevelTerm) {
  set_rows("T176", Json::parse(R"([
    [0, 1, "1997/01/01", "2099/12/31", "old 0-1"], [0, 10001, "1997/01/01", "2099/12/31", "user 0"],
    [1, 4, "1997/01/01", "2099/12/31", "old 1-4"], [2, 7, "1997/01/01", "2099/12/31", "old 2-7"],
    [2, 8, "1997/01/01", "2099/12/31", "old 2-8"], [2, 10002, "1997/01/01", "2099/12/31", "user 2"]])"));
  set_update_rows("T176_0", Json::parse(R"([
    [0, 2, "1997/01/01", "2099/12/31", "new 0-2"], [1, 5, "1997/01/01", "2099/12/31", "new 1-5"],
    [2, 8, "1997/01/01", "2099/12/31", "new 2-8"]])"));
  set_update_rows("T176_1", Json::parse(R"([[0, 3, "1997/01/01", "2099/12/31", "cat1 0-3"]])"));
  set_rows("T181", Json::parse(R"J([
    [1, 1, "x", "階層形式表示ﾚﾍﾞﾙ+階層形式表示ﾚﾍﾞﾙ", null], [1, 2, "y", "other", "(階層形式表示ﾚﾍﾞﾙ)"]])J"));
  make_work();
  ASSERT_TRUE(run_steps(24, {25}, work)) << last_error();
  // Product rows of groups 0 and 1 replaced by the whole variant; a variant
  // row meeting a product row of group 2 replaces it; user rows stay.
  EXPECT_EQ(rows("T176", {"L000", "L001", "A000"}),
            (Rows{{"0", "2", "new 0-2"}, {"0", "10001", "user 0"}, {"1", "5", "new 1-5"},
                  {"2", "7", "old 2-7"}, {"2", "8", "new 2-8"}, {"2", "10002", "user 2"}}));
  EXPECT_EQ(rows("T181", {"M020", "M021"}),
            (Rows{{"階層形式印刷ﾚﾍﾞﾙ+階層形式印刷ﾚﾍﾞﾙ", "<null>"}, {"other", "(階層形式印刷ﾚﾍﾞﾙ)"}}));
  const Names caches = work_tables();
  EXPECT_FALSE(has(caches, "U181"));
  EXPECT_FALSE(has(caches, "C181"));

  // Category 1 reads T176_1.
  ctx->gintkub = 1;
  test::open_new_log(*ctx, sys + "ZQS2.MDB");
  ASSERT_TRUE(run_steps(24, {25})) << last_error();
  EXPECT_EQ(rows("T176", {"L000", "L001", "A000"}),
            (Rows{{"0", "3", "cat1 0-3"}, {"0", "10001", "user 0"}, {"2", "7", "old 2-7"},
                  {"2", "8", "old 2-8"}, {"2", "10002", "user 2"}}));

  // A variant row whose key a user row holds fails the step.
  ctx->gintkub = 0;
  test::open_new_log(*ctx, sys + "ZQS3.MDB");
  set_update_rows("T176_0", Json::parse(R"([[2, 10002, "1997/01/01", "2099/12/31", "clash"]])"));
  EXPECT_FALSE(run_steps(24, {25}));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(rows("T176", {"A000"}).size(), 6u);
}

// Steps 26, 28, 29, 30: the dated rows of T156 from the category's variant.
TEST_F(Steps23To30, DatedNameRowsFollowTheCategoryVariant) {
  struct Case {
    int category;
    const char* variant;
  };
  for (const Case& c : {Case{0, "T156_0"}, Case{1, "T156_1"}, Case{9, "T156_3"}, Case{4, "T156_4"}}) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    test::open_new_log(*ctx, sys + "ZQS" + std::to_string(c.category) + ".MDB");
    for (const char* v : {"T156_0", "T156_1", "T156_3", "T156_4"}) {
      Json rows = Json::array();
      for (int n : {108, 111, 112}) rows.push_back({0, n, "1997/01/01", "2099/12/31", std::string(v) + "-" + std::to_string(n)});
      set_update_rows(v, rows);
    }
    // 111 present (its table-only A010 stays), 108 and 112 missing.
    set_rows("T156", Json::parse(R"([[0, 111, "1997/01/01", "2099/12/31", "old 111", "mine"]])"));
    ASSERT_TRUE(run_steps(25, {26, 28, 29})) << last_error();
    const std::string v = c.variant;
    EXPECT_EQ(rows("T156", {"L001", "A000", "A010"}),
              (Rows{{"108", v + "-108", "<null>"}, {"111", v + "-111", "mine"}, {"112", v + "-112", "<null>"}}));
  }
  // A variant without the row leaves T156 as it was.
  ctx->gintkub = 0;
  test::open_new_log(*ctx, sys + "ZQS-none.MDB");
  set_update_rows("T156_0", Json::array());
  ASSERT_TRUE(run_steps(25, {26, 28, 29})) << last_error();
  EXPECT_EQ(rows("T156", {"L001", "A000"}), (Rows{{"111", "old 111"}}));
}

// Step 30: the variant's row 107 replaces 107 and 111; without it nothing
// changes. From 25 on, row 111 comes at 26 and goes at 30.
TEST_F(Steps23To30, Step30ReplacesRow107AndRemovesRow111) {
  set_rows("T156", Json::parse(R"([
    [0, 107, "1997/01/01", "2099/12/31", "old 107", "mine"], [0, 110, "1997/01/01", "2099/12/31", "keep", null],
    [0, 111, "1997/01/01", "2099/12/31", "old 111", null]])"));
  set_update_rows("T156_0", Json::parse(R"([[0, 107, "1997/01/01", "2099/12/31", "new 107"]])"));
  ASSERT_TRUE(run_steps(29, {30})) << last_error();
  EXPECT_EQ(rows("T156", {"L001", "A000", "A010"}),
            (Rows{{"107", "new 107", "<null>"}, {"110", "keep", "<null>"}}));

  test::open_new_log(*ctx, sys + "ZQS2.MDB");
  set_update_rows("T156_0", Json::parse(R"([[0, 108, "1997/01/01", "2099/12/31", "new 108"]])"));
  ASSERT_TRUE(run_steps(29, {30})) << last_error();
  EXPECT_EQ(rows("T156", {"L001"}), (Rows{{"107"}, {"110"}, {"111"}}));

  test::open_new_log(*ctx, sys + "ZQS3.MDB");
  set_rows("T156", Json::array());
  set_update_rows("T156_0", Json::parse(R"([[0, 107, "1997/01/01", "2099/12/31", "new 107"],
                                            [0, 111, "1997/01/01", "2099/12/31", "new 111"]])"));
  ASSERT_TRUE(run_steps(25, {26, 27, 28, 29, 30})) << last_error();
  EXPECT_EQ(rows("T156", {"L001", "A000"}), (Rows{{"107", "new 107"}}));
  EXPECT_EQ(steps_logged(), (Names{"更新=26", "更新=27", "更新=28", "更新=29", "更新=30"}));
}

// Steps 27 and 28: the rates of T131 before its row 100000.
TEST_F(Steps23To30, RateSettingsStopAtRow100000) {
  struct Case {
    int category;
    Json rows;
    Rows expected;
  };
  const Json with_stop = Json::parse(R"([[null, 9, null], [1, 9, null], [2, 9, "x"], [100000, 9, null], [100001, 9, null]])");
  const Json without = Json::parse(R"([[1, 9, null], [200000, 9, "x"]])");
  const std::string term = "あり_1ヶ月以上";
  const Case cases[] = {
      {0, with_stop,
       {{"<null>", "3", term}, {"1", "3", term}, {"2", "3", term}, {"100000", "9", "<null>"}, {"100001", "9", "<null>"}}},
      {9, with_stop,
       {{"<null>", "2", term}, {"1", "2", term}, {"2", "2", term}, {"100000", "9", "<null>"}, {"100001", "9", "<null>"}}},
      {1, without, {{"1", "3", term}, {"200000", "3", term}}},
      {18, Json::array(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    test::open_new_log(*ctx, sys + "ZQS" + std::to_string(c.category) + ".MDB");
    set_rows("T131", c.rows);
    ASSERT_TRUE(run_steps(26, {27, 28})) << last_error();
    EXPECT_EQ(rows("T131", {"L000", "I065", "M014"}), c.expected);
    EXPECT_EQ(steps_logged(), (Names{"更新=27", "更新=28"}));
  }
  // At 28 neither runs.
  test::open_new_log(*ctx, sys + "ZQS28.MDB");
  set_rows("T131", Json::parse(R"([[1, 9, null]])"));
  ASSERT_TRUE(run_steps(28, {27, 28}));
  EXPECT_EQ(rows("T131", {"I065"}), (Rows{{"9"}}));
  EXPECT_TRUE(steps_logged().empty());
}

// Step 29: row 1 of T130 gets the template's A008, or the whole row.
TEST_F(Steps23To30, Step29TakesRow1OfT130FromTheTemplate) {
  set_update_rows("T130", Json::parse(R"([[1, "new", "template text"]])"));
  set_rows("T130", Json::parse(R"([[1, "old", "mine"], [2, "two", "two"]])"));
  ASSERT_TRUE(run_steps(28, {29})) << last_error();
  EXPECT_EQ(rows("T130", {"L000", "A008", "A020"}), (Rows{{"1", "new", "mine"}, {"2", "two", "two"}}));

  test::open_new_log(*ctx, sys + "ZQS2.MDB");
  set_rows("T130", Json::parse(R"([[2, "two", "two"]])"));
  ASSERT_TRUE(run_steps(28, {29})) << last_error();
  EXPECT_EQ(rows("T130", {"L000", "A008", "A020"}), (Rows{{"1", "new", "template text"}, {"2", "two", "two"}}));

  test::open_new_log(*ctx, sys + "ZQS3.MDB");
  set_update_rows("T130", Json::array());
  set_rows("T130", Json::parse(R"([[1, "old", "mine"]])"));
  ASSERT_TRUE(run_steps(28, {29})) << last_error();
  EXPECT_EQ(rows("T130", {"L000", "A008", "A020"}), (Rows{{"1", "old", "mine"}}));
}

}  // namespace
}  // namespace zq::standard::testing
