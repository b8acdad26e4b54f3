// The frame beside another program at work on the database it upgrades
// (forked: POSIX locks belong to processes):
// - it reads the bytes of the database (its backup's copy or archive, the
//   comparison that settles a backup's record an earlier run left under
//   way) without dropping the engine's lock: right after, the other process
//   still meets the lock, and so cannot write the file under it;
// - it takes the file's write lock only for a file it will write: another
//   program's write lock, held past the wait, fails only a file that needs
//   an upgrade.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/db/recordset.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/frame/update_log.h"
#include "frame_fixture.h"
#include "support/foreign_lock.h"
#include "support/neighbour_process.h"
#include "toy_kind.h"

namespace zq::rc::testing {
namespace {

constexpr const char* kCopying = "バージョンアップのためファイルをバックアップしています。";
constexpr const char* kCopied = "バージョンアップのためファイルをバックアップしました。";

// Whether the first block, run right after the backup, found the lock of
// the upgrade's transaction from another process.
bool lock_seen_in_first_block = false;

void look_for_the_lock_then_add_code_field(UpgradeContext& u) {
  lock_seen_in_first_block = test::lock_seen_from_another_process(u.path());
  add_code_field(u);
}

const Block kLookingBlocks[] = {
    {1, look_for_the_lock_then_add_code_field, "look_for_the_lock_then_add_code_field"},
    kToyBlocks[1],
    kToyBlocks[2],
};

class HeldLock : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    path = root + "toy.mdb";
    make_db(sys + "ZQW.mdb", toy_update_json());
    make_db(path, toy_db_json(0, 300));
    args.path = path;
    args.name = "T000";
    args.label = kToyLabel;
    lock_seen_in_first_block = false;
  }

  std::string path;
  FrameArgs args;
  KindDescription kind = toy_kind();
};


TEST_F(HeldLock, TheLockOfTheUpgradeOutlivesEveryReadOfTheDatabasesBytes) {
  const std::string original = read_bytes(path);
  struct Case {
    const char* name;
    std::string command;
    std::string chosen;  // the file dialog's answer; empty: none asked
    bool left_record;    // an earlier run's backup record under way, settled by a comparison
  } cases[] = {
      {"the continuous run's copy", "U", "", false},
      {"the dialog's copy", "", root + "chosen.mdb", false},
      {"the dialog's archive", "", root + "chosen.lzh", false},
      {"the comparison that settles an earlier run's backup record", "U", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    make_db(path, toy_db_json(0, 300));
    lock_seen_in_first_block = false;
    kind.backup = c.left_record ? BackupRule::none : BackupRule::interactive;
    ctx->command = c.command;
    if (!c.chosen.empty()) ui.choose(c.chosen);
    const std::string copy = root + "left.mdb";
    if (c.left_record) {
      std::filesystem::remove(copy);
      std::filesystem::copy_file(path, copy);
      db::Recordset rs = ctx->db[0].open_recordset("T000");
      rs.add_new();
      rs.set("L000", db::Value(3));
      rs.set("L001", db::Value(1));
      rs.set("I000", db::Value(true));
      rs.set("A010", db::Value(path));
      rs.set("A011", db::Value(copy));
      rs.set("A012", db::Value(""));
      rs.set("I001", db::Value(kLogInfo));
      rs.set("M010", db::Value(kCopying));
      rs.set("M011", db::Value(""));
      rs.update();
      // The log's records under way are read once per run: this is a new one.
      ctx->left_records = {};
    }

    ASSERT_TRUE(run_upgrade_frame(*ctx, kind, args, kLookingBlocks));
    EXPECT_TRUE(lock_seen_in_first_block);
    if (c.left_record) {
      bool settled = false;
      for (const LogRow& r : log()) settled = settled || (r.run == 3 && r.a011 == copy && r.m010 == kCopied);
      EXPECT_TRUE(settled);
    } else if (c.chosen.ends_with(".mdb")) {
      EXPECT_EQ(read_bytes(c.chosen), original);
    } else if (c.command == "U") {
      EXPECT_EQ(read_bytes(root + "backup/toy.mdb"), original);
    } else {
      EXPECT_TRUE(std::filesystem::exists(c.chosen));
    }
  }
}

// Another program holds the database's write lock past the wait. A current
// file needs nothing of it: the frame reads its version, finds it current
// and leaves it, without a word and without waiting at all. A file below
// its version fails with the lock and the file named, and stays as it was.
TEST_F(HeldLock, AnotherProgramsWriteLockFailsOnlyAFileThatNeedsAnUpgrade) {
  using namespace std::chrono_literals;
  // The layer that skips and counts the engine's waits goes in before the
  // frame opens anything.
  { const test::NoLockWait registered; }
  kind.backup = BackupRule::none;
  const struct Case {
    const char* name;
    int version;
    FrameOutcome outcome;
  } cases[] = {
      {"a current file", 3, FrameOutcome::not_run},
      {"a file below its version", 0, FrameOutcome::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    make_db(path, toy_db_json(c.version));
    std::string before;
    const std::size_t records = log().size();
    ctx->run = 7;
    {
      test::NeighbourProcess neighbour(path);
      ASSERT_TRUE(neighbour.opened()) << neighbour.open_error();
      ASSERT_EQ(neighbour.exec("CREATE TABLE zq_neighbour(n INTEGER)"), SQLITE_OK);
      before = dump(path);
      ASSERT_EQ(neighbour.hold_write_lock(60s, "INSERT INTO zq_neighbour VALUES(1)"), SQLITE_OK);
      const test::NoLockWait no_wait;
      EXPECT_EQ(run_upgrade_frame_outcome(*ctx, kind, args, kToyBlocks), c.outcome);
      if (c.outcome == FrameOutcome::not_run) {
        EXPECT_EQ(no_wait.sleeps(), 0) << "waited for a lock it did not need";
      }
    }
    const std::vector<LogRow> rows = log();
    if (c.outcome == FrameOutcome::not_run) {
      EXPECT_EQ(rows.size(), records);
      EXPECT_EQ(ctx->run, 7);
    } else {
      ASSERT_EQ(rows.size(), records + 1);
      EXPECT_EQ(rows.back().i001, kLogError);
      EXPECT_EQ(rows.back().a010, path);
      EXPECT_NE(rows.back().m011.find("database is locked"), std::string::npos) << rows.back().m011;
      EXPECT_EQ(ctx->run, -1);
    }
    EXPECT_EQ(dump(path), before);
  }
}

}  // namespace
}  // namespace zq::rc::testing
