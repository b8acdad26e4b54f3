// The command line of a whole run, from the start-up through the chosen mode
// to the teardown, against recording stand-ins of the upgrades.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/env/install_settings.h"
#include "platform/ui/ui.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/mode_fixture.h"
#include "runcontrol/run/run_modes.h"
#include "runcontrol/run/startup.h"
#include "runcontrol/frame/update_log.h"
#include "support/foreign_lock.h"
#include "support/path_faults.h"

namespace zq::rc {
namespace {

using testing::ModeFixture;
using Calls = std::vector<std::string>;
using Texts = std::vector<std::string>;

class CommandLineTest : public ModeFixture {
 protected:
  void SetUp() override {
    ModeFixture::SetUp();
    make_workgroup();
    settings.workgroup_password = testing::kWorkgroupPassword;
    settings.category = 0;
    settings.zq_command = {sys + "zq", {}};
    settings.pavisto_command = {sys + "pavisto", {}};
    ASSERT_TRUE(env::save_install_settings(env, sys, settings).ok());
    make_system_db({"\\LINK", "T000", "T154", "T254", "T330", "T400"});
    dir = root + "/data/";
    std::filesystem::create_directories(dir);
    make_data_db(dir + "s.mdb", "pw-standard", {"基本_標準"});
    make_data_db(dir + "u.mdb", "pw-user", {"基本_ﾕｰｻﾞｰ"});
  }
  std::string dir;
};

const Calls kAllKinds = {"sys", "link", "a", "b(0)", "b(-1)", "c", "d", "e"};
const Texts kAllCaptions = {std::string(kCaptionSystem),  std::string(kCaptionWork),
                            std::string(kCaptionDesign),  std::string(kCaptionStandard),
                            std::string(kCaptionUser),    std::string(kCaptionLearning),
                            std::string(kCaptionOther),   ""};

TEST_F(CommandLineTest, EachLineRunsItsModeAndEndsAsThatModeDoes) {
  const std::string user = dir + "u.mdb";
  const std::string missing = root + "/missing.mdb";
  const std::string updated(kUpdatedText);
  const std::string failed(kFailedText);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Calls calls;
    Texts boxes;
    Texts captions;  // kind lines in order; empty: not checked
    bool zqw_log_deleted;
    int code;
  } cases[] = {
      {"full run", {}, kAllKinds, {std::string(kRestartQuestion)}, kAllCaptions, false, 0},
      {"continuous run", {"U"}, kAllKinds, {}, kAllCaptions, true, 0},
      {"folder", {"M" + dir},
       {"b_sub(~/data/s.mdb||基本_標準|)", "c_sub(~/data/u.mdb||基本_ﾕｰｻﾞｰ||)"}, {},
       {std::string(kCaptionStandard), std::string(kCaptionUser)}, false, 0},
      {"folder, one file", {"M" + dir + "s.mdb"}, {"b_sub(~/data/s.mdb||基本_標準|)"}, {},
       {std::string(kCaptionStandard)}, false, 0},
      {"single without set code", {"Sdatc", "", "", user}, {"c"}, {updated},
       {std::string(kCaptionUser), ""}, false, 0},
      {"single with set code", {"Sdatc062", user},
       {"code_key(062)", "c_sub(~/data/u.mdb||書出_062||)"}, {updated},
       {std::string(kCaptionUser), ""}, false, 0},
      {"single, K selector", {"Kdatb", "", "", user}, {"b(0)"}, {},
       {std::string(kCaptionStandard), ""}, false, 0},
      {"single, missing file", {"Sdatb", "", "", missing}, {}, {failed}, {}, false, 2},
      // A kind key that names no kind upgrades nothing: the run fails, with
      // neither the success box nor the restart question.
      {"unknown kind with set code", {"Sxx", "", "062", user}, {"code_key(062)"},
       {unexpected_select_text(kModuleRun, 4, "main", "strkub", "xx"), failed}, {}, false, 2},
      {"unknown kind without set code", {"SDatb", "", "", user}, {},
       {unexpected_select_text(kModuleRun, 5, "main", "strkub", "Datb"), failed}, {}, false, 2},
      {"unknown kind, restart selector", {"xxyzw", "", "", user}, {},
       {unexpected_select_text(kModuleRun, 5, "main", "strkub", "xyzw"), failed}, {}, false, 2},
      {"an option-like line", {"-x"}, {},
       {unexpected_select_text(kModuleRun, 5, "main", "strkub", "x"), failed}, {}, false, 2},
      {"price-set key with set code", {"Sksob011", user}, {"code_key(011)"},
       {unexpected_select_text(kModuleRun, 4, "main", "strkub", "ksob"), failed}, {}, false, 2},
      {"price-set key alone", {"Ssonc", "", "", user}, {}, {updated}, {}, false, 0},
      // A folder or file of the folder mode that is not there fails the run.
      {"folder mode, missing folder", {"M" + root + "/nowhere/"}, {},
       {"フォルダ " + root + "/nowhere/ がありません。"}, {}, false, 2},
      {"folder mode, missing file", {"M" + root + "/nowhere/x.mdb"}, {},
       {"ファイル " + root + "/nowhere/x.mdb がありません。"}, {}, false, 2},
      // Fewer than two characters, not bytes: one non-ASCII character is a
      // full run (only "U" itself is the continuous one).
      {"one full-width character", {"Ｕ"}, kAllKinds, {std::string(kRestartQuestion)},
       kAllCaptions, false, 0},
      {"one accented letter", {"é"}, kAllKinds, {std::string(kRestartQuestion)}, kAllCaptions,
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(sys + "ZQW.LOG", "log");
    env.save_setting("ZQ", "mainte", "Mainte.verflg", "0");
    kinds.calls.clear();
    ui::ScriptedUi fresh_ui;
    fresh_ui.answer(ui::kNo);
    KindDrivers k = kinds.drivers();
    const int code =
        run_program(env, fresh_ui, c.args, [&k](RunContext& rc) { run_modes(rc, k); });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(kinds.calls, c.calls);
    Texts texts;
    for (const auto& b : fresh_ui.boxes()) texts.push_back(b.text);
    EXPECT_EQ(texts, c.boxes);
    if (!c.captions.empty()) {
      EXPECT_EQ(fresh_ui.kind_texts(), c.captions);
    }
    EXPECT_EQ(std::filesystem::exists(sys + "ZQW.LOG"), !c.zqw_log_deleted);
    EXPECT_EQ(env.get_setting("ZQ", "mainte", "Mainte.verflg"), "1");
    EXPECT_TRUE(env.started().empty());
    EXPECT_FALSE(fresh_ui.shown());
  }
}

// The folder mode leaves alone the files that are none of ours (a text
// named .mdb, another program's database, one of ours without table
// `data`), each with a record, and the run still ends well. A file left
// for a fault of the machine (locked by another program past the engine's
// wait) may be one of ours that stays at its old version: the run fails,
// and the files after it are still upgraded.
TEST_F(CommandLineTest, FolderModeFailsForFilesLeftForAFaultOfTheMachine) {
  const test::NoLockWait no_wait;
  write(dir + "a_text.mdb", "this is no database");
  {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "b_foreign.mdb").c_str(), &h), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(h, "CREATE TABLE t(x); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
  }
  db::create_database_from_json(ctx->ws, dir + "c_nodata.mdb",
                                {{"password", "pw-user"}, {"tables", nlohmann::json::array()}});
  auto run_folder = [&](std::vector<std::string>& records) {
    kinds.calls.clear();
    ui::ScriptedUi fresh_ui;
    KindDrivers k = kinds.drivers();
    const int status = run_program(env, fresh_ui, {"M" + dir}, [&k](RunContext& rc) { run_modes(rc, k); });
    EXPECT_TRUE(fresh_ui.boxes().empty());
    records.clear();
    for (const test::LogRecord& r : log_records()) {
      if (r.i001 == kLogError) records.push_back(r.m010);
    }
    return status;
  };
  std::vector<std::string> records;
  EXPECT_EQ(run_folder(records), 0);
  EXPECT_EQ(kinds.calls, (Calls{"b_sub(~/data/s.mdb||基本_標準|)", "c_sub(~/data/u.mdb||基本_ﾕｰｻﾞｰ||)"}));
  const std::vector<std::string> left_alone = {"a_text.mdb を開けませんでした。",
                                               "b_foreign.mdb を開けませんでした。",
                                               "c_nodata.mdb を開けませんでした。"};
  EXPECT_EQ(records, left_alone);

  {
    const test::ForeignWriteLock lock(dir + "s.mdb");
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(run_folder(records), 2);
  }
  EXPECT_EQ(kinds.calls, (Calls{"c_sub(~/data/u.mdb||基本_ﾕｰｻﾞｰ||)"}));
  ASSERT_EQ(records.size(), 2 * left_alone.size() + 1);
  EXPECT_EQ(records.back(), "s.mdb を開けませんでした。");
  const test::LogRecord locked = log_records().back();
  EXPECT_TRUE(locked.m011.starts_with("ほかのユーザーまたはプロセスがロックしているため")) << locked.m011;
  expect_names_path(locked, dir + "s.mdb");
}

// A path the system cannot look at or a folder it cannot list (closed to
// this user, behind a loop of links), and a database's path that holds a
// folder or a FIFO, are passed over by no mode: the run ends with status 2
// and a record that names the path and the reason, the folder mode still
// upgrading the files it could look at; at the start-up it ends the run
// through the error box, with status 1.
TEST_F(CommandLineTest, PathsThatCannotBeLookedAtOrHoldNoFileFailTheRun) {
  const std::string loop = test::link_loop(root + "/loop");
  const std::string folder = root + "/folder.mdb";
  std::filesystem::create_directories(folder);
  const std::string fifo = root + "/fifo.mdb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string failed(kFailedText);
  const std::string no_access = "にアクセスする権限がありません。";
  const std::string looped = "のシンボリック リンクの参照が多すぎます。";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string op;  // the injected EACCES: "look" or "list" at `at`
    std::string at;
    Calls calls;
    std::string record;  // M011 of the last error record; empty: none
    Texts boxes;
    int code;
  } cases[] = {
      {"folder mode, folder that cannot be listed", {"M" + dir}, "list", dir, {},
       "'" + dir + "' " + no_access,
       {"フォルダ " + dir + " の中を読めませんでした。\r\r'" + dir + "' " + no_access}, 2},
      {"folder mode, a listed file that cannot be looked at", {"M" + dir}, "look", dir + "s.mdb",
       {"c_sub(~/data/u.mdb||基本_ﾕｰｻﾞｰ||)"}, "'" + dir + "s.mdb' " + no_access, {}, 2},
      {"single, a file behind a loop of links", {"Sdatb", "", "", loop + "/s.mdb"}, "", "", {},
       "'" + loop + "/s.mdb' " + looped, {failed}, 2},
      {"single, a folder at the path", {"Sdatc", "", "", folder}, "", "", {},
       "'" + folder + "' はフォルダです。ファイルを指定してください。", {failed}, 2},
      {"folder mode, a FIFO named", {"M" + fifo}, "", "", {},
       "'" + fifo + "' はファイルでもフォルダでもありません。",
       {fifo + " はファイルではありません。\r\r'" + fifo + "' はファイルでもフォルダでもありません。"}, 2},
      {"start-up, update log that cannot be looked at", {}, "look", sys + "ZQS.MDB", {}, "",
       {"'" + sys + "ZQS.MDB' " + no_access + " エラーが発生しました。"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.fail_hook = test::fail_at(c.op, c.at);
    kinds.calls.clear();
    const std::size_t records = log_records().size();
    ui::ScriptedUi fresh_ui;
    fresh_ui.answer(ui::kNo);
    KindDrivers k = kinds.drivers();
    EXPECT_EQ(run_program(env, fresh_ui, c.args, [&k](RunContext& rc) { run_modes(rc, k); }), c.code);
    env.fail_hook = nullptr;
    EXPECT_EQ(kinds.calls, c.calls);
    Texts texts;
    for (const auto& b : fresh_ui.boxes()) texts.push_back(b.text);
    EXPECT_EQ(texts, c.boxes);
    const std::vector<test::LogRecord> log = log_records();
    if (c.record.empty()) {
      EXPECT_EQ(log.size(), records);
    } else {
      ASSERT_GT(log.size(), records);
      EXPECT_EQ(log.back().i001, kLogError);
      EXPECT_EQ(log.back().m011, c.record);
    }
  }
}

// A settlement of category 5 that fails (the standard database locked past
// the engine's wait, say) ends every mode before its first kind or file,
// as a failed run: status 2, the failure box where the mode has a closing
// box, and none where it has none.
TEST_F(CommandLineTest, FailedCategorySettlementEndsEveryModeAsFailed) {
  settings.category = 5;
  ASSERT_TRUE(env::save_install_settings(env, sys, settings).ok());
  kinds.fail = {"resolve"};
  const std::string user = dir + "u.mdb";
  const std::string failed(kFailedText);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Texts boxes;
  } cases[] = {
      {"full run", {}, {failed}},
      {"continuous run", {"U"}, {}},
      {"folder", {"M" + dir}, {}},
      {"folder, one file", {"M" + dir + "u.mdb"}, {}},
      {"single without set code", {"Sdatc", "", "", user}, {failed}},
      {"single with set code", {"Sdatc062", user}, {failed}},
      {"single, K selector", {"Kdatb", "", "", user}, {failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kinds.calls.clear();
    ui::ScriptedUi fresh_ui;
    KindDrivers k = kinds.drivers();
    EXPECT_EQ(run_program(env, fresh_ui, c.args, [&k](RunContext& rc) { run_modes(rc, k); }), 2);
    EXPECT_EQ(kinds.calls, Calls{"resolve"});
    Texts texts;
    for (const auto& b : fresh_ui.boxes()) texts.push_back(b.text);
    EXPECT_EQ(texts, c.boxes);
    for (const std::string& caption : fresh_ui.kind_texts()) EXPECT_EQ(caption, "");
  }
}

}  // namespace
}  // namespace zq::rc
