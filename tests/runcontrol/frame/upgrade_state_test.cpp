// The named states of the upgrade under way: the steps the frame may take,
// and the writes that stop a Debug build when they run out of their place
// in the frame's order (a settling or another write of the log between the
// two commits, a closing record given its usual text before the commit, a
// backup's record before its copy, a mark or a compaction in the middle of
// the blocks): each guard of the order, called where it must not run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runcontrol/frame/backup_internal.h"
#include "runcontrol/frame/compaction.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/frame/frame_internal.h"
#include "runcontrol/frame/records_under_way.h"
#include "runcontrol/frame/update_log.h"
#include "runcontrol/frame/upgrade_state.h"
#include "frame_fixture.h"
#include "toy_kind.h"

namespace zq::rc::testing {
namespace {

using S = UpgradeState;

TEST(UpgradeStateSteps, TheFramesOrderIsAWalkOfAllowedStepsAndNoStepSkipsAhead) {
  const std::vector<std::vector<S>> walks = {
      // An upgrade that stands, with and without a backup copy.
      {S::none, S::opened, S::settled, S::backing_up, S::backup_copied, S::backed_up, S::blocks,
       S::version_written, S::closing_written, S::log_committed, S::committed, S::closed},
      {S::none, S::opened, S::settled, S::backing_up, S::backed_up, S::blocks, S::version_written,
       S::closing_written, S::log_committed, S::committed, S::closed},
      // A current file.
      {S::none, S::opened, S::settled, S::closed},
      // An upgrade given up at its last step, and one at its opening.
      {S::none, S::opened, S::settled, S::backing_up, S::backed_up, S::blocks, S::version_written,
       S::closing_written, S::log_committed, S::abandoned, S::rolled_back, S::closed},
      {S::none, S::abandoned, S::rolled_back, S::closed},
  };
  for (const std::vector<S>& walk : walks) {
    for (std::size_t i = 1; i < walk.size(); ++i) {
      EXPECT_TRUE(upgrade_step_allowed(walk[i - 1], walk[i]))
          << upgrade_state_name(walk[i - 1]) << " -> " << upgrade_state_name(walk[i]);
    }
  }
  struct Step {
    S from;
    S to;
  } refused[] = {
      {S::opened, S::backing_up},            // no settling of what earlier runs left
      {S::settled, S::backed_up},            // every upgrade passes its backup step
      {S::backing_up, S::blocks},            // the backup not ended
      {S::blocks, S::closing_written},       // no version written
      {S::version_written, S::log_committed},  // the closing record not written
      {S::closing_written, S::committed},    // the upgrade committed before its records
      {S::committed, S::abandoned},          // a commit that stands is not given up
      {S::abandoned, S::closed},             // nor left without its rollback
      {S::closed, S::opened},                // one upgrade per frame
  };
  for (const Step& s : refused) {
    EXPECT_FALSE(upgrade_step_allowed(s.from, s.to))
        << upgrade_state_name(s.from) << " -> " << upgrade_state_name(s.to);
  }
}

class UpgradeStateChecks : public FrameFixture {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrameFixture::SetUp();
  }
};

// A block sees the blocks' state; the frame leaves none behind, whether
// the upgrade stood or not.
TEST_F(UpgradeStateChecks, TheFrameAdvancesThroughItsStatesAndEndsWithNone) {
  const std::string path = root + "toy.mdb";
  make_db(sys + "ZQW.mdb", toy_update_json());
  make_db(path, toy_db_json(0));
  FrameArgs args;
  args.path = path;
  args.name = "T000";
  args.label = kToyLabel;
  static std::vector<S> seen;
  seen.clear();
  const Block blocks[] = {
      {1, [](UpgradeContext& u) { seen.push_back(u.rc.upgrade_state); }, "look"},
      {3, [](UpgradeContext&) { throw UpgradeError("止めます"); }, "stop"},
  };
  EXPECT_FALSE(run_upgrade_frame(*ctx, toy_kind(), args, blocks));
  EXPECT_EQ(seen, std::vector<S>{S::blocks});
  EXPECT_EQ(ctx->upgrade_state, S::none);
  EXPECT_TRUE(run_upgrade_frame(*ctx, toy_kind(), args, std::span<const Block>(blocks, 1)));
  EXPECT_EQ(ctx->upgrade_state, S::none);
}

#if ZQ_CHECK_UPGRADE_STATES
// Every guard of the frame's order stops a Debug build when its function
// runs where the order has no place for it, and the stop names that
// function: a guard taken away fails its case even where a later guard
// (of a write the function makes) would stop the program too.
TEST_F(UpgradeStateChecks, EachGuardStopsItsFunctionOutOfItsPlace) {
  const std::string path = root + "toy.mdb";
  struct Case {
    const char* name;
    S state;
    void (*call)(RunContext&, const std::string&);
    const char* function;  // named by the stop
    const char* says;
  } cases[] = {
      // The update log.
      {"a record written between the two commits", S::log_committed,
       [](RunContext& c, const std::string& p) { log_write(c, 0, p, "", "", kLogInfo, "x", ""); }, "log_write",
       "may not run with the upgrade log_committed"},
      {"the log's commit repeated", S::log_committed,
       [](RunContext& c, const std::string&) { commit_log_records(c); }, "commit_log_records",
       "may not run with the upgrade log_committed"},
      {"a record taken back before the upgrade's commit", S::closing_written,
       [](RunContext& c, const std::string&) { retract_log_record(c, LogKey{7, 1}); }, "retract_log_record",
       "may not run with the upgrade closing_written"},
      {"records taken back before the upgrade's commit", S::version_written,
       [](RunContext& c, const std::string&) {
         const LogKey keys[] = {{7, 1}, {7, 2}};
         retract_log_records(c, keys);
       },
       "retract_log_records", "may not run with the upgrade version_written"},
      {"a record rewritten between the two commits", S::log_committed,
       [](RunContext& c, const std::string&) { rewrite_log_record(c, LogKey{7, 1}, "x", ""); },
       "rewrite_log_record", "may not run with the upgrade log_committed"},
      {"a record written at once while the closing record is held", S::closing_written,
       [](RunContext& c, const std::string& p) { log_write_now(c, p, "", "", kLogInfo, "x", ""); }, "log_write_now",
       "may not run with the upgrade closing_written"},
      // The records under way.
      {"a settling between the two commits", S::log_committed,
       [](RunContext& c, const std::string&) { settle_unsettled_records(c); }, "settle_unsettled_records",
       "may not run with the upgrade log_committed"},
      {"a settling while the closing record is held", S::closing_written,
       [](RunContext& c, const std::string&) { settle_unsettled_records(c); }, "settle_unsettled_records",
       "may not run with the upgrade closing_written"},
      {"the records of earlier runs settled after the backup", S::backed_up,
       [](RunContext& c, const std::string& p) { settle_left_records(c, toy_kind(), p, 0); }, "settle_left_records",
       "allowed only opened"},
      {"the run's end inside a frame", S::blocks,
       [](RunContext& c, const std::string&) { settle_records_by_run_end(c); }, "settle_records_by_run_end",
       "allowed only none"},
      // The backup.
      {"a backup among the blocks", S::blocks,
       [](RunContext& c, const std::string& p) {
         backup_detail::recorded_backup(c, p, p + ".bak", [] { return env::Status(); });
       },
       "recorded_backup", "allowed only backing_up"},
      {"a backup's record given its usual text before its copy stands", S::backing_up,
       [](RunContext& c, const std::string& p) { backup_detail::record_copy_made(c, LogKey{7, 1}, p, p + ".bak"); },
       "record_copy_made", "allowed only backup_copied"},
      {"a backup's record kept for its warning before its copy stands", S::backing_up,
       [](RunContext& c, const std::string& p) {
         backup_detail::record_copy_unconfirmed(c, LogKey{7, 1}, p, p + ".bak");
       },
       "record_copy_unconfirmed", "allowed only backup_copied"},
      // The version, the closing record and the commit.
      {"the version written before the blocks ran", S::backed_up,
       [](RunContext& c, const std::string&) { write_data_version(c, 3); }, "write_data_version",
       "allowed only none, blocks"},
      {"the closing record written before the version", S::blocks,
       [](RunContext& c, const std::string& p) {
         FrameArgs args;
         args.path = p;
         frame_detail::write_closing_record(c, toy_kind(), args, false);
       },
       "write_closing_record", "allowed only version_written"},
      {"the upgrade committed without its closing record", S::version_written,
       [](RunContext& c, const std::string& p) { frame_detail::commit_upgrade(c, p, {}); }, "commit_upgrade",
       "allowed only closing_written"},
      {"the closing record of an upgrade given up given its usual text", S::abandoned,
       [](RunContext& c, const std::string& p) {
         frame_detail::settle_closing_record(c, LogKey{7, 1}, p, {"T000", "", "x", "y"});
       },
       "settle_closing_record", "allowed only committed"},
      {"the closing record of an upgrade that stands taken back", S::committed,
       [](RunContext& c, const std::string& p) { frame_detail::take_back_closing_record(c, LogKey{7, 1}, p, {}); },
       "take_back_closing_record", "allowed only abandoned"},
      {"the records of an upgrade that stands taken back", S::committed,
       [](RunContext& c, const std::string& p) { frame_detail::take_back_held_records(c, {}, p); },
       "take_back_held_records", "allowed only abandoned"},
      // The compaction.
      {"the mark written among the blocks", S::blocks,
       [](RunContext& c, const std::string& p) { mark_compaction_pending(c, p); }, "mark_compaction_pending",
       "allowed only none, version_written, closed"},
      {"a compaction of a file still open", S::committed,
       [](RunContext& c, const std::string& p) {
         compact_database(c, p, "T000", kPw, CompactionText{"", ""}, CompactWhen::always);
       },
       "compact_database", "allowed only none, closed"},
      {"the upgrade's compaction before the frame closed the file", S::committed,
       [](RunContext& c, const std::string& p) {
         FrameArgs args;
         args.path = p;
         frame_detail::compact_after_upgrade(c, toy_kind(), args, CompactWhen::always);
       },
       "compact_after_upgrade", "allowed only closed"},
      {"an owed compaction before the frame closed the file", S::committed,
       [](RunContext& c, const std::string& p) {
         FrameArgs args;
         args.path = p;
         frame_detail::compact_if_owed(c, toy_kind(), args);
       },
       "compact_if_owed", "allowed only closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->upgrade_state = c.state;
    EXPECT_DEATH(c.call(*ctx, path), std::string(c.function) + ": [^\n]*" + c.says);
  }
  ctx->upgrade_state = S::none;
}

// A step the diagram does not allow stops the program, naming both states.
TEST_F(UpgradeStateChecks, AStepTheOrderDoesNotAllowStopsTheProgram) {
  ctx->upgrade_state = S::blocks;
  EXPECT_DEATH(advance_upgrade(*ctx, S::closing_written), "may not go from blocks to closing_written");
  ctx->upgrade_state = S::none;
}

// A frame begun while another upgrade is under way stops the program.
TEST_F(UpgradeStateChecks, AFrameInsideAnotherStopsTheProgram) {
  const std::string path = root + "toy.mdb";
  make_db(sys + "ZQW.mdb", toy_update_json());
  make_db(path, toy_db_json(0));
  FrameArgs args;
  args.path = path;
  args.label = kToyLabel;
  ctx->upgrade_state = S::blocks;
  EXPECT_DEATH(run_upgrade_frame(*ctx, toy_kind(), args, kToyBlocks), "an upgrade begins while another is blocks");
  ctx->upgrade_state = S::none;
}
#endif

}  // namespace
}  // namespace zq::rc::testing
