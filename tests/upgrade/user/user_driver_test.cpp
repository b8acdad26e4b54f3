// The user upgrade's driver and its two stages as runs see them.
#include <algorithm>

#include "user_fixture.h"

namespace zq::user::testing {
namespace {

constexpr const char* kUpdated = "zqﾕｰｻﾞｰ.mdb を更新しました。";

TEST_F(UserTest, ContinuousRunsTakeADatabaseAtNineToTenThenToThirtySeven) {
  ctx->command = "U";
  make_user(9);
  run_driver();
  EXPECT_EQ(version(), 10);
  EXPECT_EQ(ctx->run, 7);
  auto records = log();
  // The silent backup's record, then the closing record without a version.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].a010, path);
  EXPECT_EQ(records[1].a011, "T254");
  EXPECT_EQ(records[1].a012, "");
  EXPECT_EQ(records[1].m010, kUpdated);
  EXPECT_TRUE(ui.boxes().empty());
  // Blocks 3 to 5 lie below the stored 9: the data is as it was.
  EXPECT_EQ(rows("T282", {"L001"}).size(), 5u);

  run_driver();
  EXPECT_EQ(version(), 37);
  records = log();
  // The backup's record, the blocks' records, the version's, and the
  // compaction's that block 19 asks for.
  const auto version_record = std::find_if(records.begin(), records.end(),
                                           [](const auto& r) { return r.a012 == "バージョン=37"; });
  ASSERT_NE(version_record, records.end());
  EXPECT_EQ(version_record->m010, kUpdated);
  EXPECT_EQ(version_record->a011, "T254");

  run_driver();
  EXPECT_EQ(log().size(), records.size());
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(UserTest, AMissingVersionRowFailsTheFirstStageAndNoSecondStageFollows) {
  make_user(5, "基本_他");
  run_driver();
  EXPECT_EQ(ctx->run, -1);
  const auto records = log();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].i001, 1);
  EXPECT_EQ(records[0].a010, path);
  EXPECT_EQ(records[0].a011, "T254");
  EXPECT_EQ(rows("data", {"A000", "I000"}), (Rows{{"基本_他", "5"}}));
}

TEST_F(UserTest, NothingHappensWithoutAPathOrAUserRowOrWithANullVersion) {
  make_user(Json());
  run_driver();  // Null: neither stage runs
  EXPECT_EQ(version(), -2);
  make_list(Json::array({{"\\LINK", work, "LINK"}, {"T254", nullptr, "T254"}}));
  run_driver();
  make_list(Json::array({{"\\LINK", work, "LINK"}, {"T154", standard, "T154"}}));
  ctx->strkub = "datc";
  ctx->gstrfile = path;
  data_update_c(*ctx);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(UserTest, SingleDatabaseModeUsesItsLabelAndNameAndDropsNoCache) {
  make_user(2);
  ctx->strkub = "datc";
  ctx->gstrfile = path;
  ctx->gstrname = "";  // the main label
  data_update_c(*ctx);
  EXPECT_EQ(rows("data", {"I000"}), (Rows{{"10"}}));
  const auto records = log();
  ASSERT_EQ(records.size(), 3u);  // code conversions of generations 1 and 2, the closing record
  EXPECT_EQ(records[2].a011, "T254");
  EXPECT_EQ(records[2].a012, "");
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"C276", "U276", "U999"}));
}

TEST_F(UserTest, TheSecondStageCalledDirectlyGivesADatabaseBelowTenTheFirstStage) {
  make_user(4);
  EXPECT_FALSE(data_update_c_sub(*ctx, path, "", kUserLabel, "", ""));
  EXPECT_EQ(version(), 10);
  auto records = log();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().a012, "");
  EXPECT_EQ(records.back().a011, "");
  // Block 5 ran: the form has its new line.
  EXPECT_EQ(rows("T282", {"A001", "L001"}).size(), 6u);

  EXPECT_TRUE(data_update_c_sub(*ctx, path, "", kUserLabel, "", ""));
  EXPECT_EQ(version(), 37);
  // The version record, then the compaction's.
  records = log();
  EXPECT_EQ(records[records.size() - 2].a012, "バージョン=37");
  EXPECT_FALSE(data_update_c_sub(*ctx, path, "", kUserLabel, "", ""));
  EXPECT_FALSE(data_update_c_sub(*ctx, root + "data/none.mdb", "", kUserLabel, "", ""));
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(UserTest, InteractiveBackupAsksBeforeTheBlocksAndACancelLeavesTheFileAlone) {
  ctx->command = "";
  make_user(9);
  ui.cancel();
  run_driver();
  EXPECT_EQ(version(), 9);
  EXPECT_EQ(ctx->run, -1);
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, "ﾕｰｻﾞｰﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。");
}

}  // namespace
}  // namespace zq::user::testing
