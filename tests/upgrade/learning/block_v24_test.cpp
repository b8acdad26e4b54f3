// Step 24: conversion of the old T330 layout, level-0 reload by category,
// the "E200_ss" mends and the frame of the step.
#include <gtest/gtest.h>

#include "learning_fixture.h"
#include "upgrade/learning/learning_steps.h"

namespace zq::learning::testing {
namespace {

// Old layout rows: [A000, I000, L000 column, L010 value, M900, B000].
Json old(const char* section, int sub, int column, int value) {
  // Old-layout row for old_settings_table: the sub-number goes to I000, the column to L000 and the
  // value to L010, with an empty M900 and a false B000 so only the first four fields vary between
  // cases.
  return Json::array({section, sub, column, value, "", false});
}
// Defaults row for the update-data tables T330_n; the leading 0 is the level, so each one is the
// level-0 row that row(0, ...) expects after the reload.
Json d(const char* section, int sub, const char* item, const char* value) {
  return Json::array({0, section, sub, item, value, "cap", true});
}
// Expected T330 row as text, in the order [level, section, sub, item, value] that t330() returns.
std::vector<std::string> row(int level, const std::string& section, int sub, const std::string& item,
                             const std::string& value) {
  return {std::to_string(level), section, std::to_string(sub), item, value};
}

// Each defaults table in SetUp holds one row under the same key with a different value, so the
// reloaded value shows which of T330_0, T330_1, T330_3 and T330_4 the category chose; there is no
// T330_2.
class Step24 : public LearningTest {
 protected:
  void SetUp() override {
    LearningTest::SetUp();
    make_update({{"T330_0", Json::array({d("E200_ss", 10, "0000000001", "zero")})},
                 {"T330_1", Json::array({d("E200_ss", 10, "0000000001", "one")})},
                 {"T330_3", Json::array({d("E200_ss", 10, "0000000001", "three")})},
                 {"T330_4", Json::array({d("E200_ss", 10, "0000000001", "four")})}});
  }
  // Runs the first step procedure alone, as if it were the whole upgrade.
  bool run_step() {
    // Only the first step of sub01 is given and the other three procedures run with no steps; the
    // array is static, so it is built once and reused by every run of the fixture.
    static const StepProcedure procedures[] = {{"data_update_d_sub01", steps_sub01().first(1), true},
                                               {"data_update_d_sub02", {}, true},
                                               {"data_update_d_sub03", {}, true},
                                               {"data_update_d_sub04", {}, true}};
    return run_frame(procedures);
  }
};

// Traced from the cases: a '$' prefix gives level 0, a '%' prefix level 2 with 'INI_' before the
// name, no prefix level 2; '$' and unprefixed sections get '_ss' appended, columns become
// ten-digit zero-padded items except -2 (RowHidden) and -1 (ColsFrozen), and values become text
// with their sign.
TEST(ConvertOldRow, SectionsColumnsAndValues) {
  struct Case {
    Json section;
    int column;
    int value;
    int level;
    const char* new_section;
    const char* item;
    const char* text;
  };
  const Case cases[] = {
      {"$E200", 3, 1, 0, "E200_ss", "0000000003", "1"},
      {"%E201", 5, 2, 2, "INI_E201", "0000000005", "2"},
      {"E230", -2, 1, 2, "E230_ss", "RowHidden", "1"},
      {"E230", -1, 1, 2, "E230_ss", "ColsFrozen", "1"},
      {"E230", 12, -3, 2, "E230_ss", "0000000012", "-3"},
      {"$", 0, 0, 0, "_ss", "0000000000", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section.dump());
    // The section goes in as a text Value, as read from A000; column and value go in as numbers.
    const converted_row r = convert_old_row(db::Value(c.section.get<std::string>()), db::Value(c.column),
                                            db::Value(c.value));
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.section, c.new_section);
    EXPECT_EQ(r.item, c.item);
    EXPECT_EQ(r.value, c.text);
  }
}

TEST_F(Step24, ConvertsReloadsAndMends) {
  // Category 2 has no defaults table of its own, so the reload takes T330_0, whose value is
  // "zero".
  ctx->gintkub = 2;
  make_learning(23, Json::array({old_settings_table(Json::array({
                        old("$E200", 10, 3, 1),     // level 0: replaced by the reload
                        old("%E201", -1, 5, 2),     // per-screen setting
                        old("E230", 20, -2, 1),     // hidden rows
                        old("E230", 20, -1, -3),    // frozen columns, negative value
                        old("E200", 231, 9, 5),     // mends: 9 := "0", 14 removed, 20 kept
                        old("E200", 231, 14, 1),
                        old("E200", 231, 20, 7),
                        old("E200", 200, 1, 1),     // whole group removed
                    }))}));
  ASSERT_TRUE(run_step());
  // Traced: the '$E200' row's value 1 is gone and the reload's "zero" stands in its place; E200
  // sub 231 column 9 becomes "0" though it held 5, column 14 is dropped, column 20 keeps 7, and
  // sub 200 disappears whole. Unprefixed E200 rows come back as level-2 E200_ss rows, listed by
  // level, section, sub and item.
  EXPECT_EQ(t330(), (Rows{row(0, "E200_ss", 10, "0000000001", "zero"),
                          row(2, "E200_ss", 231, "0000000009", "0"),
                          row(2, "E200_ss", 231, "0000000020", "7"),
                          row(2, "E230_ss", 20, "ColsFrozen", "-3"),
                          row(2, "E230_ss", 20, "RowHidden", "1"),
                          row(2, "INI_E201", -1, "0000000005", "2")}));
  // The layout: the untouched old fields first, then the template's new
  // ones; Key00 from the template.
  db::Workspace ws;
  const db::TableDef def = ws.open_database(path).table_def("T330");
  std::vector<std::string> names;
  for (const db::Field& f : def.fields) names.push_back(f.name);
  // Of the six old fields only M900 and B000 stay; L010 is gone and A000, I000 and L000 come back
  // after them from the template.
  EXPECT_EQ(names, (std::vector<std::string>{"M900", "B000", "L000", "A000", "I000", "A001", "M010"}));
  ASSERT_NE(def.find_index("Key00"), nullptr);
  EXPECT_TRUE(def.find_index("Key00")->unique);
  // The new key is unique and spans four fields.
  EXPECT_EQ(def.find_index("Key00")->fields.size(), 4u);

  // Two records: the step's own, then the closing record that names version 69.
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=24", "バージョン=69"}));
  EXPECT_EQ(log()[0].m010, "zq学習.mdb T330 を更新しました。");
  const auto& steps = ui.step_texts();
  const std::vector<std::string> expected_start = {"T330ﾌｨｰﾙﾄﾞ 作成中", "$E200-10 移動中"};
  ASSERT_GE(steps.size(), 2u);
  // Only the first two captions are checked in order: the fields are created before the level-0
  // row $E200-10 is moved; the captions below are only checked to appear somewhere.
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 2), expected_start);
  for (const char* caption : {"T330ﾌｨｰﾙﾄﾞ 削除中", "T330ｲﾝﾃﾞｯｸｽ 作成中", "初期値 更新中", "E200_ss 削除中",
                              "ﾚｼﾞｽﾄﾘ 更新中"}) {
    EXPECT_NE(std::find(steps.begin(), steps.end(), caption), steps.end()) << caption;
  }
}

TEST_F(Step24, CategoryPicksTheDefaultsAndTheFourthConversion) {
  struct Case {
    int category;
    const char* reloaded;
    bool generation3;
  };
  const Case cases[] = {{0, "zero", true},  {6, "zero", true},   {1, "one", false},
                        {4, "four", false}, {3, "zero", false},  {18, "zero", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    // log() reads every row of T000, so the earlier case's records are cleared before each run.
    ctx->db[0].delete_rows("T000");
    ctx->gintkub = c.category;
    // Each case starts from a fresh learning database at version 23 with a single level-0 old row.
    make_learning(23, Json::array({old_settings_table(Json::array({old("$E200", 10, 1, 1)}))}));
    ASSERT_TRUE(run_step());
    // Categories 1 and 4 reload from T330_1 and T330_4; 0, 3, 6 and 18 fall back to T330_0, so
    // T330_3 is never taken here.
    EXPECT_EQ(t330(), (Rows{row(0, "E200_ss", 10, "0000000001", c.reloaded)}));
    const auto records = log();
    // Only categories 0 and 6 put the price-table code record first, ahead of the step's record.
    EXPECT_EQ(records.front().m010 == "zq学習.mdb  新単価表コードを更新しました。", c.generation3);
  }
}

TEST_F(Step24, WithoutT330OnlyTheRecord) {
  ctx->gintkub = 2;
  // With no T330 table the step converts nothing and shows no caption, yet still writes both
  // records.
  make_learning(23);
  ASSERT_TRUE(run_step());
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=24", "バージョン=69"}));
  EXPECT_TRUE(ui.step_texts().empty());
}

TEST_F(Step24, AMissingDefaultsTableFailsAndLeavesTheOldLayout) {
  ctx->gintkub = 2;
  // With no T330_n tables the reload has nothing to read, so the step fails.
  make_update();  // the template only
  make_learning(23, Json::array({old_settings_table(Json::array({old("E230", 20, 1, 1)}))}));
  EXPECT_FALSE(run_step());
  // The last log record carries 1 in I001 after the failure.
  EXPECT_EQ(log().back().i001, 1);
  // T330 keeps its old fields and row and the version stays 23: nothing of the failed step is left
  // behind.
  EXPECT_EQ(rows("T330", {"A000", "I000", "L000", "L010"}), (Rows{{"E230", "20", "1", "1"}}));
  EXPECT_EQ(version(), 23);
}

TEST_F(Step24, TheRegistryImportEndsTheStep) {
  ctx->gintkub = 2;
  // The fake environment holds one saved setting under section O010; the import turns it into a
  // level-2 row with sub -1 and the setting's key as item.
  ASSERT_TRUE(env.save_setting("ZQ", "O010", "VSE.1.Width", "120").ok());
  make_learning(23, Json::array({old_settings_table(Json::array({old("O010", 20, 1, 4)}))}));
  ASSERT_TRUE(run_step());
  // The old O010 row itself converts to O010_ss at level 2, as any unprefixed section does.
  EXPECT_EQ(t330(), (Rows{row(0, "E200_ss", 10, "0000000001", "zero"), row(2, "O010", -1, "VSE.1.Width", "120"),
                          row(2, "O010_ss", 20, "0000000001", "4")}));
}

}  // namespace
}  // namespace zq::learning::testing
