// Steps 38 to 50 on a tiny keyed T330 and its defaults, each step run alone
// through the frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "steps_fixture.h"

namespace zq::learning::testing {
namespace {

// The three download items step 38 exports. kDlMin and kDlRec both begin with kDl, so every check
// names the whole item rather than a prefix.
const char* const kDl = "ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ";
const char* const kDlMin = "ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ最低速度";
const char* const kDlRec = "ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ推奨速度";

// Builds a T330 row whose value is JSON null, with an empty caption and false as the last field.
// This lets a test tell a Null value apart from an empty text.
Json nul(int level, const char* section, int sub, const std::string& item) {
  return Json::array({level, section, sub, item, nullptr, "", false});
}

// This is an exact, linear match against every recorded text, so a partial caption never counts.
bool shown(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

class LaterSteps : public Steps {
 protected:
  // Reads a machine-wide registry value. A missing value comes back as the text "<absent>", so an
  // empty string written by a step is told apart from no write at all.
  std::string machine(const std::string& key, const char* name) {
    return env.get_machine_value(key, name).value_or("<absent>");
  }
};

TEST_F(LaterSteps, Step38ExportsTheEffectiveDownloadSettings) {
  // Level 0 gives kDl "1" and level 1 gives "x". kDlMin is Null at level 2 and "128" at level 0.
  // kDlRec appears at no level, and the last row is an unrelated item.
  const Json rows = Json::array({r(0, "INI", -1, kDl, "1"), nul(2, "INI", -1, kDlMin),
                                 r(0, "INI", -1, kDlMin, "128"), r(1, "INI", -1, kDl, "x"),
                                 r(1, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1")});
  struct Case {
    const char* suffix;
    const char* key;
  };
  // The suffix in ctx->gstrreg picks the key: empty writes under the ZQ key and "2" under the ZQ2
  // key.
  for (const Case& c : {Case{"", "SOFTWARE\\velkarin\\ZQ\\INI"}, Case{"2", "SOFTWARE\\velkarin\\ZQ2\\INI"}}) {
    SCOPED_TRACE(c.suffix);
    ctx->gstrreg = c.suffix;
    // prepare runs inside the loop so the second case starts from the same rows and version, not
    // from the first case's result.
    prepare(38, rows);
    const Rows before = t330();
    ASSERT_TRUE(run_step(38));
    EXPECT_EQ(machine(c.key, kDl), "x");  // level 1 wins over level 0
    EXPECT_EQ(machine(c.key, kDlMin), "");  // a Null at level 2 ends the search
    EXPECT_EQ(machine(c.key, kDlRec), "");  // absent everywhere: still written
    // Step 38 only exports to the registry, so the table must come out unchanged.
    EXPECT_EQ(t330(), before);
  }
  EXPECT_TRUE(shown(ui.step_texts(), "初期値 更新中"));
  // log_a012 lists the records in order, and the step's own record comes first when nothing was
  // refused.
  EXPECT_EQ(log_a012().front(), "更新=38");
}

TEST_F(LaterSteps, Step38RecordsARefusedRegistryWrite) {
  // A text the registry's code page cannot hold is refused.
  prepare(38, Json::array({r(0, "INI", -1, kDl, "😀")}));
  ASSERT_TRUE(run_step(38));
  const auto records = log();
  // The refusal gets its own record ahead of the step's record and the closing version record. A
  // refused write therefore neither fails the step nor stops the upgrade reaching 69.
  ASSERT_EQ(log_a012(), (std::vector<std::string>{"ﾚｼﾞｽﾄﾘ", "更新=38", "バージョン=69"}));
  // The refusal record names the item in m010 and carries the reason in m011.
  EXPECT_NE(records.front().m010.find(kDl), std::string::npos) << records.front().m010;
  EXPECT_FALSE(records.front().m011.empty()) << "the refused write's reason";
  EXPECT_EQ(machine("SOFTWARE\\velkarin\\ZQ\\INI", kDlMin), "");  // the next item is written
}

TEST_F(LaterSteps, Step39ReloadsE200AndAddsItems82To98ToTheUsersGroups) {
  prepare(39,
          Json::array({r(0, "E200_ss", 11, k(1), "old"), r(0, "E200_ss", 21, k(1), "gone"),
                       r(2, "E200_ss", 121, k(1), "mine"), r(2, "E200_ss", 121, k(90), "5"),
                       r(2, "E200_ss", 1121, k(1), "other")}),
          {{"T330_3", Json::array({r(0, "E200_ss", 11, k(1), "d"), r(0, "E200_ss", 11, k(2), "d2"),
                                   r(0, "E200_ss", 1011, k(1), "not39")})}});
  // Category 15 is paired with the T330_3 defaults passed to prepare. Those defaults hold two sub
  // 11 rows and one sub 1011 row, and the sub 1011 row must not be loaded.
  ctx->gintkub = 15;
  ASSERT_TRUE(run_step(39));
  Rows expected{row(0, "E200_ss", 11, k(1), "d"), row(0, "E200_ss", 11, k(2), "d2"),
                row(2, "E200_ss", 121, k(1), "mine")};
  // Items 82 to 98 are added to level 2, sub 121 with "0", which makes 17 rows. Item 90 already
  // held "5" and keeps it, so existing user values are not overwritten. Sub 21's "gone" disappears
  // because the defaults have no sub 21 row.
  for (int n = 82; n <= 98; ++n) expected.push_back(row(2, "E200_ss", 121, k(n), n == 90 ? "5" : "0"));
  expected.push_back(row(2, "E200_ss", 1121, k(1), "other"));
  EXPECT_EQ(t330(), expected);
  const auto texts = ui.step_texts();
  EXPECT_TRUE(shown(texts, "E200_ss 削除中") && shown(texts, "E200_ss 更新中"));
}

TEST_F(LaterSteps, Step41ReloadsTheElevenVariantsOnly) {
  prepare(41,
          Json::array({r(0, "E200_ss", 10231, k(1), "old"), r(0, "E200_ss", 11231, k(1), "keep"),
                       r(0, "E200_ss", 5121, k(1), "old")}),
          {{"T330_0", Json::array({r(0, "E200_ss", 10231, k(2), "d"), r(0, "E200_ss", 11231, k(2), "no")})}});
  ASSERT_TRUE(run_step(41));
  // Sub 10231's "old" is replaced by the default k(2) row, and sub 5121's row disappears. Sub
  // 11231 keeps "keep", and its default "no" never comes in.
  EXPECT_EQ(t330(), (Rows{row(0, "E200_ss", 10231, k(2), "d"), row(0, "E200_ss", 11231, k(1), "keep")}));
}

TEST_F(LaterSteps, Steps40And42RemoveGeneralSettingsForOfflineCategories) {
  const Json rows = Json::array({r(0, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1"), r(2, "INI", -1, "ｲﾝﾀｰﾈｯﾄ", "1"),
                                 r(1, "INI", -1, "総括表示", "1"), r(2, "INI", -1, "総括表示", "1"),
                                 r(2, "INI", -1, "other", "1")});
  for (int category : {15, 1}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    // The log table is cleared so log_a012 shows only this iteration's records.
    ctx->db[0].delete_rows("T000");
    prepare(40, rows);
    ASSERT_TRUE(run_step(40));
    const Rows after40 = t330();
    // For category 15, step 40 removes two of the five rows. For category 1, it removes none.
    EXPECT_EQ(after40.size(), category == 15 ? 3u : 5u);
    // The database is rebuilt at version 41 with all five rows. Step 42 is therefore checked on
    // its own, not on what step 40 left.
    make_learning(41, Json::array({settings_table("T330", rows)}));
    ASSERT_TRUE(run_step(42));
    if (category == 15) {
      // Starting from all five rows, step 42 leaves only the unrelated level-2 item for category
      // 15.
      EXPECT_EQ(t330(), Rows{row(2, "INI", -1, "other", "1")});
    } else {
      EXPECT_EQ(t330().size(), 5u);
    }
    // Each run_step closes with its own version record at 69, so the two runs give two pairs.
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=40", "バージョン=69", "更新=42", "バージョン=69"}));
  }
}

TEST_F(LaterSteps, Step43ReloadsTwoE610Groups) {
  prepare(43,
          Json::array({r(0, "E610_ss", 0, k(1), "a"), r(0, "E610_ss", 1, k(1), "b"),
                       r(0, "E610_ss", 2, k(1), "c"), r(2, "E610_ss", 0, k(1), "u")}),
          {{"T330_0", Json::array({r(0, "E610_ss", 1, k(3), "d")})}});
  ASSERT_TRUE(run_step(43));
  // Level-0 subs 0 and 1 are cleared and refilled from T330_0. That leaves k(3) "d" in sub 1 and
  // nothing in sub 0, which has no default. Sub 2 and the level-2 row stay.
  EXPECT_EQ(t330(), (Rows{row(0, "E610_ss", 1, k(3), "d"), row(0, "E610_ss", 2, k(1), "c"),
                          row(2, "E610_ss", 0, k(1), "u")}));
}

TEST_F(LaterSteps, Step44ReloadsFiveScreenGroups) {
  prepare(44,
          Json::array({r(0, "E253", -1, "x", "old"), r(0, "F000_ss", 40, k(1), "keep"),
                       r(0, "F000_ss", 41, k(1), "old"), r(0, "I000", -1, "a", "old"),
                       r(0, "I000", 0, "a", "keep"), r(1, "F300_ss", 0, k(1), "mid"),
                       r(2, "F000_ss", 41, k(1), "mine")}),
          {{"T330_0", Json::array({r(0, "F000_ss", 41, k(1), "d"), r(0, "I000", -1, "b", "d"),
                                   r(0, "F300_ss", 0, k(1), "d")})}});
  ASSERT_TRUE(run_step(44));
  // Only level 0 changes. E253 -1 is dropped, while F000_ss 41, I000 -1 and F300_ss 0 take their
  // defaults. F000_ss 40, I000 0 and the rows at levels 1 and 2 stay as they were.
  EXPECT_EQ(t330(), (Rows{row(0, "F000_ss", 40, k(1), "keep"), row(0, "F000_ss", 41, k(1), "d"),
                          row(0, "F300_ss", 0, k(1), "d"), row(0, "I000", -1, "b", "d"),
                          row(0, "I000", 0, "a", "keep"), row(1, "F300_ss", 0, k(1), "mid"),
                          row(2, "F000_ss", 41, k(1), "mine")}));
}

TEST_F(LaterSteps, Steps45And46RemoveTheUsersCopiesExceptForOfflineCategories) {
  const Json rows = Json::array({r(0, "T000_ss", 0, k(1), "changed"), r(1, "T000_ss", 0, k(1), "mid"),
                                 r(2, "E253_ss", 0, k(1), "mine"), r(2, "F000_ss", 41, k(1), "mine"),
                                 r(2, "T000_ss", 0, k(1), "mine")});
  const Json defaults = Json::array({r(0, "T000_ss", 0, k(1), "d"), r(0, "F000_ss", 46, k(1), "d")});
  struct Case {
    int category;
    const char* table;
    Rows expected;
  };
  const Case cases[] = {
      {0, "T330_0",
       {row(0, "F000_ss", 46, k(1), "d"), row(0, "T000_ss", 0, k(1), "d"), row(1, "T000_ss", 0, k(1), "mid")}},
      {9, "T330_3",
       {row(0, "F000_ss", 46, k(1), "d"), row(0, "T000_ss", 0, k(1), "d"), row(1, "T000_ss", 0, k(1), "mid"),
        row(2, "E253_ss", 0, k(1), "mine"), row(2, "F000_ss", 41, k(1), "mine"),
        row(2, "T000_ss", 0, k(1), "mine")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    prepare(45, rows, {{c.table, defaults}});
    // Version 44 on entry: steps 45 and 46 run.
    picked_.clear();
    for (const rc::Block& b : steps_sub02()) {
      // Block 44 is picked as well, but the log below shows that only 45 and 46 run at this entry
      // version.
      if (b.threshold >= 44 && b.threshold <= 46) picked_.push_back(b);
    }
    procedures_[0] = {"45 and 46", picked_, true};
    // Procedures 1 to 3 are left empty so only the picked blocks run.
    for (int i = 1; i < 4; ++i) procedures_[i] = {"none", {}, true};
    ctx->db[0].delete_rows("T000");
    ASSERT_TRUE(run_frame(procedures_));
    EXPECT_EQ(t330(), c.expected);
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=45", "更新=46", "バージョン=69"}));
  }
}

TEST_F(LaterSteps, Step47RemovesTheUsersSummarySettingWhereLevel1HasOne) {
  struct Case {
    int category;
    Json rows;
    Rows expected;
  };
  const Case cases[] = {
      {0, Json::array({r(0, "INI", -1, "総括表示", "1"), r(1, "INI", -1, "総括表示", "1"), r(2, "INI", -1, "総括表示", "0")}),
       {row(0, "INI", -1, "総括表示", "1"), row(1, "INI", -1, "総括表示", "1")}},
      {0, Json::array({r(2, "INI", -1, "総括表示", "0")}), {row(2, "INI", -1, "総括表示", "0")}},
      {3, Json::array({r(1, "INI", -1, "総括表示", "1"), r(2, "INI", -1, "総括表示", "0")}),
       {row(1, "INI", -1, "総括表示", "1"), row(2, "INI", -1, "総括表示", "0")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    prepare(47, c.rows);
    ASSERT_TRUE(run_step(47));
    EXPECT_EQ(t330(), c.expected);
    EXPECT_TRUE(shown(ui.step_texts(), "初期値 更新中"));
  }
  // Only the first case deletes, so the delete caption must appear at least once across the run.
  EXPECT_TRUE(shown(ui.step_texts(), "INI 削除中"));
}

TEST_F(LaterSteps, Step48ReloadsE310Group21Only) {
  prepare(48,
          Json::array({r(0, "E310_ss", 20, k(1), "a"), r(0, "E310_ss", 21, k(1), "old"),
                       r(0, "E310_ss", 22, k(1), "b"), r(2, "E310_ss", 21, k(1), "mine")}),
          {{"T330_4", Json::array({r(0, "E310_ss", 21, k(2), "d")})}});
  ctx->gintkub = 4;
  ASSERT_TRUE(run_step(48));
  // With category 4 and T330_4, only level-0 sub 21 is reloaded ("old" becomes k(2) "d"). Subs 20
  // and 22 and the level-2 sub 21 row stay.
  EXPECT_EQ(t330(), (Rows{row(0, "E310_ss", 20, k(1), "a"), row(0, "E310_ss", 21, k(2), "d"),
                          row(0, "E310_ss", 22, k(1), "b"), row(2, "E310_ss", 21, k(1), "mine")}));
  // A missing defaults table fails the step.
  ctx->gintkub = 1;
  prepare(48, Json::array());
  EXPECT_FALSE(run_step(48));
  // The failed step leaves the version at 47, the value prepare(48, ...) sets up.
  EXPECT_EQ(version(), 47);
}

TEST_F(LaterSteps, Step49RemovesTheListedToolbarSections) {
  ctx->gintkub = 3;
  prepare(49, Json::array({r(0, "E200_activeBar", -1, "a", "1"), r(1, "E200_activeBar", -1, "a", "1"),
                           r(2, "F000_activeBar", -1, "b", "1"), r(2, "O110_activeBar", -1, "c", "1"),
                           r(2, "E200_activeBar", 0, "a", "1"), r(2, "T000_activeBar", -1, "a", "1")}));
  ASSERT_TRUE(run_step(49));
  // Rows in the E200, F000 and O110 toolbar sections with sub -1 go at every level. The same
  // section with sub 0, and the T000 section, stay.
  EXPECT_EQ(t330(), (Rows{row(2, "E200_activeBar", 0, "a", "1"), row(2, "T000_activeBar", -1, "a", "1")}));
}

TEST_F(LaterSteps, Step50ResetsDownloadValuesAboveOneAndTheRegistryCopy) {
  const std::string key = "SOFTWARE\\velkarin\\ZQ\\INI";
  struct Case {
    const char* v0;
    const char* v1;
    const char* v2;
    Rows expected;
    const char* registry;
  };
  const Case cases[] = {
      {"3", "1", "2", {row(0, "INI", -1, kDl, "0"), row(1, "INI", -1, kDl, "1"), row(2, "INI", -1, kDl, "0")}, "0"},
      {" 1.5", "abc", "", {row(0, "INI", -1, kDl, "0"), row(1, "INI", -1, kDl, "abc"), row(2, "INI", -1, kDl, "")},
       ""},
      {"1", "0", "-4", {row(0, "INI", -1, kDl, "1"), row(1, "INI", -1, kDl, "0"), row(2, "INI", -1, kDl, "-4")},
       "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v0);
    // The registry is reset before each case so a value left by the previous case can't pass as a
    // write.
    env.set_machine_value(key, kDl, "<absent>");
    prepare(50, Json::array({r(0, "INI", -1, kDl, c.v0), r(1, "INI", -1, kDl, c.v1), r(2, "INI", -1, kDl, c.v2)}));
    ASSERT_TRUE(run_step(50));
    EXPECT_EQ(t330(), c.expected);
    EXPECT_EQ(machine(key, kDl), c.registry);
  }
  // A level without the setting gets no row.
  prepare(50, Json::array({r(2, "INI", -1, kDl, "2")}));
  ASSERT_TRUE(run_step(50));
  // Only level 2 holds the item, so only level 2 is reset. No rows are created at levels 0 and 1.
  EXPECT_EQ(t330(), (Rows{row(2, "INI", -1, kDl, "0")}));
  EXPECT_TRUE(shown(ui.step_texts(), "ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ 更新中"));
  EXPECT_TRUE(shown(ui.step_texts(), "INI 更新中"));
}

TEST_F(LaterSteps, Step50SkipsOfflineCategoriesWithoutCaption) {
  ctx->gintkub = 15;
  prepare(50, Json::array({r(2, "INI", -1, kDl, "2")}));
  ASSERT_TRUE(run_step(50));
  // Category 15 leaves the value above one as it is and shows no caption, yet the step still
  // writes its record.
  EXPECT_EQ(t330(), (Rows{row(2, "INI", -1, kDl, "2")}));
  EXPECT_FALSE(shown(ui.step_texts(), "ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ 更新中"));
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=50", "バージョン=69"}));
}

TEST_F(LaterSteps, AtVersion48OnlySteps49And50RunAndTheProcedureAnswersTrue) {
  prepare(49, Json::array());
  // The database is rebuilt at version 48 with an empty T330. Running the whole sub02 list must
  // then log only steps 49 and 50.
  make_learning(48, Json::array({settings_table("T330")}));
  procedures_[0] = {"data_update_d_sub02", steps_sub02(), true};
  for (int i = 1; i < 4; ++i) procedures_[i] = {"none", {}, true};
  ASSERT_TRUE(run_frame(procedures_));
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=49", "更新=50", "バージョン=69"}));
}

}  // namespace
}  // namespace zq::learning::testing
