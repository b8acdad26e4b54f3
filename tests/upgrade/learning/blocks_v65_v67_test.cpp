// Steps 65 to 67 on a tiny keyed T330 (and, for step 65, its defaults), each
// step run alone through the frame.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

#include "steps_fixture.h"
#include "upgrade/learning/blocks_v65_v67.h"

namespace zq::learning::testing {
namespace {

// Setting name that set_prefectures writes under section "INI"; step 66 reads it, and the tests
// use "\r1014\r" to switch on its wider layout.
const char* const kPrefectures = "対応県コード";

// A row [L000, A000, I000, A001, M010] with the value "v<n>".
std::vector<std::string> vrow(int level, const char* section, int sub, int n) {
  // The value is "v" plus the item number, so an expectation such as row(1, "E200_ss", 10, k(22),
  // "v19") shows which original item a moved value came from.
  return row(level, section, sub, k(n), ("v" + std::to_string(n)).c_str());
}
// Items first..last of one group, each holding "v<n>" with caption "c<n>".
void add_run(Json& rows, int level, const char* section, int sub, int first, int last) {
  // Inclusive on both ends, and adds nothing when first exceeds last. The caption "c<n>" lets
  // tests check through M900 that moved rows keep their own captions.
  for (int n = first; n <= last; ++n) {
    rows.push_back(r(level, section, sub, k(n), ("v" + std::to_string(n)).c_str(),
                     ("c" + std::to_string(n)).c_str()));
  }
}

// Fixture for steps 65 to 67 that adds lookups into T330 by full key, and control over the
// prefecture setting that step 66 reads.
class Steps65To67 : public Steps {
 protected:
  // M010 of one row, "<absent>" when there is none.
  std::map<std::tuple<int, std::string, int, std::string>, std::string> values() {
    std::map<std::tuple<int, std::string, int, std::string>, std::string> out;
    // Keyed by (level, section, sub-kind, item key), with level and sub-kind parsed as integers so
    // lookups can use plain ints. std::stoi throws if T330 ever holds a non-numeric L000 or I000.
    for (const auto& x : t330()) out[{std::stoi(x[0]), x[1], std::stoi(x[2]), x[3]}] = x[4];
    return out;
  }
  // Rebuilds the whole map on every call, which is fine for these small tables. "<absent>" keeps a
  // missing row apart from one holding an empty text.
  std::string value(int level, const char* section, int sub, int item) {
    const auto all = values();
    auto it = all.find({level, section, sub, k(item)});
    return it == all.end() ? "<absent>" : it->second;
  }
  void set_prefectures(const std::optional<std::string>& codes, const std::string& app = "ZQ") {
    // Both application names are cleared first, so a code list saved under "ZQ2" by one case
    // cannot leak into the next case. With nullopt no setting remains at all.
    env.delete_setting("ZQ", "INI");
    env.delete_setting("ZQ2", "INI");
    if (codes) env.save_setting(app, "INI", kPrefectures, *codes);
  }
};

// --- step 65 -------------------------------------------------------------------

TEST_F(Steps65To67, Step65InsertsColumnsInTwoRoundsFromTheCategoryDefaults) {
  Json rows = Json::array();
  add_run(rows, 2, "E230_ss", 20, 1, 23);  // only at level 2
  add_run(rows, 1, "E200_ss", 10, 1, 24);  // 25 and 26 free, 27 taken
  rows.push_back(r(1, "E200_ss", 10, k(27), "v27"));
  // Four more groups at level 0, each with items 11 and 15. The expectations list them unchanged,
  // so step 65 neither moves nor fills them.
  for (auto [section, sub] : {std::pair{"E200_ss", 30}, {"E200_ss", 1010}, {"E230_ss", 21}, {"E250_ss", 120}}) {
    rows.push_back(r(0, section, sub, k(11), "v11"));
    rows.push_back(r(0, section, sub, k(15), "v15"));
  }
  // The defaults of category 9 lack item 13 of the E230 layout.
  Json defaults = Json::array();
  for (int n : {8, 9, 14}) defaults.push_back(r(0, "E230_ss", 20, k(n), ("d" + std::to_string(n)).c_str()));
  for (int n : {12, 16, 17}) defaults.push_back(r(0, "E200_ss", 10, k(n), ("d" + std::to_string(n)).c_str()));
  // A default for a group step 65 does not handle. It must not appear in the result, and the
  // expected table has no E200_ss 30 item 12.
  defaults.push_back(r(0, "E200_ss", 30, k(12), "not65"));
  // With category 9 the step takes its defaults from T330_3. The "wrong" row in T330_0 never
  // reaches the result, which shows that T330_0 is not read.
  ctx->gintkub = 9;
  prepare(65, rows, {{"T330_3", defaults}, {"T330_0", Json::array({r(0, "E230_ss", 20, k(8), "wrong")})}});
  ASSERT_TRUE(run_step(65));

  // Level 0 had no E200_ss 10 or E230_ss 20 rows, yet it receives the default rows for them, so
  // defaults are added even to an empty group.
  Rows expected{row(0, "E200_ss", 10, k(12), "d12"), row(0, "E200_ss", 10, k(16), "d16"),
                row(0, "E200_ss", 10, k(17), "d17")};
  for (int sub : {30, 1010}) {
    expected.push_back(vrow(0, "E200_ss", sub, 11));
    expected.push_back(vrow(0, "E200_ss", sub, 15));
  }
  expected.insert(expected.end(), {row(0, "E230_ss", 20, k(8), "d8"), row(0, "E230_ss", 20, k(9), "d9"),
                                   row(0, "E230_ss", 20, k(14), "d14"), vrow(0, "E230_ss", 21, 11),
                                   vrow(0, "E230_ss", 21, 15), vrow(0, "E250_ss", 120, 11),
                                   vrow(0, "E250_ss", 120, 15)});
  // E200_ss 10 at level 1: 24, 21, 18 and 15 find their targets taken and
  // stay; 23, 22, 20, 19, 17 and 16 move up by three; 12 to 14 cannot move.
  for (int n = 1; n <= 14; ++n) expected.push_back(vrow(1, "E200_ss", 10, n));
  // Pairs of (final item, item whose value ends there). The result matches moving from item 24
  // downward: 24 would go to 27, which is taken, so it stays. 23 goes to 26 and 22 to 25. 21 would
  // land on 24, which stayed, so 21 stays. 20 then takes the 23 that was just freed.
  const std::pair<int, int> moved[] = {{15, 15}, {16, 16}, {17, 17}, {18, 18}, {19, 16}, {20, 17},
                                       {21, 21}, {22, 19}, {23, 20}, {24, 24}, {25, 22}, {26, 23}};
  for (auto [at, from] : moved) {
    // Items 16 and 17 are left empty by the moves and are then filled from defaults d16 and d17.
    // Item 12 keeps v12 because its default finds the slot taken.
    if (at == 16 || at == 17) {
      expected.push_back(row(1, "E200_ss", 10, k(at), at == 16 ? "d16" : "d17"));
    } else {
      expected.push_back(row(1, "E200_ss", 10, k(at), ("v" + std::to_string(from)).c_str()));
    }
  }
  expected.push_back(vrow(1, "E200_ss", 10, 27));
  // E230_ss 20 at level 2: 8 to 10 at 10 to 12, 11 to 23 at 15 to 27, new
  // 8, 9 and 14; 13 stays free, the defaults lacking it.
  for (int n = 1; n <= 7; ++n) expected.push_back(vrow(2, "E230_ss", 20, n));
  // Consistent with two rounds of shifting by two: items from 8 up shift to make room for 8 and 9,
  // then items from 13 up shift for 13 and 14. For example, item 11 goes to 13 and then to 15,
  // while 8 to 10 only move once.
  expected.push_back(row(2, "E230_ss", 20, k(8), "d8"));
  expected.push_back(row(2, "E230_ss", 20, k(9), "d9"));
  for (int n = 8; n <= 10; ++n) expected.push_back(row(2, "E230_ss", 20, k(n + 2), ("v" + std::to_string(n)).c_str()));
  expected.push_back(row(2, "E230_ss", 20, k(14), "d14"));
  for (int n = 11; n <= 23; ++n) expected.push_back(row(2, "E230_ss", 20, k(n + 4), ("v" + std::to_string(n)).c_str()));
  // The comparison covers the whole table, so any extra row at any level fails the test, including
  // a default copied to levels 1 or 2.
  EXPECT_EQ(t330(), expected);

  // Moved rows keep their captions; added rows take the defaults'.
  const Rows captions = this->rows("T330", {"L000", "I000", "A001", "M900"});
  // This read has no A000 column, so each row is [level, sub-kind, item, caption]. Original item
  // 23 now sits at 27 and still carries c23.
  EXPECT_NE(std::find(captions.begin(), captions.end(), std::vector<std::string>{"2", "20", k(27), "c23"}),
            captions.end());
  // log() orders records by sequence, so this checks both the content and the order of the two
  // records.
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=65", "バージョン=69"}));
  EXPECT_EQ(ui.step_texts(), std::vector<std::string>{"初期値 更新中"});
}

TEST_F(Steps65To67, Step65FailsWithoutTheCategoryDefaultsTable) {
  Json rows = Json::array();
  add_run(rows, 0, "E230_ss", 20, 10, 12);
  // No T330_4 exists in the update database, so the step cannot find the defaults table for
  // category 4.
  ctx->gintkub = 4;  // T330_4 is missing
  prepare(65, rows, {{"T330_0", Json::array({r(0, "E230_ss", 20, k(8), "d8")})}});
  // Snapshot taken before the run, used to show that the failed step rolled back every change to
  // T330.
  const Rows before = t330();
  EXPECT_FALSE(run_step(65));
  EXPECT_EQ(t330(), before);
  // The version stays at the previous step's number, and the last log record is an error record
  // (i001 == 1).
  EXPECT_EQ(version(), 64);
  EXPECT_EQ(log().back().i001, 1);
}

// --- steps 65 to 67 without T330 ---------------------------------------------

TEST_F(Steps65To67, StepsWithoutTableT330OnlyWriteTheirRecord) {
  for (int step : {65, 66, 67}) {
    SCOPED_TRACE(step);
    // Empties T000 in the database that log() reads, so each iteration's log check sees only the
    // records of its own step.
    ctx->db[0].delete_rows("T000");
    make_update();
    Json t = settings_table("t330", Json::array({r(0, "E230_ss", 20, k(11), "x"), r(0, "E200_ss", 11, k(44), "x")}));
    // The database starts one version below the step under test, so run_step(step) is the next
    // step due.
    make_learning(step - 1, Json::array({t}));
    ASSERT_TRUE(run_step(step));
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=" + std::to_string(step), "バージョン=69"}));
    EXPECT_EQ(rows("t330", {"A001", "M010"}).size(), 2u);
  }
  EXPECT_TRUE(ui.step_texts().empty());
}

// --- step 66: the prefecture condition and the width --------------------------

TEST_F(Steps65To67, Step66ServesPrefecture1014OnlyBetweenCarriageReturnsAndOutsideCategory3) {
  struct Case {
    int category;
    std::optional<std::string> codes;
    bool wide;
    const char* suffix = "";
    const char* app = "ZQ";
  };
  // Only codes set off by a carriage return on both sides count; spaces, extra digits or a missing
  // delimiter do not match. Categories 3, 9, 15 and 18 switch the condition off even with a
  // matching code.
  const Case cases[] = {
      {0, "\r1014\r", true},
      {0, "\r1013\r1014\r", true},
      {0, "1014", false},
      {0, "\r1013\r1014", false},
      {0, "1014\r", false},
      {0, "\r10140\r", false},
      {0, "\r1014 \r", false},
      {0, "", false},
      {0, std::nullopt, false},
      {1, "\r1014\r", true},
      {4, "\r1014\r", true},
      {10, "\r1014\r", true},
      {19, "\r1014\r", true},
      {3, "\r1014\r", false},
      {9, "\r1014\r", false},
      {15, "\r1014\r", false},
      {18, "\r1014\r", false},
      {0, "\r1014\r", true, "2", "ZQ2"},   // the registry suffix names the application
      {0, "\r1014\r", false, "2", "ZQ"},
  };
  // Width rows at levels 0 and 2, a second width item as a control, and one partner value "5". The
  // value "5" is positive, so under the condition it turns item 38 of sub-kind 11 into "960".
  const Json rows = Json::array({r(0, "E200", -1, "VSE.1.Width", "1800"), r(2, "E200", -1, "VSE.1.Width", "1700"),
                                 r(2, "E200", -1, "VSE.2.Width", "1600"), r(0, "E200_ss", 11, k(1), "a"),
                                 r(0, "E200_ss", 21, k(38), "5")});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.category << " [" << c.codes.value_or("<absent>") << "] " << c.app);
    ctx->gintkub = c.category;
    // The suffix is joined to the application name for the setting lookup. So suffix "2" finds the
    // codes only when they were saved under "ZQ2".
    ctx->gstrreg = c.suffix;
    set_prefectures(c.codes, c.app);
    prepare(66, rows);
    ASSERT_TRUE(run_step(66));
    const auto v = values();
    // nullptr stands for "unchanged": each width is then expected to keep its original value.
    const char* width = c.wide ? "1950" : nullptr;
    EXPECT_EQ(v.at({0, "E200", -1, "VSE.1.Width"}), width ? width : "1800");
    EXPECT_EQ(v.at({2, "E200", -1, "VSE.1.Width"}), width ? width : "1700");
    // Level 1 had no width row, and the step only rewrites existing ones.
    EXPECT_EQ(v.count({1, "E200", -1, "VSE.1.Width"}), 0u);  // not created
    EXPECT_EQ(v.at({2, "E200", -1, "VSE.2.Width"}), "1600");
    EXPECT_EQ(v.at({0, "E200_ss", 11, k(38)}), c.wide ? "960" : "0");  // block C's branch
  }
  EXPECT_EQ(ui.step_texts().back(), "初期値、設定値 更新中");
}

// --- step 66: rotations --------------------------------------------------------

TEST_F(Steps65To67, Step66RotatesTheValuesOfFourItemRuns) {
  // A row built by hand, because it needs a Null value, caption "c30" and B000 true. Through the
  // rotation it shows that a Null travels as an empty text (item 34 ends as "").
  const Json nul = Json::array({2, "E200_ss", 10231, k(30), nullptr, "c30", true});
  Json rows = Json::array({
      r(1, "E200_ss", 10, k(17), "75"),                                     // R1: a partial run
      r(2, "E200_ss", 10, k(1), "other item"),                              // a level without the run
      r(0, "E200_ss", 10220, k(16), "a"), r(0, "E200_ss", 10220, k(17), "b"), r(0, "E200_ss", 10220, k(18), "c"),
      nul, r(2, "E200_ss", 10231, k(31), "1"), r(2, "E200_ss", 10231, k(32), "2"),  // R2
      r(2, "E200_ss", 10231, k(33), "3"), r(2, "E200_ss", 10231, k(34), "4"),
      r(0, "E230_ss", 20, k(13), "5"), r(0, "E230_ss", 20, k(14), "9"),    // R3
      r(0, "E230_ss", 21, k(13), "5"), r(0, "E230_ss", 21, k(14), "9"),    // not R3's
      r(1, "E250_ss", 21, k(17), "a"), r(1, "E250_ss", 21, k(18), "b"),    // R4
      r(1, "E250_ss", 21, k(19), "c"), r(1, "E250_ss", 21, k(20), "d"),
      r(1, "E250_ss", 20, k(17), "a"), r(1, "E250_ss", 20, k(18), "b"),    // not R4's
  });
  // Groups and items outside the runs.
  for (auto [section, sub, item] : {std::tuple{"E200_ss", 30, 16}, {"E200_ss", 310, 17}, {"E200_ss", 11, 16},
                                    {"E200_ss", 10, 19}, {"E250_ss", 22, 17}, {"E200_ss", 10, 30}}) {
    rows.push_back(r(0, section, sub, k(item), "x"));
  }
  prepare(66, rows);
  ASSERT_TRUE(run_step(66));

  struct Expect {
    int level;
    const char* section;
    int sub;
    int item;
    const char* value;
  };
  // Each run rotates left by one item. Items missing inside a partly present run are created with
  // "0" (R1: 17 "75" moves to 16, and 17 and 18 become "0"). A level with none of the run's items
  // gets nothing.
  const Expect expected[] = {
      {1, "E200_ss", 10, 16, "75"},     {1, "E200_ss", 10, 17, "0"},      {1, "E200_ss", 10, 18, "0"},
      {2, "E200_ss", 10, 16, "<absent>"}, {0, "E200_ss", 10220, 16, "b"}, {0, "E200_ss", 10220, 17, "c"},
      {0, "E200_ss", 10220, 18, "a"},   {2, "E200_ss", 10231, 30, "1"},   {2, "E200_ss", 10231, 33, "4"},
      {2, "E200_ss", 10231, 34, ""},    {0, "E230_ss", 20, 13, "9"},      {0, "E230_ss", 20, 14, "5"},
      {0, "E230_ss", 21, 13, "5"},      {0, "E230_ss", 21, 14, "9"},      {1, "E250_ss", 21, 17, "b"},
      {1, "E250_ss", 21, 18, "c"},      {1, "E250_ss", 21, 19, "d"},      {1, "E250_ss", 21, 20, "a"},
      {1, "E250_ss", 20, 17, "a"},      {1, "E250_ss", 20, 18, "b"},      {0, "E200_ss", 30, 16, "x"},
      {0, "E200_ss", 310, 17, "x"},     {0, "E200_ss", 11, 16, "x"},      {0, "E200_ss", 10, 19, "x"},
      {0, "E250_ss", 22, 17, "x"},      {0, "E200_ss", 10, 30, "x"},      {0, "E200_ss", 10, 17, "<absent>"},
      {0, "E250_ss", 22, 18, "<absent>"},
  };
  for (const Expect& e : expected) {
    EXPECT_EQ(value(e.level, e.section, e.sub, e.item), e.value) << e.level << " " << e.section << " " << e.sub
                                                                 << " " << e.item;
  }
  // Created rows: empty caption, B000 0; present rows keep theirs.
  const Rows flags = this->rows("T330", {"L000", "I000", "A001", "M900", "B000"});
  // Each entry is a one-row Rows, [level, sub-kind, item, caption, B000]. Rows the step created
  // have an empty caption and false, while the Null row keeps "c30" and true.
  const Rows created_and_kept[] = {{{"1", "10", k(16), "", "False"}}, {{"1", "10", k(18), "", "False"}},
                                   {{"2", "10231", k(30), "c30", "True"}}};
  for (const Rows& want : created_and_kept) {
    EXPECT_NE(std::find(flags.begin(), flags.end(), want[0]), flags.end()) << want[0][1] << " " << want[0][2];
  }
}

// --- step 66: columns 38 to 44 ---------------------------------------------------

class Step66Columns : public Steps65To67 {
 protected:
  // One fixture for both conditions.
  Json fixture() {
    Json rows = Json::array();
    auto add = [&rows](int level, int sub, int item, const char* value) {
      rows.push_back(r(level, "E200_ss", sub, k(item), value));
    };
    for (int level : {0, 1}) {  // the partner of 11 and 31, and target 11 with its cap items
      add(level, 21, 38, "1200");
      add(level, 21, 44, "800");
      add(level, 11, 11, "1500");
      add(level, 11, 13, "4500");
      add(level, 11, 14, "6000");
    }
    // Expectation {2, 11, 38} is "960" under the condition, which is taken from level 1. This
    // value of 999 is never used.
    add(2, 21, 38, "999");  // the partner's level 2 is never read
    add(2, 11, 1, "u");
    add(2, 11, 14, "7000");
    // A stale value inside 38 to 44 that the rebuild overwrites with "0".
    add(2, 11, 40, "x");
    // 111 and 131: partner 121 holds 38 "-5", 44 "0"; 131 has item 44 "55".
    add(0, 121, 38, "-5");
    add(0, 121, 44, "0");
    add(0, 111, 1, "a");
    add(0, 131, 44, "55");
    add(0, 131, 11, "1500");
    // 211: partner 221 holds 38 "abc", 44 an empty text.
    add(0, 221, 38, "abc");
    add(0, 221, 44, "");
    add(0, 211, 1, "a");
    // 231 only at level 2.
    add(2, 231, 11, "5000");
    // 1011 at levels 0 and 1 but not 2; no partner.
    add(0, 1011, 1, "a");
    add(1, 1011, 1, "a");
    // 2031 at every level, partner 2021 different at levels 0 and 1.
    add(0, 2021, 38, "1200");
    add(1, 2021, 38, "-7");
    add(1, 2021, 44, "3");
    for (int level : {0, 1, 2}) add(level, 2031, 1, "a");
    // Outside the grid, and the grid's last target.
    add(0, 311, 38, "x");
    add(0, 11011, 38, "x");
    add(0, 11021, 38, "1200");
    add(0, 10231, 1, "a");
    return rows;
  }
};

TEST_F(Step66Columns, RebuildsItems38To44UnderBothConditions) {
  struct Expect {
    int level;
    int sub;
    int item;
    const char* plain;
    const char* wide;
  };
  // Pattern of the plain column: it always writes "0" into 38 to 44. The wide column: positive
  // partner values become "960", others pass through, and at levels 1 and 2 items 11 and 14 drop
  // to 1000 and 4500.
  const Expect expected[] = {
      // The partner's values at levels 0 and 1; caps at level 1 only.
      {0, 11, 38, "0", "960"}, {0, 11, 39, "0", "0"}, {0, 11, 43, "0", "0"}, {0, 11, 44, "0", "960"},
      {0, 11, 11, "1500", "1500"}, {0, 11, 14, "6000", "6000"},
      {1, 11, 38, "0", "960"}, {1, 11, 41, "0", "0"}, {1, 11, 44, "0", "960"},
      {1, 11, 11, "1500", "1000"}, {1, 11, 13, "4500", "4500"}, {1, 11, 14, "6000", "4500"},
      // Level 2 copies level 1 and is capped where it got a positive 44.
      {2, 11, 38, "0", "960"}, {2, 11, 40, "0", "0"}, {2, 11, 44, "0", "960"}, {2, 11, 14, "7000", "4500"},
      // Non-positive and non-numeric partner values pass on as they are.
      {0, 111, 38, "0", "-5"}, {0, 111, 44, "0", "0"}, {0, 131, 38, "0", "-5"}, {0, 131, 44, "0", "0"},
      {0, 131, 11, "1500", "1500"}, {0, 211, 38, "0", "abc"}, {0, 211, 44, "0", "0"},
      // A level-2 group without lower levels: "0", no caps.
      {2, 231, 38, "0", "0"}, {2, 231, 44, "0", "0"}, {2, 231, 11, "5000", "5000"},
      // No partner; level 2 lacks the group and gets nothing.
      {0, 1011, 38, "0", "0"}, {1, 1011, 44, "0", "0"}, {2, 1011, 38, "<absent>", "<absent>"},
      // Level 2 copies from level 1, not level 0.
      {0, 2031, 38, "0", "960"}, {1, 2031, 38, "0", "-7"}, {1, 2031, 44, "0", "960"}, {2, 2031, 38, "0", "-7"},
      {2, 2031, 44, "0", "960"},
      // The partners are only read; sub-kinds outside the grid are left alone.
      {0, 21, 38, "1200", "1200"}, {0, 21, 39, "<absent>", "<absent>"}, {2, 21, 38, "999", "999"},
      {0, 311, 38, "x", "x"}, {0, 311, 39, "<absent>", "<absent>"}, {0, 11011, 38, "x", "x"},
      {0, 10231, 42, "0", "0"}, {1, 11, 1, "<absent>", "<absent>"},
  };
  // The fixture is rebuilt for each condition, because the first run rewrites T330.
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    set_prefectures(wide ? std::optional<std::string>("\r1014\r") : std::nullopt);
    prepare(66, fixture());
    ASSERT_TRUE(run_step(66));
    for (const Expect& e : expected) {
      EXPECT_EQ(value(e.level, "E200_ss", e.sub, e.item), wide ? e.wide : e.plain)
          << e.level << " " << e.sub << " " << e.item;
    }
  }
}

TEST_F(Step66Columns, ANullValueUnderACapFailsTheStep) {
  set_prefectures("\r1014\r");
  // Partner item 44 is positive, so the caps apply at level 1. Item 15 holds Null there and cannot
  // be compared.
  prepare(66, Json::array({r(1, "E200_ss", 21, k(44), "800"), r(1, "E200_ss", 11, k(13), "4000"),
                           Json::array({1, "E200_ss", 11, k(15), nullptr, "", false})}));
  const Rows before = t330();
  EXPECT_FALSE(run_step(66));
  EXPECT_EQ(t330(), before);
  EXPECT_EQ(version(), 65);
  // The error text names the offending item key, so a maintainer can find the row.
  EXPECT_NE(log().back().m011.find("A001=" + k(15)), std::string::npos) << log().back().m011;
  // Without the condition the caps do not apply and the Null stays.
  set_prefectures(std::nullopt);
  // The same Null row, but no prefecture setting, so the step skips the caps and succeeds.
  prepare(66, Json::array({r(1, "E200_ss", 21, k(44), "800"),
                           Json::array({1, "E200_ss", 11, k(15), nullptr, "", false})}));
  EXPECT_TRUE(run_step(66));
  EXPECT_EQ(value(1, "E200_ss", 11, 15), "<null>");
}

TEST(LeadingNumber, ReadsTheNumberATextBeginsWith) {
  // The cases show how the number is read: leading blanks are skipped, a sign and a decimal point
  // are allowed, and an exponent counts only when digits follow it ("2e" gives 2). Text with no
  // digits gives 0.
  const std::pair<const char*, double> cases[] = {
      {"960", 960}, {" 12abc", 12}, {"-5", -5}, {"+3.5x", 3.5}, {".5", 0.5}, {"1e3", 1000}, {"2e", 2},
      {"", 0},      {"abc", 0},     {"-", 0},   {".", 0},       {"0", 0},    {"4500.0001", 4500.0001}};
  for (auto [text, number] : cases) EXPECT_DOUBLE_EQ(leading_number(text), number) << text;
}

// --- step 67 -------------------------------------------------------------------

TEST_F(Steps65To67, Step67MovesColumns44To77ByThreeAndFillsFromItem43) {
  struct Case {
    const char* name;
    Json item43;  // null: absent
    const char* fill;
  };
  // Item 43 holds the fill for the freed items 44 to 46. When it is absent they get "0" and no
  // item 43 is created. When it is Null they get an empty text and 43 stays Null.
  const Case cases[] = {
      {"present", r(2, "E200_ss", 1021, k(43), "120", "c43"), "120"},
      {"absent", nullptr, "0"},
      {"null", Json::array({2, "E200_ss", 1021, k(43), nullptr, "c43", false}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json rows = Json::array();
    add_run(rows, 2, "E200_ss", 1021, 1, 42);
    if (!c.item43.is_null()) rows.push_back(c.item43);
    add_run(rows, 2, "E200_ss", 1021, 44, 81);
    rows.push_back(r(2, "E200_ss", 1021, k(85), "v85", "c85"));
    prepare(67, rows);
    ASSERT_TRUE(run_step(67));

    std::vector<std::vector<std::string>> expected;
    auto add = [&expected](int item, std::string value, std::string caption, std::string flag) {
      expected.push_back({k(item), std::move(value), std::move(caption), std::move(flag)});
    };
    for (int n = 1; n <= 42; ++n) add(n, "v" + std::to_string(n), "c" + std::to_string(n), "False");
    if (!c.item43.is_null()) add(43, c.item43[4].is_null() ? "<null>" : c.fill, "c43", "False");
    // Created rows carry no caption; the caption appears as an empty text.
    for (int n = 44; n <= 46; ++n) add(n, c.fill, "", "False");
    for (int n = 44; n <= 77; ++n) add(n + 3, "v" + std::to_string(n), "c" + std::to_string(n), "False");
    // Original items 78 and 80 are not in the result. Item 79's value and caption end at 81, items
    // 82 to 84 stay empty, and 85 is untouched.
    add(81, "v79", "c79", "False");
    add(85, "v85", "c85", "False");
    // The table holds only this group, so reading without level or section still gives the rows in
    // item order.
    Rows got = this->rows("T330", {"A001", "M010", "M900", "B000"});
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(log_a012().back(), "バージョン=69");
  EXPECT_EQ(ui.step_texts().back(), "初期値、設定値 更新中");
}

TEST_F(Steps65To67, Step67CreatesMissingColumnsAndLeavesOtherGroupsAndLevels) {
  Json rows = Json::array();
  add_run(rows, 0, "E200_ss", 11, 1, 60);  // stops at 60
  rows.push_back(r(0, "E200_ss", 11, k(90), "v90"));
  add_run(rows, 0, "E250_ss", 21, 1, 42);
  add_run(rows, 1, "E230_ss", 21, 26, 27);  // stops at 27
  // Groups outside the step, at every level of E200_ss 11 but 0.
  for (auto [level, section, sub] : {std::tuple{0, "E200_ss", 10}, {0, "E200_ss", 311}, {0, "E200_ss", 11011},
                                     {0, "E230_ss", 20}, {0, "E250_ss", 22}, {2, "E200_ss", 12}}) {
    add_run(rows, level, section, sub, 43, 44);
    add_run(rows, level, section, sub, 27, 28);
  }
  prepare(67, rows);
  const Rows before = t330();
  ASSERT_TRUE(run_step(67));

  Rows expected;
  for (int n = 1; n <= 43; ++n) expected.push_back(vrow(0, "E200_ss", 11, n));
  // The group has an item 43, so its value "v43" fills the three freed items.
  for (int n = 44; n <= 46; ++n) expected.push_back(row(0, "E200_ss", 11, k(n), "v43"));
  for (int n = 44; n <= 60; ++n) expected.push_back(row(0, "E200_ss", 11, k(n + 3), ("v" + std::to_string(n)).c_str()));
  // The group stopped at 60, so items 64 to 81 are created with "0". Item 90 lies outside the
  // range and is kept.
  for (int n = 64; n <= 81; ++n) expected.push_back(row(0, "E200_ss", 11, k(n), "0"));
  expected.push_back(vrow(0, "E200_ss", 11, 90));
  for (int n = 1; n <= 27; ++n) expected.push_back(vrow(0, "E250_ss", 21, n));
  for (int n = 28; n <= 30; ++n) expected.push_back(row(0, "E250_ss", 21, k(n), "v27"));
  for (int n = 28; n <= 39; ++n) expected.push_back(row(0, "E250_ss", 21, k(n + 3), ("v" + std::to_string(n)).c_str()));
  expected.push_back(vrow(1, "E230_ss", 21, 26));
  expected.push_back(vrow(1, "E230_ss", 21, 27));
  for (int n = 28; n <= 30; ++n) expected.push_back(row(1, "E230_ss", 21, k(n), "v27"));
  for (int n = 31; n <= 42; ++n) expected.push_back(row(1, "E230_ss", 21, k(n), "0"));
  // The step's groups as expected; every other row as it was.
  auto in_step = [](const std::vector<std::string>& x) {
    // x[1] is A000 and x[2] is I000 as text. The step works on E200_ss 11 and on sub-kind 21 of
    // every other section.
    return (x[1] == "E200_ss" && x[2] == "11") || (x[2] == "21" && x[1] != "E200_ss");
  };
  Rows got, others_before, others_after;
  for (const auto& x : t330()) (in_step(x) ? got : others_after).push_back(x);
  for (const auto& x : before) {
    if (!in_step(x)) others_before.push_back(x);
  }
  EXPECT_EQ(got, expected);
  // Every row outside those groups, including items 27, 28, 43 and 44 of other sub-kinds and
  // levels, must stay as it was.
  EXPECT_EQ(others_after, others_before);
}

}  // namespace
}  // namespace zq::learning::testing
