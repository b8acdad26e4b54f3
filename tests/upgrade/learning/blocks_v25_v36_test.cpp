// Steps 25 to 36 on a tiny keyed T330 and its defaults, each step run alone
// through the frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "steps_fixture.h"
#include "platform/db/error.h"

namespace zq::learning::testing {
namespace {

// Runs steps 25 to 36 one at a time on small T330 tables through the Steps fixture. prepare seeds
// T330 at the version before the step with rows built by r (level, section, sub-number, key, value
// and an optional caption), plus default tables such as T330_0 or T330_3 where given. ctx->gintkub
// chooses, per step, which default table is read. After run_step, t330() and section() return rows
// ordered by level first. The log is then checked for the step record followed by the version
// record, or for a failure that names the bad row and, as step 26 shows, leaves the stored version
// unchanged.
TEST_F(Steps, Step25ReplacesFourLayoutsAtEveryLevel) {
  struct Case {
    int category;
    const char* table;
  };
  // For this step category 9 reads T330_0, while categories 0, 4 and 1 read the table of their own
  // number.
  for (const Case& c : {Case{0, "T330_0"}, Case{4, "T330_4"}, Case{9, "T330_0"}, Case{1, "T330_1"}}) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    ctx->db[0].delete_rows("T000");
    // The rows of E200_ss/130 and E230_ss/20 at levels 1 and 2 are dropped. Only the default
    // table's level-0 rows remain for them, and sub-number 131 is untouched.
    prepare(25,
            Json::array({r(0, "E200_ss", 130, k(1), "old"), r(2, "E200_ss", 130, k(1), "mine"),
                         r(1, "E230_ss", 20, k(1), "mid"), r(2, "E200_ss", 131, k(1), "keep")}),
            {{c.table, Json::array({r(0, "E200_ss", 130, k(1), c.table), r(0, "E200_ss", 130, k(2), "d2")})}});
    ASSERT_TRUE(run_step(25));
    EXPECT_EQ(t330(), (Rows{row(0, "E200_ss", 130, k(1), c.table), row(0, "E200_ss", 130, k(2), "d2"),
                            row(2, "E200_ss", 131, k(1), "keep")}));
    // Only step 25 runs, so the log holds its record and then the version record.
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=25", "バージョン=69"}));
  }
}

TEST_F(Steps, Step26SwitchesOffItems6To8ForCategory3Installations) {
  const Json rows = Json::array({r(2, "INI_E201", -1, k(5), "1"), r(2, "INI_E201", -1, k(6), "1"),
                                 r(2, "INI_E201", -1, k(8), "1"), r(2, "INI_E201", -1, k(9), "1"),
                                 r(0, "INI_E201", -1, k(7), "1")});
  struct Case {
    int category;
    Rows expected;
  };
  // Category 9 sets items 6 to 8 to "0" at every level where they exist (k(7) at level 0, k(6) and
  // k(8) at level 2) and leaves items 5 and 9. Category 0 changes nothing.
  const Case cases[] = {
      {9, {row(0, "INI_E201", -1, k(7), "0"), row(2, "INI_E201", -1, k(5), "1"), row(2, "INI_E201", -1, k(6), "0"),
           row(2, "INI_E201", -1, k(8), "0"), row(2, "INI_E201", -1, k(9), "1")}},
      {0, {row(0, "INI_E201", -1, k(7), "1"), row(2, "INI_E201", -1, k(5), "1"), row(2, "INI_E201", -1, k(6), "1"),
           row(2, "INI_E201", -1, k(8), "1"), row(2, "INI_E201", -1, k(9), "1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    prepare(26, rows);
    ASSERT_TRUE(run_step(26));
    EXPECT_EQ(t330(), c.expected);
  }
  // A key that is not a number fails the step, naming the row.
  ctx->gintkub = 3;
  prepare(26, Json::array({r(1, "INI_E201", -1, "abc", "1")}));
  EXPECT_FALSE(run_step(26));
  EXPECT_NE(log().back().m011.find("A001=abc"), std::string::npos) << log().back().m011;
  EXPECT_EQ(version(), 25);
}

TEST_F(Steps, Step27ShiftsGridColumnsAndTheirOrders) {
  // At level 2, each grid item from 26 up moves one key higher (width26 to width27, width46 to
  // width47). Order values rise by one, so order30 "31" becomes order31 "32". The defaults then
  // fill order26 and width26. Items below 26 and the level-0 row are left alone.
  prepare(27,
          Json::array({r(0, "O010_tdbgrid", 0, "width26", "100"), r(2, "O010_tdbgrid", 0, "width25", "90"),
                       r(2, "O010_tdbgrid", 0, "width26", "100"), r(2, "O010_tdbgrid", 0, "order26", "27"),
                       r(2, "O010_tdbgrid", 0, "order30", "31"), r(2, "O010_tdbgrid", 0, "width3", "5"),
                       r(2, "O010_tdbgrid", 0, "width46", "46")}),
          {{"T330_0", Json::array({r(0, "O010_tdbgrid", 0, "order26", "26"), r(0, "O010_tdbgrid", 0, "width26", "80")})}});
  ASSERT_TRUE(run_step(27));
  EXPECT_EQ(section("O010_tdbgrid"),
            (Rows{row(0, "O010_tdbgrid", 0, "width26", "100"), row(2, "O010_tdbgrid", 0, "order26", "26"),
                  row(2, "O010_tdbgrid", 0, "order27", "28"), row(2, "O010_tdbgrid", 0, "order31", "32"),
                  row(2, "O010_tdbgrid", 0, "width25", "90"), row(2, "O010_tdbgrid", 0, "width26", "80"),
                  row(2, "O010_tdbgrid", 0, "width27", "100"), row(2, "O010_tdbgrid", 0, "width3", "5"),
                  row(2, "O010_tdbgrid", 0, "width47", "46")}));

  // An order value that is not a number fails the step.
  prepare(27, Json::array({r(1, "O020_tdbgrid", 0, "order28", "x")}), {{"T330_0", Json::array()}});
  EXPECT_FALSE(run_step(27));
  EXPECT_NE(log().back().m011.find("order28"), std::string::npos) << log().back().m011;
}

TEST_F(Steps, Step27RekeysLayoutItemsWithGapsAndWithout) {
  struct Case {
    const char* name;
    std::vector<int> items;
    std::vector<int> expected;
  };
  // Table A on (E200_ss, 11); the defaults hold 65 and 69.
  const Case cases[] = {
      {"gap at 70", {65, 66, 67, 68, 69, 71}, {65, 66, 67, 68, 69, 70, 71, 73}},
      {"70 taken", {65, 66, 67, 68, 69, 70, 71}, {65, 66, 67, 68, 69, 70, 71, 73}},
  };
  // The check after the loop reads the state that the last case, "70 taken", leaves behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json rows = Json::array();
    for (int n : c.items) rows.push_back(r(2, "E200_ss", 11, k(n), std::to_string(n).c_str()));
    // Defaults hold 65 and 69. Rekeyed rows keep their values, and key 69 takes d69 once its own
    // row has moved.
    prepare(27, rows, {{"T330_0", Json::array({r(0, "E200_ss", 11, k(65), "d65"), r(0, "E200_ss", 11, k(69), "d69")})}});
    ASSERT_TRUE(run_step(27));
    std::vector<int> got;
    for (const auto& x : section("E200_ss")) got.push_back(std::stoi(x[3]));
    EXPECT_EQ(got, c.expected);
  }
  // Without a gap, 68's target is taken: 71 -> 73 and 69 -> 71 only.
  EXPECT_EQ(section("E200_ss"),
            (Rows{row(2, "E200_ss", 11, k(65), "65"), row(2, "E200_ss", 11, k(66), "66"),
                  row(2, "E200_ss", 11, k(67), "67"), row(2, "E200_ss", 11, k(68), "68"),
                  row(2, "E200_ss", 11, k(69), "d69"), row(2, "E200_ss", 11, k(70), "70"),
                  row(2, "E200_ss", 11, k(71), "69"), row(2, "E200_ss", 11, k(73), "71")}));
}

TEST_F(Steps, Step27DeletesE301AndRekeysOptionsByCaption) {
  // The level-1 E301_ss rows u1 and u2 are deleted. INI_E210 rows are matched to the defaults by
  // caption: key 8 is added with d8 and key 4 is dropped.
  prepare(27,
          Json::array({r(1, "E301_ss", 21, k(1), "u1"), r(1, "E301_ss", 21, k(2), "u2"),
                       r(2, "INI_E210", -1, k(3), "a", "幅"), r(2, "INI_E210", -1, k(4), "b", "旧項目"),
                       r(2, "INI_E210", -1, k(9), "c", "高さ")}),
          {{"T330_0", Json::array({r(0, "E301_ss", 21, k(5), "d5"), r(0, "INI_E210", -1, k(7), "d7", "幅"),
                                   r(0, "INI_E210", -1, k(8), "d8", "幅"), r(0, "INI_E210", -1, k(9), "d9", "高さ")})}});
  ASSERT_TRUE(run_step(27));
  // Only the levels that had a group are filled.
  EXPECT_EQ(section("E301_ss"), (Rows{row(1, "E301_ss", 21, k(5), "d5")}));
  // 3 takes the lower key of its caption, 4's caption is unknown, 9 stays.
  EXPECT_EQ(section("INI_E210"), (Rows{row(2, "INI_E210", -1, k(7), "a"), row(2, "INI_E210", -1, k(8), "d8"),
                                       row(2, "INI_E210", -1, k(9), "c")}));
}

TEST_F(Steps, Step28RemapsAndFillsByTheCategory3Rule) {
  struct Case {
    int category;
    const char* table;
  };
  // Category 9 reads T330_3 for this step and category 1 reads T330_0, and both give the same
  // result.
  for (const Case& c : {Case{9, "T330_3"}, Case{1, "T330_0"}}) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    Json rows = Json::array({r(2, "O050_ss", 0, k(1), "u1"), r(2, "O050_ss", 0, k(2), "u2")});
    for (int n = 10; n <= 16; ++n) rows.push_back(r(2, "E200_ss", 10, k(n), std::to_string(n).c_str()));
    prepare(28, rows, {{c.table, Json::array({r(0, "E200_ss", 10, k(10), "d10"), r(0, "O050_ss", 0, k(1), "d1")})}});
    ASSERT_TRUE(run_step(28));
    Rows e200 = {row(2, "E200_ss", 10, k(10), "d10")};
    // E200_ss/10 items 10 to 16 move up by one with their values, and item 10 takes the default
    // d10. O050_ss item 1 takes d1, and item 2 keeps u2.
    for (int n = 11; n <= 17; ++n) e200.push_back(row(2, "E200_ss", 10, k(n), std::to_string(n - 1).c_str()));
    EXPECT_EQ(section("E200_ss"), e200);
    EXPECT_EQ(section("O050_ss"), (Rows{row(2, "O050_ss", 0, k(1), "d1"), row(2, "O050_ss", 0, k(2), "u2")}));
  }
}

TEST_F(Steps, Step30RecreatesT340AndSetsTheRights) {
  make_update();
  // T355 is dropped. T340, which holds one row at version 29, comes back empty with its
  // descriptions and permissions set.
  make_learning(29, Json::array({{{"name", "T355"}, {"fields", {field("L000", "Long")}}, {"rows", Json::array()}},
                                 {{"name", "T340"}, {"fields", {field("L000", "Long")}},
                                  {"rows", Json::array({Json::array({1})})}}}));
  ASSERT_TRUE(run_step(30));
  db::Workspace ws;
  db::Database d = ws.open_database(path);
  EXPECT_FALSE(d.has_table("T355"));
  ASSERT_TRUE(d.has_table("T340"));
  EXPECT_EQ(d.open_recordset("T340").record_count(), 0);
  EXPECT_EQ(text_of(d.table_property("T340", "Description")), "学習ｷｰﾜｰﾄﾞ");
  EXPECT_EQ(text_of(d.field_property("T340", "A000", "Description")), "キーワード");
  EXPECT_EQ(d.permissions("Tables", "T340", "Admins"), 1048575);
  EXPECT_EQ(d.permissions("Tables", "T352", "Users"), 0);
  EXPECT_EQ(log().at(0).m010, "zq学習.mdb T340 を更新しました。");
  EXPECT_EQ(ui.step_texts(), (std::vector<std::string>{"T340 作成中"}));
}

TEST_F(Steps, Steps31And33AddMissingItemsWhereTheLevelHasTheGroup) {
  for (int step : {31, 33}) {
    SCOPED_TRACE(step);
    const char* section_name = step == 31 ? "E230_ss" : "E310_ss";
    const int sub = step == 31 ? 20 : 21;
    const int item = step == 31 ? 17 : 12;
    ctx->gintkub = 15;  // the "_3" defaults
    // Level 1 holds the group (key 1) but not the item, so it gets the default. Level 2 keeps its
    // own value.
    prepare(step, Json::array({r(1, section_name, sub, k(1), "m"), r(2, section_name, sub, k(item), "mine")}),
            {{"T330_3", Json::array({r(0, section_name, sub, k(item), "d")})}});
    ASSERT_TRUE(run_step(step));
    EXPECT_EQ(t330(), (Rows{row(0, section_name, sub, k(item), "d"), row(1, section_name, sub, k(1), "m"),
                            row(1, section_name, sub, k(item), "d"), row(2, section_name, sub, k(item), "mine")}));
  }
}

TEST_F(Steps, Step32ShiftsItems21To33ByNineAndAddsNewItems) {
  Json rows = Json::array();
  for (int n = 1; n <= 33; ++n) rows.push_back(r(2, "O060_ss", 10, k(n), std::to_string(n).c_str()));
  rows.push_back(r(1, "O080_ss", 10, k(25), "25"));
  rows.push_back(r(1, "O080_ss", 10, k(34), "34"));
  rows.push_back(r(2, "E200_ss", 130, k(9), "mine"));
  prepare(32, rows,
          {{"T330_0", Json::array({r(0, "O060_ss", 10, k(21), "d21"), r(0, "O060_ss", 10, k(23), "d23"),
                                   r(0, "O080_ss", 10, k(21), "e21"), r(0, "E200_ss", 130, k(9), "d9"),
                                   r(0, "E200_ss", 130, k(10), "d10")})}});
  // O060_ss/10 items 21 to 33 move nine keys up with their values, to 30 to 42, and the defaults
  // 21 and 23 fill the freed keys at level 2. Key 22 has no default and stays empty.
  ASSERT_TRUE(run_step(32));
  Rows o060 = {row(0, "O060_ss", 10, k(21), "d21"), row(0, "O060_ss", 10, k(23), "d23")};
  for (int n = 1; n <= 20; ++n) o060.push_back(row(2, "O060_ss", 10, k(n), std::to_string(n).c_str()));
  o060.push_back(row(2, "O060_ss", 10, k(21), "d21"));
  o060.push_back(row(2, "O060_ss", 10, k(23), "d23"));
  for (int n = 30; n <= 42; ++n) o060.push_back(row(2, "O060_ss", 10, k(n), std::to_string(n - 9).c_str()));
  EXPECT_EQ(section("O060_ss"), o060);
  // O080_ss gets default 21 at level 1, but its keys 25 and 34 are not shifted. E200_ss/130 at
  // level 2 gains item 10 and keeps its own item 9.
  EXPECT_EQ(section("O080_ss"), (Rows{row(0, "O080_ss", 10, k(21), "e21"), row(1, "O080_ss", 10, k(21), "e21"),
                                      row(1, "O080_ss", 10, k(25), "25"), row(1, "O080_ss", 10, k(34), "34")}));
  EXPECT_EQ(section("E200_ss"), (Rows{row(0, "E200_ss", 130, k(9), "d9"), row(0, "E200_ss", 130, k(10), "d10"),
                                      row(2, "E200_ss", 130, k(9), "mine"), row(2, "E200_ss", 130, k(10), "d10")}));
}

TEST_F(Steps, Step34ResetsTheProductOptionOnly) {
  prepare(34, Json::array({r(0, "H000", -1, "Option", "1"), r(2, "H000", -1, "Option", "1")}));
  ASSERT_TRUE(run_step(34));
  // Only the level-0 Option is reset, to the text " 0" with a leading space.
  EXPECT_EQ(t330(), (Rows{row(0, "H000", -1, "Option", " 0"), row(2, "H000", -1, "Option", "1")}));
}

TEST_F(Steps, Step35AddsItem74AndInsertsSetting21) {
  Json rows = Json::array({r(2, "E200_ss", 121, k(1), "x"), r(2, "E200_ss", 231, k(74), "mine")});
  for (int n = 19; n <= 25; ++n) rows.push_back(r(2, "INI_E201", -1, k(n), std::to_string(n).c_str()));
  rows.push_back(r(0, "INI_E201", -1, k(3), "p"));
  prepare(35, rows,
          {{"T330_0", Json::array({r(0, "E200_ss", 121, k(74), "d74"), r(0, "E200_ss", 231, k(74), "e74"),
                                   r(0, "INI_E201", -1, k(21), "d21", "新")})}});
  ASSERT_TRUE(run_step(35));
  // Sub-number 121 at level 2 has a group without item 74, so it gets d74, while sub-number 231
  // keeps its own value.
  EXPECT_EQ(section("E200_ss"), (Rows{row(0, "E200_ss", 121, k(74), "d74"), row(0, "E200_ss", 231, k(74), "e74"),
                                      row(2, "E200_ss", 121, k(1), "x"), row(2, "E200_ss", 121, k(74), "d74"),
                                      row(2, "E200_ss", 231, k(74), "mine")}));
  Rows e201 = {row(0, "INI_E201", -1, k(3), "p"), row(0, "INI_E201", -1, k(21), "d21"),
               row(2, "INI_E201", -1, k(19), "19"), row(2, "INI_E201", -1, k(20), "20"),
               row(2, "INI_E201", -1, k(21), "d21")};
  // INI_E201 items 21 to 25 move up by one at level 2, and key 21 takes the default d21 at levels
  // 0 and 2. The level-0 key 3 lies below 21 and stays.
  for (int n = 22; n <= 26; ++n) e201.push_back(row(2, "INI_E201", -1, k(n), std::to_string(n - 1).c_str()));
  EXPECT_EQ(section("INI_E201"), e201);
  const auto& steps = ui.step_texts();
  // The step text for INI_E201 is shown while the step runs.
  EXPECT_NE(std::find(steps.begin(), steps.end(), "INI_E201 更新中"), steps.end());
}

TEST_F(Steps, Step36CleansE201KeysAndSetsItem21EverywhereOrNowhere) {
  const Json rows = Json::array({r(2, "INI_E201", -1, "ABCDEF", "n"), r(2, "INI_E201", -1, k(5), "5"),
                                 r(2, "INI_E201", -1, k(21), "1"), r(2, "INI_E201", -1, "ABCDEFGHIJ", "t"),
                                 r(2, "INI_E201", -1, "000000001", "9")});
  prepare(36, rows, {{"T330_0", Json::array({r(0, "INI_E201", -1, k(21), "d21", "新")})}});
  ASSERT_TRUE(run_step(36));
  // Keys ABCDEF and 000000001 are removed and ABCDEFGHIJ is kept. Item 21 takes the default value
  // at levels 0, 1 and 2, level 1 included although it held no row before.
  EXPECT_EQ(t330(), (Rows{row(0, "INI_E201", -1, k(21), "d21"), row(1, "INI_E201", -1, k(21), "d21"),
                          row(2, "INI_E201", -1, k(5), "5"), row(2, "INI_E201", -1, k(21), "d21"),
                          row(2, "INI_E201", -1, "ABCDEFGHIJ", "t")}));
  // Without the default item 21 nothing changes.
  prepare(36, rows, {{"T330_0", Json::array()}});
  ASSERT_TRUE(run_step(36));
  EXPECT_EQ(t330().size(), 5u);
  // Even with nothing changed, the step still ends with the version record.
  EXPECT_EQ(log().back().a012, "バージョン=69");
}

}  // namespace
}  // namespace zq::learning::testing
