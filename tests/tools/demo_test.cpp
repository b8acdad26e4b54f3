// The demo installation: mkdemo builds it from the fixtures, zqvup runs on it
// without questions, demoinfo shows its versions and log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/env/install_settings.h"
#include "platform/env/posix_env.h"
#include "platform/env/registry.h"
#include "support/temp_dir.h"

namespace {

using zq::test::TempDir;

struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

Result run(const TempDir& dir, const std::string& command) {
  std::string out = dir.file("stdout");
  std::string err = dir.file("stderr");
  int status = std::system((command + " >'" + out + "' 2>'" + err + "' </dev/null").c_str());
  Result r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = zq::test::read_file(out);
  r.err = zq::test::read_file(err);
  return r;
}

std::string bin(const std::string& name) { return "'" + std::string(ZQ_BINARY_DIR) + "/" + name + "'"; }

// mkdemo making the demo installation `demo` with this build's program and
// the source tree's fixtures, and the options `more`.
Result make_demo(const TempDir& dir, const std::string& demo, const std::string& more = "") {
  return run(dir, bin("mkdemo") + " '" + demo + "' --program " + bin("zqvup") + " --fixtures '" + ZQ_SOURCE_DIR +
                      "/tools/demo/fixtures'" + more);
}

// The lines of a demoinfo log that hold `marker`, in their order.
std::string lines_with(const std::string& log, const std::string& marker) {
  std::string out;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find(marker) != std::string::npos) out += line + "\n";
    start = end + 1;
  }
  return out;
}

TEST(Demo, BuildsAnInstallationThatTheProgramRunsOn) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  Result made = make_demo(dir, demo);
  ASSERT_EQ(made.exit_code, 0) << made.err;

  for (const char* f : {"sys/ZQSYS.MDW", "sys/ZQS.MDB", "sys/ZQsys.mdb", "sys/ZQW.mdb", "sys/zqvup",
                        "sys/zqvup.conf", "sys/zqparam", "data/zq設計書.mdb", "data/zq作業.mdb", "registry"}) {
    struct stat st {};
    EXPECT_EQ(::stat((demo + "/" + f).c_str(), &st), 0) << f;
  }
  struct stat conf {};
  ASSERT_EQ(::stat((demo + "/sys/zqvup.conf").c_str(), &conf), 0);
  EXPECT_EQ(conf.st_mode & 0777, 0600u);
  EXPECT_NE(zq::test::read_file(demo + "/sys/zqvup.conf").find("parameter.command = " + demo + "/sys/zqparam"),
            std::string::npos);
  EXPECT_NE(zq::test::read_file(demo + "/registry").find("setup\tpath\t" + demo), std::string::npos);

  Result before = run(dir, bin("demoinfo") + " versions '" + demo + "'");
  ASSERT_EQ(before.exit_code, 0) << before.err;
  for (const char* label : {"ｼｽﾃﾑ", "作業", "設計書", "基本_標準", "基本_ﾕｰｻﾞｰ", "学習", "その他"}) {
    EXPECT_NE(before.out.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(before.out.find("error"), std::string::npos) << before.out;

  // The full run, its questions answered from a file as scripts/demo.sh does.
  const std::string answers = dir.write(
      "answers.txt", demo + "/backup/zq設計書.mdb\n# code conversion\nyes\n" + demo +
                         "/backup/zqﾕｰｻﾞｰ.mdb\n" + demo + "/backup/zq学習.mdb\n" + demo +
                         "/backup/zqその他.mdb\n# restart\nno\n");
  ASSERT_EQ(::mkdir((demo + "/backup").c_str(), 0755), 0);
  Result upgraded = run(dir, "ZQ_UI=terminal ZQ_REGISTRY='" + demo + "/registry' ZQ_ANSWERS='" + answers + "' '" +
                                 demo + "/sys/zqvup'");
  EXPECT_EQ(upgraded.exit_code, 0) << upgraded.err;
  EXPECT_NE(upgraded.err.find("その他 メンテナンス中"), std::string::npos) << upgraded.err;
  EXPECT_NE(zq::test::read_file(demo + "/registry").find("Mainte.verflg\t1"), std::string::npos);

  Result after = run(dir, bin("demoinfo") + " versions '" + demo + "'");
  ASSERT_EQ(after.exit_code, 0) << after.err;
  EXPECT_NE(after.out.find(" 10  " + demo + "/sys/ZQsys.mdb"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("  7  " + demo + "/data/zq作業.mdb"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find(" 26  " + demo + "/data/zq設計書.mdb"), std::string::npos) << after.out;
  // One stage per run: the first stages of the standard and user databases.
  EXPECT_NE(after.out.find(" 10  " + demo + "/data/zq標準.mdb"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find(" 10  " + demo + "/data/zqﾕｰｻﾞｰ.mdb"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("282  " + demo + "/data/zqその他.mdb"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find(" 69  " + demo + "/data/zq学習.mdb"), std::string::npos) << after.out;
  Result log = run(dir, bin("demoinfo") + " log '" + demo + "'");
  EXPECT_EQ(log.exit_code, 0) << log.err;

  // A second run takes the standard and user databases through their second
  // stages; a third finds every database at its version and writes no record.
  // A full run: a continuous one would decline the standard database's long
  // step.
  const std::string answers2 = dir.write(
      "answers2.txt", "# long step of the standard database\nyes\n" + demo + "/backup/zqﾕｰｻﾞｰ-2.mdb\n# restart\nno\n");
  Result second = run(dir, "ZQ_UI=terminal ZQ_REGISTRY='" + demo + "/registry' ZQ_ANSWERS='" + answers2 + "' '" +
                               demo + "/sys/zqvup'");
  EXPECT_EQ(second.exit_code, 0) << second.err;
  Result versions2 = run(dir, bin("demoinfo") + " versions '" + demo + "'");
  EXPECT_NE(versions2.out.find(" 38  " + demo + "/data/zq標準.mdb"), std::string::npos)
      << versions2.out;
  EXPECT_NE(versions2.out.find(" 37  " + demo + "/data/zqﾕｰｻﾞｰ.mdb"), std::string::npos)
      << versions2.out;
  Result log2 = run(dir, bin("demoinfo") + " log '" + demo + "'");
  EXPECT_EQ(log2.out.substr(0, log.out.size()), log.out);
  EXPECT_NE(log2.out.find("バージョン=37"), std::string::npos);
  EXPECT_NE(log2.out.find("バージョン=38"), std::string::npos);
  // The user database's last steps, in order, then its version and its
  // compaction.
  const std::string user_records = lines_with(log2.out, "/data/zqﾕｰｻﾞｰ.mdb | T254 |");
  std::size_t at = 0;
  for (const char* step : {"| 更新=28 |", "| 更新=29 |", "| 更新=30 |", "| 更新=31 |", "| 更新=34 |",
                           "| 更新=35 | zqﾕｰｻﾞｰ.mdb T276 ", "| 更新=35 | zqﾕｰｻﾞｰ.mdb T282 ", "| 更新=36 |",
                           "| 更新=37 |", "| バージョン=37 |", "|  | zqﾕｰｻﾞｰ.mdb  最適化をしました。"}) {
    const std::size_t found = user_records.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << user_records;
    at = found;
  }
  Result third = run(dir, "ZQ_UI=terminal ZQ_REGISTRY='" + demo + "/registry' '" + demo + "/sys/zqvup' U");
  EXPECT_EQ(third.exit_code, 0) << third.err;
  Result log3 = run(dir, bin("demoinfo") + " log '" + demo + "'");
  EXPECT_EQ(log3.out, log2.out);

  // A demo goes only into a fresh folder.
  Result again = make_demo(dir, demo);
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("not empty"), std::string::npos);
}

// Rows of every table of the database at `path` but `data` (and T330, the
// learning settings); with `table`, of that table only.
long data_rows(const std::string& path, const std::string& password, const std::string& table = "") {
  zq::db::Workspace ws;
  zq::db::Database d = ws.open_database(path, false, true, password);
  long n = 0;
  for (const std::string& t : d.table_names()) {
    if (table.empty() ? t != "data" && t != "T330" : t == table) n += d.open_recordset(t).record_count();
  }
  return n;
}

// A scaled installation of every kind at version 0 has rows in every kind,
// as many as its shares say, in the tables that the blocks work on, and
// upgrades to every target in the demo's two full runs (the design at 0
// asks two code-conversion questions); the learning rows have header rows
// that match, so that nearly all of them survive the upgrade.
TEST(Demo, ScaledInstallationOfEveryKindAtItsOldestVersionUpgrades) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  std::string versions;
  for (const char* kind : {"design", "standard", "user", "learning", "other", "system", "work"}) {
    versions += std::string(" --version ") + kind + "=0";
  }
  Result made = make_demo(dir, demo, " --scale 3000" + versions);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // Every version row at 0 (the log has none).
  Result before = run(dir, bin("demoinfo") + " versions '" + demo + "'");
  EXPECT_EQ(lines_with(before.out, "  0  " + demo + "/"), before.out);
  for (const char* label : {"ｼｽﾃﾑ", "作業", "設計書", "基本_標準", "基本_ﾕｰｻﾞｰ", "学習", "その他"}) {
    EXPECT_NE(before.out.find(std::string("[") + label + "]"), std::string::npos) << label;
  }

  zq::env::PosixEnv env(zq::env::new_memory_registry());
  const zq::env::InstallSettings s = zq::env::load_install_settings(env, demo + "/sys/");
  // The shares of 3000 rows, and the fixture's rows of the other-settings
  // database.
  for (const auto& [file, password, rows] :
       {std::tuple{"zq標準.mdb", s.standard_password, 300L}, std::tuple{"zqﾕｰｻﾞｰ.mdb", s.user_password, 300L},
        std::tuple{"zq学習.mdb", s.learning_password, 600L}, std::tuple{"zqその他.mdb", s.other_password, 172L},
        std::tuple{"zq設計書.mdb", s.design_password, 1470L}}) {
    const long n = data_rows(demo + "/data/" + file, password);
    EXPECT_GE(n, rows * 9 / 10) << file;
    EXPECT_LE(n, rows * 11 / 10) << file;
  }
  for (const char* t : {"T151", "T152", "T153", "T154", "T171", "T172", "T173"}) {
    EXPECT_GT(data_rows(demo + "/data/zq標準.mdb", s.standard_password, t), 8) << t;
  }
  for (const char* t : {"T251", "T252", "T253", "T254", "T271", "T272", "T273"}) {
    EXPECT_GT(data_rows(demo + "/data/zqﾕｰｻﾞｰ.mdb", s.user_password, t), 8) << t;
  }
  for (const char* t : {"T010", "T014", "T020", "T024"}) {
    EXPECT_GT(data_rows(demo + "/data/zq設計書.mdb", s.design_password, t), 8) << t;
  }
  const long learning_before = data_rows(demo + "/data/zq学習.mdb", s.learning_password, "T352");

  ASSERT_EQ(::mkdir((demo + "/backup").c_str(), 0755), 0);
  const std::string answers = dir.write(
      "answers.txt", demo + "/backup/zq設計書.mdb\nyes\nyes\n" + demo + "/backup/zqﾕｰｻﾞｰ.mdb\n" + demo +
                         "/backup/zq学習.mdb\n" + demo + "/backup/zqその他.mdb\nno\n");
  const std::string answers2 = dir.write("answers2.txt", "yes\n" + demo + "/backup/zqﾕｰｻﾞｰ-2.mdb\nno\n");
  for (const std::string& a : {answers, answers2}) {
    Result r = run(dir, "ZQ_UI=terminal ZQ_REGISTRY='" + demo + "/registry' ZQ_ANSWERS='" + a + "' '" + demo +
                            "/sys/zqvup'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("does not answer"), std::string::npos) << r.err;
  }
  Result after = run(dir, bin("demoinfo") + " versions '" + demo + "'");
  for (const char* v : {" 10  ", "  7  ", " 26  ", " 38  ", " 37  ", " 69  ", "282  "}) {
    EXPECT_NE(after.out.find(v), std::string::npos) << v << after.out;
  }
  EXPECT_EQ(run(dir, bin("demoinfo") + " log '" + demo + "'").out.find("error"), std::string::npos);
  const long learning_after = data_rows(demo + "/data/zq学習.mdb", s.learning_password, "T352");
  EXPECT_GE(learning_after, learning_before * 9 / 10);
  EXPECT_LT(learning_after, learning_before);

  const std::string old = dir.file("old");
  ASSERT_EQ(make_demo(dir, old, " --version learning=23").exit_code, 0);
  EXPECT_NE(run(dir, bin("demoinfo") + " versions '" + old + "'").out.find(" 23  " + old + "/data/zq学習.mdb"),
            std::string::npos);
  EXPECT_EQ(run(dir, bin("mkdemo") + " '" + dir.file("bad") + "' --program " + bin("zqvup") + " --version learning")
                .exit_code,
            2);
}

// The folder mode on a bare file name, run in the data folder as a user
// would: the file is found in the current folder and upgraded under its
// whole path, from version 4 to 26 (blocks v<14 and v<17 find the standard
// database through the system database, as no driver runs).
TEST(Demo, FolderModeOnABareNameFindsTheFileOfTheCurrentFolder) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  Result made = make_demo(dir, demo);
  ASSERT_EQ(made.exit_code, 0) << made.err;

  Result upgrade = run(dir, "cd '" + demo + "/data' && ZQ_UI=terminal ZQ_REGISTRY='" + demo +
                               "/registry' '" + demo + "/sys/zqvup' 'Mzq設計書.mdb'");
  EXPECT_EQ(upgrade.exit_code, 0) << upgrade.err;
  Result log = run(dir, bin("demoinfo") + " log '" + demo + "'");
  EXPECT_EQ(log.out.find("Could not find"), std::string::npos) << log.out;
  EXPECT_EQ(log.out.find("を開けませんでした"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find(demo + "/data/zq設計書.mdb | T042 |  | zq設計書.mdb  新単価表コードを更新しました。"),
            std::string::npos)
      << log.out;
  Result versions = run(dir, bin("demoinfo") + " versions '" + demo + "'");
  EXPECT_NE(versions.out.find(" 26  " + demo + "/data/zq設計書.mdb"), std::string::npos) << versions.out;
}

// An installation whose data folder the system cannot look at (here a loop
// of links where the folder was; a folder closed to the user who runs the
// upgrade reads the same): the first kind in it fails with a record that
// names its file and the reason, no later kind starts, and the run ends with
// status 2 instead of passing every database over as missing.
TEST(Demo, ADataFolderThatCannotBeLookedAtFailsTheRun) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  Result made = make_demo(dir, demo);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string data = demo + "/data";
  ASSERT_EQ(::rename(data.c_str(), (data + ".kept").c_str()), 0);
  ASSERT_EQ(::symlink(data.c_str(), data.c_str()), 0);

  Result upgrade = run(dir, "ZQ_UI=terminal ZQ_REGISTRY='" + demo + "/registry' '" + demo + "/sys/zqvup' U");
  EXPECT_EQ(upgrade.exit_code, 2) << upgrade.err;
  Result log = run(dir, bin("demoinfo") + " log '" + demo + "'");
  EXPECT_NE(log.out.find(data + "/zq作業.mdb"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("'" + data + "/zq作業.mdb' のシンボリック リンクの参照が多すぎます。"), std::string::npos)
      << log.out;
  EXPECT_EQ(log.out.find("zq設計書.mdb"), std::string::npos) << log.out;
}

// A folder or a FIFO where a database of the installation should be is no
// database to pass over: the run fails that kind with a record naming the
// path and why, starts no later kind, and ends with status 2, in the full
// run (here the design documents) as in the continuous run (the learning
// database, after the kinds before it were upgraded). The run never opens
// the FIFO, which would hold it forever.
TEST(Demo, AFolderOrAFifoAtADatabasesPathFailsTheRun) {
  struct Case {
    const char* what;
    const char* command;
    const char* file;
    bool fifo;
    const char* reason;
    const char* upgraded;      // the last kind's file that was upgraded before
    const char* not_started;   // a later kind's file, with no record
  } cases[] = {
      {"full run, a folder", "", "zq設計書.mdb", false, "はフォルダです。ファイルを指定してください。",
       "zq作業.mdb", "zqﾕｰｻﾞｰ.mdb"},
      {"continuous run, a FIFO", " U", "zq学習.mdb", true, "はファイルでもフォルダでもありません。",
       "zqﾕｰｻﾞｰ.mdb", "zqその他.mdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string demo = dir.file("demo");
    Result made = make_demo(dir, demo);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string path = demo + "/data/" + c.file;
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(c.fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0755), 0);

    Result upgrade = run(dir, "ZQ_UI=terminal ZQ_REGISTRY='" + demo + "/registry' timeout 600 '" + demo +
                                  "/sys/zqvup'" + c.command);
    EXPECT_EQ(upgrade.exit_code, 2) << upgrade.err;
    Result log = run(dir, bin("demoinfo") + " log '" + demo + "'");
    EXPECT_NE(log.out.find("'" + path + "' " + c.reason), std::string::npos) << log.out;
    EXPECT_NE(log.out.find(std::string("/data/") + c.upgraded), std::string::npos) << log.out;
    EXPECT_EQ(log.out.find(c.not_started), std::string::npos) << log.out;
  }
}

// Starts `command` through the shell without waiting for it.
pid_t start(const std::string& command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The exit status of the started `pid` once it ends (-1 for a signal); with
// `poll`, nullopt while it still runs.
std::optional<int> wait_exit(pid_t pid, bool poll = false) {
  int status = 0;
  const pid_t got = ::waitpid(pid, &status, poll ? WNOHANG : 0);
  if (got == 0) return std::nullopt;
  if (got != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The update log of a demo installation without the records' times, its
// folder written as DEMO.
std::string log_without_times(const TempDir& dir, const std::string& demo) {
  std::string log = run(dir, bin("demoinfo") + " log '" + demo + "'").out;
  log = std::regex_replace(log, std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} +[0-9]{1,2}:[0-9]{2}:[0-9]{2}"), "");
  for (std::size_t at; (at = log.find(demo)) != std::string::npos;) log.replace(at, demo.size(), "DEMO");
  return log;
}

// Two continuous runs started together on one installation: the second
// waits for the first, saying why on its progress line, and the two do what
// two runs one after the other do. (The test holds the installation's run
// lock while both start, so that both meet it.)
TEST(Demo, TwoRunsStartedTogetherRunOneAfterTheOther) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  const std::string alone = dir.file("alone");
  for (const std::string& d : {demo, alone}) {
    Result made = make_demo(dir, d);
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  auto command = [&](const std::string& d, const std::string& out) {
    return "ZQ_UI=terminal ZQ_REGISTRY='" + d + "/registry' '" + d + "/sys/zqvup' U >'" + out + "' 2>&1 </dev/null";
  };
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(wait_exit(start(command(alone, dir.file("alone" + std::to_string(i))))), std::optional(0));
  }

  const std::string waiting = "ほかの実行がこのインストールを更新中です。";
  zq::env::PosixEnv env(zq::env::new_memory_registry());
  std::unique_ptr<zq::env::FileLock> held;
  ASSERT_TRUE(env.try_lock_file(demo + "/sys/zqvup.lock", &held).ok());
  const std::string out[2] = {dir.file("out0"), dir.file("out1")};
  const pid_t pids[2] = {start(command(demo, out[0])), start(command(demo, out[1]))};
  std::optional<int> ended[2];
  for (int tries = 0; tries < 600 && !ended[0] && !ended[1]; ++tries) {
    if (zq::test::read_file(out[0]).find(waiting) != std::string::npos &&
        zq::test::read_file(out[1]).find(waiting) != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 2; ++i) ended[i] = wait_exit(pids[i], /*poll=*/true);
  }
  held.reset();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ended[i] ? ended[i] : wait_exit(pids[i]), 0) << zq::test::read_file(out[i]);
    EXPECT_NE(zq::test::read_file(out[i]).find(waiting), std::string::npos) << zq::test::read_file(out[i]);
  }

  Result versions = run(dir, bin("demoinfo") + " versions '" + demo + "'");
  for (const char* v : {" 10  " , "  7  ", " 26  ", " 37  ", " 69  ", "282  "}) {
    EXPECT_NE(versions.out.find(v), std::string::npos) << v << versions.out;
  }
  // The same records as the runs one after the other; the first line that
  // differs otherwise.
  std::istringstream together(log_without_times(dir, demo));
  std::istringstream apart(log_without_times(dir, alone));
  std::string a, b;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(together, a));
    const bool more_b = static_cast<bool>(std::getline(apart, b));
    if (!more_a && !more_b) break;
    ASSERT_EQ(more_a ? a : "(end)", more_b ? b : "(end)") << "line " << line;
  }
}

// "--help" and "--version" answer without an installation: nothing is
// opened. Other "--" lines are refused; the modes never see them.
// "--help" (also "-h" and "-?") and "--version" answer without an
// installation: nothing is opened. Other "--" lines are refused; the modes
// never see them.
TEST(Demo, HelpAndVersionNeedNoInstallation) {
  TempDir dir;
  for (const char* option : {"--help", "-h", "'-?'"}) {
    SCOPED_TRACE(option);
    Result help = run(dir, "cd '" + dir.file("") + "' && ZQ_REGISTRY=/nonexistent " + bin("zqvup") +
                               " " + option);
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_EQ(help.err, "");
    for (const char* part : {"Usage:", "zqvup U", "zqvup M", "zqvup.conf", "ZQ_ANSWERS",
                             "Exit status:"}) {
      EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
  }
  Result version = run(dir, bin("zqvup") + " --version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("zqvup ", 0), 0u) << version.out;
  Result other = run(dir, bin("zqvup") + " --frobnicate");
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_NE(other.err.find("--help"), std::string::npos) << other.err;
}

}  // namespace
