// Blocks 16 to 21 of the user second stage (block 19 aside).
#include "second_stage_fixture.h"

namespace zq::user::testing {
namespace {

// Message text of the step and version records; the tests join it after the record's A012 and a
// "|".
const std::string kUpdated = "zqﾕｰｻﾞｰ.mdb を更新しました。";
// Message of the extra record, with an empty A012, that the reload test expects for categories 0
// and 6 but not for category 3.
const std::string kConverted = "zqユーザー.mdb  新単価表コードを更新しました。";

// T230 holds settings rows keyed on L000 and T231 holds rate rows keyed on L000 and A000, so block
// 17 can be checked against the 100000 boundary.
class SettingsTest : public SecondStageBlocksTest {
 protected:
  void SetUp() override {
    SecondStageBlocksTest::SetUp();
    // Every integer field starts at 5, so a changed value shows which rows block 17 wrote and a 5
    // shows which it left.
    user_table(table_json("T230", "L000:Long L014:Integer L023:Integer L024:Integer L025:Integer", {"L000"},
                          {{1, 5, 5, 5, 5}, {99999, 5, 5, 5, 5}, {100000, 5, 5, 5, 5}}));
    // Two rate rows of 1, one of 5 (no T230 row), 99999 and 100000.
    user_table(table_json("T231", "L000:Long A000:Text I061:Integer I062:Integer I063:Integer I064:Integer",
                          {"L000", "A000"},
                          {{1, "a", 0, 0, 0, 0},
                           {1, "b", 0, 0, 0, 0},
                           {5, "a", 0, 0, 0, 0},
                           {99999, "a", 0, 0, 0, 0},
                           {100000, "a", 0, 0, 0, 0}}));
  }
};

// Rows with L000 below 100000 get L014 0 and L024 9, and row 100000 keeps its 5s. Rate rows are
// set to 2 only where a T230 row below 100000 has the same L000: 1a, 1b and 99999a. Row 5a has no
// T230 row and row 100000 is not below the boundary, so both stay 0.
TEST_F(SettingsTest, BlockSeventeenSetsTheRowsBelow100000) {
  ASSERT_TRUE(run_blocks(16, {17})) << last_error();
  EXPECT_EQ(rows("T230", {"L000", "L014", "L024"}),
            (Rows{{"1", "0", "9"}, {"99999", "0", "9"}, {"100000", "5", "5"}}));
  const std::vector<std::string> set{"2", "2", "2", "2"}, kept{"0", "0", "0", "0"};
  // The expectations follow key order L000 1, 1, 5, 99999, 100000, which gives set, set, kept,
  // set, kept.
  EXPECT_EQ(rows("T231", {"I061", "I062", "I063", "I064"}), (Rows{set, set, kept, set, kept}));
}

TEST_F(SettingsTest, TwoRateRowsTakingOneUniqueKeyEndTheStageWithNothingChanged) {
  // Block 17 would give both L000 = 1 rate rows I061 = 2, and the unique Key01 cannot hold them
  // both. Row 5a starts at 3, so no other row collides.
  table("T231")["indexes"].push_back({{"name", "Key01"}, {"fields", {"I061"}}, {"unique", true}});
  table("T231")["rows"] = Json::array({{1, "a", 0, 0, 0, 0}, {1, "b", 1, 0, 0, 0}, {5, "a", 3, 0, 0, 0}});
  EXPECT_FALSE(run_blocks(16, {17}));
  // The version stays 16 and the rows keep their starting I061 values 0, 1 and 3, so the failed
  // block is rolled back whole.
  EXPECT_EQ(version(), 16);
  EXPECT_EQ(rows("T231", {"I061", "I062"}), (Rows{{"0", "0"}, {"1", "0"}, {"3", "0"}}));
  // The duplicate key (3022) of the first setting's rate rows.
  EXPECT_EQ(last_error(),
            "インデックス、主キー、またはリレーションシップで重複する値が生成されるため、テーブルへの変更は正常に終了しませんでした。"
            "重複する値のあるフィールドの値を変更するか、インデックスを削除してください。または重複する値を使用できるように再定義してください。"
            " (UNIQUE constraint failed: T231.I061)（変更は元に戻しました）");
}

TEST_F(SettingsTest, AtSeventeenNothingChanges) {
  // A database already at 17 is not below block 17's threshold, so T230 keeps its 5s and T231 its
  // 0s.
  ASSERT_TRUE(run_blocks(17, {17})) << last_error();
  EXPECT_EQ(rows("T230", {"L014", "L024"}), (Rows{{"5", "5"}, {"5", "5"}, {"5", "5"}}));
  EXPECT_EQ(rows("T231", {"I061"}), (Rows{{"0"}, {"0"}, {"0"}, {"0"}, {"0"}}));
}

// With category 3, block 20 sets L023 and L024 to 0 and L025 to 4 on every row. This includes row
// 100000, whose L024 of 5 block 17 left alone. L014 stays as block 17 left it: 0, 0, 5.
TEST_F(SettingsTest, BlockTwentyAfterSeventeenLeavesL024ZeroOnEveryRow) {
  ctx->gintkub = 3;
  ASSERT_TRUE(run_blocks(16, {17, 20})) << last_error();
  EXPECT_EQ(rows("T230", {"L014", "L023", "L024", "L025"}),
            (Rows{{"0", "0", "0", "4"}, {"0", "0", "0", "4"}, {"5", "0", "0", "4"}}));
}

class ReloadTest : public SecondStageBlocksTest {
 protected:
  // (L000, L001, A010, A006, A007, L004, D000, D001, A014, A050)
  static Json row(int n, const char* a010) {
    // Only L000 (always 0 here), L001 and A010 vary. The dates and codes are the same on every
    // row.
    return {0, n, a010, "B", "1", 1, "1997/01/01", "2099/12/31", nullptr, nullptr};
  }
  void SetUp() override {
    SecondStageBlocksTest::SetUp();
    // The user starts with row 1 "old" and a row of its own numbered 10000 "mine".
    table("T276")["rows"] = Json::array({row(1, "old"), row(10000, "mine")});
  }
  // The release's T276: the user table's shape with these rows.
  void release_rows(const Json& rows, const std::vector<std::string>& drop = {}) {
    // The fixture's T276 definition is copied with the given rows into the update data. Any tables
    // named in `drop` are then deleted from ZQW.mdb, and the early return skips opening it when
    // none are named.
    Json t276 = table("T276");
    t276["rows"] = rows;
    update_db_with({t276});
    if (drop.empty()) return;
    db::Workspace ws;
    db::Database d = ws.open_database(sys + "ZQW.mdb");
    for (const std::string& t : drop) d.delete_table(t);
  }
};

TEST_F(ReloadTest, CodesOfCategoriesZeroAndSixSettingsAndTheRelease276) {
  release_rows({row(1, "P1"), row(2, "P2")});
  for (const int category : {0, 6, 3}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    // The log grows over the three runs of the loop, so only the records written after this index
    // count for this category.
    const std::size_t before = log().size();
    ASSERT_TRUE(run_blocks(19, {20})) << last_error();
    std::vector<std::string> m010;
    for (std::size_t i = before; i < log().size(); ++i) m010.push_back(log()[i].a012 + "|" + log()[i].m010);
    const std::vector<std::string> step{"更新=20|" + kUpdated, "バージョン=37|" + kUpdated};
    // Category 3 writes only the step record of block 20 and the version record. Categories 0 and
    // 6 write the kConverted record first, with an empty A012.
    if (category == 3) {
      EXPECT_EQ(m010, step);
    } else {
      ASSERT_EQ(m010.size(), 3u);
      EXPECT_EQ(m010[0], "|" + kConverted);
      EXPECT_EQ(std::vector<std::string>(m010.begin() + 1, m010.end()), step);
    }
    // The user's own row goes with the rest.
    EXPECT_EQ(rows("T276", {"L001", "A010"}), (Rows{{"1", "P1"}, {"2", "P2"}}));
    // The reload also sets L023, L024 and L025 of T230 to 0, 0 and 4, whatever the category.
    for (const auto& r : rows("T230", {"L023", "L024", "L025"})) {
      EXPECT_EQ(r, (std::vector<std::string>{"0", "0", "4"}));
    }
  }
}

TEST_F(ReloadTest, AnEmptyRelease276EmptiesTheUsers) {
  ctx->gintkub = 3;
  release_rows(Json::array());
  ASSERT_TRUE(run_blocks(19, {20})) << last_error();
  // The user's own row 10000 goes as well, so T276 ends with no rows.
  EXPECT_TRUE(rows("T276", {"L001"}).empty());
}

TEST_F(ReloadTest, AFailedConversionEndsTheStageWithNothingChanged) {
  ctx->gintkub = 0;
  // With category 0 the conversion runs, and it fails because H003 was deleted from the update
  // data.
  release_rows(Json::array({row(1, "P1")}), {"H003"});
  EXPECT_FALSE(run_blocks(19, {20}));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 19);
  EXPECT_EQ(rows("T276", {"A010"}), (Rows{{"old"}, {"mine"}}));
  // Not even the step record of block 20 remains in the log.
  for (const auto& r : log()) EXPECT_NE(r.a012, "更新=20");
}

TEST_F(ReloadTest, ATemplateFieldTheUserTableLacksEndsTheStage) {
  ctx->gintkub = 3;
  Json t276 = table("T276");
  t276["fields"].push_back({{"name", "A099"}, {"type", "Text"}, {"size", 5}});
  t276["rows"] = Json::array({row(1, "P1")});
  // The extra value fills the A099 column added to the template just above.
  t276["rows"][0].push_back("x");
  update_db_with({t276});
  EXPECT_FALSE(run_blocks(19, {20}));
  EXPECT_EQ(version(), 19);
  EXPECT_EQ(rows("T276", {"A010"}), (Rows{{"old"}, {"mine"}}));
}

class NamesAndLinesTest : public SecondStageBlocksTest {};

// Key00 sorts the rows (0,1990,…), (0,1997,2000,…), then the group (0,1997,2099) with "N 0", "aN0"
// and "bn0", then (0,2001,…) and (1,…). From that group on, rows whose A000 contains "N0" in this
// exact case are deleted: aN0, N0 and xN0. N0before and N0early sort before the group and stay.
TEST_F(NamesAndLinesTest, N0NamesFromTheKeyGroupOnAndBuzaiLinesShowingA014) {
  // Key00 (I000, D000, D001, A000).
  user_table(table_json("T280", "I000:Integer D000:Date D001:Date A000:Text", {"I000", "D000", "D001", "A000"},
                        {{0, "1990/01/01", "2099/12/31", "N0before"},
                         {0, "1997/01/01", "2000/01/01", "N0early"},
                         {0, "1997/01/01", "2099/12/31", "aN0"},
                         {0, "1997/01/01", "2099/12/31", "bn0"},
                         {0, "1997/01/01", "2099/12/31", "N 0"},
                         {0, "2001/04/01", "2099/12/31", "N0"},
                         {1, "1990/01/01", "2000/01/01", "xN0"}}));
  user_table(table_json("T282", "L000:Long A000:Text A001:Text L001:Long M010:Memo I030:Integer",
                        {"L000", "A000", "L001"},
                        {{0, "F1", "Buzai", 1, "A014", 0},
                         {0, "F1", "Buzai", 2, "A014 ", 0},
                         {0, "F1", "Buzai", 3, nullptr, 0},
                         {0, "F2", "Other", 1, "A014", 0},
                         {0, "F3", "BUZAI", 1, "A014", 0}}));
  ASSERT_TRUE(run_blocks(20, {21})) << last_error();
  Rows names = rows("T280", {"A000"});
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Rows{{"N 0"}, {"N0before"}, {"N0early"}, {"bn0"}}));
  // Only the first T282 row is set to 2: L000 0, A000 F1, A001 "Buzai", M010 exactly "A014". A
  // trailing space, a Null M010, another A001 or "BUZAI" in upper case leave I030 at 0.
  EXPECT_EQ(rows("T282", {"I030"}), (Rows{{"2"}, {"0"}, {"0"}, {"0"}, {"0"}}));
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=21|" + kUpdated}));
}

TEST_F(NamesAndLinesTest, AKeyOfThreeFieldsIsSoughtPastTheGroup) {
  // Key00 (I000, D000, D001): the seek with the whole key starts after it.
  user_table(table_json("T280", "I000:Integer D000:Date D001:Date A000:Text", {"I000", "D000", "D001"},
                        {{0, "1997/01/01", "2099/12/31", "aN0"},
                         {0, "2001/04/01", "2099/12/31", "N0"},
                         {1, "1990/01/01", "2000/01/01", "xN0"}}));
  ASSERT_TRUE(run_blocks(20, {21})) << last_error();
  EXPECT_EQ(rows("T280", {"A000"}), (Rows{{"aN0"}}));
}

TEST_F(NamesAndLinesTest, BothRecordsAlsoWithoutTheirTables) {
  ctx->gintkub = 3;
  // Blocks 20 and 21 still write their step records when the tables they update are gone.
  for (const char* t : {"T230", "T276", "T282"}) drop_table(t);
  ASSERT_TRUE(run_blocks(19, {20, 21})) << last_error();
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=20|" + kUpdated, "更新=21|" + kUpdated}));
}

}  // namespace
}  // namespace zq::user::testing
