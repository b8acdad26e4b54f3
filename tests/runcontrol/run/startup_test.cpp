/*
 * Checks how run_program starts up before it hands its context to the mode, and how it ends.
 * ZQSYS.ini and ZQ.ini give the registry suffix that names the application, find_root_folder reads
 * or derives the root, run numbers follow the last log record, and a run lock lets only one run
 * through at a time. RunProgramTest builds the workgroup file, settings and log through the
 * fixture and keeps its own Workspace to read the log back. It passes run_program a mode lambda
 * that checks the context it receives. Every early end, thrown error or refused flag must still
 * reach a box or report, and the version-up flag is saved wherever the registry allows.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/env/version.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run/settings_files.h"
#include "runcontrol/run/startup.h"
#include "runcontrol/run/startup_steps.h"
#include "runcontrol/run/teardown.h"
#include "runcontrol/frame/update_log.h"
#include "runcontrol/run_fixture.h"

namespace zq::rc {
namespace {

using testing::RunFixture;

class SettingsFilesTest : public RunFixture {};

// ZQSYS.ini's suffix wins unless its value is empty. In ZQSYS.ini a comma ends the value unless
// the whole item is quoted, and a later line wins; ZQ.ini keeps commas, and its first line wins.
// Keys match exactly, so a blank before = makes an unknown key, and values keep their blanks. Each
// unknown key gets one warning box, number 1, and reading goes on.
TEST_F(SettingsFilesTest, SuffixPrecedenceAndItemRules) {
  struct Case {
    const char* name;
    const char* zqsys;  // nullptr: no file
    const char* zq;
    const char* suffix;
    std::vector<std::string> warned_keys;
  };
  const Case cases[] = {
      {"no files", nullptr, nullptr, "", {}},
      {"ZQSYS.ini wins", "レジストリ=A\n", "レジストリ=B\n", "A", {}},
      {"empty in ZQSYS.ini", "レジストリ=\n", "レジストリ=B\n", "B", {}},
      {"comma cuts in ZQSYS.ini", "レジストリ=A,B\n", nullptr, "A", {}},
      {"comma kept in ZQ.ini", nullptr, "レジストリ=A,B\n", "A,B", {}},
      {"quoted item keeps comma", "\"レジストリ=A,B\"\n", nullptr, "A,B", {}},
      {"later wins in ZQSYS.ini", "レジストリ=A\nレジストリ=C\n", nullptr, "C", {}},
      {"first wins in ZQ.ini", nullptr, "レジストリ=B\nレジストリ=C\n", "B", {}},
      {"blank before = is another key", nullptr, "レジストリ =X\n", "", {"レジストリ "}},
      {"value not trimmed", nullptr, "レジストリ= X \n", " X ", {}},
      {"silent keys and lines without =", "区分=3,other=1\n",
       "ダウンロード=1\nマニフェスト=2\nスタート=3\n区分=4\nno equals\n", "", {}},
      {"unknown keys warn, reading goes on", nullptr, "Other=1\nレジストリ=B\nx=2\n", "B",
       {"Other", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed first, so a file from an earlier case does not leak in.
    std::filesystem::remove(sys + "ZQSYS.ini");
    std::filesystem::remove(sys + "ZQ.ini");
    if (c.zqsys) write(sys + "ZQSYS.ini", c.zqsys);
    if (c.zq) write(sys + "ZQ.ini", c.zq);
    ui::ScriptedUi fresh_ui;
    RunContext local(env, fresh_ui);
    local.gstrapp = sys;
    read_settings_files(local);
    EXPECT_EQ(local.gstrreg, c.suffix);
    EXPECT_EQ(local.app_name(), std::string("ZQ") + c.suffix);
    ASSERT_EQ(fresh_ui.boxes().size(), c.warned_keys.size());
    for (std::size_t i = 0; i < c.warned_keys.size(); ++i) {
      EXPECT_EQ(fresh_ui.boxes()[i].text,
                unexpected_select_text(kModuleRun, 1, "main", "ftx0", c.warned_keys[i]));
    }
  }
}

class RootFolderTest : public RunFixture {};

// A program in root/Est/Sys/ gives the parent folder root/Est, spelt as given, and that root is
// saved under ZQ, setup, path.
TEST_F(RootFolderTest, ProgramInSysFolderGivesItsParentKeepingCase) {
  ctx->gstrapp = root + "/Est/Sys/";
  EXPECT_EQ(find_root_folder(*ctx), root + "/Est");
  EXPECT_EQ(env.get_setting("ZQ", "setup", "path"), root + "/Est");
}

// A path saved under the suffixed name ZQX is returned as it is. With no suffix, no saved path and
// a program outside a Sys folder, the root is empty and nothing is saved, as the default unset
// comes back.
TEST_F(RootFolderTest, RegistryWinsAndElsewhereGivesEmpty) {
  ctx->gstrreg = "X";
  ASSERT_TRUE(env.save_setting("ZQX", "setup", "path", "/opt/zq").ok());
  EXPECT_EQ(find_root_folder(*ctx), "/opt/zq");

  ctx->gstrreg = "";
  ctx->gstrapp = root + "/bin/";
  EXPECT_EQ(find_root_folder(*ctx), "");
  EXPECT_EQ(env.get_setting("ZQ", "setup", "path", "unset"), "unset");
}

class RunProgramTest : public RunFixture {
 protected:
  void make_installation(int category = 0) {
    make_workgroup();
    make_settings(category);
    log = make_log(fixture_ws);
  }
  // The flag is read under the application name, which carries the registry suffix: a run with
  // suffix R saves it under ZQR.
  std::string verflg(const std::string& app = "ZQ") {
    return env.get_setting(app, "mainte", "Mainte.verflg");
  }
  int run(const std::vector<std::string>& args, const RunModes& modes) {
    return run_program(env, ui, args, modes);
  }
  // The test's own view of the log, beside the run's workspace.
  db::Workspace fixture_ws;
  db::Database log;
};

// Category 7 with suffix R. Inside the mode, the context holds run 1 and seq 0 for an empty log,
// the system folder for every path, and the shown window with its bar at 2 of 10. Teardown hides
// the window, lifts the busy state and the close refusal, moves the bar to 3 and saves the flag
// and the derived root under ZQR.
TEST_F(RunProgramTest, StartsUpWithEmptyLogAndTearsDown) {
  make_installation(7);
  write(sys + "ZQ.ini", "レジストリ=R\n");
  bool ran = false;
  int code = run({}, [&](RunContext& c) {
    ran = true;
    EXPECT_EQ(c.run, 1);
    EXPECT_EQ(c.seq, 0);
    EXPECT_EQ(c.gintkub, 7);
    EXPECT_EQ(c.gstrapp, sys);
    EXPECT_EQ(c.gstrsys, sys);
    EXPECT_EQ(c.gstrreg, "R");
    EXPECT_EQ(c.command, "");
    EXPECT_EQ(c.ws.user(), "ZQﾕｰｻﾞｰ");
    EXPECT_TRUE(c.db[0].is_open());
    EXPECT_EQ(c.rs[0].index(), "Key00");
    ASSERT_NE(c.settings, nullptr);
    EXPECT_EQ(ui.caption(), "データベースのバージョンアップ " + env::version_text());
    EXPECT_TRUE(ui.shown());
    EXPECT_TRUE(ui.close_refused());
    EXPECT_FALSE(ui.lowered());  // centred, but in a continuous run
    EXPECT_TRUE(ui.progress_visible());
    EXPECT_EQ(ui.progress_max(), 10);
    EXPECT_EQ(ui.progress(), 2);
    EXPECT_TRUE(ui.busy_on());
    log_write(c, 0, "a", "b", "c", kLogInfo, "m", "");
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_FALSE(ui.shown());
  EXPECT_FALSE(ui.busy_on());
  EXPECT_FALSE(ui.close_refused());
  EXPECT_EQ(ui.progress(), 3);
  EXPECT_EQ(verflg("ZQR"), "1");
  EXPECT_EQ(env.get_setting("ZQR", "setup", "path"), root);  // derived and saved
  EXPECT_TRUE(env.started().empty());
  db::Recordset rs = log.open_recordset("T000");
  ASSERT_EQ(rs.record_count(), 1);
}

// Rows are (run, seq) pairs, and Key00 puts the failed run -1 first, so the last row is (7, 12). A
// new run takes 7 + 1 = 8 with seq 0; U continues run 7 from seq 12, and its record gets seq 13.
TEST_F(RunProgramTest, RunNumbersFollowTheLastRecord) {
  make_installation();
  add_log_row(log, 7, 11);
  add_log_row(log, 7, 12);
  add_log_row(log, -1, 30);  // failed runs sort first
  int seen_run = 0, seen_seq = -5;
  auto note = [&](RunContext& c) {
    seen_run = c.run;
    seen_seq = c.seq;
  };
  EXPECT_EQ(run({}, note), 0);
  EXPECT_EQ(seen_run, 8);
  EXPECT_EQ(seen_seq, 0);
  EXPECT_EQ(run({"m"}, note), 0);  // anything but "U" is a new run
  // Still 8: the previous run wrote no record, so the last row is unchanged.
  EXPECT_EQ(seen_run, 8);

  EXPECT_EQ(run({"U"}, [&](RunContext& c) {
              note(c);
              EXPECT_TRUE(ui.lowered());  // the continuous run's window sits lower
              log_write(c, 0, "a", "b", "c", kLogInfo, "m", "");
            }),
            0);
  EXPECT_EQ(seen_run, 7);
  EXPECT_EQ(seen_seq, 12);
  db::Recordset rs = log.open_recordset("T000");
  rs.set_index("Key00");
  rs.move_last();
  EXPECT_EQ(rs.get("L000").to_int(), 7);
  EXPECT_EQ(rs.get("L001").to_int(), 13);
}

// Without the workgroup file the program returns 1 before loading the window: one information box
// titled 確認 with one beep, and the flag is still saved.
TEST_F(RunProgramTest, MissingWorkgroupEndsBeforeTheWindow) {
  make_settings();
  bool ran = false;
  EXPECT_EQ(run({}, [&](RunContext&) { ran = true; }), 1);
  EXPECT_FALSE(ran);
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, "システムのセットアップを確認してください。");
  EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Information);
  EXPECT_EQ(ui.boxes()[0].title, "確認");
  EXPECT_EQ(ui.beeps(), 1);
  EXPECT_TRUE(ui.caption().empty());  // the window was never loaded
  EXPECT_EQ(verflg(), "1");
}

// A registry that refuses the version-up flag: a run that did its work ends
// with status 2 and the reason on standard error (its closing box has gone
// by then); an early exit keeps its status 1 and reports the same.
TEST_F(RunProgramTest, RefusedVersionUpFlagIsReportedAndFailsTheRun) {
  make_installation();
  // Only saving Mainte.verflg under ZQ is refused, with ENOSPC and its message; every other
  // operation passes.
  env.fail_hook = [](const std::string& op, const std::string& path) {
    if (op == "save_setting" && path == "ZQ\\mainte\\Mainte.verflg") {
      return env::Status(ENOSPC, "デバイスに空き領域がありません。");
    }
    return env::Status();
  };
  // A completed run ends with 2 and one report: the constant text, a newline and the refusal's
  // message. The flag stays unset.
  EXPECT_EQ(run({}, [](RunContext&) {}), 2);
  ASSERT_EQ(ui.reports().size(), 1u);
  EXPECT_EQ(ui.reports()[0], std::string(kVerflgNotSavedText) + "\nデバイスに空き領域がありません。");
  EXPECT_EQ(verflg(), "");

  // Removing the workgroup file makes the next run end early with 1, and FAIL proves the mode is
  // never reached; the refusal still adds a second report.
  std::filesystem::remove(sys + "ZQSYS.MDW");
  EXPECT_EQ(run({}, [](RunContext&) { FAIL(); }), 1);
  EXPECT_EQ(ui.reports().size(), 2u);
}

TEST_F(RunProgramTest, ProgramElsewhereWithoutSettingLooksInSlashSys) {
  // A program folder outside a Sys folder, with no saved setup path, ends with the setup box, and
  // the mode never runs.
  env.set_program_folder(root + "/bin/");
  EXPECT_EQ(run({}, [](RunContext&) { FAIL(); }), 1);
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, "システムのセットアップを確認してください。");
}

TEST_F(RunProgramTest, MissingLogDatabaseEndsWithItsBox) {
  make_workgroup();
  make_settings();
  bool ran = false;
  EXPECT_EQ(run({}, [&](RunContext&) { ran = true; }), 1);
  EXPECT_FALSE(ran);
  ASSERT_EQ(ui.boxes().size(), 1u);
  // The box names the system folder plus ZQS.MDB; the window ends hidden, with its bar at 3 and
  // out of sight.
  EXPECT_EQ(ui.boxes()[0].text, sys + "ZQS.MDB がありません。メンテナンスの確認してください。");
  EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Information);
  EXPECT_EQ(ui.progress(), 3);
  EXPECT_FALSE(ui.progress_visible());
  EXPECT_FALSE(ui.shown());
  EXPECT_FALSE(ui.busy_on());
  EXPECT_EQ(verflg(), "1");
}

// Something other than a file at the workgroup file's or the log's path
// (a folder) is no missing file: the start-up ends through the error box,
// which names the path and what stands there.
TEST_F(RunProgramTest, AFolderAtTheWorkgroupFileOrTheLogIsNamedAsNoFile) {
  for (const char* name : {"ZQSYS.MDW", "ZQS.MDB"}) {
    SCOPED_TRACE(name);
    // remove_all clears the folder that the previous case left in place, so the workgroup file and
    // settings are made afresh.
    std::filesystem::remove_all(sys + "ZQSYS.MDW");
    std::filesystem::remove_all(sys + "ZQS.MDB");
    make_workgroup();
    make_settings();
    std::filesystem::remove(sys + name);
    std::filesystem::create_directories(sys + name);
    ui::ScriptedUi fresh_ui;
    bool ran = false;
    EXPECT_EQ(run_program(env, fresh_ui, {}, [&](RunContext&) { ran = true; }), 1);
    EXPECT_FALSE(ran);
    ASSERT_EQ(fresh_ui.boxes().size(), 1u);
    EXPECT_EQ(fresh_ui.boxes()[0].text,
              "'" + sys + name + "' はフォルダです。ファイルを指定してください。 エラーが発生しました。");
  }
}

TEST_F(RunProgramTest, ErrorInTheModeEndsThroughTheLastResortBox) {
  make_installation();
  write(sys + "ZQW.LOG", "x");
  // The exception text plus the error suffix appear in one information box. In the continuous run
  // U, ZQW.LOG is deleted even after the error, and the flag is saved.
  EXPECT_EQ(run({"U"}, [](RunContext&) { throw std::runtime_error("壊れました"); }), 1);
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, "壊れました エラーが発生しました。");
  EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Information);
  EXPECT_FALSE(std::filesystem::exists(sys + "ZQW.LOG"));
  EXPECT_EQ(verflg(), "1");
}

TEST_F(RunProgramTest, LastResortKeepsZqwLogOutsideTheContinuousRun) {
  make_installation();
  write(sys + "ZQW.LOG", "x");
  // M is not the continuous run, so ZQW.LOG survives the error.
  EXPECT_EQ(run({"M"}, [](RunContext&) { throw std::runtime_error("e"); }), 1);
  EXPECT_TRUE(std::filesystem::exists(sys + "ZQW.LOG"));
  EXPECT_EQ(verflg(), "1");
}

TEST_F(RunProgramTest, WrongWorkgroupPasswordEndsThroughTheLastResortBox) {
  make_workgroup();
  // The workgroup file is made with the fixture's password, then settings holding not-it are
  // saved, so the run opens the workgroup with a password it does not take.
  settings.workgroup_password = "not-it";
  make_settings();
  settings.workgroup_password = "not-it";
  ASSERT_TRUE(env::save_install_settings(env, sys, settings).ok());
  log = make_log(fixture_ws);
  EXPECT_EQ(run({}, [](RunContext&) { FAIL(); }), 1);
  ASSERT_EQ(ui.boxes().size(), 1u);
  const std::string& text = ui.boxes()[0].text;
  EXPECT_NE(text.find(" エラーが発生しました。"), std::string::npos);
  // The box must not quote the password that was tried.
  EXPECT_EQ(text.find("not-it"), std::string::npos);
  EXPECT_EQ(verflg(), "1");
}

// The full run checks the log's password ahead, together with the system
// and update-data databases': a log that takes another password is refused
// all the same, before any mode runs.
TEST_F(RunProgramTest, WrongLogPasswordEndsThroughTheLastResortBox) {
  make_workgroup();
  make_settings();
  // The log takes the password another, so opening it with the system password fails, and the box
  // must not contain that password.
  log = test::make_log_db(fixture_ws, sys + "ZQS.MDB", {.a010 = 50, .a011 = 50, .a012 = 50}, "another");
  EXPECT_EQ(run({}, [](RunContext&) { FAIL(); }), 1);
  ASSERT_EQ(ui.boxes().size(), 1u);
  const std::string& text = ui.boxes()[0].text;
  EXPECT_NE(text.find(" エラーが発生しました。"), std::string::npos);
  EXPECT_EQ(text.find(testing::kSystemPassword), std::string::npos);
  EXPECT_EQ(verflg(), "1");
}

// Only the workgroup file exists; with no installation settings saved, the start-up ends with the
// error box.
TEST_F(RunProgramTest, MissingInstallationSettingsEndThroughTheLastResortBox) {
  make_workgroup();
  EXPECT_EQ(run({}, [](RunContext&) { FAIL(); }), 1);
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_NE(ui.boxes()[0].text.find(" エラーが発生しました。"), std::string::npos);
}

TEST_F(RunProgramTest, FailedUpgradeAndRestartAtTheEnd) {
  make_installation(19);
  // A mode that leaves run at -1 with a Yes answer makes the program return 2, yet the restart
  // still happens, starting pavisto for category 19.
  EXPECT_EQ(run({}, [](RunContext& c) {
              c.run = -1;
              c.restart_answer = ui::kYes;
            }),
            2);
  ASSERT_EQ(env.started().size(), 1u);
  EXPECT_EQ(env.started()[0].program, sys + "pavisto");
  EXPECT_EQ(verflg(), "1");
}

// One run at a time in an installation: a second run waits for the run
// lock, the reason on the kind line, and starts once the first run ends.
TEST_F(RunProgramTest, SecondRunWaitsForTheRunLock) {
  make_installation();
  const std::string lock_path = sys + std::string(kRunLockName);
  // A second FakeEnv takes the lock first, as another run of the program would.
  env::FakeEnv first_run;
  std::unique_ptr<env::FileLock> first;
  ASSERT_TRUE(first_run.try_lock_file(lock_path, &first).ok());
  // Called at every wait. Each time the wait text is on the kind line with the window shown; the
  // fifth wait releases the lock, so the run starts after exactly 5 sleeps.
  env.on_sleep = [&](int sleeps) {
    EXPECT_EQ(ui.kind_text(), kRunLockWaitText);
    EXPECT_TRUE(ui.shown());
    if (sleeps == 5) first.reset();
  };
  bool ran = false;
  const int code = run({}, [&](RunContext& c) {
    ran = true;
    EXPECT_EQ(env.sleeps(), 5);
    EXPECT_EQ(ui.kind_text(), "");
    EXPECT_TRUE(c.db[0].is_open());
    std::unique_ptr<env::FileLock> other;
    // While the mode runs, the lock is held, so another attempt is refused with EWOULDBLOCK.
    EXPECT_EQ(first_run.try_lock_file(lock_path, &other).code(), EWOULDBLOCK);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(ui.kind_texts().empty());
  EXPECT_EQ(ui.kind_texts().front(), kRunLockWaitText);
  EXPECT_GE(ui.pumps(), 5);
  // Released at the end of the run.
  EXPECT_TRUE(first_run.try_lock_file(lock_path, &first).ok());
}

// A run lock held past the limit ends the waiting run with a box, before it
// opens the log or any database.
TEST_F(RunProgramTest, RunLockHeldPastTheLimitEndsTheRun) {
  // The lock is never released: the run sleeps kLockWaits times, then gives up with 1 and the
  // timeout box, leaving the log with no record.
  make_installation();
  env::FakeEnv first_run;
  std::unique_ptr<env::FileLock> first;
  ASSERT_TRUE(first_run.try_lock_file(sys + std::string(kRunLockName), &first).ok());
  bool ran = false;
  const int code = run({}, [&](RunContext&) { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(env.sleeps(), kLockWaits);
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, kRunLockTimeoutText);
  EXPECT_FALSE(ui.shown());
  EXPECT_EQ(verflg(), "1");
  EXPECT_EQ(log.open_recordset("T000").record_count(), 0);
}

TEST(JoinCommand, JoinsWithSingleBlanks) {
  EXPECT_EQ(join_command({}), "");
  EXPECT_EQ(join_command({"U"}), "U");
  // The empty middle argument leaves two blanks in a row, Sdatb, blank, empty, blank, /x y.mdb,
  // and the blank inside an argument is kept.
  EXPECT_EQ(join_command({"Sdatb", "", "/x y.mdb"}), "Sdatb  /x y.mdb");
}

}  // namespace
}  // namespace zq::rc
