// The frame reads the bytes of the database it upgrades (its backup's copy
// or archive, the comparison that settles a backup's record an earlier run
// left under way) without dropping the engine's lock: right after, another
// process (forked: POSIX locks belong to processes) still meets the lock of
// the upgrade's transaction, and so cannot write the file under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/db/recordset.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/frame/update_log.h"
#include "frame_fixture.h"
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

}  // namespace
}  // namespace zq::rc::testing
