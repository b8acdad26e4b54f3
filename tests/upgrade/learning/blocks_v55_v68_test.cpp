// Steps 55 to 59 and 68 on a tiny keyed T330 and its defaults, each step run
// alone through the frame from its place in the step lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "steps_fixture.h"
#include "upgrade/learning/learning_steps.h"

namespace zq::learning::testing {
namespace {

// Expected m010 text of a step's log record whenever it touches T330; the checks below show it
// even for a step that found no T330.
const char* const kT330Message = "zq学習.mdb T330 を更新しました。";

// True only when some entry equals t exactly; used on the captions the ui collected for the steps.
bool shown(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// Adds two helpers to the Steps fixture: layout() reads one group of T330 back as a map, and
// set_version() rewinds the stored version so a step can be run again.
class SheetSteps : public Steps {
 protected:
  // The items of one group as item number -> "value|caption".
  std::map<int, std::string> layout(int level, const char* section, int sub) {
    // Keyed by item number, so two rows with the same number leave only the later one.
    std::map<int, std::string> out;
    // Each row comes back as strings in the field order asked for: x[0] level, x[1] section, x[2]
    // sub, x[3] item, x[4] value, x[5] caption.
    for (const auto& x : rows("T330", {"L000", "A000", "I000", "A001", "M010", "M900"})) {
      if (x[0] == std::to_string(level) && x[1] == section && x[2] == std::to_string(sub)) {
        // std::stoi throws on an item whose text has no leading number, so only numbered groups
        // can be read this way; an absent caption shows as "value|".
        out[std::stoi(x[3])] = x[4] + "|" + x[5];
      }
    }
    return out;
  }
  void set_version(int v) {
    // Opens the learning database at path directly, outside the step frame.
    db::Workspace ws;
    db::Database d = ws.open_database(path);
    // Writes v into I000 of "data"; a step runs only above the stored version, so setting 58 lets
    // step 59 run a second time.
    d.update_rows("data", {{"I000", db::Value(v)}}, {});
  }
};

// Rows (level, section, sub, n) for n in [from, to], value and caption the
// number ("n|cn").
void add_items(Json& rows, int level, const char* section, int sub, int from, int to) {
  // Inclusive on both ends: from == to adds one row, from > to adds none.
  for (int n = from; n <= to; ++n) {
    const std::string v = std::to_string(n);
    // Value is the number and caption is "c" plus the number, which is exactly what was()
    // rebuilds, e.g. n = 7 gives "7|c7".
    rows.push_back(r(level, section, sub, k(n), v.c_str(), ("c" + v).c_str()));
  }
}
// The expected entry of a row that held number `old`.
std::string was(int old) { return std::to_string(old) + "|c" + std::to_string(old); }

// --- the frame ---------------------------------------------------------------

TEST_F(SheetSteps, DefaultsTableFollowsTheInstallationCategory) {
  // One installation category and the defaults table that step 59 must read for it.
  struct Case {
    int category;
    const char* table;
  };
  // Several categories share a table, e.g. 2, 6, 10 and 19 all read T330_0, while 9, 15 and 18
  // read T330_3.
  const Case cases[] = {{0, "T330_0"},  {1, "T330_1"},  {2, "T330_0"},  {3, "T330_3"},
                        {4, "T330_4"},  {6, "T330_0"},  {9, "T330_3"},  {10, "T330_0"},
                        {15, "T330_3"}, {18, "T330_3"}, {19, "T330_0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    // gintkub carries the installation category that picks the defaults table.
    ctx->gintkub = c.category;
    // T000 is emptied before each run so the log checks below see only this iteration's records.
    ctx->db[0].delete_rows("T000");
    // Only the table of the category exists: any other choice fails.
    prepare(59, Json::array(), {{c.table, Json::array({r(0, "E200_ss", 10, k(21), c.table)})}});
    // On failure the message of the last log record (m011) is printed.
    ASSERT_TRUE(run_step(59)) << log().back().m011;
    // Sub 10 is one of step 59's layouts and level 0 takes item 21 from the defaults; the row has
    // no caption, hence the trailing "|".
    EXPECT_EQ(layout(0, "E200_ss", 10)[21], std::string(c.table) + "|");
    // Two records: the step's own, then the closing version record for 69.
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=59", "バージョン=69"}));
  }
}

// For each step, T330 is absent and only a lowercase "t330" exists; the step must succeed, show no
// caption and change nothing.
TEST_F(SheetSteps, WithoutT330EachStepWritesOnlyItsRecord) {
  for (int step : {55, 56, 57, 58, 59, 68}) {
    SCOPED_TRACE(step);
    // Category 19 is the one step 68 acts on and 10 the one step 56 acts on, so each step would
    // have had work to do if T330 existed.
    ctx->gintkub = step == 68 ? 19 : 10;
    ctx->db[0].delete_rows("T000");
    // The update-data database is present so the steps that read defaults do not fail for lack of
    // it.
    make_update({{"T330_0", Json::array({r(0, "E200_ss", 10, k(21), "d")})}});
    // A table whose name differs only in case is not T330.
    make_learning(step - 1, Json::array({settings_table("t330", Json::array({r(0, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1")}))}));
    const std::size_t texts = ui.step_texts().size();
    ASSERT_TRUE(run_step(step));
    // No new caption means the step did no visible work.
    EXPECT_EQ(ui.step_texts().size(), texts);
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=" + std::to_string(step), "バージョン=69"}));
    // The record still carries the T330 message, with i001 0 marking success.
    EXPECT_EQ(log().at(0).m010, kT330Message);
    EXPECT_EQ(log().at(0).i001, 0);
    // The row of the lowercase table is left in place.
    EXPECT_EQ(rows("t330", {"A001"}).size(), 1u);
  }
}

// Without ZQW.mdb, steps 55, 58 and 59 must fail and the other three must succeed.
TEST_F(SheetSteps, OnlyTheStepsThatReadDefaultsNeedTheUpdateDatabase) {
  for (int step : {55, 56, 57, 58, 59, 68}) {
    SCOPED_TRACE(step);
    // Any value other than -1 will do; the failing runs must reset it to -1.
    ctx->run = 7;
    ctx->db[0].delete_rows("T000");
    // sys + "ZQW.mdb" is the update-data database the defaults are read from.
    std::filesystem::remove(sys + "ZQW.mdb");
    make_learning(step - 1, Json::array({settings_table("T330", Json::array({r(2, "E200_ss", 10, k(2), "x")}))}));
    // These three steps copy defaults; 56, 57 and 68 only rewrite rows already in T330.
    const bool reads_defaults = step == 55 || step == 58 || step == 59;
    EXPECT_EQ(run_step(step), !reads_defaults);
    if (reads_defaults) {
      // Fails before looking for T330; nothing changed, the version stays.
      ASSERT_EQ(log().size(), 1u);
      // i001 is 1 on failure, and a012 stays empty because no update was recorded.
      EXPECT_EQ(log().at(0).i001, 1);
      EXPECT_EQ(log().at(0).a012, "");
      EXPECT_EQ(ctx->run, -1);
      // The version stays one below the step, so the step runs again next time.
      EXPECT_EQ(version(), step - 1);
      EXPECT_EQ(t330(), (Rows{row(2, "E200_ss", 10, k(2), "x")}));
    }
  }
  // The update-data database without the category's defaults table.
  ctx->gintkub = 4;
  // Category 4 reads T330_4, but the database below holds only T330_0.
  ctx->run = 7;
  // The update-data database exists this time, yet it lacks the table for category 4, so step 58
  // still fails.
  prepare(58, Json::array({r(2, "E200_ss", 11, k(28), "x")}), {{"T330_0", Json::array()}});
  EXPECT_FALSE(run_step(58));
  // The version stays at 57 and the single T330 row is unchanged.
  EXPECT_EQ(version(), 57);
  EXPECT_EQ(t330(), (Rows{row(2, "E200_ss", 11, k(28), "x")}));
}

TEST_F(SheetSteps, AFailureAfterTheShiftsLeavesT330AsItWas) {
  // T330 without the caption field: step 58 moves the columns, then fails on
  // the first row it adds.
  Json table = settings_table("T330");
  // T330 is built from the usual field list minus M900, the caption field.
  Json& fields = table["fields"];
  fields.erase(std::remove_if(fields.begin(), fields.end(), [](const Json& f) { return f["name"] == "M900"; }),
               fields.end());
  // Each row lists six values, one per field left; sub 11 is a layout step 58 handles, so items 27
  // to 29 and 77 get moved before the insert fails.
  for (int n : {27, 28, 29, 77}) table["rows"].push_back(Json::array({2, "E200_ss", 11, k(n), std::to_string(n), false}));
  make_update({{"T330_0", Json::array({r(0, "E200_ss", 11, k(27), "d")})}});
  make_learning(57, Json::array({table}));
  // This snapshot is taken before the run so the check below proves the moves were undone, not
  // merely that nothing failed.
  const Rows before = t330();
  EXPECT_FALSE(run_step(58));
  EXPECT_EQ(t330(), before);
  EXPECT_EQ(version(), 57);
  EXPECT_EQ(ctx->run, -1);
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log().at(0).i001, 1);
  // The failure message names the missing field.
  EXPECT_NE(log().at(0).m011.find("M900"), std::string::npos) << log().at(0).m011;
}

// For each step, the stored version equals the step, and the rows are chosen so that steps 56, 68,
// 57 and 58 would each find work.
TEST_F(SheetSteps, AStepAtOrBelowTheStoredVersionDoesNothing) {
  for (int step : {55, 56, 57, 58, 59, 68}) {
    SCOPED_TRACE(step);
    // Same category choice as above, so only the version check keeps the step from acting.
    ctx->gintkub = step == 68 ? 19 : 10;
    ctx->db[0].delete_rows("T000");
    make_update({{"T330_0", Json::array({r(0, "E200_ss", 10, k(21), "d")})}});
    const Json rows = Json::array({r(0, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1"), r(0, "T000_activeBar", -1, "a", "1"),
                                   r(0, "E200_ss", 1011, k(3), "1"), r(0, "E200_ss", 11, k(28), "1")});
    // make_learning stores the step itself as the version here, not step - 1.
    make_learning(step, Json::array({settings_table("T330", rows)}));
    const Rows before = t330();
    ASSERT_TRUE(run_step(step));
    // Only the version record is written; no record for the skipped step.
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"バージョン=69"}));
    EXPECT_EQ(t330(), before);
  }
}

// --- step 55 -----------------------------------------------------------------

TEST_F(SheetSteps, Step55InsertsColumn2) {
  Json rows = Json::array();
  // With every item from 2 to 19 held, the group is left as it is: no row moves and no item 2 is
  // added.
  add_items(rows, 2, "E230_ss", 20, 2, 19);  // full: nothing can move
  // Items 1 and 5 at level 1: item 1 stays, item 5 moves to 6 and item 2 comes from the defaults.
  add_items(rows, 1, "E230_ss", 20, 1, 1);
  add_items(rows, 1, "E230_ss", 20, 5, 5);
  // Every item from 2 on moves up one, across the gap: 10 goes to 11 and 12 to 13.
  add_items(rows, 1, "E250_ss", 20, 2, 10);  // gap at 11
  add_items(rows, 1, "E250_ss", 20, 12, 18);
  // The defaults have no item 2 for 5010, so items 2 to 22 still move up one but nothing fills
  // item 2; item 24 stays put.
  add_items(rows, 2, "E200_ss", 5010, 1, 22);  // defaults lack item 2
  add_items(rows, 2, "E200_ss", 5010, 24, 24);
  add_items(rows, 2, "E200_ss", 1010, 2, 3);    // offset 1000 is not handled
  // 10220 is the last of the handled E200 layouts and must still be treated.
  add_items(rows, 0, "E200_ss", 10220, 2, 2);   // the last group
  add_items(rows, 0, "E200_ss", 11, 2, 2);      // base 11 is not handled
  prepare(55, rows,
          {{"T330_0", Json::array({r(0, "E230_ss", 20, k(2), "dA", "A"), r(0, "E250_ss", 20, k(2), "dB", "B"),
                                   r(0, "E200_ss", 10220, k(2), "dC", "C"), r(0, "E200_ss", 1010, k(2), "dD", "D"),
                                   r(0, "E200_ss", 11, k(2), "dE", "E")})}});
  ASSERT_TRUE(run_step(55));

  // The full level-2 group of E230 must come back untouched.
  std::map<int, std::string> e230_2;
  for (int n = 2; n <= 19; ++n) e230_2[n] = was(n);
  EXPECT_EQ(layout(2, "E230_ss", 20), e230_2);
  EXPECT_EQ(layout(1, "E230_ss", 20), (std::map<int, std::string>{{1, was(1)}, {2, "dA|A"}, {6, was(5)}}));
  // Level 0 gets item 2 without holding the group; level 2 of E250 holds no
  // row and gets nothing.
  EXPECT_EQ(layout(0, "E230_ss", 20), (std::map<int, std::string>{{2, "dA|A"}}));
  EXPECT_EQ(layout(0, "E250_ss", 20), (std::map<int, std::string>{{2, "dB|B"}}));
  EXPECT_TRUE(layout(2, "E250_ss", 20).empty());

  std::map<int, std::string> e250_1{{2, "dB|B"}};
  // Moved rows keep their value and caption; only the item number changes.
  for (int n = 2; n <= 10; ++n) e250_1[n + 1] = was(n);
  for (int n = 12; n <= 18; ++n) e250_1[n + 1] = was(n);
  EXPECT_EQ(layout(1, "E250_ss", 20), e250_1);

  std::map<int, std::string> e200{{1, was(1)}, {24, was(24)}};
  for (int n = 2; n <= 22; ++n) e200[n + 1] = was(n);
  EXPECT_EQ(layout(2, "E200_ss", 5010), e200);  // no item 2 afterwards
  // The level-0 row moves from 2 to 3 and item 2 comes from the defaults.
  EXPECT_EQ(layout(0, "E200_ss", 10220), (std::map<int, std::string>{{2, "dC|C"}, {3, was(2)}}));
  // Offset 1000 is not handled: both rows keep their numbers, and level 0 gets no item 2 from the
  // defaults.
  EXPECT_EQ(layout(2, "E200_ss", 1010), (std::map<int, std::string>{{2, was(2)}, {3, was(3)}}));
  EXPECT_TRUE(layout(0, "E200_ss", 1010).empty());
  EXPECT_EQ(layout(0, "E200_ss", 11), (std::map<int, std::string>{{2, was(2)}}));
  EXPECT_TRUE(shown(ui.step_texts(), "初期値 更新中"));
  // The first record is the step's own.
  EXPECT_EQ(log().at(0).a012, "更新=55");
  EXPECT_EQ(log().at(0).m010, kT330Message);
}

TEST_F(SheetSteps, Step55HandlesTheFortyTwoE200Layouts) {
  Json rows = Json::array();
  Json defaults = Json::array();
  std::set<int> handled;
  // Six bases times eleven offsets gives 66 groups, each holding item 2 at level 1 with a default
  // for item 2.
  for (int b : {10, 20, 110, 120, 210, 220}) {
    for (int o : {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000}) {
      add_items(rows, 1, "E200_ss", b + o, 2, 2);
      defaults.push_back(r(0, "E200_ss", b + o, k(2), "d"));
      // Only offset 0 and 5000 to 10000 are handled: 6 bases times 7 offsets gives 42.
      if (o == 0 || o >= 5000) handled.insert(b + o);
    }
  }
  ASSERT_EQ(handled.size(), 42u);
  prepare(55, rows, {{"T330_0", defaults}});
  ASSERT_TRUE(run_step(55));
  std::set<int> moved;
  for (const auto& x : section("E200_ss")) {
    // A handled group shows its old item 2 at item 3 after the move.
    if (x[0] == "1" && x[3] == k(3)) moved.insert(std::stoi(x[2]));
  }
  EXPECT_EQ(moved, handled);
}

// --- step 56 and step 68 -------------------------------------------------------

TEST_F(SheetSteps, Steps56And68RemoveSettingsForTheirCategoryOnly) {
  // INI and T000_activeBar rows at levels 0 to 2 under sub -1, plus rows with sub 0 and an
  // E200_activeBar row that neither step may remove.
  const Json rows = Json::array(
      {r(0, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1"), r(1, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1"), r(2, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "0"),
       r(0, "INI", -1, "Webﾍﾟｰｼﾞ", "http://a"), r(2, "INI", -1, "Webﾍﾟｰｼﾞ", "http://b"),
       r(0, "INI", -1, "総括表示", "1"), r(2, "INI", 0, "ｲﾝﾀｰﾈｯﾄ", "1"), r(0, "T000_activeBar", -1, "a", "1"),
       r(1, "T000_activeBar", -1, "b", "1"), r(2, "T000_activeBar", -1, "a", "1"),
       r(2, "T000_activeBar", -1, "c", "1"), r(2, "T000_activeBar", 0, "a", "1"),
       r(2, "E200_activeBar", -1, "a", "1")});
  // The same rows as stored, against which each case's expectation is built.
  const Rows all = {row(0, "INI", -1, "Webﾍﾟｰｼﾞ", "http://a"), row(0, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1"),
                    row(0, "INI", -1, "総括表示", "1"),         row(0, "T000_activeBar", -1, "a", "1"),
                    row(1, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1"),          row(1, "T000_activeBar", -1, "b", "1"),
                    row(2, "E200_activeBar", -1, "a", "1"),     row(2, "INI", -1, "Webﾍﾟｰｼﾞ", "http://b"),
                    row(2, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "0"),          row(2, "INI", 0, "ｲﾝﾀｰﾈｯﾄ", "1"),
                    row(2, "T000_activeBar", -1, "a", "1"),     row(2, "T000_activeBar", -1, "c", "1"),
                    row(2, "T000_activeBar", 0, "a", "1")};
  // Drops every row of this section and sub whose item is listed; an empty list drops every item
  // of the group.
  auto without = [&all](const std::string& section, int sub, std::initializer_list<std::string> items) {
    Rows out;
    for (const auto& x : all) {
      const bool item_listed =
          items.size() == 0 || std::find(items.begin(), items.end(), x[3]) != items.end();
      if (!(x[1] == section && x[2] == std::to_string(sub) && item_listed)) out.push_back(x);
    }
    return out;
  };
  struct Case {
    int step;
    int category;
    Rows expected;
    const char* caption;
  };
  // Step 56 removes two INI items only for category 10, and step 68 removes the whole
  // T000_activeBar group only for category 19; every other case keeps all rows but still shows the
  // caption.
  const Case cases[] = {
      {56, 10, without("INI", -1, {"ｲﾝﾀｰﾈｯﾄ", "Webﾍﾟｰｼﾞ"}), "初期値 更新中"},
      {56, 0, all, "初期値 更新中"},
      {56, 19, all, "初期値 更新中"},
      {68, 19, without("T000_activeBar", -1, {}), "初期値、設定値 更新中"},
      {68, 10, all, "初期値、設定値 更新中"},
      {68, 0, all, "初期値、設定値 更新中"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + " category " + std::to_string(c.category));
    ctx->gintkub = c.category;
    ctx->db[0].delete_rows("T000");
    const std::size_t texts = ui.step_texts().size();
    prepare(c.step, rows);
    ASSERT_TRUE(run_step(c.step));
    Rows got = t330();
    Rows expected = c.expected;
    // Both sides are sorted since the row order is not part of what is checked.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // Only the captions shown during this iteration count.
    const std::vector<std::string> now(ui.step_texts().begin() + static_cast<long>(texts), ui.step_texts().end());
    EXPECT_TRUE(shown(now, c.caption));
    // The delete caption appears only when step 68 actually removes rows.
    EXPECT_EQ(shown(now, "T000_activeBar 削除中"), c.step == 68 && c.category == 19);
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=" + std::to_string(c.step), "バージョン=69"}));
  }
}

// --- step 57 -----------------------------------------------------------------

TEST_F(SheetSteps, Step57SetsItem3Of7LayoutsWherePresent) {
  // Item 3 of sub 1011 holds a value and a caption; item 4 and the other groups show what must
  // stay as it is.
  Json rows = Json::array({r(2, "E200_ss", 1011, k(3), "120", "幅"), r(2, "E200_ss", 1011, k(4), "7", "x"),
                           r(1, "E200_ss", 1021, k(1), "5"), r(0, "E200_ss", 1231, k(3), "5", "c"),
                           r(1, "E200_ss", 1111, k(3), "1"), r(0, "E200_ss", 11, k(3), "5"),
                           r(0, "E200_ss", 1031, k(3), "5"), r(0, "E200_ss", 2011, k(3), "5"),
                           r(0, "E230_ss", 1011, k(3), "5")});
  // Three more of the handled layouts, with an empty value that must still be overwritten.
  for (int sub : {1121, 1211, 1221}) rows.push_back(r(2, "E200_ss", sub, k(3), ""));
  prepare(57, rows);
  ASSERT_TRUE(run_step(57));
  // Only the value changes to 300; the caption stays.
  EXPECT_EQ(layout(2, "E200_ss", 1011), (std::map<int, std::string>{{3, "300|幅"}, {4, "7|x"}}));
  // Sub 1021 has no item 3, so no row is added.
  EXPECT_EQ(layout(1, "E200_ss", 1021), (std::map<int, std::string>{{1, "5|"}}));
  EXPECT_EQ(layout(0, "E200_ss", 1231), (std::map<int, std::string>{{3, "300|c"}}));
  EXPECT_EQ(layout(1, "E200_ss", 1111), (std::map<int, std::string>{{3, "300|"}}));
  for (int sub : {1121, 1211, 1221}) EXPECT_EQ(layout(2, "E200_ss", sub)[3], "300|");
  // 11, 1031 and 2011 are not among the seven layouts, and E230 is another section.
  for (int sub : {11, 1031, 2011}) EXPECT_EQ(layout(0, "E200_ss", sub)[3], "5|");
  EXPECT_EQ(layout(0, "E230_ss", 1011)[3], "5|");
  // Nine rows plus three gives 12: step 57 never adds a row.
  EXPECT_EQ(t330().size(), 12u);
  EXPECT_TRUE(shown(ui.step_texts(), "初期値 更新中"));
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=57", "バージョン=69"}));
}

// --- step 58 -----------------------------------------------------------------

TEST_F(SheetSteps, Step58InsertsColumns27_30And31) {
  Json rows = Json::array();
  // A full run from 1 to 80 shows the whole renumbering: 27 becomes 28, 28 becomes 29, 29 to 76
  // move up three to 32 to 79, and 77 to 79 are dropped because item 80 stays.
  add_items(rows, 2, "E200_ss", 11, 1, 80);  // consecutive
  add_items(rows, 2, "E200_ss", 11, 99, 99);
  // Level 1 holds 28 and 77 to 79: 28 becomes 29 and the other three are dropped.
  add_items(rows, 1, "E200_ss", 1021, 28, 28);  // 74 to 76 absent
  add_items(rows, 1, "E200_ss", 1021, 77, 79);
  add_items(rows, 2, "E200_ss", 111, 27, 29);  // base 111 is not handled
  // 10231 is among the 66 layouts and has item 99 already at level 0.
  add_items(rows, 0, "E200_ss", 10231, 99, 99);
  prepare(58, rows,
          {{"T330_0", Json::array({r(0, "E200_ss", 11, k(27), "d27", "D27"), r(0, "E200_ss", 11, k(30), "d30"),
                                   r(0, "E200_ss", 11, k(31), "d31"), r(0, "E200_ss", 11, k(99), "d99", "D99"),
                                   r(0, "E200_ss", 111, k(27), "x")})}});
  ASSERT_TRUE(run_step(58));

  std::map<int, std::string> full;
  for (int n = 1; n <= 26; ++n) full[n] = was(n);
  full[27] = "d27|D27";
  // The old 27 lands on 28, under the new default item 27.
  full[28] = was(27);
  full[29] = was(28);
  full[30] = "d30|";
  full[31] = "d31|";
  for (int n = 29; n <= 76; ++n) full[n + 3] = was(n);
  full[80] = was(80);
  // Item 99 is one of the items step 58 adds; the level-2 row held it already and it stays.
  full[99] = was(99);  // present: kept
  EXPECT_EQ(layout(2, "E200_ss", 11), full);
  // Level 0 takes items 27, 30, 31 and 99 from the defaults.
  EXPECT_EQ(layout(0, "E200_ss", 11),
            (std::map<int, std::string>{{27, "d27|D27"}, {30, "d30|"}, {31, "d31|"}, {99, "d99|D99"}}));
  // Level 1 holds no row of sub 11 and so gets nothing.
  EXPECT_TRUE(layout(1, "E200_ss", 11).empty());

  // 77 to 79 go; the defaults lack the new items: zeros at level 0 only.
  EXPECT_EQ(layout(1, "E200_ss", 1021), (std::map<int, std::string>{{29, was(28)}}));
  // Where the defaults lack an item, level 0 gets value "0" with no caption.
  const std::map<int, std::string> zeros{{27, "0|"}, {30, "0|"}, {31, "0|"}, {99, "0|"}};
  EXPECT_EQ(layout(0, "E200_ss", 1021), zeros);
  // A level-0 item already present keeps its value.
  EXPECT_EQ(layout(0, "E200_ss", 10231), (std::map<int, std::string>{{27, "0|"}, {30, "0|"}, {31, "0|"}, {99, was(99)}}));
  EXPECT_EQ(layout(2, "E200_ss", 111), (std::map<int, std::string>{{27, was(27)}, {28, was(28)}, {29, was(29)}}));

  // Item 27 at level 0 in exactly the 66 layouts.
  std::set<int> with27, expected;
  // Six bases, each plus 1000 times 0 to 10: 66 layouts.
  for (int b : {11, 21, 31, 211, 221, 231}) {
    for (int m = 0; m <= 10; ++m) expected.insert(b + 1000 * m);
  }
  for (const auto& x : section("E200_ss")) {
    if (x[0] == "0" && x[3] == k(27)) with27.insert(std::stoi(x[2]));
  }
  EXPECT_EQ(with27, expected);
  EXPECT_EQ(expected.size(), 66u);
  EXPECT_TRUE(shown(ui.step_texts(), "初期値 更新中"));
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=58", "バージョン=69"}));
}

// --- step 59 -----------------------------------------------------------------

TEST_F(SheetSteps, Step59AddsItems21To24) {
  // 1010 and 2120 are two of the 66 layouts of step 59.
  const int g1 = 10 + 1000, g2 = 120 + 2000;
  prepare(59,
          Json::array({r(1, "E200_ss", g1, k(1), "1"), r(2, "E200_ss", g1, k(21), "mine", "my"),
                       r(1, "E200_ss", g2, k(5), "5"), r(0, "E200_ss", g2, k(24), "own", "o")}),
          {{"T330_0", Json::array({r(0, "E200_ss", g1, k(21), "d21", "c21"), r(0, "E200_ss", g1, k(23), "d23"),
                                   r(0, "E200_ss", g1, k(24), "d24"), r(0, "E200_ss", g2, k(21), "e21"),
                                   r(0, "E200_ss", g2, k(22), "e22"), r(0, "E200_ss", g2, k(23), "e23"),
                                   r(0, "E200_ss", g2, k(24), "e24", "E24")})}});
  // Step 59 takes the T330_0 defaults here since the fixture's category is not changed in this
  // test.
  ASSERT_TRUE(run_step(59));
  // The defaults lack item 22 of g1: "0" at level 0, nothing above.
  EXPECT_EQ(layout(0, "E200_ss", g1),
            (std::map<int, std::string>{{21, "d21|c21"}, {22, "0|"}, {23, "d23|"}, {24, "d24|"}}));
  // Level 1 holds g1 through item 1 and so takes items 21, 23 and 24 from the defaults, but not
  // 22.
  EXPECT_EQ(layout(1, "E200_ss", g1),
            (std::map<int, std::string>{{1, "1|"}, {21, "d21|c21"}, {23, "d23|"}, {24, "d24|"}}));
  // Level 2's own item 21 keeps its value and caption.
  EXPECT_EQ(layout(2, "E200_ss", g1), (std::map<int, std::string>{{21, "mine|my"}, {23, "d23|"}, {24, "d24|"}}));
  // Level 2 holds no row of g2; a present item keeps its value and caption.
  EXPECT_EQ(layout(0, "E200_ss", g2),
            (std::map<int, std::string>{{21, "e21|"}, {22, "e22|"}, {23, "e23|"}, {24, "own|o"}}));
  EXPECT_EQ(layout(1, "E200_ss", g2),
            (std::map<int, std::string>{{5, "5|"}, {21, "e21|"}, {22, "e22|"}, {23, "e23|"}, {24, "e24|E24"}}));
  EXPECT_TRUE(layout(2, "E200_ss", g2).empty());
  // Every one of the 66 layouts has the four items at level 0.
  std::set<int> groups;
  int level0 = 0;
  for (const auto& x : section("E200_ss")) {
    if (x[0] != "0") continue;
    ++level0;
    groups.insert(std::stoi(x[2]));
  }
  // Four items in each of 66 groups, and no other level-0 E200 rows.
  EXPECT_EQ(level0, 66 * 4);
  EXPECT_EQ(groups.size(), 66u);
  // 10220 is the last layout; 11 is not one of them.
  EXPECT_TRUE(groups.count(220 + 10000));
  EXPECT_FALSE(groups.count(11));
  EXPECT_TRUE(shown(ui.step_texts(), "初期値 更新中"));

  // A second run over what the first left adds nothing.
  const auto after = rows("T330", {"L000", "A000", "I000", "A001", "M010", "M900"});
  // The version is rewound so step 59 runs again over its own result.
  set_version(58);
  ASSERT_TRUE(run_step(59));
  EXPECT_EQ(rows("T330", {"L000", "A000", "I000", "A001", "M010", "M900"}), after);
}

}  // namespace
}  // namespace zq::learning::testing
