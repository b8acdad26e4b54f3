// A killed upgrade never leaves a half-upgraded file: whenever the process
// dies, the database opens either at its old version with its old content or
// at the new version with the upgraded content.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "runcontrol/frame.h"
#include "frame_fixture.h"
#include "toy_kind.h"

namespace zq::rc::testing {
namespace {

// Rewrites every row of T010 through a "W" field: a long stretch of writes.
void rewrite_codes(UpgradeContext& u) {
  UpdateDb upd(u.rc);
  retype_field_w(u.database(), upd.db(), "T010", FieldSet{"A010"});
  u.step_record(3);
}

const Block kLongBlocks[] = {kToyBlocks[0], kToyBlocks[1], {3, rewrite_codes, "rewrite_codes"},
                             kToyBlocks[2]};

class Kill : public FrameFixture {
 protected:
  bool upgrade(const std::string& path) {
    FrameArgs args;
    args.path = path;
    args.name = "T000";
    args.label = kToyLabel;
    return run_upgrade_frame(*ctx, toy_kind(), args, kLongBlocks);
  }
};

TEST_F(Kill, KilledUpgradeLeavesOldOrNewFile) {
  make_db(sys + "ZQW.mdb", toy_update_json());
  const std::string pristine = root + "pristine.mdb";
  make_db(pristine, toy_db_json(0, 300));
  const std::string old_dump = dump(pristine);

  // The upgraded content.
  const std::string path = root + "toy.mdb";
  std::filesystem::copy_file(pristine, path);
  ASSERT_TRUE(upgrade(path));
  const std::string new_dump = dump(path);
  ASSERT_NE(old_dump, new_dump);

  // Starts a child that upgrades `path` in a run context of its own.
  auto start_child = [&]() -> pid_t {
    std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(path + "-journal");
    const pid_t pid = fork();
    if (pid != 0) return pid;
    int rc = 1;
    try {
      env::FakeEnv cenv;
      cenv.set_program_folder(sys);
      ui::ScriptedUi cui;
      RunContext c(cenv, cui);
      c.settings = &settings;
      c.gstrapp = sys;
      c.gstrsys = sys;
      test::use_log(c, c.ws.open_database(sys + "ZQS.MDB", false, false, kPw));
      FrameArgs args;
      args.path = path;
      args.name = "T000";
      args.label = kToyLabel;
      rc = run_upgrade_frame(c, toy_kind(), args, kLongBlocks) ? 0 : 2;
    } catch (...) {
    }
    _exit(rc);
  };

  // How long a whole child run takes here (start-up included); a third of
  // the kills land after it ended, the rest during the upgrade.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = start_child();
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  const long took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(dump(path), new_dump);

  std::mt19937 rng(std::random_device{}());
  int saw_old = 0, saw_new = 0;
  for (int i = 0; i < 5; ++i) {
    pid = start_child();
    ASSERT_GT(pid, 0);
    const long delay = std::uniform_int_distribution<long>(0, took + took / 3)(rng);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);

    const std::string now = dump(path);  // opening rolls a hot journal back
    if (now == old_dump) {
      ++saw_old;
    } else {
      EXPECT_EQ(now, new_dump) << "iteration " << i << " after " << delay << "us";
      ++saw_new;
    }
  }
  std::cout << "killed runs: " << saw_old << " old, " << saw_new << " new\n";
}

}  // namespace
}  // namespace zq::rc::testing
