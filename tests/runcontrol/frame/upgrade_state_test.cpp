// The named states of the upgrade under way: the steps the frame may take,
// and the writes that stop a Debug build when they run out of their place
// in the frame's order (a settling or another write of the log between the
// two commits, a closing record given its usual text before the commit, a
// mark or a compaction in the middle of the blocks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runcontrol/frame/compaction.h"
#include "runcontrol/frame/frame.h"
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
// Each write stops a Debug build when it runs where the frame's order has
// no place for it.
TEST_F(UpgradeStateChecks, AWriteOutOfItsPlaceStopsTheProgram) {
  const std::string path = root + "toy.mdb";
  struct Case {
    const char* name;
    S state;
    void (*write)(RunContext&, const std::string&);
    const char* says;
  } cases[] = {
      {"a settling between the two commits", S::log_committed,
       [](RunContext& c, const std::string&) { settle_unsettled_records(c); }, "may not run with the upgrade log_committed"},
      {"a settling while the closing record is held", S::closing_written,
       [](RunContext& c, const std::string&) { settle_unsettled_records(c); }, "closing_written"},
      {"a record written between the two commits", S::log_committed,
       [](RunContext& c, const std::string& p) { log_write(c, 0, p, "", "", kLogInfo, "x", ""); }, "log_committed"},
      {"a record rewritten between the two commits", S::log_committed,
       [](RunContext& c, const std::string&) { rewrite_log_record(c, LogKey{7, 1}, "x", ""); }, "log_committed"},
      {"a record taken back before the upgrade's commit", S::closing_written,
       [](RunContext& c, const std::string&) { retract_log_record(c, LogKey{7, 1}); }, "closing_written"},
      {"the log's commit repeated", S::log_committed,
       [](RunContext& c, const std::string&) { commit_log_records(c); }, "log_committed"},
      {"the records of earlier runs settled after the backup", S::backed_up,
       [](RunContext& c, const std::string& p) { settle_left_records(c, toy_kind(), p, 0); }, "allowed only opened"},
      {"the version written before the blocks ran", S::backed_up,
       [](RunContext& c, const std::string&) { write_data_version(c, 3); }, "allowed only none, blocks"},
      {"the mark written among the blocks", S::blocks,
       [](RunContext& c, const std::string& p) { mark_compaction_pending(c, p); }, "allowed only none, version_written, closed"},
      {"a compaction of a file still open", S::committed,
       [](RunContext& c, const std::string& p) {
         compact_database(c, p, "T000", kPw, CompactionText{"", ""}, CompactWhen::always);
       },
       "allowed only none, closed"},
      {"the run's end inside a frame", S::blocks,
       [](RunContext& c, const std::string&) { settle_records_by_run_end(c); }, "allowed only none"},
      {"a step the order does not allow", S::blocks,
       [](RunContext& c, const std::string&) { advance_upgrade(c, S::closing_written); },
       "may not go from blocks to closing_written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->upgrade_state = c.state;
    EXPECT_DEATH(c.write(*ctx, path), c.says);
  }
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
