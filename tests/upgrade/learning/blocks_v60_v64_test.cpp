// Steps 60 to 64 on a tiny keyed T330 and its defaults, run through the
// frame as data_update_d_sub03 holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "steps_fixture.h"

namespace zq::learning::testing {
namespace {

// True only when some entry equals t exactly.
bool shown(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// A row with its caption and flag: [L000, A000, I000, A001, M010, M900, B000].
Json rc(int level, const char* section, int sub, const std::string& item, const char* value,
        const char* caption, bool flag = false) {
  // Seven values in field order, one more than r() fills here, so the caption and B000 can be set.
  return Json::array({level, section, sub, item, value, caption, flag});
}

// Runs the steps of data_update_d_sub03 through the frame, as they are listed there, instead of
// one step alone.
class Steps60To64 : public Steps {
 protected:
  // Runs the steps of data_update_d_sub03 with these numbers as the whole
  // upgrade.
  bool run_sub03(std::initializer_list<int> numbers) {
    // picked_ keeps the order of steps_sub03(), not the order of numbers.
    picked_.clear();
    for (const rc::Block& b : steps_sub03()) {
      if (std::find(numbers.begin(), numbers.end(), b.threshold) != numbers.end()) picked_.push_back(b);
    }
    // A number with no matching block shows up here as a size mismatch.
    EXPECT_EQ(picked_.size(), numbers.size());
    procedures_[0] = {"data_update_d_sub03", picked_, true};
    // The other three procedures are empty so only the picked steps run.
    for (int i = 1; i < 4; ++i) procedures_[i] = {"none", {}, true};
    // T000 is emptied so log_a012() sees only this run's records.
    ctx->db[0].delete_rows("T000");
    return run_frame(procedures_);
  }
  // T330 as [L000, A000, I000, A001, M010, M900].
  Rows full() { return rows("T330", {"L000", "A000", "I000", "A001", "M010", "M900"}); }
};

// --- step 60 -------------------------------------------------------------------

// Where an item of ("E230_ss"/"E250_ss", 21) stands after step 60; nullopt:
// deleted.
std::optional<int> after_step60(int n) {
  // New items 14, 17 and 18: worked through, 14 goes to 15, 16 to 19 and 36 to 39.
  if (n == 14 || n == 15) return n + 1;
  if (n >= 16 && n <= 36) return n + 3;
  // 37 to 39 are dropped because the old 36 now lands on 39; items from 40 on keep their numbers.
  if (n >= 37 && n <= 39) return std::nullopt;
  return n;
}

TEST_F(Steps60To64, Step60InsertsItems14_17_18) {
  Json rows = Json::array();
  Rows expected;
  // Adds a row, and its expected row at its new place when moves is true; a dropped item has no
  // expected row.
  auto add = [&](int level, const char* section, int sub, int n, bool moves) {
    const std::string v = "v" + std::to_string(n), c = "c" + std::to_string(n);
    rows.push_back(rc(level, section, sub, k(n), v.c_str(), c.c_str()));
    const std::optional<int> to = moves ? after_step60(n) : n;
    if (to) expected.push_back({std::to_string(level), section, std::to_string(sub), k(*to), v, c});
  };
  // A new item holds "0" and no caption, as the defaults table is empty.
  auto zero = [&](int level, const char* section, int n) {
    expected.push_back({std::to_string(level), section, "21", k(n), "0", ""});
  };
  // Level 0 of E230 holds no row of the group; level 1 holds 10 to 42.
  for (int n = 10; n <= 42; ++n) add(1, "E230_ss", 21, n, true);
  // Level 0 gets the new items without holding the group; level 2 holds none of E230 21 and gets
  // nothing.
  for (int level : {0, 1}) {
    for (int n : {14, 17, 18}) zero(level, "E230_ss", n);
  }
  // An item that is not a number neither moves nor is dropped.
  rows.push_back(rc(1, "E230_ss", 21, "ColsFrozen", "2", "f"));
  expected.push_back({"1", "E230_ss", "21", "ColsFrozen", "2", "f"});
  // Other sub-kinds and sections are not touched.
  for (int n : {14, 37}) {
    add(0, "E230_ss", 20, n, false);
    add(2, "E250_ss", 20, n, false);
    add(0, "E200_ss", 21, n, false);
  }
  // E250 level 1 holds 14 to 20 only; level 2's only rows are 37 and 38.
  for (int n = 14; n <= 20; ++n) add(1, "E250_ss", 21, n, true);
  for (int level : {0, 1}) {
    for (int n : {14, 17, 18}) zero(level, "E250_ss", n);
  }
  // Both level-2 rows of E250 are dropped, and the expected rows give level 2 no new items.
  for (int n : {37, 38}) add(2, "E250_ss", 21, n, true);
  // Sorted by level, section, sub and item; full() has to come back in this order for the
  // comparison to hold.
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    return std::tie(a[0], a[1], a[2], a[3]) < std::tie(b[0], b[1], b[2], b[3]);
  });

  // The defaults table is present but empty, so every new item gets "0".
  prepare(60, rows, {{"T330_0", Json::array()}});
  ASSERT_TRUE(run_sub03({60}));
  EXPECT_EQ(full(), expected);
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=60", "バージョン=69"}));
  EXPECT_TRUE(shown(ui.step_texts(), "初期値 更新中"));
}

TEST_F(Steps60To64, Step60ShiftsTheLevelsOneByOne) {
  // Level 0 holds 14 and 15 only, level 2 holds 16: the new items come at
  // each level, the moves at each level keep their own rows.
  prepare(60,
          Json::array({r(0, "E230_ss", 21, k(14), "a"), r(0, "E230_ss", 21, k(15), "b"),
                       r(2, "E230_ss", 21, k(16), "c")}),
          {{"T330_0", Json::array()}});
  // Level 0 becomes 14 "0", 15 "a", 16 "b", 17 and 18 "0"; level 2's 16 goes to 19 and 14, 17 and
  // 18 are added; level 1 holds nothing and gets nothing.
  ASSERT_TRUE(run_sub03({60}));
  const char* s = "E230_ss";
  Rows expected{row(0, s, 21, k(14), "0"), row(0, s, 21, k(15), "a"), row(0, s, 21, k(16), "b"),
                row(0, s, 21, k(17), "0"), row(0, s, 21, k(18), "0"), row(2, s, 21, k(14), "0"),
                row(2, s, 21, k(17), "0"), row(2, s, 21, k(18), "0"), row(2, s, 21, k(19), "c")};
  for (int n : {14, 17, 18}) expected.push_back(row(0, "E250_ss", 21, k(n), "0"));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(t330(), expected);
}

// --- steps 61 and 62 ---------------------------------------------------------------

TEST_F(Steps60To64, Steps61And62ReloadTheirLevel0GroupsOnly) {
  // Category 9 reads T330_3, so the differing row in T330_0 must not show up.
  ctx->gintkub = 9;  // T330_3
  prepare(61,
          Json::array({r(0, "E250_ss", 50, k(1), "old"), r(0, "E250_ss", 50, k(2), "old"),
                       r(1, "E250_ss", 50, k(1), "mid"), r(0, "E250_ss", 51, k(1), "old"),
                       r(2, "E250_ss", 51, k(1), "mine"), r(0, "E250_ss", 52, k(1), "keep"),
                       r(0, "E190_ss", 0, k(1), "old"), r(0, "E190_ss", 1, k(1), "keep"),
                       r(2, "E190_ss", 0, k(1), "mine")}),
          {{"T330_0", Json::array({rc(0, "E250_ss", 50, k(1), "wrong", "")})},
           {"T330_3", Json::array({rc(0, "E250_ss", 50, k(1), "d1", "列1", true), rc(0, "E250_ss", 50, k(3), "d3", ""),
                                   rc(0, "E250_ss", 52, k(1), "no", ""), rc(0, "E190_ss", 0, k(5), "d5", "列5"),
                                   rc(1, "E190_ss", 0, k(6), "no", "")})}});
  // The level-0 groups (E250_ss 50 and 51, E190_ss 0) lose their rows and take the level-0 default
  // rows; sub 52, sub 1, and rows at other levels stay.
  ASSERT_TRUE(run_sub03({61, 62}));
  // (0, E250_ss, 51) is missing from the defaults: no level-0 rows remain.
  EXPECT_EQ(full(), (Rows{{"0", "E190_ss", "0", k(5), "d5", "列5"},
                          {"0", "E190_ss", "1", k(1), "keep", ""},
                          {"0", "E250_ss", "50", k(1), "d1", "列1"},
                          {"0", "E250_ss", "50", k(3), "d3", ""},
                          {"0", "E250_ss", "52", k(1), "keep", ""},
                          {"1", "E250_ss", "50", k(1), "mid", ""},
                          {"2", "E190_ss", "0", k(1), "mine", ""},
                          {"2", "E250_ss", "51", k(1), "mine", ""}}));
  // Every field comes with a reloaded row.
  EXPECT_EQ(rows("T330", {"A001", "B000"}).at(2), (std::vector<std::string>{k(1), "True"}));
  // Each reloaded section shows a delete and an update caption.
  const auto texts = ui.step_texts();
  for (const char* t : {"E250_ss 削除中", "E250_ss 更新中", "E190_ss 削除中", "E190_ss 更新中"}) {
    EXPECT_TRUE(shown(texts, t)) << t;
  }
  // One record each for 61 and 62.
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=61", "更新=62", "バージョン=69"}));
}

TEST_F(Steps60To64, Step61MovesGridColumn25ToTheSixthPlaceOnlyFromTheFirstOrder) {
  struct Case {
    const char* name;
    int level, sub;
    // Maps a column to its position; nullptr stands for Null and "-" for no row at all.
    std::map<int, const char*> changes;  // column -> position; nullptr: Null; "-": no row
    bool moved;
  };
  const Case cases[] = {
      {"first order at level 0", 0, 1, {}, true},
      {"first order at level 2 of sub-kind 2", 2, 2, {}, true},
      {"columns 18 to 24 are not looked at", 1, 1, {{18, "3"}, {24, "x"}}, true},
      {"already moved: a repeat changes nothing", 1, 1, {{25, "6"}}, false},
      {"a column missing", 1, 2, {{12, "-"}}, false},
      {"column 25 missing", 0, 2, {{25, "-"}}, false},
      {"a Null position", 2, 1, {{9, nullptr}}, false},
      {"a leading zero", 0, 1, {{17, "017"}}, false},
      {"a leading blank", 0, 1, {{7, " 7"}}, false},
      {"other sub-kinds are not touched", 0, 3, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json rows = Json::array();
    Rows expected;
    // Columns 5 to 26 are written with the key "<n>order" and each position equal to its own
    // column.
    for (int n = 5; n <= 26; ++n) {
      const std::string key = std::to_string(n) + "order";
      auto it = c.changes.find(n);
      const char* v = it == c.changes.end() ? nullptr : it->second;
      std::string value = std::to_string(n);
      if (it != c.changes.end()) {
        // "-" leaves the column out of the group.
        if (v != nullptr && std::string(v) == "-") continue;
        value = v == nullptr ? "<null>" : v;
      }
      Json rw = r(c.level, "E400_tdbgrid", c.sub, key, value.c_str());
      // A Null position is stored as Json null; it reads back as "<null>".
      if (v == nullptr && it != c.changes.end()) rw[4] = nullptr;
      rows.push_back(rw);
      std::string after = value;
      // When moved, 6 to 17 shift one place back and 25 takes place 6; 5, 18 to 24 and 26 keep
      // theirs.
      if (c.moved && n >= 6 && n <= 17) after = std::to_string(n + 1);
      if (c.moved && n == 25) after = "6";
      expected.push_back({std::to_string(c.level), "E400_tdbgrid", std::to_string(c.sub), key, after});
    }
    // Each case has one group, so the item key alone orders the rows.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a[3] < b[3]; });
    prepare(61, rows, {{"T330_0", Json::array()}});
    ASSERT_TRUE(run_sub03({61}));
    Rows got = t330();
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a[3] < b[3]; });
    EXPECT_EQ(got, expected);
  }
}

// --- step 63 -------------------------------------------------------------------

// Where an item of (1 or 2, "T000_ss", 30) stands after step 63.
int after_step63(int n) {
  // Worked: 20 goes to 22, 23 to 27, 26 to 32, 29 to 37 and 34 to 42; items 1 to 19 stay.
  if (n >= 20 && n <= 22) return n + 2;
  if (n >= 23 && n <= 25) return n + 4;
  if (n >= 26 && n <= 28) return n + 6;
  if (n >= 29 && n <= 34) return n + 8;
  return n;
}
// The eight numbers left free by the move, which level 1 and 2 get as "0".
constexpr int kNewT000Items[] = {20, 21, 25, 26, 30, 31, 35, 36};

TEST_F(Steps60To64, Step63RenumbersTheUsersT000Columns) {
  struct Case {
    const char* name;
    std::vector<int> level1, level2;  // items held before
    std::map<int, std::string> expected2;  // level 2 afterwards: item -> value
  };
  auto v = [](int n) { return "v" + std::to_string(n); };
  std::vector<int> all, first19;
  for (int n = 1; n <= 34; ++n) all.push_back(n);
  for (int n = 1; n <= 19; ++n) first19.push_back(n);
  // Level 2 holding 1 to 19 keeps them and gains the eight new items.
  std::map<int, std::string> only19;
  for (int n = 1; n <= 19; ++n) only19[n] = v(n);
  for (int n : kNewT000Items) only19[n] = "0";
  // The second case shows existing 35 and 36 keeping their values instead of the "0" of a new
  // item, and existing rows at 37 to 42 removed because no moved row lands on them.
  const Case cases[] = {
      {"every old column; level 2 holds 1 to 19 only", all, first19, only19},
      {"a sparse level 2: 37 to 42 cleared, 35 and 36 kept, 43 untouched", all,
       {1, 20, 21, 22, 35, 36, 37, 38, 39, 40, 41, 42, 43},
       {{1, v(1)},  {20, "0"},    {21, "0"},    {22, v(20)}, {23, v(21)}, {24, v(22)},
        {25, "0"},  {26, "0"},    {30, "0"},    {31, "0"},   {35, v(35)}, {36, v(36)},
        {43, v(43)}}},
      {"level 1 without the group gets nothing", {}, {29, 34}, {{37, v(29)}, {42, v(34)}, {20, "0"}, {21, "0"},
        {25, "0"}, {26, "0"}, {30, "0"}, {31, "0"}, {35, "0"}, {36, "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Level 0 of sub 30 is replaced by the level-0 defaults; sub 31 and sub 29 are other groups
    // and stay as they are.
    Json rows = Json::array({r(0, "T000_ss", 30, k(20), "old"), r(0, "T000_ss", 30, k(50), "old"),
                             r(1, "T000_ss", 31, k(20), "other"), r(2, "T000_ss", 29, k(34), "other")});
    Rows expected{row(0, "T000_ss", 30, k(1), "d1"), row(0, "T000_ss", 30, k(20), "d20"),
                  row(1, "T000_ss", 31, k(20), "other"), row(2, "T000_ss", 29, k(34), "other")};
    for (int n : c.level1) rows.push_back(r(1, "T000_ss", 30, k(n), v(n).c_str()));
    for (int n : c.level2) rows.push_back(r(2, "T000_ss", 30, k(n), v(n).c_str()));
    // Level 1 with all 34 old items ends with 42: each old item moved, plus the eight new ones.
    if (!c.level1.empty()) {
      // Every old column 1 to 34: the items 1 to 42.
      for (int n : c.level1) expected.push_back(row(1, "T000_ss", 30, k(after_step63(n)), v(n).c_str()));
      for (int n : kNewT000Items) expected.push_back(row(1, "T000_ss", 30, k(n), "0"));
    }
    for (const auto& [n, value] : c.expected2) expected.push_back(row(2, "T000_ss", 30, k(n), value.c_str()));
    std::sort(expected.begin(), expected.end());
    // The level-1 default row must not be copied.
    prepare(63, rows,
            {{"T330_0", Json::array({r(0, "T000_ss", 30, k(1), "d1"), r(0, "T000_ss", 30, k(20), "d20"),
                                     r(1, "T000_ss", 30, k(2), "no")})}});
    ASSERT_TRUE(run_sub03({63}));
    Rows got = t330();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(shown(ui.step_texts(), "T000_ss 更新中"));
  }
}

// --- step 64 -------------------------------------------------------------------

TEST_F(Steps60To64, Step64AddsE210Items28And29) {
  // Category 4 reads T330_4; T330_0's row for item 29 must not show up.
  ctx->gintkub = 4;
  prepare(64,
          Json::array({rc(0, "INI_E210", -1, k(1), "1", "a"), rc(1, "INI_E210", -1, k(28), "0", "mine"),
                       rc(2, "INI", -1, "x", "1", "")}),
          {{"T330_0", Json::array({rc(0, "INI_E210", -1, k(29), "wrong", "")})},
           {"T330_4", Json::array({rc(0, "INI_E210", -1, k(28), "0", "ｽｸﾗｯﾌﾟ費", true),
                                   rc(1, "INI_E210", -1, k(29), "level 1", "")})}});
  ASSERT_TRUE(run_sub03({64}));
  // Level 0 copies the default row whole; the defaults lack item 29, so
  // level 0 gets none; level 1 keeps its item 28; level 2 has no INI_E210.
  EXPECT_EQ(rows("T330", {"L000", "A000", "I000", "A001", "M010", "M900", "B000"}),
            (Rows{{"0", "INI_E210", "-1", k(1), "1", "a", "False"},
                  {"0", "INI_E210", "-1", k(28), "0", "ｽｸﾗｯﾌﾟ費", "True"},
                  {"1", "INI_E210", "-1", k(28), "0", "mine", "False"},
                  {"1", "INI_E210", "-1", k(29), "-1", "週休補正区分", "<null>"},
                  {"2", "INI", "-1", "x", "1", "", "False"}}));
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=64", "バージョン=69"}));
}

TEST_F(Steps60To64, Step64TakesTheDefaultsTableOfTheCategory) {
  // Every defaults table holds item 29 with its own name as value, so the copied row shows which
  // one was read.
  std::vector<std::pair<std::string, Json>> defaults;
  for (const char* t : {"T330_0", "T330_1", "T330_3", "T330_4"}) {
    defaults.push_back({t, Json::array({r(0, "INI_E210", -1, k(29), t)})});
  }
  const std::pair<int, const char*> cases[] = {{0, "T330_0"}, {1, "T330_1"}, {2, "T330_0"}, {3, "T330_3"},
                                               {4, "T330_4"}, {9, "T330_3"}, {15, "T330_3"}, {18, "T330_3"},
                                               {19, "T330_0"}};
  for (const auto& [category, table] : cases) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    // Level 2 holds INI_E210 item 1 and so gets items 28 and 29 as "-1".
    prepare(64, Json::array({r(2, "INI_E210", -1, k(1), "u")}), defaults);
    ASSERT_TRUE(run_sub03({64}));
    // Level 0 only gets item 29, the one item each defaults table here holds.
    EXPECT_EQ(t330(), (Rows{row(0, "INI_E210", -1, k(29), table), row(2, "INI_E210", -1, k(1), "u"),
                            row(2, "INI_E210", -1, k(28), "-1"), row(2, "INI_E210", -1, k(29), "-1")}));
  }
}

TEST_F(Steps60To64, Step64FailsOnADefaultRowWithAFieldT330Lacks) {
  // The default row carries an eighth value, for the X000 field that T330 lacks.
  Json extra = settings_table("T330_0", Json::array({Json::array({0, "INI_E210", -1, k(28), "0", "c", true, "x"})}));
  extra["fields"].push_back(field("X000", "Text", 10));
  Json tables = Json::array();
  // The update-data database is built by hand with the conversion tables H000 to H003 next to T330
  // and the widened T330_0.
  for (const char* h : {"H000", "H001", "H002", "H003"}) tables.push_back(conversion_table(h));
  tables.push_back(settings_table("T330"));
  tables.push_back(extra);
  make(sys + "ZQW.mdb", Json{{"tables", tables}});
  make_learning(63, Json::array({settings_table("T330", Json::array({r(1, "INI_E210", -1, k(1), "u")}))}));
  const Rows before = t330();
  EXPECT_FALSE(run_sub03({64}));
  const auto a012 = log_a012();
  ASSERT_EQ(a012.size(), 1u);
  // The single record is an error naming X000; no version record follows.
  EXPECT_TRUE(a012[0].starts_with("error: ") && a012[0].find("X000") != std::string::npos) << a012[0];
  EXPECT_EQ(version(), 63);
  // Version and T330 stay as they were before the failed step.
  EXPECT_EQ(t330(), before);
}

// --- the five steps together -----------------------------------------------------

TEST_F(Steps60To64, TheStepsRunAboveTheStoredVersionInOrder) {
  struct Case {
    int version;
    bool with_t330;
    std::vector<std::string> records;
  };
  // Only steps above the stored version run, in order; without T330 each still writes its record
  // but no caption is shown.
  const Case cases[] = {
      {59, true, {"更新=60", "更新=61", "更新=62", "更新=63", "更新=64", "バージョン=69"}},
      {62, true, {"更新=63", "更新=64", "バージョン=69"}},
      {59, false, {"更新=60", "更新=61", "更新=62", "更新=63", "更新=64", "バージョン=69"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::size_t shown_before = ui.step_texts().size();
    // An empty T330_0 so steps reading defaults find a table.
    make_update({{"T330_0", Json::array()}});
    make_learning(c.version, c.with_t330 ? Json::array({settings_table("T330")}) : Json::array());
    ASSERT_TRUE(run_sub03({60, 61, 62, 63, 64}));
    EXPECT_EQ(log_a012(), c.records);
    const std::vector<std::string> texts(ui.step_texts().begin() + static_cast<long>(shown_before),
                                         ui.step_texts().end());
    EXPECT_EQ(shown(texts, "初期値 更新中"), c.with_t330);
  }
}

TEST_F(Steps60To64, AMissingDefaultsTableFailsTheStepAndLeavesTheDatabase) {
  // Category 1 reads T330_1, which the update-data database lacks.
  ctx->gintkub = 1;  // T330_1, which the update-data database lacks
  prepare(60, Json::array({r(1, "E230_ss", 21, k(16), "a")}), {{"T330_0", Json::array()}});
  const Rows before = t330();
  // Step 60 fails and the later steps are not recorded.
  EXPECT_FALSE(run_sub03({60, 61, 62, 63, 64}));
  const auto a012 = log_a012();
  ASSERT_EQ(a012.size(), 1u);
  // The record names the update-data database, not the learning database
  // it is written against.
  EXPECT_TRUE(a012[0].starts_with("error: ") && a012[0].find("T330_1") != std::string::npos &&
              a012[0].find("'" + sys + "ZQW.mdb'") != std::string::npos)
      << a012[0];
  // run is reset to -1 and the version stays at 59.
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 59);
  EXPECT_EQ(t330(), before);
}

}  // namespace
}  // namespace zq::learning::testing
