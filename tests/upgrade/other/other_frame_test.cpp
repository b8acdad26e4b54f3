// The other-settings driver and frame: which databases are upgraded, the
// version test, the backup by command line, the version written without a
// closing record, and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "other_fixture.h"
#include "platform/ui/ui.h"
#include "runcontrol/run_context.h"
#include "upgrade/other/other_upgrade.h"

namespace zq::other::testing {
namespace {

class OtherFrame : public OtherFixture {
 protected:
  void SetUp() override {
    OtherFixture::SetUp();
    make_update({{"_0", {{"印刷関数", 1, "new"}, {"印刷項目名", 1, "new"}}}});
    make_system({{"T400", other_path, "T400"}});
    ctx->command = "M" + root;  // no backup unless a test asks for one
  }
};

TEST_F(OtherFrame, CurrentOrNullVersionIsLeftAlone) {
  for (std::optional<int> v : {std::optional<int>(282), std::optional<int>(300), std::optional<int>()}) {
    make_other(v, std::vector<Row>{{"印刷関数", 1, "old"}});
    ctx->command = "";
    data_update_e(*ctx);
    EXPECT_EQ(version(), v);
    EXPECT_EQ(rows(), (std::vector<Row>{{"印刷関数", 1, "old"}}));
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(ctx->run, 7);
  }
}

TEST_F(OtherFrame, BelowTheTargetTheStepsRunAndNoClosingRecord) {
  // 281: only the place whose threshold is the target itself runs (the
  // refresh of "新営補正率" and "改修補正率" of the second procedure).
  make_other(281, std::vector<Row>{{"印刷関数", 1, "old"}, {"新営補正率", 1, "old"}});
  data_update_e(*ctx);
  EXPECT_EQ(version(), 282);
  EXPECT_EQ(rows(), (std::vector<Row>{{"印刷関数", 1, "old"}}));
  EXPECT_EQ(a012_of_log(), std::vector<std::string>{"更新=282"});

  // 280: also the places of threshold 281.
  reset_log();
  make_other(280, std::vector<Row>{{"印刷関数", 1, "old"}, {"丸め桁", 1, "old"}});
  data_update_e(*ctx);
  EXPECT_EQ(version(), 282);
  EXPECT_EQ(rows(), (std::vector<Row>{{"丸め桁", 1, "old"}, {"印刷関数", 1, "new"}, {"印刷項目名", 1, "new"}}));
  const std::vector<LogRow> records = log();
  EXPECT_EQ(a012_of_log(), (std::vector<std::string>{"更新=281", "更新=281", "更新=282", "更新=281"}));
  for (const LogRow& r : records) {
    EXPECT_EQ(r.a010, other_path);
    EXPECT_EQ(r.a011, "T400");
    EXPECT_EQ(r.i001, 0);
  }
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].m010, "zqその他.mdb T400 [印刷関数]を更新しました。");
  EXPECT_EQ(records[1].m010, "zqその他.mdb T400 [印刷項目名]を更新しました。");
  EXPECT_EQ(ctx->run, 7);

  // A second run finds 282 and writes nothing.
  data_update_e(*ctx);
  EXPECT_EQ(log().size(), 4u);
}

TEST_F(OtherFrame, BackupByCommandLine) {
  // Folder mode: no box. Continuous run: a silent copy, no box.
  for (const std::string cmd : {"M/x/", "U"}) {
    make_other(281, std::vector<Row>{});
    ctx->command = cmd;
    data_update_e(*ctx);
    EXPECT_EQ(version(), 282) << cmd;
    EXPECT_TRUE(ui.boxes().empty()) << cmd;
  }

  // Full run and single-database mode: reminder, dialog, completion.
  for (const std::string cmd : {"", "Kdate   x", "Sdate   x"}) {
    make_other(281, std::vector<Row>{});
    ui = ui::ScriptedUi();
    std::filesystem::create_directories(root + "bk");
    std::filesystem::remove(root + "bk/copy.mdb");
    ui.choose(root + "bk/copy.mdb");
    ctx->command = cmd;
    data_update_e(*ctx);
    EXPECT_EQ(version(), 282) << cmd;
    ASSERT_EQ(ui.boxes().size(), 2u) << cmd;
    EXPECT_EQ(ui.boxes()[0].text, "その他ﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。");
    EXPECT_EQ(ui.boxes()[1].text, "その他ﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。");
    for (const auto& b : ui.boxes()) {
      EXPECT_EQ(b.title, "確認");
      EXPECT_EQ(b.icon, ui::Icon::Exclamation);
    }
    EXPECT_TRUE(std::filesystem::exists(root + "bk/copy.mdb")) << cmd;
  }
}

TEST_F(OtherFrame, FailingStepProcedureLeavesTheFileAsItWas) {
  // No variant T400_4 for category 4: place 26 fails.
  ctx->gintkub = 4;
  make_other(200, std::vector<Row>{{"印刷関数", 1, "old"}, {"丸め桁", 1, "old"}});
  const std::string before = dump(other_path);
  data_update_e(*ctx);
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 200);
  EXPECT_EQ(dump(other_path), before);
  const std::vector<LogRow> records = log();
  ASSERT_FALSE(records.empty());
  const LogRow& e = records.back();
  EXPECT_EQ(e.i001, 1);
  EXPECT_EQ(e.a010, other_path);
  EXPECT_EQ(e.a011, "T400");
  EXPECT_EQ(e.a012, "");
  EXPECT_FALSE(e.m011.empty());
  // The second procedure's places (270 and up at 200) never ran.
  for (const LogRow& r : records) EXPECT_NE(r.a012, "更新=270");
}

TEST_F(OtherFrame, DriverPathsAndLabels) {
  // No row "T400", or its A011 Null: nothing happens.
  make_other(281, std::vector<Row>{});
  make_system({{"T330", other_path, "T330"}});
  data_update_e(*ctx);
  make_system({{"T400", std::nullopt, "T400"}});
  data_update_e(*ctx);
  EXPECT_EQ(version(), 281);
  EXPECT_TRUE(log().empty());

  // Full run: A011 and A012 of the row, label "その他".
  make_other(280, std::vector<Row>{});
  make_system({{"T330", "x", "T330"}, {"T400", other_path, "名前"}});
  data_update_e(*ctx);
  EXPECT_EQ(version(), 282);
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().front().a011, "T400");  // the table at hand

  // Single-database mode: the given file under the given label, or "その他".
  make_system({{"T400", std::nullopt, std::nullopt}});
  ctx->strkub = "date";
  ctx->gstrfile = other_path;
  make_other(281, std::vector<Row>{});
  data_update_e(*ctx);
  EXPECT_EQ(version(), 282);
  ctx->gstrname = "書出_A_標準";
  make_other(281, std::vector<Row>{}, "書出_A_標準");
  data_update_e(*ctx);
  EXPECT_EQ(version(), 282);
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(OtherFrame, MissingVersionRowOrSystemDatabaseFails) {
  make_other(100, std::vector<Row>{}, "書出_A_標準");
  data_update_e(*ctx);
  EXPECT_EQ(ctx->run, -1);
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].i001, 1);
  EXPECT_EQ(log()[0].a011, "T400");
  EXPECT_EQ(version(), 100);

  reset_log();
  ctx->run = 7;
  std::filesystem::remove(system_path);
  data_update_e(*ctx);
  EXPECT_EQ(ctx->run, -1);
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].i001, 1);
  EXPECT_EQ(log()[0].a011, "S000");
}

TEST_F(OtherFrame, FrameCalledDirectlyWithAnExportLabel) {
  make_other(280, std::vector<Row>{}, "書出_A_ﾕｰｻﾞｰ");
  data_update_e_sub(*ctx, other_path, "", "書出_A_ﾕｰｻﾞｰ");
  EXPECT_EQ(version(), 282);
  ASSERT_EQ(log().size(), 4u);
  EXPECT_EQ(log()[0].a011, "T400");
}

}  // namespace
}  // namespace zq::other::testing
