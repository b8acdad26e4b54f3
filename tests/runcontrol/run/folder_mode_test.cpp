// The folder mode: kind recognition by password and label, the frames it
// calls, and the files it leaves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "runcontrol/run/kind_recognition.h"
#include "runcontrol/mode_fixture.h"
#include "runcontrol/run/run_modes.h"
#include "support/path_faults.h"

namespace zq::rc {
namespace {

using testing::ModeFixture;
using Calls = std::vector<std::string>;

class FolderModeTest : public ModeFixture {
 protected:
  void SetUp() override {
    ModeFixture::SetUp();
    dir = root + "/data/";
    std::filesystem::create_directories(dir);
  }
  void run_folder(const std::string& command) {
    ctx->command = command;
    folder_run(*ctx, kinds.drivers());
  }
  std::string dir;
};

TEST_F(FolderModeTest, RecognisesEachKindByPasswordAndLabel) {
  struct Case {
    const char* password;
    std::vector<std::string> labels;
    const char* strkub;
    const char* label;
  } cases[] = {
      // What the whole-folder test below does not show already (each opening
      // costs a password derivation, so the cases stay few).
      {"pw-user", {"損料_単価"}, "sonc", "損料_単価"},
      // The kind's own label wins over an export set in the same table.
      {"pw-user", {"書出_a", "基本_ﾕｰｻﾞｰ"}, "datc", "基本_ﾕｰｻﾞｰ"},
      {"pw-standard", {"基礎_x"}, "ksob", "基礎_x"},
      {"pw-standard", {"損料_x"}, "sonb", "損料_x"},
      {"pw-learning", {"基礎_x"}, "ksob", "基礎_x"},
      {"pw-design", {"書出_x"}, "data", ""},
      // A label that merely sorts after the prefix is no export set.
      {"pw-user", {"書出"}, "datc", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " " + c.labels[0]);
    const std::string path = dir + "f" + std::to_string(n++) + ".mdb";
    make_data_db(path, c.password, c.labels);
    Recognition r = recognise_kind(*ctx, path);
    EXPECT_EQ(r.strkub, c.strkub);
    EXPECT_EQ(r.label, c.label);
    EXPECT_EQ(r.error, 0);
    EXPECT_FALSE(ctx->db[2].is_open());
    EXPECT_FALSE(ctx->rs[4].is_open());
    EXPECT_FALSE(ctx->ws.is_open(path));
  }
}

TEST_F(FolderModeTest, FilesThatCannotBeReadAreLeftAloneWithTheirError) {
  write(dir + "garbage.mdb", "this is no database");
  db::create_database_from_json(ctx->ws, dir + "nodata.mdb",
                                {{"password", "pw-user"}, {"tables", nlohmann::json::array()}});
  for (const char* name : {"garbage.mdb", "nodata.mdb", "missing.mdb"}) {
    SCOPED_TRACE(name);
    Recognition r = recognise_kind(*ctx, dir + name);
    EXPECT_NE(r.error, 0);
    EXPECT_FALSE(r.description.empty());
    EXPECT_TRUE(r.label.empty());
    EXPECT_FALSE(ctx->db[2].is_open());
  }
}

TEST_F(FolderModeTest, UpgradesEachRecognisedFileAndLeavesTheRestAlone) {
  make_data_db(dir + "a_user.mdb", "pw-user", {"基本_ﾕｰｻﾞｰ"});
  make_data_db(dir + "b_export.mdb", "pw-standard", {"書出_単価表_標準"});
  make_data_db(dir + "c_price.MDB", "pw-user", {"基礎_単価"});
  make_data_db(dir + "d_locked.mdb", "someone else's", {"設計書"});
  make_data_db(dir + "e_design.mdb", "pw-design", {"設計書"});
  make_data_db(dir + "f_learning.mdb", "pw-learning", {"学習"});
  make_data_db(dir + "g_other.mdb", "pw-other", {"書出_発注者_ﾕｰｻﾞｰ"});
  make_data_db(dir + "h_settings.mdb", "pw-other", {"その他"});
  write(dir + "i_broken.mdb", "broken");
  write(dir + "j_note.txt", "not listed");
  kinds.fail = {"c_sub"};  // a failure does not stop the folder

  run_folder("M" + dir);

  EXPECT_EQ(kinds.calls,
            (Calls{"c_sub(~/data/a_user.mdb||基本_ﾕｰｻﾞｰ||)", "b_sub(~/data/b_export.mdb||書出_単価表_標準|)",
                   "a_sub(~/data/e_design.mdb||設計書|)", "d_sub(~/data/f_learning.mdb||学習||)",
                   "e_sub(~/data/g_other.mdb||書出_発注者_ﾕｰｻﾞｰ)"}));
  EXPECT_EQ(ui.progress_max(), 9 + 10);
  EXPECT_EQ(ui.progress(), 5);
  EXPECT_EQ(ui.kind_texts(), (std::vector<std::string>{"ユーザー メンテナンス中 ", "標準 メンテナンス中 ",
                                                       "設計書 メンテナンス中 ", "学習 メンテナンス中 ",
                                                       "その他 メンテナンス中 "}));
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_EQ(ctx->gintsingle, 1);
  EXPECT_EQ(ctx->run, -1);
  // Only the file that could not be opened for another reason than its
  // password leaves a record.
  auto log = log_records();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].m010, "i_broken.mdb を開けませんでした。");
  EXPECT_EQ(log[0].i001, 1);
  EXPECT_EQ(log[0].run, -1);
  EXPECT_EQ(ctx->gstrfile, "i_broken.mdb");
}

TEST_F(FolderModeTest, OneNamedFile) {
  make_data_db(dir + "Std.MDB", "pw-standard", {"基本_標準"});
  make_data_db(dir + "other.mdb", "pw-user", {"基本_ﾕｰｻﾞｰ"});
  run_folder("M  " + dir + "Std.MDB  ");
  EXPECT_EQ(kinds.calls, (Calls{"b_sub(~/data/Std.MDB||基本_標準|)"}));
  EXPECT_EQ(ui.progress_max(), 10);
  EXPECT_EQ(ctx->gstrfile, "Std.MDB");
  EXPECT_EQ(ctx->strkub, "datb");
  EXPECT_EQ(ctx->gstrname, "基本_標準");
}

// A folder or file that is not there fails the run: one box naming the
// path, one record, nothing upgraded.
TEST_F(FolderModeTest, MissingFolderOrFileIsAFailure) {
  make_data_db(dir + "u.mdb", "pw-user", {"基本_ﾕｰｻﾞｰ"});
  struct Case {
    std::string line;
    std::string path;  // A010 of the record
    std::string message;
  } cases[] = {
      {"M" + dir + "gone.mdb", dir + "gone.mdb", "ファイル " + dir + "gone.mdb がありません。"},
      {"M" + root + "/nowhere/u.mdb", root + "/nowhere/u.mdb",
       "ファイル " + root + "/nowhere/u.mdb がありません。"},
      {"M" + root + "/nowhere/", root + "/nowhere/", "フォルダ " + root + "/nowhere/ がありません。"},
      // Without the closing "/" the search runs in the parent folder, which
      // must be there as well.
      {"M" + root + "/nowhere/data", root + "/nowhere/", "フォルダ " + root + "/nowhere/ がありません。"},
      // A relative name lies in the current folder.
      {"Mgone/", root + "/data/gone/", "フォルダ " + root + "/data/gone/ がありません。"},
  };
  env.set_current_folder(root + "/data");
  int records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ui::ScriptedUi fresh_ui;
    const std::unique_ptr<RunContext> owned = run_case(folder_run, c.line, fresh_ui, records);
    const RunContext& rc = *owned;
    EXPECT_TRUE(kinds.calls.empty());
    ASSERT_EQ(fresh_ui.boxes().size(), 1u);
    EXPECT_EQ(fresh_ui.boxes()[0].text, c.message);
    EXPECT_EQ(fresh_ui.boxes()[0].icon, ui::Icon::Exclamation);
    EXPECT_EQ(rc.run, -1);
    const test::LogRecord record = last_error_record(++records);
    expect_names_path(record, c.path);
    EXPECT_EQ(record.m010, c.message);
  }
}

// A folder or file the system cannot look at, or a folder it cannot list
// (closed to this user, behind a loop of links), is no empty folder and no
// missing file; a named file that is a folder or a FIFO is no file: the run
// fails, with a box and a record that name the path and the reason, and
// nothing is upgraded.
TEST_F(FolderModeTest, FolderOrFileThatCannotBeLookedAtOrListedOrHoldsNoFileIsAFailure) {
  make_data_db(dir + "u.mdb", "pw-user", {"基本_ﾕｰｻﾞｰ"});
  const std::string loop = test::link_loop(root + "/loop");
  const std::string folder = root + "/x.mdb";
  std::filesystem::create_directories(folder);
  const std::string fifo = root + "/fifo.mdb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  env.fail_hook = test::fail_at("list", dir);
  struct Case {
    std::string line;
    std::string path;  // A010 of the record, named in the reason too
    std::string message;
    const char* reason;
  } cases[] = {
      {"M" + dir, dir, "フォルダ " + dir + " の中を読めませんでした。", "にアクセスする権限がありません。"},
      {"M" + loop + "/", loop + "/", "フォルダ " + loop + "/ を調べられませんでした。",
       "のシンボリック リンクの参照が多すぎます。"},
      {"M" + loop + "/u.mdb", loop + "/u.mdb", "ファイル " + loop + "/u.mdb を調べられませんでした。",
       "のシンボリック リンクの参照が多すぎます。"},
      {"M" + folder, folder, folder + " はファイルではありません。", "はフォルダです。ファイルを指定してください。"},
      {"M" + fifo, fifo, fifo + " はファイルではありません。", "はファイルでもフォルダでもありません。"},
  };
  int records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ui::ScriptedUi fresh_ui;
    const std::unique_ptr<RunContext> owned = run_case(folder_run, c.line, fresh_ui, records);
    EXPECT_TRUE(kinds.calls.empty());
    EXPECT_EQ(owned->run, -1);
    const std::string reason = "'" + c.path + "' " + c.reason;
    ASSERT_EQ(fresh_ui.boxes().size(), 1u);
    EXPECT_EQ(fresh_ui.boxes()[0].text, c.message + "\r\r" + reason);
    const test::LogRecord record = last_error_record(++records);
    expect_names_path(record, c.path);
    EXPECT_EQ(record.m010, c.message);
    EXPECT_EQ(record.m011, reason);
  }
}

// A listed file the system cannot look at (closed to this user, a loop of
// links) may be one of ours: each fails with a record naming it and the
// reason, the run fails, and the other files are still upgraded. The mode
// takes normal files only: a name of the search that holds a folder or a
// FIFO is passed over without a word, as no database.
TEST_F(FolderModeTest, AListedNameThatCannotBeLookedAtFailsAloneAndOneThatHoldsNoFileIsPassedOver) {
  make_data_db(dir + "a_user.mdb", "pw-user", {"基本_ﾕｰｻﾞｰ"});
  make_data_db(dir + "b_closed.mdb", "pw-standard", {"基本_標準"});
  test::link_loop(dir + "c_loop.mdb");
  make_data_db(dir + "d_learning.mdb", "pw-learning", {"学習"});
  std::filesystem::create_directories(dir + "e_folder.mdb");
  ASSERT_EQ(::mkfifo((dir + "f_fifo.mdb").c_str(), 0600), 0);
  env.fail_hook = test::fail_at("look", dir + "b_closed.mdb");
  run_folder("M" + dir);
  EXPECT_EQ(kinds.calls, (Calls{"c_sub(~/data/a_user.mdb||基本_ﾕｰｻﾞｰ||)", "d_sub(~/data/d_learning.mdb||学習||)"}));
  EXPECT_EQ(ui.progress_max(), 4 + 10);
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_EQ(ctx->run, -1);
  std::vector<test::LogRecord> log = log_records();
  ASSERT_EQ(log.size(), 2u);
  // In the order written (the first failure turned the run number to -1).
  std::sort(log.begin(), log.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
  expect_names_path(log[0], dir + "b_closed.mdb");
  EXPECT_EQ(log[0].m010, "b_closed.mdb を開けませんでした。");
  EXPECT_EQ(log[0].m011, "'" + dir + "b_closed.mdb' にアクセスする権限がありません。");
  expect_names_path(log[1], dir + "c_loop.mdb");
  EXPECT_EQ(log[1].m010, "c_loop.mdb を開けませんでした。");
  EXPECT_EQ(log[1].m011, "'" + dir + "c_loop.mdb' のシンボリック リンクの参照が多すぎます。");
}

// A folder whose only "*.mdb" names hold a folder and a FIFO upgrades
// nothing and fails nothing.
TEST_F(FolderModeTest, AFolderWithNoNormalFileOfThePatternPassesQuietly) {
  std::filesystem::create_directories(dir + "x.mdb");
  ASSERT_EQ(::mkfifo((dir + "y.mdb").c_str(), 0600), 0);
  run_folder("M" + dir);
  EXPECT_TRUE(kinds.calls.empty());
  EXPECT_EQ(ui.progress_max(), 10);
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_NE(ctx->run, -1);
  EXPECT_TRUE(log_records().empty());
}

TEST_F(FolderModeTest, FolderWithoutClosingSlashFindsNothingUnderTheJoinedPath) {
  make_data_db(dir + "a.mdb", "pw-user", {"基本_ﾕｰｻﾞｰ"});
  // "…/data" searches "data*.mdb" beside the folder: this file is found but
  // sought as "…/datadata1.mdb".
  make_data_db(root + "/data1.mdb", "pw-user", {"基本_ﾕｰｻﾞｰ"});
  run_folder("M" + root + "/data");
  EXPECT_TRUE(kinds.calls.empty());
  EXPECT_EQ(ui.progress_max(), 11);
  auto log = log_records();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].m010, "data1.mdb を開けませんでした。");
}

TEST_F(FolderModeTest, BareMSearchesTheCurrentFolderAndSettlesCategoryFive) {
  ctx->gintkub = 5;
  kinds.resolved_category = 4;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  make_data_db("u.mdb", "pw-user", {"基本_ﾕｰｻﾞｰ"});
  run_folder("M");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(kinds.calls, (Calls{"resolve", "c_sub(~/data/u.mdb||基本_ﾕｰｻﾞｰ||)"}));
  EXPECT_EQ(ctx->gintkub, 4);
}

// A bare file name, or a relative path, lies in the current folder: the
// frame gets the whole path, never one under "/".
TEST_F(FolderModeTest, RelativeNamesLieInTheCurrentFolder) {
  make_data_db(dir + "u.mdb", "pw-user", {"基本_ﾕｰｻﾞｰ"});
  for (const char* line : {"Mu.mdb", "M./u.mdb", "M data/u.mdb", "Mdata/"}) {
    SCOPED_TRACE(line);
    kinds.calls.clear();
    env.set_current_folder(std::string(line).find("data") != std::string::npos ? root
                                                                                 : root + "/data");
    run_folder(line);
    EXPECT_EQ(kinds.calls.size(), 1u);
    if (!kinds.calls.empty()) {
      EXPECT_TRUE(kinds.calls[0].starts_with("c_sub(~/data/")) << kinds.calls[0];
    }
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_TRUE(log_records().empty());
  }
}

TEST_F(FolderModeTest, EmptyFolder) {
  run_folder("M" + dir);
  EXPECT_TRUE(kinds.calls.empty());
  EXPECT_EQ(ui.progress_max(), 10);
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_TRUE(log_records().empty());
}

}  // namespace
}  // namespace zq::rc
