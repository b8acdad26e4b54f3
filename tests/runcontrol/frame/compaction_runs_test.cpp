// Compactions of several runs in one installation, killed and failed
// compactions, and a disk that fills during the upgrade itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "platform/db/connection.h"
#include "support/fault_vfs.h"
#include "support/folder_sync_fault.h"
#include "support/hooked_vfs.h"
#include "support/neighbour_process.h"
#include "support/path_faults.h"
#include "runcontrol/frame/compaction.h"
#include "runcontrol/frame/update_log.h"
#include "toy_kind.h"

namespace zq::rc::testing {
namespace {

constexpr const char* kCompacted = "zq玩具.mdb  最適化をしました。";

// Rewrites every row of T010 through a "W" field: the file grows.
void rewrite_codes(UpgradeContext& u) {
  UpdateDb upd(u.rc);
  retype_field_w(u.database(), upd.db(), "T010", FieldSet{"A010"});
  u.step_record(3);
}

// The path of the database whose compaction kill_in_compaction ends.
std::string killed_path;
bool killed_path_committed = false;

// Kills the process at the first write of the database `killed_path` after
// its first commit (the deletion of its journal): the compaction's first
// write of rebuilt pages into the file.
int kill_in_compaction(test::Change change, const test::ChangedFile& file) {
  if (file.name == nullptr) return SQLITE_OK;
  const std::string name = file.name;
  if (change == test::Change::remove && name == killed_path + "-journal") killed_path_committed = true;
  if (change == test::Change::write && killed_path_committed && name == killed_path) ::kill(::getpid(), SIGKILL);
  return SQLITE_OK;
}

const Block kGrowingBlocks[] = {kToyBlocks[0], kToyBlocks[1], {3, rewrite_codes, "rewrite_codes"},
                                kToyBlocks[2]};

// Another run of the same installation: its own environment, window and
// workspace; the same system folder and update log (opened when it starts,
// as a freshly opened log recordset keeps other connections from writing).
struct OtherRun {
  OtherRun(const std::string& sys, const env::InstallSettings& settings) : ctx(env, ui) {
    env.set_program_folder(sys);
    ctx.settings = &settings;
    ctx.gstrapp = sys;
    ctx.gstrsys = sys;
    ctx.run = 8;
  }
  void open_log() {
    test::use_log(ctx, ctx.ws.open_database(ctx.gstrsys + "ZQS.MDB", false, false, kPw));
  }
  env::FakeEnv env;
  ui::ScriptedUi ui;
  RunContext ctx;
};

class CompactionRuns : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    make_db(sys + "ZQW.mdb", toy_update_json());
  }

  static FrameArgs args_for(const std::string& path) {
    FrameArgs a;
    a.path = path;
    a.name = "T000";
    a.label = kToyLabel;
    return a;
  }

  bool upgrade(RunContext& c, const std::string& path) {
    return run_upgrade_frame(c, toy_kind(), args_for(path), kToyBlocks);
  }

  // The content `description` has once upgraded, without a compaction.
  std::string upgraded_content(const nlohmann::json& description) {
    const std::string twin = root + "twin.mdb";
    std::filesystem::remove(twin);
    make_db(twin, description);
    KindDescription kind = toy_kind();
    kind.compacts = false;
    EXPECT_TRUE(run_upgrade_frame(*ctx, kind, args_for(twin), kToyBlocks));
    std::string d = dump(twin);
    std::filesystem::remove(twin);
    return d;
  }

  // Files of the folder "temp" with the given extension.
  std::vector<std::string> temp_files(const std::string& extension) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sys + "temp", ec)) {
      if (e.path().extension() == extension) names.push_back(e.path().filename().string());
    }
    return names;
  }

  int compaction_records(const std::string& path) {
    int n = 0;
    for (const LogRow& r : log()) n += (r.m010 == kCompacted && r.a010 == path) ? 1 : 0;
    return n;
  }
};

// One run stands between its compaction and the deletion of its mark (as
// under a debugger) while another run upgrades and compacts another
// database of the installation: each database ends with its own content.
TEST_F(CompactionRuns, TwoRunsCompactingAtOnceKeepTheirOwnContent) {
  const std::string a = root + "a.mdb";
  const std::string b = root + "b.mdb";
  const std::string want_a = upgraded_content(toy_db_json(0, 1500));
  const std::string want_b = upgraded_content(toy_db_json(0, 200));
  ASSERT_NE(want_a, want_b);
  make_db(a, toy_db_json(0, 1500));
  make_db(b, toy_db_json(0, 200));

  OtherRun other(sys, settings);
  bool held = false;
  env.fail_hook = [&](const std::string& op, const std::string& path) {
    if (op == "delete" && path.ends_with(".pending") && !held) {
      held = true;
      other.open_log();
      EXPECT_TRUE(upgrade(other.ctx, b));
    }
    return env::Status();
  };
  ASSERT_TRUE(upgrade(*ctx, a));
  ASSERT_TRUE(held);

  EXPECT_EQ(ctx->run, 7);
  EXPECT_EQ(other.ctx.run, 8);
  EXPECT_EQ(dump(a), want_a);
  EXPECT_EQ(dump(b), want_b);
  EXPECT_EQ(compaction_records(a), 1);
  EXPECT_EQ(compaction_records(b), 1);
  EXPECT_TRUE(temp_files(".mdb").empty());
  EXPECT_TRUE(temp_files(".pending").empty());
}

// A run killed while its compaction writes the rebuilt pages into the file
// leaves the file's journal and the mark; the next run that opens the
// database gets the file as the upgrade left it (the journal rolled back)
// and compacts it, although it is already current.
TEST_F(CompactionRuns, KilledCompactionIsFinishedByTheNextRun) {
  const std::string path = root + "toy.mdb";
  const std::string want = upgraded_content(toy_db_json(0, 1500));
  make_db(path, toy_db_json(0, 1500));
  const std::size_t records = log().size();

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    killed_path = path;
    test::HookedVfs hooked("zq-kill-in-compaction", kill_in_compaction);
    hooked.register_vfs(true);
    env::FakeEnv cenv;
    cenv.set_program_folder(sys);
    ui::ScriptedUi cui;
    RunContext c(cenv, cui);
    c.settings = &settings;
    c.gstrapp = sys;
    c.gstrsys = sys;
    try {
      test::use_log(c, c.ws.open_database(sys + "ZQS.MDB", false, false, kPw));
      upgrade(c, path);
    } catch (...) {
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(std::filesystem::exists(path + "-journal"));
  ASSERT_EQ(temp_files(".pending").size(), 1u);
  EXPECT_EQ(compaction_records(path), 0);

  EXPECT_FALSE(upgrade(*ctx, path));           // current: no upgrade
  EXPECT_EQ(dump(path), want);                 // the upgrade had committed
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  EXPECT_EQ(compaction_records(path), 1);
  EXPECT_EQ(ctx->run, 7);
  EXPECT_TRUE(temp_files(".pending").empty());

  // Done once: the run after it finds nothing to do.
  const std::size_t now = log().size();
  EXPECT_FALSE(upgrade(*ctx, path));
  EXPECT_EQ(log().size(), now);
  EXPECT_GT(now, records);
}

// A run killed just before or just after it deletes the mark of a finished
// compaction has its record in the log already: a kill at any moment leaves
// the record or the mark. A mark left makes the next run compact the file
// once more, with a second record; none is ever missing.
TEST_F(CompactionRuns, KillAroundTheMarksDeletionLeavesTheRecordOrTheMark) {
  const std::string path = root + "toy.mdb";
  const std::string want = upgraded_content(toy_db_json(0, 300));
  struct Case {
    const char* name;
    bool mark_deleted;  // the kill comes after the deletion
  };
  for (const Case& c : {Case{"before the mark's deletion", false}, Case{"after the mark's deletion", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    make_db(path, toy_db_json(0, 300));
    const int before = compaction_records(path);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      env::FakeEnv cenv;
      cenv.set_program_folder(sys);
      cenv.fail_hook = [&](const std::string& op, const std::string& file) {
        if (op == "delete" && file.ends_with(".pending")) {
          if (c.mark_deleted) ::unlink(file.c_str());
          ::kill(::getpid(), SIGKILL);
        }
        return env::Status();
      };
      ui::ScriptedUi cui;
      RunContext cctx(cenv, cui);
      cctx.settings = &settings;
      cctx.gstrapp = sys;
      cctx.gstrsys = sys;
      try {
        test::use_log(cctx, cctx.ws.open_database(sys + "ZQS.MDB", false, false, kPw));
        upgrade(cctx, path);
      } catch (...) {
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dump(path), want);
    EXPECT_EQ(compaction_records(path), before + 1);
    EXPECT_EQ(temp_files(".pending").size(), c.mark_deleted ? 0u : 1u);

    // The next run compacts again only where the mark stayed.
    EXPECT_FALSE(upgrade(*ctx, path));
    EXPECT_EQ(dump(path), want);
    EXPECT_EQ(compaction_records(path), before + (c.mark_deleted ? 1 : 2));
    EXPECT_TRUE(temp_files(".pending").empty());
    EXPECT_TRUE(temp_files(".mdb").empty());
  }
}

// A compaction that fails after the upgrade committed (here the disk fails
// or fills while the engine rebuilds the file) fails nothing: the upgrade
// stands, the failure is recorded with its reason, the run goes on, and the
// next run compacts. So does one that cannot get the database's lock from
// another run.
TEST_F(CompactionRuns, FailedCompactionIsRecordedAndLeftToTheNextRun) {
  // Connections opened from here on go through the fault layer.
  test::install_fault_vfs();
  const std::string path = root + "toy.mdb";
  const std::string want = upgraded_content(toy_db_json(0, 300));
  enum class Cause { disk_full, io_error, locked };
  struct Case {
    const char* name;
    Cause cause;
    std::string reason;
  } cases[] = {{"disk full", Cause::disk_full, "ディスクに空き領域がありません。"},
               {"I/O error", Cause::io_error, "ディスクまたはネットワーク エラーです。"},
               {"locked by another run", Cause::locked, "別の実行が"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    make_db(path, toy_db_json(0, 300));
    std::unique_ptr<env::FileLock> lock;
    if (c.cause == Cause::locked) {
      std::filesystem::create_directories(sys + "temp");
      env::FakeEnv holder;
      ASSERT_TRUE(holder.try_lock_file(sys + "temp/" + compaction_key(*ctx, path) + ".lock", &lock).ok());
    } else {
      // The compaction's VACUUM runs on the connection of the upgrade,
      // kept for the file's next opening: its writes fail from then on.
      env.fail_hook = [&](const std::string& op, const std::string& at) {
        if (op == "write" && at.ends_with(".pending")) {
          // Those of the database and its journal: the log may go through
          // the fault layer too, when an earlier test installed it.
          test::Fault fault(c.cause == Cause::disk_full ? ENOSPC : EIO, test::kWrites, true);
          fault.file_part = path;
          test::arm_fault_at_statement(ctx->db[2].connection()->handle(), "VACUUM", fault);
        }
        return env::Status();
      };
    }
    const int sleeps = env.sleeps();

    EXPECT_TRUE(upgrade(*ctx, path));
    test::disarm_fault();
    env.fail_hook = nullptr;
    EXPECT_EQ(ctx->run, 7);
    const LogRow last = log().back();
    EXPECT_EQ(last.i001, 1);
    EXPECT_EQ(last.a010, path);
    EXPECT_EQ(last.m010, "zq玩具.mdb" + std::string(kCompactionFailed));
    EXPECT_NE(last.m011.find(c.reason), std::string::npos) << last.m011;
    EXPECT_EQ(env.sleeps() - sleeps, c.cause == Cause::locked ? kCompactionLockWaits : 0);
    EXPECT_EQ(dump(path), want);

    lock.reset();
    EXPECT_FALSE(upgrade(*ctx, path));
    EXPECT_EQ(log().back().m010, kCompacted);
    EXPECT_EQ(ctx->run, 7);
    EXPECT_EQ(dump(path), want);
    EXPECT_TRUE(temp_files(".pending").empty());
  }
}

// A compaction whose commit stands while the flush of the database's
// folder fails (once, after the journal's deletion) is a compaction: it is
// recorded as done with the failed flush named, never as not made; its
// mark stays, and the next run compacts the file once more on a disk that
// confirms it.
TEST_F(CompactionRuns, ACompactionTheDiskDidNotConfirmIsRecordedAsDone) {
  const std::string path = root + "toy.mdb";
  const std::string want = upgraded_content(toy_db_json(0, 300));
  make_db(path, toy_db_json(0, 300));
  std::optional<test::FolderSyncFault> fault;
  // Armed at the compaction's first look at its folder: the upgrade's own
  // commit flushes the same folder and must not meet it.
  env.fail_hook = [&](const std::string& op, const std::string&) {
    if (!fault && op == "look" && ctx->upgrade_state == UpgradeState::closed) {
      fault.emplace(std::filesystem::path(path).parent_path().string(), EIO, 1);
      fault->only_while_absent(path + "-journal");
    }
    return env::Status();
  };
  EXPECT_TRUE(upgrade(*ctx, path));
  env.fail_hook = nullptr;
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->failed(), 1);
  fault.reset();
  const LogRow last = log().back();
  EXPECT_EQ(last.m010, kCompacted);
  EXPECT_EQ(last.i001, kLogError);
  EXPECT_NE(last.m011.find(root.substr(0, root.size() - 1)), std::string::npos) << last.m011;
  EXPECT_EQ(dump(path), want);
  EXPECT_EQ(temp_files(".pending").size(), 1u);

  EXPECT_FALSE(upgrade(*ctx, path));
  EXPECT_EQ(log().back().m010, kCompacted);
  EXPECT_EQ(log().back().i001, kLogInfo);
  EXPECT_EQ(dump(path), want);
  EXPECT_TRUE(temp_files(".pending").empty());
}

// Another program holds the database open through the upgrade and its
// compaction and commits in a loop all the while (a forked process: POSIX
// locks belong to processes): the upgrade waits for its short writes,
// every commit it was told succeeded is in the file afterwards, and it
// writes on through the same connection into the compacted file.
TEST_F(CompactionRuns, AnotherProgramAtWorkOnTheFileLosesNothing) {
  const std::string path = root + "toy.mdb";
  make_db(path, toy_db_json(0, 1500));
  test::NeighbourProcess neighbour(path);
  ASSERT_TRUE(neighbour.opened()) << neighbour.open_error();
  neighbour.start_commits("zq_neighbour", std::chrono::milliseconds(2));
  EXPECT_TRUE(upgrade(*ctx, path));
  const test::NeighbourProcess::Commits commits = neighbour.stop_commits();
  EXPECT_EQ(ctx->run, 7);
  EXPECT_EQ(log().back().m010, kCompacted);
  EXPECT_FALSE(commits.done.empty());
  std::string error;
  EXPECT_EQ(test::numbers_in(path, "zq_neighbour", &error), commits.done) << error;
  std::string message;
  EXPECT_EQ(neighbour.exec("INSERT INTO zq_neighbour(n) VALUES(-1)", &message), SQLITE_OK) << message;
  const std::vector<long> after = test::numbers_in(path, "zq_neighbour", &error);
  EXPECT_TRUE(!after.empty() && after.back() == -1) << error;
}

// A mark that cannot be looked at (the look fails as in a folder closed to
// the user) may or may not be set. After a compaction that fails, the
// record promises the next run's compaction only when a mark was written
// after all; otherwise it says the mark could not be read, with the reason
// after the compaction's. A current database is not compacted on the
// chance that its mark is set: its record says the mark could not be read.
// Once the mark can be looked at again, the mark that stands is honoured.
TEST_F(CompactionRuns, AMarkThatCannotBeLookedAtPromisesNothing) {
  const std::string path = root + "toy.mdb";
  std::filesystem::create_directories(sys + "temp");
  const std::string mark = sys + "temp/" + compaction_key(*ctx, path) + ".pending";
  const std::string unread = "'" + mark + "' にアクセスする権限がありません。";
  struct Case {
    const char* name;
    bool write_fails;  // the mark cannot be written either
    std::string_view m010;
  } cases[] = {{"nor written", true, kCompactionFailedMarkUnread}, {"written after all", false, kCompactionFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    std::filesystem::remove(mark);
    make_db(path, toy_db_json(0, 300));
    env.fail_hook = [&](const std::string& op, const std::string& at) {
      if (at == mark && (op == "look" || (op == "write" && c.write_fails))) return env::Status::from_errno(EACCES, at);
      return env::Status();
    };
    // The compaction fails: another run holds the database's lock.
    std::unique_ptr<env::FileLock> lock;
    env::FakeEnv holder;
    ASSERT_TRUE(holder.try_lock_file(sys + "temp/" + compaction_key(*ctx, path) + ".lock", &lock).ok());
    EXPECT_TRUE(upgrade(*ctx, path));
    lock.reset();
    EXPECT_EQ(ctx->run, 7);
    const LogRow last = log().back();
    EXPECT_EQ(last.i001, 1);
    EXPECT_EQ(last.m010, "zq玩具.mdb" + std::string(c.m010));
    EXPECT_TRUE(last.m011.starts_with("別の実行が")) << last.m011;
    EXPECT_EQ(last.m011.ends_with(" " + unread), c.write_fails) << last.m011;
    EXPECT_EQ(std::filesystem::exists(mark), !c.write_fails);
  }

  // The mark stands (the second case wrote it), but cannot be looked at.
  env.fail_hook = test::fail_at("look", mark);
  const std::string bytes = read_bytes(path);
  const std::size_t records = log().size();
  EXPECT_FALSE(upgrade(*ctx, path));
  std::vector<LogRow> rows = log();
  ASSERT_EQ(rows.size(), records + 1);
  EXPECT_EQ(rows.back().i001, 1);
  EXPECT_EQ(rows.back().a010, path);
  EXPECT_EQ(rows.back().m010, "zq玩具.mdb" + std::string(kCompactionMarkUnread));
  EXPECT_EQ(rows.back().m011, unread);
  EXPECT_EQ(ctx->run, 7);
  EXPECT_EQ(read_bytes(path), bytes);  // not compacted

  env.fail_hook = nullptr;
  EXPECT_FALSE(upgrade(*ctx, path));
  EXPECT_EQ(log().back().m010, kCompacted);
  EXPECT_FALSE(std::filesystem::exists(mark));
}

// A disk that fills while the blocks write fails the upgrade cleanly: the
// file is left exactly as it was. The child process may write files only up
// to a little more than the database's size.
TEST_F(CompactionRuns, DiskFullDuringTheUpgradeLeavesTheFileUnchanged) {
  const std::string path = root + "toy.mdb";
  make_db(path, toy_db_json(0, 3000));
  const std::string before = dump(path);
  const auto size = std::filesystem::file_size(path);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int rc = 3;
    try {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(size + 4096), static_cast<rlim_t>(size + 4096)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      env::FakeEnv cenv;
      cenv.set_program_folder(sys);
      ui::ScriptedUi cui;
      RunContext c(cenv, cui);
      c.settings = &settings;
      c.gstrapp = sys;
      c.gstrsys = sys;
      c.run = 9;
      test::use_log(c, c.ws.open_database(sys + "ZQS.MDB", false, false, kPw));
      const bool wrote = run_upgrade_frame(c, toy_kind(), args_for(path), kGrowingBlocks);
      rc = wrote ? 1 : (c.run == -1 ? 0 : 2);
    } catch (...) {
    }
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dump(path), before);
  const LogRow last = log().back();
  EXPECT_EQ(last.i001, 1);
  EXPECT_TRUE(last.m011.ends_with(kRolledBackNote)) << last.m011;
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

}  // namespace
}  // namespace zq::rc::testing
