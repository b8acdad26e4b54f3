// The user second-stage frame: backup by the command line, compaction when a
// block asks for it, and the records it writes.
#include "user_fixture.h"

namespace zq::user::testing {
namespace {

// Drives the user second-stage frame with hand-made blocks instead of the real ones: one block
// only sets the context's compact flag, the other throws an UpgradeError. SecondStageTest passes a
// span of blocks to run_upgrade_frame under the user label and the name T254. Each test then
// checks the stored version, the run state and the log records. The last test goes through
// data_update_c_sub instead, to see how the command line chooses the backup.
void ask_for_compaction(rc::UpgradeContext& u) { u.compact = true; }
void fail(rc::UpgradeContext&) { throw rc::UpgradeError("block failed"); }

class SecondStageTest : public UserTest {
 protected:
  bool run_with(std::span<const rc::Block> blocks) {
    rc::FrameArgs args;
    args.path = path;
    args.name = "T254";
    args.label = kUserLabel;
    return rc::run_upgrade_frame(*ctx, second_stage_kind(), args, blocks);
  }
};

// A block of threshold 19 on a database at 18 runs. The frame then writes version 37 and its
// record, and only after that the compaction record.
TEST_F(SecondStageTest, ABlockThatAsksForCompactionGetsItAfterTheVersion) {
  make_user(18);
  const rc::Block blocks[] = {{19, ask_for_compaction, "ask_for_compaction"}};
  EXPECT_TRUE(run_with(blocks));
  EXPECT_EQ(version(), 37);
  const auto records = log();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].a012, "バージョン=37");
  EXPECT_EQ(records[0].m010, "zqﾕｰｻﾞｰ.mdb を更新しました。");
  EXPECT_EQ(records[1].a012, "");
  EXPECT_EQ(records[1].m010, "zqﾕｰｻﾞｰ.mdb  最適化をしました。");
  EXPECT_EQ(ui.kind_texts().back(), "ユーザー 最適化中 \rしばらくお待ちください。");
}

// A database already at the block's threshold skips the block, so nothing sets the compaction flag
// and the log keeps a single record.
TEST_F(SecondStageTest, AtNineteenTheBlockBelowNineteenDoesNotRunAndNothingIsCompacted) {
  make_user(19);
  const rc::Block blocks[] = {{19, ask_for_compaction, "ask_for_compaction"}};
  EXPECT_TRUE(run_with(blocks));
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(SecondStageTest, AFailedBlockWritesNoVersionAndDoesNotCompact) {
  make_user(18);
  // The first block asks for compaction and the second throws. The run fails, ctx->run drops to -1
  // and the version stays 18. The only record is the error, with the thrown message and the undo
  // note in M011.
  const rc::Block blocks[] = {{19, ask_for_compaction, "ask_for_compaction"}, {20, fail, "fail"}};
  EXPECT_FALSE(run_with(blocks));
  EXPECT_EQ(version(), 18);
  EXPECT_EQ(ctx->run, -1);
  const auto records = log();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].i001, 1);
  EXPECT_EQ(records[0].m011, "block failed（変更は元に戻しました）");
}

TEST_F(SecondStageTest, BackupByTheCommandLine) {
  struct Case {
    const char* command;
    int boxes;
  };
  // "U": a silent copy; "M...": none; anything else (also "K" and "u"): the
  // reminder, the dialog and, after a copy, the completion box.
  int copies = 0;
  // The boxes pile up across the cases because ui is never reset: each of the three interactive
  // cases adds two, which gives six at the end.
  for (const Case c : {Case{"U", 0}, Case{"M/x/", 0}, Case{"K", 2}, Case{"u", 2}, Case{"", 2}}) {
    SCOPED_TRACE(c.command);
    make_user(27);
    // Each interactive case scripts its own backup file name, numbered by copies, so every copy
    // gets a fresh name.
    if (c.boxes > 0) ui.choose(root + "backup-" + std::to_string(++copies) + ".mdb");
    ctx->command = c.command;
    EXPECT_TRUE(data_update_c_sub(*ctx, path, "", kUserLabel, "", ""));
    const auto& boxes = ui.boxes();
    if (c.boxes == 2) {
      ASSERT_GE(boxes.size(), 2u);
      EXPECT_EQ(boxes[boxes.size() - 2].text, "ﾕｰｻﾞｰﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。");
      EXPECT_EQ(boxes.back().text, "ﾕｰｻﾞｰﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。");
    }
    EXPECT_EQ(version(), 37);
  }
  EXPECT_EQ(ui.boxes().size(), 6u);
}

}  // namespace
}  // namespace zq::user::testing
