// A killed upgrade never leaves a half-upgraded file: whenever the process
// dies, the database opens either at its old version with its old content or
// at the new version with the upgraded content. And a committed upgrade
// never lacks a record in the update log.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <thread>

#include "runcontrol/frame/frame.h"
#include "runcontrol/frame/records_under_way.h"
#include "runcontrol/frame/update_log.h"
#include "support/folder_sync_fault.h"
#include "support/hooked_vfs.h"
#include "frame_fixture.h"
#include "toy_kind.h"

namespace zq::rc::testing {
namespace {

using test::Change;
using test::ChangedFile;

// Rewrites every row of T010 through a "W" field: a long stretch of writes.
void rewrite_codes(UpgradeContext& u) {
  UpdateDb upd(u.rc);
  retype_field_w(u.database(), upd.db(), "T010", FieldSet{"A010"});
  u.step_record(3);
}

const std::string kBackupMade = "バージョンアップのためファイルをバックアップしました。";
const std::string kBackupUnderWay = "バージョンアップのためファイルをバックアップしています。";

const Block kLongBlocks[] = {kToyBlocks[0], kToyBlocks[1], {3, rewrite_codes, "rewrite_codes"},
                             kToyBlocks[2]};

// A file system layer over SQLite's own that kills the process just before
// its n-th change of the update log (a write, truncation or sync of the log
// or its journal), sync of the upgraded database or its journal (the steps
// of its commit) or deletion of a file (the commit of a database, the end
// of a journal): every state the log passes through, and every moment of
// every commit, as the operating system holds the files, is one that a
// SIGKILL can leave. A record that claims the upgrade before its commit
// stands meets a kill at each of the commit's steps.
namespace killing_vfs {

long changes_left = 0;

int before_change(Change change, const ChangedFile& file) {
  const std::string_view name = file.name != nullptr ? file.name : "";
  const bool log = name.find("/ZQS.MDB") != std::string_view::npos;
  const bool upgraded = name.find("/toy.mdb") != std::string_view::npos;
  const bool counted = change == Change::remove || log || (upgraded && change == Change::sync);
  if (counted && --changes_left == 0) ::raise(SIGKILL);
  return SQLITE_OK;
}

// Makes the layer the default of this process; the `n`-th change kills it.
void install(long n) {
  static test::HookedVfs layer("killing", before_change);
  changes_left = n;
  layer.register_vfs(true);
}

}  // namespace killing_vfs

class Kill : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    make_db(sys + "ZQW.mdb", toy_update_json());
  }

  // Starts a child that upgrades `path`, a fresh copy of `pristine`, with
  // `blocks` in a run context of its own under run number `run`; with
  // `kill_at` > 0 it is killed at the kill_at-th moment of killing_vfs; with
  // `failing_folder` the first flush of that folder fails (EIO).
  pid_t start_child(const std::string& pristine, int run, std::span<const Block> blocks = kLongBlocks,
                    const KindDescription& kind = toy_kind(), long kill_at = 0,
                    const std::string& backup_folder = {}, const std::string& failing_folder = {}) {
    std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(path + "-journal");
    const pid_t pid = fork();
    if (pid != 0) return pid;
    int rc = 1;
    try {
      std::optional<test::FolderSyncFault> flush_fault;
      if (!failing_folder.empty()) flush_fault.emplace(failing_folder, EIO, 1);
      if (kill_at > 0) killing_vfs::install(kill_at);
      env::FakeEnv cenv;
      cenv.set_program_folder(sys);
      ui::ScriptedUi cui;
      RunContext c(cenv, cui);
      c.settings = &settings;
      c.gstrapp = sys;
      c.gstrsys = sys;
      c.run = run;
      if (!backup_folder.empty()) {
        // The continuous run: a silent copy into the remembered folder.
        c.command = "U";
        (void)cenv.save_setting("ZQ", "Mainte.Shosai", "SysUpd.BackDir", backup_folder);
      }
      test::use_log(c, c.ws.open_database(sys + "ZQS.MDB", false, false, kPw));
      FrameArgs args;
      args.path = path;
      args.name = "T000";
      args.label = kToyLabel;
      rc = run_upgrade_frame(c, kind, args, blocks) ? 0 : 2;
    } catch (...) {
    }
    _exit(rc);
  }

  // A run after a kill, in a run context of its own under run number `run`,
  // with the database as the kill left it: `script` may queue the answers of
  // its questions, `command` is its command line. True when it upgraded.
  bool next_run(int run, const KindDescription& kind, std::span<const Block> blocks = kToyBlocks,
                const std::string& command = "", const std::function<void(ui::ScriptedUi&)>& script = {}) {
    env::FakeEnv cenv;
    cenv.set_program_folder(sys);
    ui::ScriptedUi cui;
    if (script) script(cui);
    RunContext c(cenv, cui);
    c.settings = &settings;
    c.gstrapp = sys;
    c.gstrsys = sys;
    c.run = run;
    c.command = command;
    test::use_log(c, c.ws.open_database(sys + "ZQS.MDB", false, false, kPw));
    FrameArgs args;
    args.path = path;
    args.name = "T000";
    args.label = kToyLabel;
    const bool upgraded = run_upgrade_frame(c, kind, args, blocks);
    EXPECT_EQ(log_faults_text(c), "");
    EXPECT_EQ(cui.pending_answers(), 0u);
    return upgraded;
  }

  // The records of run `run`, each as its A012 and M010.
  std::vector<std::string> records_of(int run) {
    std::vector<std::string> out;
    for (const LogRow& r : log()) {
      if (r.run == run) out.push_back(r.a012 + " " + r.m010);
    }
    return out;
  }

  // A toy database at version 0 (with `extra_rows` more rows), kept as
  // "pristine.mdb" for each child to start from at `path`; its path.
  std::string pristine_toy(int extra_rows = 0) {
    path = root + "toy.mdb";
    const std::string pristine = root + "pristine.mdb";
    make_db(pristine, toy_db_json(0, extra_rows));
    return pristine;
  }

  // The same, and a kind that backs it up into "backup/" first.
  struct BackupCase {
    std::string pristine;
    KindDescription kind;
    std::string folder;
    std::string copy;
  };
  BackupCase backup_case() {
    BackupCase c{pristine_toy(), toy_kind(), root + "backup", root + "backup/toy.mdb"};
    c.kind.backup = BackupRule::interactive;
    return c;
  }

  std::string path;
};

TEST_F(Kill, KilledUpgradeLeavesOldOrNewFile) {
  const std::string pristine = pristine_toy(300);
  const std::string old_dump = dump(pristine);

  // The upgraded content.
  std::filesystem::copy_file(pristine, path);
  FrameArgs args;
  args.path = path;
  args.name = "T000";
  args.label = kToyLabel;
  ASSERT_TRUE(run_upgrade_frame(*ctx, toy_kind(), args, kLongBlocks));
  const std::string new_dump = dump(path);
  ASSERT_NE(old_dump, new_dump);

  // How long a whole child run takes here (start-up included); a third of
  // the kills land after it ended, the rest during the upgrade.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = start_child(pristine, 0);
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
    pid = start_child(pristine, 0);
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

// Killed before each of its changes to a file in turn: whenever the upgraded
// database stands committed, the log holds every record of the upgrade up
// to the closing one; whatever the log holds of the run is a beginning of
// the uninterrupted run's records, in order, but that the closing record
// may still say that the upgrade is being committed; and it says so
// whenever the upgrade did not stand.
TEST_F(Kill, CommittedUpgradeHasAllItsRecords) {
  const std::string pristine = pristine_toy();
  const std::string old_dump = dump(pristine);

  const KindDescription kind = toy_kind();
  int status = 0;
  pid_t pid = start_child(pristine, 1, kToyBlocks, kind);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string new_dump = dump(path);
  const std::vector<std::string> all = records_of(1);
  // Three steps, the closing record and the compaction's, which follows
  // the commit.
  ASSERT_EQ(all.size(), 5u);
  ASSERT_EQ(all[3], "バージョン=3 zq玩具.mdb を更新しました。");
  const std::string committing_closing = "バージョン=3 zq玩具.mdb の更新を確定しています。";

  int killed = 0, committed = 0, cut_off = 0;
  for (long n = 1;; ++n) {
    const int run = 1000 + static_cast<int>(n);
    pid = start_child(pristine, run, kToyBlocks, kind, n);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    if (WIFEXITED(status)) {
      // The run ended before its n-th change: every moment was covered.
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(records_of(run), all);
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ++killed;
    SCOPED_TRACE("killed before change " + std::to_string(n));
    const std::string now = dump(path);  // opening rolls a hot journal back
    const std::vector<std::string> seen = records_of(run);
    ASSERT_LE(seen.size(), all.size());
    const bool committing = seen.size() >= 4 && seen[3] == committing_closing;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (i == 3 && committing) continue;
      EXPECT_EQ(seen[i], all[i]) << "record " << i;
    }
    if (now == old_dump) {
      EXPECT_TRUE(seen.size() < 4 || committing) << "a closing record of an upgrade that did not stand";
      continue;
    }
    ASSERT_EQ(now, new_dump);
    ++committed;
    EXPECT_GE(seen.size(), 4u) << "a committed upgrade without its records";
    if (committing) ++cut_off;
  }
  EXPECT_GT(committed, 0);
  EXPECT_GT(cut_off, 0) << "no kill fell between the upgrade's commit and its closing record's text";
  std::cout << "killed runs: " << killed << ", " << committed << " committed, " << cut_off
            << " of them with the closing record still committing\n";
}

// Killed before each change of the update log or removal of a file of a
// continuous run, which backs the database up silently first: the log names
// every backup file there is (the copy's own record, or the record of a
// copy under way), and no record says that a backup was made that is not
// there.
TEST_F(Kill, EveryBackupFileIsNamedInTheLog) {
  const auto [pristine, kind, folder, copy] = backup_case();

  int cut_off = 0;
  for (long n = 1;; ++n) {
    std::filesystem::remove_all(folder);
    const int run = 2000 + static_cast<int>(n);
    int status = 0;
    const pid_t pid = start_child(pristine, run, kToyBlocks, kind, n, folder);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    SCOPED_TRACE("killed before change " + std::to_string(n));
    bool named = false;
    bool claimed = false;
    for (const LogRow& r : log()) {
      if (r.run != run || r.a011 != copy) continue;
      named = named || r.m010 == kBackupMade || r.m010 == kBackupUnderWay;
      claimed = claimed || r.m010 == kBackupMade;
    }
    const bool there = std::filesystem::exists(copy);
    EXPECT_TRUE(!there || named) << "a backup file that no record names";
    EXPECT_TRUE(there || !claimed) << "a record of a backup that is not there";
    if (there && !claimed) ++cut_off;
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(there && claimed);
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  EXPECT_GT(cut_off, 0) << "no kill fell between the copy and its record's text";
}

// Killed before each change of the update log or removal of a file of a
// continuous run whose backup folder fails its flush after the copy's
// rename, so that a power cut may yet take the copy's name away: the copy
// stands unconfirmed, and the upgrade stops on it. Wherever the kill
// (standing in for that power cut) falls, the log never says that the copy
// was made without the error record that warns of it: until that record
// stands, the copy's record says that the backup is under way.
TEST_F(Kill, AnUnconfirmedCopyIsNeverRecordedMadeWithoutItsWarning) {
  const auto [pristine, kind, folder, copy] = backup_case();
  const std::string warning = "バックアップ「" + copy + "」を作りましたが、ディスクへの書き込みを確かめられませんでした。";

  int cut_off = 0;
  for (long n = 1;; ++n) {
    // The folder is there before the run, for the fault to know it.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const int run = 8000 + static_cast<int>(n);
    int status = 0;
    const pid_t pid = start_child(pristine, run, kToyBlocks, kind, n, folder, folder);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    SCOPED_TRACE("killed before change " + std::to_string(n));
    bool claimed = false;
    bool named = false;
    bool warned = false;
    for (const LogRow& r : log()) {
      if (r.run != run) continue;
      claimed = claimed || (r.a011 == copy && r.m010 == kBackupMade);
      named = named || (r.a011 == copy && r.m010 == kBackupUnderWay);
      warned = warned || (r.i001 == kLogError && r.m011.starts_with(warning));
    }
    EXPECT_TRUE(!claimed || warned) << "a record of a copy made without its warning";
    if (warned && named) ++cut_off;
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 2);
      EXPECT_TRUE(claimed && warned && !named);
      EXPECT_EQ(read_bytes(copy), read_bytes(pristine));
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  EXPECT_GT(cut_off, 0) << "no kill fell between the warning and the copy's record's text";
}

// Killed before each of its changes to a file in turn, then run again: the
// next run finds the database upgraded or not, as the kill left it. A
// closing record that the kill left under way for an upgrade that stood
// takes its usual text, and that run upgrades nothing; one of an upgrade
// that did not stand says so, with the killed run's number and the version
// the file was found at, and that run upgrades the file with records of its
// own. So after the next run the log claims exactly one upgrade, says so in
// the usual text, and holds no closing record under way.
TEST_F(Kill, TheNextRunSettlesAClosingRecordLeftUnderWay) {
  const std::string pristine = pristine_toy();
  const std::string old_dump = dump(pristine);
  const KindDescription kind = toy_kind();
  const std::string closing = "バージョン=3 zq玩具.mdb を更新しました。";
  const std::string committing = "バージョン=3 zq玩具.mdb の更新を確定しています。";

  int settled = 0;
  int said_not_stood = 0;
  for (long n = 1;; ++n) {
    const int run = 3000 + 2 * static_cast<int>(n);
    int status = 0;
    const pid_t pid = start_child(pristine, run, kToyBlocks, kind, n);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    SCOPED_TRACE("killed before change " + std::to_string(n));
    const bool stood = dump(path) != old_dump;
    const std::vector<std::string> killed = records_of(run);
    const bool left_committing = std::find(killed.begin(), killed.end(), committing) != killed.end();

    EXPECT_EQ(next_run(run + 1, kind), !stood);
    const std::vector<std::string> after = records_of(run);
    const std::vector<std::string> next = records_of(run + 1);
    const auto count = [&](const std::string& text) {
      return std::count(after.begin(), after.end(), text) + std::count(next.begin(), next.end(), text);
    };
    EXPECT_EQ(count(closing), 1) << "the closing records claim one upgrade";
    if (stood) {
      EXPECT_EQ(count(committing), 0) << "a closing record left under way for an upgrade that stood";
      EXPECT_TRUE(next.empty() || next.back().ends_with("最適化をしました。"));
      if (left_committing) ++settled;
    } else {
      // The next run, which finds the file at its old version, says that
      // the upgrade begun in the killed run did not stand, so that a reader
      // knows that the step records before it did not last.
      EXPECT_EQ(count(committing), 0) << "a closing record left under way for an upgrade that did not stand";
      const std::string not_stood = "バージョン=3 " + not_stood_text(kind.file_text, run, 0);
      EXPECT_EQ(count(not_stood), left_committing ? 1 : 0);
      if (left_committing) ++said_not_stood;
      EXPECT_GE(next.size(), 4u);
    }
    if (WIFEXITED(status)) break;
  }
  EXPECT_GT(settled, 0) << "no kill fell between the upgrade's commit and its closing record's text";
  EXPECT_GT(said_not_stood, 0) << "no kill fell between the log's commit and the upgrade's";
}

// A run that met a failure goes on (the folder mode, to its next file)
// writing its records under -1, no run's number. Killed between the log's
// commit and the upgrade's, it leaves its closing record under way under
// -1: the next run says that the upgrade did not stand, and names no run.
TEST_F(Kill, ARecordLeftUnderWayAfterItsRunFailedNamesNoRun) {
  const std::string pristine = pristine_toy();
  const std::string old_dump = dump(pristine);
  const KindDescription kind = toy_kind();
  const std::string committing = "バージョン=3 zq玩具.mdb の更新を確定しています。";
  for (long n = 1;; ++n) {
    int status = 0;
    const pid_t pid = start_child(pristine, -1, kToyBlocks, kind, n);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFEXITED(status)) << "no kill fell between the log's commit and the upgrade's";
    const std::vector<std::string> killed = records_of(-1);
    if (std::find(killed.begin(), killed.end(), committing) != killed.end()) break;
  }
  ASSERT_EQ(dump(path), old_dump);
  EXPECT_TRUE(next_run(5, kind));
  const std::vector<std::string> after = records_of(-1);
  EXPECT_EQ(std::count(after.begin(), after.end(), committing), 0);
  EXPECT_EQ(std::count(after.begin(), after.end(),
                       "バージョン=3 zq玩具.mdb の更新は確定しませんでした。ファイルはバージョン 0 でした。"),
            1);
  for (const LogRow& r : log()) EXPECT_EQ(r.m010.find("実行 -1"), std::string::npos) << r.m010;
}

// Killed before each change of a continuous run that backs the database up
// silently first; the next run backs it up into the same file, and the user
// keeps a file found there (answers No to overwriting it). A backup record
// under way whose copy the kill left whole ends as the record of a backup
// made; every file there is named by a record of a backup made.
TEST_F(Kill, TheNextRunSettlesABackupRecordWhoseCopyIsWhole) {
  const auto [pristine, kind, folder, copy] = backup_case();
  const std::string old_bytes = read_bytes(pristine);
  const std::string old_dump = dump(pristine);

  int settled = 0;
  for (long n = 1;; ++n) {
    std::filesystem::remove_all(folder);
    const int run = 4000 + 2 * static_cast<int>(n);
    int status = 0;
    const pid_t pid = start_child(pristine, run, kToyBlocks, kind, n, folder);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    SCOPED_TRACE("killed before change " + std::to_string(n));
    const bool whole = std::filesystem::exists(copy) && read_bytes(copy) == old_bytes;
    bool left_under_way = false;
    for (const LogRow& r : log()) left_under_way = left_under_way || (r.run == run && r.m010 == kBackupUnderWay);
    const bool stood = dump(path) != old_dump;

    std::filesystem::create_directories(folder);
    next_run(run + 1, kind, kToyBlocks, "", [&](ui::ScriptedUi& u) {
      if (stood) return;  // current: no backup
      u.choose(copy);
      if (std::filesystem::exists(copy)) u.answer(ui::kNo);
    });
    bool named_made = false;
    bool named_under_way = false;
    for (const LogRow& r : log()) {
      if ((r.run != run && r.run != run + 1) || r.a011 != copy) continue;
      named_made = named_made || r.m010 == kBackupMade;
      named_under_way = named_under_way || r.m010 == kBackupUnderWay;
    }
    if (std::filesystem::exists(copy)) {
      EXPECT_EQ(read_bytes(copy), old_bytes);
      EXPECT_TRUE(named_made) << "a backup file that no record of a backup made names";
    }
    if (whole && !stood) {
      EXPECT_FALSE(named_under_way) << "a whole copy whose record stayed under way";
      if (left_under_way) ++settled;
    }
    if (WIFEXITED(status)) break;
  }
  EXPECT_GT(settled, 0) << "no kill fell between the copy and its record's text";
}

// A kind without a closing record (the other settings), killed before each
// of its changes in turn: whenever the database is not upgraded, the log
// holds no records of the run that claim it is (steps without a record
// that the commit was under way); after the next run the log claims one
// upgrade, with no record under way left for one that stood, and the
// finished log holds no record under way at all.
TEST_F(Kill, AKindWithoutAClosingRecordLeavesATraceOfItsCommit) {
  const std::string pristine = pristine_toy();
  const std::string old_dump = dump(pristine);
  KindDescription kind = toy_kind();
  kind.closing = ClosingRecord::none;
  kind.compacts = false;
  const std::string committing = "バージョン=3 zq玩具.mdb の更新を確定しています。";
  const auto steps_of = [](const std::vector<std::string>& records) {
    return std::count_if(records.begin(), records.end(),
                         [](const std::string& r) { return r.starts_with("更新="); });
  };

  int cut_off = 0;
  for (long n = 1;; ++n) {
    const int run = 6000 + 2 * static_cast<int>(n);
    int status = 0;
    const pid_t pid = start_child(pristine, run, kToyBlocks, kind, n);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    SCOPED_TRACE("killed before change " + std::to_string(n));
    const bool stood = dump(path) != old_dump;
    const std::vector<std::string> killed = records_of(run);
    const bool left_committing = std::find(killed.begin(), killed.end(), committing) != killed.end();
    if (!stood && steps_of(killed) > 0) {
      EXPECT_TRUE(left_committing) << "records of an upgrade that did not stand, without a trace of its commit";
      ++cut_off;
    }
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(killed, (std::vector<std::string>{"更新=1 zq玩具.mdb を更新しました。", "更新=2 zq玩具.mdb を更新しました。",
                                                  "更新=3 zq玩具.mdb T010 を更新しました。"}));
      break;
    }

    EXPECT_EQ(next_run(run + 1, kind), !stood);
    const std::vector<std::string> after = records_of(run);
    const std::vector<std::string> next = records_of(run + 1);
    if (stood) {
      EXPECT_EQ(std::count(after.begin(), after.end(), committing), 0) << "a record under way of an upgrade that stood";
      EXPECT_TRUE(next.empty());
    } else {
      EXPECT_EQ(steps_of(next), 3);
      EXPECT_EQ(std::count(next.begin(), next.end(), committing), 0);
      // The killed run's record under way says that its upgrade did not stand.
      EXPECT_EQ(std::count(after.begin(), after.end(), committing), 0);
      EXPECT_EQ(std::count(after.begin(), after.end(), "バージョン=3 " + not_stood_text(kind.file_text, run, 0)),
                left_committing ? 1 : 0);
    }
  }
  EXPECT_GT(cut_off, 0) << "no kill fell between the log's commit and the upgrade's";
}

}  // namespace
}  // namespace zq::rc::testing
