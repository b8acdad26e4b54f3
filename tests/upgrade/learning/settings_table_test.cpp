// The row operations on T330, as case tables on a tiny table and defaults.
#include <gtest/gtest.h>

#include <functional>

#include "learning_fixture.h"
#include "runcontrol/ops/template_suffix.h"

namespace zq::learning::testing {
namespace {

Json r(int level, const char* section, int sub, const std::string& item, const char* value,
       const char* caption = "") {
  return Json::array({level, section, sub, item, value, caption, false});
}
std::vector<std::string> row(int level, const char* section, int sub, const std::string& item,
                             const char* value) {
  return {std::to_string(level), section, std::to_string(sub), item, value};
}
// Shorthand for the ten-digit item key of n.
std::string k(int n) { return item_key(n); }

// Group E200_ss with sub 231, worked on at all three levels unless a test names fewer.
const Group kG{"E200_ss", 231};
constexpr int kLevels012[] = {0, 1, 2};

TEST(ItemKey, TenDigitsWithLeadingZeros) {
  EXPECT_EQ(item_key(9), "0000000009");
  EXPECT_EQ(item_key(1234567890), "1234567890");
  // A negative number keeps its sign in front of ten padded digits.
  EXPECT_EQ(item_key(-3), "-0000000003");
}

TEST(DefaultsTable, CategoryRulesForEveryCategory) {
  for (int c = 0; c <= 19; ++c) {
    SCOPED_TRACE(c);
    // Categories 3, 9, 15 and 18 share the T330_3 defaults wherever a rule includes 3.
    const bool c3 = c == 3 || c == 9 || c == 15 || c == 18;
    const std::string r140 = c == 1 ? "T330_1" : c == 4 ? "T330_4" : "T330_0";
    const std::string r30 = c3 ? "T330_3" : "T330_0";
    // In r1_3_4_0, 1 comes first, then the category-3 set, then 4. Category 9 thus gives T330_0
    // under r1_4_0 but T330_3 here.
    const std::string r1340 = c == 1 ? "T330_1" : c3 ? "T330_3" : c == 4 ? "T330_4" : "T330_0";
    EXPECT_EQ(defaults_table_name(c, rc::SuffixRule::r1_4_0), r140);
    EXPECT_EQ(defaults_table_name(c, rc::SuffixRule::r3_0), r30);
    EXPECT_EQ(defaults_table_name(c, rc::SuffixRule::r1_3_4_0), r1340);
  }
}

TEST_F(SettingsTableTest, ReplaceGroupClearsTheLevelsAndCopiesTheDefaults) {
  struct Case {
    const char* name;
    Json defaults;
    Rows expected;
  };
  // The group's rows go at every listed level. Only level 0 gets the defaults' rows of sub 231,
  // while sub 232 and sub 230 rows stay.
  const Case cases[] = {
      {"group in the defaults",
       Json::array({r(0, "E200_ss", 231, k(1), "d1", "c1"), r(0, "E200_ss", 231, k(2), "d2"),
                    r(0, "E200_ss", 232, k(1), "other")}),
       {row(0, "E200_ss", 231, k(1), "d1"), row(0, "E200_ss", 231, k(2), "d2"),
        row(0, "E200_ss", 232, k(9), "keep"), row(2, "E200_ss", 230, k(1), "keep")}},
      {"group missing from the defaults", Json::array({r(0, "E200_ss", 232, k(1), "other")}),
       {row(0, "E200_ss", 232, k(9), "keep"), row(2, "E200_ss", 230, k(1), "keep")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(Json::array({r(0, "E200_ss", 231, k(5), "old"), r(0, "E200_ss", 232, k(9), "keep"),
                      r(1, "E200_ss", 231, k(1), "mid"), r(2, "E200_ss", 231, k(3), "user"),
                      r(2, "E200_ss", 230, k(1), "keep")}),
         c.defaults);
    // With no defaults for the group, the group is left empty at every level.
    replace_group(*table, kG, kLevels012);
    EXPECT_EQ(now(), c.expected);
  }
  // The caption of a copied row is the default's.
  open(Json::array(), Json::array({r(0, "E200_ss", 231, k(1), "d1", "c1")}));
  const int product[] = {0};
  replace_group(*table, kG, product);
  // The copied row is the table's only row, so the first row is read.
  ctx->rs[2].move_first();
  EXPECT_EQ(text_of(ctx->rs[2].get("M900")), "c1");
  // The last progress step names the section with 更新中.
  EXPECT_EQ(ui.step_texts().back(), "E200_ss 更新中");
}

TEST_F(SettingsTableTest, RemapWalksDownAndKeepsRowsWhoseTargetIsTaken) {
  struct Case {
    const char* name;
    Json rows;
    Rows expected;
    std::vector<int> had;
  };
  // 10 goes to 11, 11 to 12, and 3 to the empty key, which deletes.
  const KeyRule rule = key_table({{k(10), k(11)}, {k(11), k(12)}, {k(3), ""}});
  // Keys are walked from high to low, so 11 reaches 12 before 10 takes 11. At level 2, with 12
  // taken, 11 stays and 10 must stay behind it. The returned levels are the ones where the group
  // had rows.
  const Case cases[] = {
      {"chain moves up", Json::array({r(0, "E200_ss", 231, k(10), "a"), r(0, "E200_ss", 231, k(11), "b")}),
       {row(0, "E200_ss", 231, k(11), "a"), row(0, "E200_ss", 231, k(12), "b")}, {0}},
      {"target taken",
       Json::array({r(2, "E200_ss", 231, k(10), "a"), r(2, "E200_ss", 231, k(11), "b"),
                    r(2, "E200_ss", 231, k(12), "c")}),
       {row(2, "E200_ss", 231, k(10), "a"), row(2, "E200_ss", 231, k(11), "b"),
        row(2, "E200_ss", 231, k(12), "c")},
       {2}},
      {"empty key deletes, other groups untouched",
       Json::array({r(1, "E200_ss", 231, k(3), "x"), r(1, "E200_ss", 231, k(4), "y"),
                    r(1, "E200_ss", 232, k(3), "z")}),
       {row(1, "E200_ss", 231, k(4), "y"), row(1, "E200_ss", 232, k(3), "z")}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.rows);
    EXPECT_EQ(remap_keys(*table, kG, kLevels012, rule), c.had);
    EXPECT_EQ(now(), c.expected);
  }
}

TEST_F(SettingsTableTest, RemapThenGroupFillAddsDefaultsOnlyWhereTheGroupWas) {
  open(Json::array({r(2, "E200_ss", 231, k(1), "u")}),
       Json::array({r(0, "E200_ss", 231, k(1), "d1"), r(0, "E200_ss", 231, k(2), "d2")}));
  // An empty rule changes nothing but still reports {2}, the only level with the group.
  const std::vector<int> had = remap_keys(*table, kG, kLevels012, key_table({}));
  add_missing_group_from_update(*table, kG, had);
  // Level 2 gains the missing default k2 and keeps its own k1. Levels 0 and 1 get nothing, as they
  // never had the group.
  EXPECT_EQ(now(), (Rows{row(2, "E200_ss", 231, k(1), "u"), row(2, "E200_ss", 231, k(2), "d2")}));
}

TEST_F(SettingsTableTest, Shifts) {
  struct Case {
    const char* name;
    void (*shift)(SettingsTable&, const Group&, Levels, int, int, int);
    Json rows;
    Rows expected;
  };
  // Each shift moves keys 6 and 5 up by 2: k5 goes to k7 and k6 to k8. Guarded skips a key whose
  // target exists. Overwrite deletes the target even without a source. Plain moves from the top
  // down.
  const Case cases[] = {
      {"guarded: free target", shift_keys_guarded,
       Json::array({r(0, "E200_ss", 231, k(5), "a"), r(2, "E200_ss", 231, k(6), "b")}),
       {row(0, "E200_ss", 231, k(7), "a"), row(2, "E200_ss", 231, k(8), "b")}},
      {"guarded: target present", shift_keys_guarded,
       Json::array({r(0, "E200_ss", 231, k(5), "a"), r(0, "E200_ss", 231, k(7), "t")}),
       {row(0, "E200_ss", 231, k(5), "a"), row(0, "E200_ss", 231, k(7), "t")}},
      {"overwrite: target replaced, absent source leaves it deleted", shift_keys_overwrite,
       Json::array({r(0, "E200_ss", 231, k(5), "a"), r(0, "E200_ss", 231, k(7), "t"),
                    r(1, "E200_ss", 231, k(8), "t2")}),
       {row(0, "E200_ss", 231, k(7), "a")}},
      {"plain: descending order carries a run", shift_keys_plain,
       Json::array({r(0, "E200_ss", 231, k(5), "a"), r(0, "E200_ss", 231, k(6), "b")}),
       {row(0, "E200_ss", 231, k(7), "a"), row(0, "E200_ss", 231, k(8), "b")}},
      // The index finds sections without case: a level whose group is
      // spelled otherwise, with nothing at the first key, still shifts.
      {"guarded: the group spelled otherwise, at the last key only", shift_keys_guarded,
       Json::array({r(1, "e200_SS", 231, k(5), "c"), r(2, "E200_ss", 232, k(5), "other")}),
       {row(1, "e200_SS", 231, k(7), "c"), row(2, "E200_ss", 232, k(5), "other")}},
      {"overwrite: the group spelled otherwise, its target replaced", shift_keys_overwrite,
       Json::array({r(1, "e200_SS", 231, k(5), "c"), r(1, "E200_SS", 231, k(7), "t")}),
       {row(1, "e200_SS", 231, k(7), "c")}},
      {"plain: the group spelled otherwise", shift_keys_plain, Json::array({r(2, "e200_ss", 231, k(5), "c")}),
       {row(2, "e200_ss", 231, k(7), "c")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.rows);
    // Levels wraps the level array for the shift functions.
    c.shift(*table, kG, Levels(kLevels012), 6, 5, 2);
    EXPECT_EQ(now(), c.expected);
  }
}

TEST_F(SettingsTableTest, MoveOrCreateKey) {
  open(Json::array({r(1, "E200_ss", 231, k(3), "a"), r(1, "E200_ss", 231, k(4), "t"),
                    r(2, "E200_ss", 231, k(4), "t")}));
  // Level 1 moves k3 onto k4 and replaces t with a.
  move_or_create_key(*table, kG, 1, 3, 1);  // moves over the target
  // Level 2 has no k3, so k4 is written with value 0 and, as read next, B000 False.
  move_or_create_key(*table, kG, 2, 3, 1);  // creates
  EXPECT_EQ(now(), (Rows{row(1, "E200_ss", 231, k(4), "a"), row(2, "E200_ss", 231, k(4), "0")}));
  ctx->rs[2].move_last();
  EXPECT_EQ(text_of(ctx->rs[2].get("B000")), "False");
}

TEST_F(SettingsTableTest, AddMissingFromUpdateAtLevelZeroAlwaysAndUpperLevelsWithTheGroup) {
  open(Json::array({r(1, "E200_ss", 231, k(1), "m"), r(2, "E200_ss", 230, k(1), "u")}),
       Json::array({r(0, "E200_ss", 231, k(2), "d2", "cap")}));
  const std::vector<std::string> items = {k(2), k(3)};  // item 3 has no default
  add_missing_from_update(*table, kG, items);
  EXPECT_EQ(now(), (Rows{row(0, "E200_ss", 231, k(2), "d2"), row(1, "E200_ss", 231, k(1), "m"),
                         row(1, "E200_ss", 231, k(2), "d2"), row(2, "E200_ss", 230, k(1), "u")}));
  ASSERT_TRUE(table->find(1, kG, k(2)));
  EXPECT_EQ(text_of(ctx->rs[2].get("M900")), "cap");
}

TEST_F(SettingsTableTest, AddMissingDefaultSetItemValueAndDeleteItem) {
  open(Json::array({r(0, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1"), r(2, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "0"),
                    r(2, "E200_ss", 231, k(9), "5")}));
  const std::vector<std::string> items = {k(9), k(10)};
  // At level 2, k9 keeps its 5 and k10 is added as 0.
  add_missing_default(*table, kG, 2, items);
  set_item_value(*table, kLevels012, kG, k(9), "7");
  set_item_value(*table, kLevels012, kG, k(11), "7");  // absent: nothing made
  const int user[] = {2};
  // Only the level 2 ｲﾝﾀｰﾈｯﾄ goes, and the level 0 one stays.
  delete_item(*table, user, Group{"INI", -1}, "ｲﾝﾀｰﾈｯﾄ");
  EXPECT_EQ(now(), (Rows{row(0, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1"), row(2, "E200_ss", 231, k(9), "7"),
                         row(2, "E200_ss", 231, k(10), "0")}));
}

TEST_F(SettingsTableTest, RotateValuesFillsAndRotatesWhereAnyItemExists) {
  open(Json::array({r(0, "E200_ss", 231, k(16), "a"), r(0, "E200_ss", 231, k(17), "b"),
                    r(0, "E200_ss", 231, k(18), "c"), r(2, "E200_ss", 231, k(17), "5")}));
  // Each key from 16 to 18 takes the next key's value, and 18 takes 16's. Level 0 a,b,c becomes
  // b,c,a. Level 2 is first filled with 0 to 0,5,0, then rotates to 5,0,0.
  rotate_values(*table, kG, 16, 18);
  EXPECT_EQ(now(), (Rows{row(0, "E200_ss", 231, k(16), "b"), row(0, "E200_ss", 231, k(17), "c"),
                         row(0, "E200_ss", 231, k(18), "a"), row(2, "E200_ss", 231, k(16), "5"),
                         row(2, "E200_ss", 231, k(17), "0"), row(2, "E200_ss", 231, k(18), "0")}));
}

TEST_F(SettingsTableTest, DeleteGroupRemovesOneLevelsGroupOnly) {
  open(Json::array({r(2, "E200_ss", 200, k(1), "a"), r(2, "E200_ss", 200, k(2), "b"),
                    r(2, "E200_ss", 201, k(1), "c"), r(1, "E200_ss", 200, k(1), "m")}));
  const int user[] = {2};
  // Only level 2 sub 200 goes. Sub 201 and level 1 stay, and progress shows 削除中.
  delete_group(*table, user, Group{"E200_ss", 200});
  EXPECT_EQ(now(), (Rows{row(1, "E200_ss", 200, k(1), "m"), row(2, "E200_ss", 201, k(1), "c")}));
  EXPECT_EQ(ui.step_texts(), (std::vector<std::string>{"E200_ss 削除中"}));
}

// A group's section compares exactly: a section that differs from it only in
// case is another group, whose rows stay, also where the index sets them
// between the group's own rows.
TEST_F(SettingsTableTest, DeleteAndReplaceGroupLeaveSectionsThatDifferInCase) {
  static constexpr int kUser[] = {2};
  static constexpr int kProduct[] = {0};
  struct Case {
    const char* name;
    Json rows;
    std::function<void(SettingsTable&)> run;
    Rows expected;
  };
  // Builds a run that deletes the whole section, sub -1, at level 2.
  auto delete_section = [](const char* section) {
    return [section](SettingsTable& t) { delete_group(t, kUser, Group{section, -1}); };
  };
  const Case cases[] = {
      {"E200 deleted, e200 stays", Json::array({r(2, "E200", -1, "A", "a"), r(2, "e200", -1, "B", "b")}),
       delete_section("E200"), {row(2, "e200", -1, "B", "b")}},
      {"e200 deleted, E200 stays", Json::array({r(2, "e200", -1, "A", "a"), r(2, "E200", -1, "B", "b")}),
       delete_section("e200"), {row(2, "E200", -1, "B", "b")}},
      {"e200 between rows of E200 stays",
       Json::array({r(2, "E200", -1, "A", "a"), r(2, "e200", -1, "B", "b"), r(2, "E200", -1, "C", "c")}),
       delete_section("E200"), {row(2, "e200", -1, "B", "b")}},
      {"replaced at level 0: e200 stays beside the defaults",
       Json::array({r(0, "E200", -1, "A", "old"), r(0, "e200", -1, "B", "b")}),
       [](SettingsTable& t) { replace_group(t, Group{"E200", -1}, kProduct); },
       {row(0, "E200", -1, "A", "d"), row(0, "e200", -1, "B", "b")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has the same defaults, A=d in section E200 at level 0.
    open(c.rows, Json::array({r(0, "E200", -1, "A", "d")}));
    c.run(*table);
    EXPECT_EQ(now(), c.expected);
  }
}

}  // namespace
}  // namespace zq::learning::testing
