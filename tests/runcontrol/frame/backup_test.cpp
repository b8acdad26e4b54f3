// Backup of a database before its upgrade: the automatic copies, their
// fall-back to the file dialog, the dialog's answers, the update-log record,
// the saved folder and ZQW.DAT.
#include "runcontrol/frame/backup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runcontrol/failing_log.h"
#include "runcontrol/run/run_modes.h"
#include "runcontrol/frame/update_log.h"
#include "runcontrol/frame/zqw_dat.h"
#include "runcontrol/run_fixture.h"
#include "support/temp_dir.h"

namespace zq::rc {
namespace {

using testing::FailingLog;
using testing::RunFixture;
using Outcome = BackupOutcome;

constexpr const char* kRecordText = "バージョンアップのためファイルをバックアップしました。";
constexpr const char* kBadFolder = "ﾊﾞｯｸｱｯﾌﾟ先が不正です、ﾊﾞｯｸｱｯﾌﾟ先を指定してください。";
constexpr const char* kNoSpace =
    "ﾊﾞｯｸｱｯﾌﾟ先のﾃﾞｨｽｸの空き容量が足りません、ﾊﾞｯｸｱｯﾌﾟ先を指定してください。";
constexpr const char* kRoomUnknown =
    "ﾊﾞｯｸｱｯﾌﾟ先のﾃﾞｨｽｸの空き容量を確認できません、ﾊﾞｯｸｱｯﾌﾟ先を指定してください。";
constexpr const char* kCopyFailed = "ﾊﾞｯｸｱｯﾌﾟできませんでした。";
// The box of a copy that fail_copies failed: the reason follows.
const std::string kInjectedCopyFailure = std::string(kCopyFailed) + "\r\rI/O error (injected)";
constexpr const char* kCompress = "ﾌｧｲﾙを圧縮してﾊﾞｯｸｱｯﾌﾟします。";
const std::string kNoName = "ﾌｧｲﾙが指定されていません。\r\r";
const std::string kBadType = "このﾌｧｲﾙは指定できません。\r\r";
const std::string kOtherType = "違う型のﾌｧｲﾙでﾊﾞｯｸｱｯﾌﾟできません。\r\r";
const std::string kTypes1 = "指定できるﾌｧｲﾙの種類はAccess(MDB) Text(TXT) 圧縮(LZH) ﾌｧｲﾙです。";
const std::string kTypes1Mdc =
    "指定できるﾌｧｲﾙの種類はAccess(MDB) Text(TXT) 圧縮(LZH) Access(MDC) ﾌｧｲﾙです。";
const std::string kTypes2 = "指定できるﾌｧｲﾙの種類はAccess(MDB) Text(TXT)  圧縮(LZH) ﾌｧｲﾙです。";
const std::string kTypes2Mdc =
    "指定できるﾌｧｲﾙの種類はAccess(MDB) Text(TXT)  圧縮(LZH) Access(MDC) ﾌｧｲﾙです。";

using Record = test::LogRecord;

class BackupTest : public RunFixture {
 public:
  // The case tables below arrange files, space and answers through these.
  using RunFixture::env;
  using RunFixture::root;
  using RunFixture::ui;
  using RunFixture::write;

 protected:
  void SetUp() override {
    RunFixture::SetUp();
    // A log wide enough for the temporary folders' paths.
    test::open_new_log(*ctx, sys + "ZQS.MDB");
    ctx->run = 7;
    ctx->seq = 0;
    std::filesystem::create_directories(root + "/data");
    std::filesystem::create_directories(root + "/mine");
    dbfile = root + "/data/zq設計書.mdb";
    write(dbfile, contents_a);
  }

  // The log in Key00 order; a Null text fails the test.
  std::vector<Record> records() { return test::read_log(ctx->db[0], test::LogNulls::Refused); }

  // The single record of a backup of `source` into `target`.
  void expect_one_record(const std::string& source, const std::string& target) {
    std::vector<Record> r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].run, 7);
    EXPECT_EQ(r[0].seq, 1);
    EXPECT_EQ(r[0].i001, 0);
    EXPECT_EQ(r[0].a010, source);
    EXPECT_EQ(r[0].a011, target);
    EXPECT_EQ(r[0].a012, "");
    EXPECT_EQ(r[0].m010, kRecordText);
    EXPECT_EQ(r[0].m011, "");
    EXPECT_EQ(ctx->run, 7);
  }

  std::vector<std::string> box_texts() const {
    std::vector<std::string> t;
    for (const auto& b : ui.boxes()) t.push_back(b.text);
    return t;
  }

  std::string setting(const char* section, const char* key) {
    return env.get_setting("ZQ", section, key);
  }


 public:
  // Fails the first `n` copies, then lets them through.
  void fail_copies(int n) {
    auto left = std::make_shared<int>(n);
    env.fail_hook = [left](const std::string& op, const std::string&) {
      if (op == "copy" && *left > 0) {
        --*left;
        return env::Status(5, "I/O error (injected)");
      }
      return env::Status();
    };
  }

 protected:
  const std::string contents_a = std::string(3000, 'a') + "database";
  const std::string contents_b = std::string(5000, 'b') + "changed";
  std::string dbfile;
};

// ---- disk_free and folder_make ----------------------------------------------

TEST_F(BackupTest, FolderMakeCreatesEveryLevelAndReportsFailure) {
  EXPECT_EQ(folder_make(*ctx, ""), 0);
  EXPECT_EQ(folder_make(*ctx, root + "/x/Y/z"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(root + "/x/Y/z"));
  EXPECT_EQ(folder_make(*ctx, root + "/x/Y/z/"), 0);  // already there
  EXPECT_TRUE(ui.boxes().empty());

  // Below a regular file no folder can exist.
  write(root + "/plain", "x");
  EXPECT_EQ(folder_make(*ctx, root + "/plain/sub"), -1);
  EXPECT_FALSE(ui.boxes().empty());
  EXPECT_EQ(ui.boxes().back().icon, ui::Icon::Critical);
}

TEST_F(BackupTest, DiskFreeAsksTheNearestExistingFolder) {
  env.set_free_space(root + "/mine", 123456);
  EXPECT_EQ(disk_free(*ctx, root + "/mine/not/yet/made"), 123456);
  EXPECT_GT(disk_free(*ctx, root), 0);  // the real file system
}

// ---- automatic copies -------------------------------------------------------

TEST_F(BackupTest, SilentCopyIntoNewDefaultFolderOverwritesTheLastOne) {
  const std::string target = root + "/backup/zq設計書.mdb";
  ASSERT_FALSE(std::filesystem::exists(root + "/backup"));

  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, ""), Outcome::kCopied);
  EXPECT_EQ(test::read_file(target), contents_a);
  expect_one_record(dbfile, target);

  write(dbfile, contents_b);
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, ""), Outcome::kCopied);
  EXPECT_EQ(test::read_file(target), contents_b);
  EXPECT_EQ(records().size(), 2u);

  // Silent: no box, no beep, no dialog; the setting is not written.
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_TRUE(ui.dialogs().empty());
  EXPECT_EQ(ui.beeps(), 0);
  EXPECT_EQ(setting("Mainte", "Data.BackDir"), "");
}

TEST_F(BackupTest, SilentCopyGoesToSysUpdBackDirKeepingItsCase) {
  env.save_setting("ZQ", "Mainte.Shosai", "SysUpd.BackDir", root + "/Nightly/Copies");
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, ""), Outcome::kCopied);
  EXPECT_EQ(test::read_file(root + "/Nightly/Copies/zq設計書.mdb"), contents_a);
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(BackupTest, RegistrySuffixChoosesTheApplication) {
  ctx->gstrreg = "2024";
  env.save_setting("ZQ", "Mainte.Shosai", "SysUpd.BackDir", root + "/plain-zq");
  env.save_setting("ZQ2024", "Mainte.Shosai", "SysUpd.BackDir", root + "/suffixed");
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, ""), Outcome::kCopied);
  EXPECT_TRUE(std::filesystem::exists(root + "/suffixed/zq設計書.mdb"));
}

TEST_F(BackupTest, TimeStampedFolderUnderDataBackDir) {
  env.save_setting("ZQ", "Mainte", "Data.BackDir", root + "/Keep/");
  env.set_now({2024, 6, 4, 9, 15, 2});
  const std::string target = root + "/Keep/20240604091502/zq設計書.mdb";

  EXPECT_EQ(backup(*ctx, dbfile, kBackupTimeStamped, ""), Outcome::kCopied);
  EXPECT_EQ(test::read_file(target), contents_a);
  expect_one_record(dbfile, target);

  // Within the same second the same folder is used again.
  write(dbfile, contents_b);
  EXPECT_EQ(backup(*ctx, dbfile, kBackupTimeStamped, ""), Outcome::kCopied);
  EXPECT_EQ(test::read_file(target), contents_b);
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(BackupTest, TimeStampedFolderUnderRootBackupWhenUnset) {
  env.set_now({2023, 12, 31, 23, 59, 59});
  EXPECT_EQ(backup(*ctx, dbfile, kBackupTimeStamped, ""), Outcome::kCopied);
  EXPECT_TRUE(std::filesystem::exists(root + "/backup/20231231235959/zq設計書.mdb"));
}

// Each time-stamped backup writes into a folder of its own: the partial
// copies and archives that killed ones left in earlier time-stamped folders
// go with the next one. Whole backups, and folders of other names, stay.
TEST_F(BackupTest, TimeStampedBackupDeletesPartialCopiesOfEarlierOnes) {
  const std::string earlier = root + "/backup/20240101000000/";
  const std::string other = root + "/backup/notes/";
  std::filesystem::create_directories(earlier);
  std::filesystem::create_directories(other);
  const std::vector<std::string> partial = {earlier + ".zq設計書.mdb.part4242.0",
                                            earlier + ".zq設計書.lzh.part4242.1"};
  const std::vector<std::string> kept = {earlier + "zq設計書.mdb", other + ".zq設計書.mdb.part4242.0"};
  for (const auto* files : {&partial, &kept}) {
    for (const std::string& f : *files) write(f, "x");
  }
  env.set_now({2024, 6, 4, 9, 15, 2});
  EXPECT_EQ(backup(*ctx, dbfile, kBackupTimeStamped, ""), Outcome::kCopied);
  for (const std::string& f : partial) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  for (const std::string& f : kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}

// An automatic copy that cannot be made shows its box with the reason and
// hands over to the dialog; without anyone to answer the dialog the backup
// fails, and the reason it gives the frame's error record is that of the
// box, not that no one answered.
struct FallbackCase {
  const char* name;
  std::function<void(BackupTest&)> arrange;
  std::string head;
  ui::Icon icon;
  std::function<std::string(const BackupTest&)> reason;
};

class BackupFallbackTest : public BackupTest,
                           public ::testing::WithParamInterface<std::tuple<int, bool>> {};

const std::vector<FallbackCase>& fallback_cases() {
  static const std::vector<FallbackCase> cases = {
      {"folder_not_creatable",
       [](BackupTest& t) {
         t.env.fail_hook = [&t](const std::string& op, const std::string& path) {
           if (op == "create_folder" && path.find("/backup") != std::string::npos) {
             return env::Status(13, "Permission denied (injected)");
           }
           return env::Status();
         };
       },
       kBadFolder, ui::Icon::Exclamation,
       [](const BackupTest& t) { return env::errno_description(13, t.root + "/backup"); }},
      {"space_equal_to_length",
       [](BackupTest& t) { t.env.set_free_space(t.root + "/backup", 3008); },
       kNoSpace, ui::Icon::Information,
       [](const BackupTest& t) {
         return "バックアップ先 '" + t.root + "/backup' の空き容量は 3008 バイトです。"
                "コピーには 3008 バイトを超える空きが必要です。";
       }},
      // The free space that cannot be asked is no claim of too little.
      {"room_not_asked",
       [](BackupTest& t) {
         t.env.fail_hook = [&t](const std::string& op, const std::string& path) {
           if (op == "free_space" && path.starts_with(t.root + "/backup")) {
             return env::Status(5, "I/O error (injected)");
           }
           return env::Status();
         };
       },
       kRoomUnknown, ui::Icon::Information, [](const BackupTest&) { return std::string("I/O error (injected)"); }},
      {"copy_fails", [](BackupTest& t) { t.fail_copies(1); }, kCopyFailed, ui::Icon::Information,
       [](const BackupTest&) { return std::string("I/O error (injected)"); }},
  };
  return cases;
}

TEST_P(BackupFallbackTest, ShowsItsBoxThenTheDialog) {
  const auto [index, answered] = GetParam();
  const FallbackCase& c = fallback_cases()[index];
  SCOPED_TRACE(c.name);
  ASSERT_EQ(contents_a.size(), 3008u);
  c.arrange(*this);
  const std::string chosen = root + "/mine/zq設計書.mdb";
  if (answered) ui.choose(chosen);

  std::string reason;
  const Outcome got = backup(*ctx, dbfile, kBackupAutomatic, "", &reason);

  // (A folder that cannot be made also shows the file operation's own box.)
  ASSERT_FALSE(ui.boxes().empty());
  EXPECT_EQ(ui.boxes().back().text, c.head + "\r\r" + c.reason(*this));
  EXPECT_EQ(ui.boxes().back().icon, c.icon);
  EXPECT_EQ(ui.boxes().back().title, "確認");
  ASSERT_EQ(ui.dialogs().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(root + "/backup/zq設計書.mdb"));
  if (answered) {
    EXPECT_EQ(got, Outcome::kCopied);
    EXPECT_EQ(test::read_file(chosen), contents_a);
    expect_one_record(dbfile, chosen);
  } else {
    EXPECT_EQ(got, Outcome::kFailed);
    EXPECT_EQ(reason, c.reason(*this));
    EXPECT_TRUE(records().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupFallbackTest,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Bool()));

// The continuous run under a scheduler: its remembered folder lies below a
// regular file, and no one answers the dialog. The reason names the folder
// and what is wrong with it.
TEST_F(BackupTest, FolderBelowAFileIsTheReasonOfAnUnansweredBackup) {
  write(root + "/plain", "x");
  env.save_setting("ZQ", "Mainte.Shosai", "SysUpd.BackDir", root + "/plain/copies");
  std::string reason;
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, "", &reason), Outcome::kFailed);
  EXPECT_EQ(reason, env::errno_description(ENOTDIR, root + "/plain/copies"));
  EXPECT_TRUE(records().empty());
}

// The log must name a backup before its target is touched: a log that
// refuses the record fails the backup with the log's reason, and no file
// is made that the log does not name.
TEST_F(BackupTest, ALogThatRefusesTheRecordFailsTheBackupBeforeTheCopy) {
  ctx->rs[0].close();
  std::string reason;
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, "", &reason), Outcome::kFailed);
  EXPECT_TRUE(reason.starts_with("更新ログに書き込めませんでした。")) << reason;
  EXPECT_FALSE(std::filesystem::exists(root + "/backup/zq設計書.mdb"));
  EXPECT_GT(ctx->lost_records.count, 0);
}

TEST_F(BackupTest, FailedCopyLeavesTheEarlierBackup) {
  std::filesystem::create_directories(root + "/backup");
  write(root + "/backup/zq設計書.mdb", "last release's backup");
  fail_copies(1);
  std::string reason = "stale";
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, "", &reason), Outcome::kFailed);
  EXPECT_EQ(reason, "I/O error (injected)");  // the copy's, for the frame's record
  EXPECT_EQ(test::read_file(root + "/backup/zq設計書.mdb"), "last release's backup");
  EXPECT_TRUE(records().empty());
}

// ---- a log that refuses to settle the backup's record ------------------------

// The backup's record on a log whose disk fails on demand (FailingLog,
// installed before the log opens): armed as the copy starts, the next
// change of the log is the record's usual text, or its deletion when the
// copy fails.
class BackupOnFailingLog : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // Reopened through the failing layer.
    ctx->rs[0].close();
    ctx->db[0].close();
    test::use_log(*ctx, ctx->ws.open_database(sys + "ZQS.MDB", false, false, ""));
    failures_before = FailingLog::failures();
    target = root + "/backup/zq設計書.mdb";
  }

  int failures() const { return FailingLog::failures() - failures_before; }

  // Arms `mode` as the copy starts, which fails when `copy_fails`.
  void refuse_log_at_copy(FailingLog::Mode mode, bool copy_fails) {
    env.fail_hook = [mode, copy_fails](const std::string& op, const std::string&) {
      if (op != "copy") return env::Status();
      FailingLog::arm(mode);
      return copy_fails ? env::Status(5, "I/O error (injected)") : env::Status();
    };
  }

  // The run's end as a mode makes it; the text of its box.
  std::string run_end() {
    failure_or_restart_question(*ctx);
    return ui.boxes().empty() ? std::string() : ui.boxes().back().text;
  }

  FailingLog failing;
  int failures_before = 0;
  std::string target;  // the automatic copy, set once the root is known
  const std::string made = kRecordText;
  const std::string under_way = "バージョンアップのためファイルをバックアップしています。";
};

// The log refuses the record's usual text once: the copy stands, and the
// record takes its text as soon as the log takes a write again.
TEST_F(BackupOnFailingLog, TheRecordOfACopyMadeTakesItsTextOnceTheLogTakesWrites) {
  refuse_log_at_copy(FailingLog::kOnce, /*copy_fails=*/false);
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, ""), Outcome::kCopied);
  EXPECT_EQ(failures(), 1);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].m010, under_way);
  log_write(*ctx, 0, dbfile, "", "", kLogInfo, "next", "");
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[0].m010, made);
  EXPECT_EQ(records()[0].a011, target);
  EXPECT_EQ(run_end(), kRestartQuestion);
}

// The copy fails and the log refuses to delete its record once: the
// record, which names a file that is not there, goes when the log takes a
// write again.
TEST_F(BackupOnFailingLog, TheRecordOfACopyNotMadeGoesOnceTheLogTakesWrites) {
  refuse_log_at_copy(FailingLog::kOnce, /*copy_fails=*/true);
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, ""), Outcome::kFailed);
  EXPECT_FALSE(std::filesystem::exists(target));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].m010, under_way);
  log_write(*ctx, 0, dbfile, "", "", kLogInfo, "next", "");
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].m010, "next");
  EXPECT_EQ(run_end(), kRestartQuestion);
}

// The log refuses the deletion, and refuses it again at the run's end,
// where it takes the error record that names the record: the run ends as
// failed, and its end names the file that is not there, the reason and the
// database.
TEST_F(BackupOnFailingLog, ARecordOfACopyNotMadeThatStaysIsNamed) {
  refuse_log_at_copy(FailingLog::kOnce, /*copy_fails=*/true);
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, ""), Outcome::kFailed);
  env.fail_hook = nullptr;
  FailingLog::arm(FailingLog::kOnce);
  const std::string box = run_end();
  EXPECT_EQ(failures(), 2);
  const std::string head = "更新ログに、作られなかったバックアップ「" + target + "」の記録が残っています。";
  const std::vector<Record> r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].m010, under_way);
  EXPECT_EQ(r[0].a011, target);
  EXPECT_EQ(r[1].i001, kLogError);
  EXPECT_EQ(r[1].a010, dbfile);
  EXPECT_EQ(r[1].a011, target);
  EXPECT_EQ(r[1].m010, head);
  EXPECT_TRUE(r[1].m011.starts_with("ディスクに空き領域がありません。")) << r[1].m011;
  EXPECT_EQ(box, std::string(kLogIncompleteText) + "\n" + head + " " + r[1].m011 + " (" + dbfile + ")");
  EXPECT_TRUE(run_failed(*ctx));
}

// ---- the dialog -------------------------------------------------------------

struct DialogCase {
  const char* name;
  const char* kind;
  // Prepares files and queues the answers; `dir` is an existing folder.
  std::function<void(BackupTest&, const std::string& dir)> script;
  Outcome outcome;
  std::vector<std::string> boxes;
  const char* target;  // below dir; nullptr when nothing is written
};

const std::vector<DialogCase>& dialog_cases() {
  static const std::vector<DialogCase> cases = {
      {"cancel", "data", [](BackupTest& t, const std::string&) { t.ui.cancel(); },
       Outcome::kCancelled, {}, nullptr},
      {"nobody_answers", "", [](BackupTest&, const std::string&) {}, Outcome::kFailed, {},
       nullptr},
      {"empty_name_design", "data",
       [](BackupTest& t, const std::string&) { t.ui.choose("").cancel(); }, Outcome::kCancelled,
       {kNoName + kTypes1Mdc}, nullptr},
      {"empty_name_other", "",
       [](BackupTest& t, const std::string&) { t.ui.choose("").cancel(); }, Outcome::kCancelled,
       {kNoName + kTypes1}, nullptr},
      {"bad_extension_design", "data",
       [](BackupTest& t, const std::string& d) { t.ui.choose(d + "/x.doc").cancel(); },
       Outcome::kCancelled, {kBadType + kTypes2Mdc}, nullptr},
      {"bad_extension_other", "",
       [](BackupTest& t, const std::string& d) { t.ui.choose(d + "/x.doc").cancel(); },
       Outcome::kCancelled, {kBadType + kTypes2}, nullptr},
      {"txt_is_another_type", "data",
       [](BackupTest& t, const std::string& d) { t.ui.choose(d + "/x.txt").cancel(); },
       Outcome::kCancelled, {kOtherType + kTypes1}, nullptr},
      {"mdc_is_another_type_for_design_too", "data",
       [](BackupTest& t, const std::string& d) { t.ui.choose(d + "/x.MDC").cancel(); },
       Outcome::kCancelled, {kOtherType + kTypes1}, nullptr},
      {"refused_then_copied", "",
       [](BackupTest& t, const std::string& d) { t.ui.choose(d + "/x.txt").choose(d + "/Copy.MDB"); },
       Outcome::kCopied, {kOtherType + kTypes1}, "/Copy.MDB"},
      {"existing_no", "",
       [](BackupTest& t, const std::string& d) {
         t.write(d + "/old.mdb", "old backup");
         t.ui.choose(d + "/old.mdb").answer(ui::kNo);
       },
       Outcome::kDeclined,
       {"既にﾌｧｲﾙが存在します。上書きしますか。\r\r"
        "注意 上書きする場合前回のﾊﾞｯｸｱｯﾌﾟより復旧できなくなります。よろしいですか。"},
       nullptr},
      {"existing_yes", "",
       [](BackupTest& t, const std::string& d) {
         t.write(d + "/old.mdb", "old backup");
         t.ui.choose(d + "/old.mdb").answer(ui::kYes);
       },
       Outcome::kCopied,
       {"既にﾌｧｲﾙが存在します。上書きしますか。\r\r"
        "注意 上書きする場合前回のﾊﾞｯｸｱｯﾌﾟより復旧できなくなります。よろしいですか。"},
       "/old.mdb"},
      {"copy_fails_then_asks_again", "",
       [](BackupTest& t, const std::string& d) {
         t.fail_copies(1);
         t.ui.choose(d + "/first.mdb").choose(d + "/second.mdb");
       },
       Outcome::kCopied, {kInjectedCopyFailure}, "/second.mdb"},
      {"no_space_then_asks_again", "",
       [](BackupTest& t, const std::string& d) {
         std::filesystem::create_directories(t.root + "/small");
         t.env.set_free_space(t.root + "/small", 100);
         t.ui.choose(t.root + "/small/x.mdb").choose(d + "/x.mdb");
       },
       Outcome::kCopied,
       {std::string(kNoSpace) + "\r\rバックアップ先 '{root}/small' の空き容量は 100 バイトです。"
                                "コピーには 3008 バイトを超える空きが必要です。"},
       "/x.mdb"},
  };
  return cases;
}

class BackupDialogTest : public BackupTest, public ::testing::WithParamInterface<int> {};

TEST_P(BackupDialogTest, Answers) {
  const DialogCase& c = dialog_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  const std::string dir = root + "/Mine Mixed";
  std::filesystem::create_directories(dir);
  c.script(*this, dir);

  EXPECT_EQ(backup(*ctx, dbfile, kBackupInteractive, c.kind), c.outcome)
      << backup_outcome_name(c.outcome);
  std::vector<std::string> boxes = c.boxes;
  for (std::string& b : boxes) {
    if (const std::size_t at = b.find("{root}"); at != std::string::npos) b.replace(at, 6, root);
  }
  EXPECT_EQ(box_texts(), boxes);
  EXPECT_EQ(ui.pending_answers(), 0u);
  EXPECT_TRUE(ui.script_errors().empty());
  if (c.target != nullptr) {
    const std::string target = dir + c.target;
    EXPECT_EQ(test::read_file(target), contents_a);
    expect_one_record(dbfile, target);
    EXPECT_EQ(setting("Mainte", "Data.BackDir"), dir);  // case and blank kept
  } else {
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(setting("Mainte", "Data.BackDir"), "");
    if (std::filesystem::exists(dir + "/old.mdb")) {
      EXPECT_EQ(test::read_file(dir + "/old.mdb"), "old backup");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupDialogTest,
                         ::testing::Range(0, static_cast<int>(dialog_cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(dialog_cases()[info.param].name);
                         });

TEST_F(BackupTest, DialogRequestAndOverwriteQuestion) {
  env.save_setting("ZQ", "Mainte", "Data.BackDir", root + "/Saved");
  write(root + "/mine/old.mdb", "old");
  ui.choose(root + "/mine/bad.doc").choose(root + "/mine/old.mdb").answer(ui::kNo);
  EXPECT_EQ(backup(*ctx, dbfile, kBackupInteractive, "data"), Outcome::kDeclined);

  ASSERT_EQ(ui.dialogs().size(), 2u);
  const ui::FileDialogRequest& first = ui.dialogs()[0].request;
  EXPECT_EQ(first.title, "ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ");
  EXPECT_EQ(first.default_ext, "MDB");
  EXPECT_EQ(first.file_name, "zq設計書.mdb");
  EXPECT_EQ(first.initial_dir, root + "/Saved");
  EXPECT_EQ(first.flags, 3076);
  EXPECT_EQ(first.filter,
            "データ ファイル (*.mdb)|*.mdb|テキスト ファイル (*.txt)|*.txt|圧縮 ファイル (*.lzh)|*.lzh"
            "|データ ファイル (*.mdc)|*.mdc");
  // The folder of Data.BackDir is made when missing.
  EXPECT_TRUE(std::filesystem::is_directory(root + "/Saved"));
  // Asked again with the name last chosen.
  EXPECT_EQ(ui.dialogs()[1].request.file_name, root + "/mine/bad.doc");

  const auto& q = ui.boxes().back();
  EXPECT_EQ(q.buttons, ui::Buttons::YesNo);
  EXPECT_EQ(q.default_answer, ui::kNo);
  EXPECT_EQ(q.icon, ui::Icon::None);
  EXPECT_EQ(q.title, "確認");
  EXPECT_EQ(ui.beeps(), 2);  // the refusal and the question
}

// Extracts `archive` with lhasa into a fresh folder and returns that folder.
std::string extract_with_lhasa(const std::string& archive, const std::string& into) {
  std::filesystem::create_directories(into);
  std::string cmd = "cd '" + into + "' && lhasa xq '" + archive + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? into : std::string();
}

TEST_F(BackupTest, LzhArchiveHoldsTheDatabase) {
  if (std::system("command -v lhasa >/dev/null 2>&1") != 0) GTEST_SKIP() << "lhasa not installed";
  const std::string archive = root + "/mine/Arc.lzh";
  write(archive, "an older archive that must not remain in the new one");
  ui.choose(archive).answer(ui::kYes);

  EXPECT_EQ(backup(*ctx, dbfile, kBackupInteractive, ""), Outcome::kCopied);
  ASSERT_GE(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, kCompress);
  EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Information);
  expect_one_record(dbfile, archive);
  EXPECT_EQ(setting("Mainte", "Data.BackDir"), root + "/mine");

  const std::string out = extract_with_lhasa(archive, root + "/out");
  ASSERT_FALSE(out.empty());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
    if (e.is_regular_file()) names.push_back(e.path().string());
  }
  ASSERT_EQ(names.size(), 1u);
  // The archive keeps the name in CP932, as the installation's archivers do;
  // lhasa writes those bytes unchanged.
  EXPECT_EQ(std::filesystem::path(names[0]).filename().string(), "zq\x90\xDD\x8Cv\x8F\x91.mdb");
  EXPECT_EQ(test::read_file(names[0]), contents_a);
}

// ---- ZQW.DAT ----------------------------------------------------------------

TEST_F(BackupTest, ZqwDatIsFollowedOnlyForTheSameFile) {
  // Another file named by ZQW.DAT is not backed up in place of the database.
  const std::string other = root + "/data/other.mdb";
  write(other, "another database");
  write(sys + "ZQW.DAT", "1,2,3,\"" + other + "\",\"other.mdb\"\r\n");
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, ""), Outcome::kCopied);
  EXPECT_EQ(test::read_file(root + "/backup/zq設計書.mdb"), contents_a);
  EXPECT_FALSE(std::filesystem::exists(root + "/backup/other.mdb"));
  expect_one_record(dbfile, root + "/backup/zq設計書.mdb");

  // The same file under another spelling: its spelling is the one logged.
  const std::string same = root + "/data/./zq設計書.mdb";
  write(sys + "ZQW.DAT", "0\r\n0\r\n0\r\n" + same + "\r\nname.mdb\r\n");
  EXPECT_EQ(backup(*ctx, dbfile, kBackupAutomatic, ""), Outcome::kCopied);
  std::vector<Record> r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].a010, same);
  EXPECT_EQ(r[1].a011, root + "/backup/zq設計書.mdb");
}

struct DatCase {
  const char* text;
  bool ok;
  const char* path;
  const char* name;
};

TEST(ZqwDat, Parses) {
  const DatCase cases[] = {
      {"1,2,3,\"/a/b c.mdb\",\"b c.mdb\"", true, "/a/b c.mdb", "b c.mdb"},
      {"1, 2 ,3 , /a/b.mdb , b.mdb\n", true, "/a/b.mdb", "b.mdb"},
      {"\xEF\xBB\xBF-1\r\n0\r\n7\r\n\"/a/x,y.mdb\"\r\nx.mdb\r\n", true, "/a/x,y.mdb", "x.mdb"},
      {"1,2,3,/a/b.mdb", false, "", ""},          // the name is missing
      {"1,x,3,/a/b.mdb,b.mdb", false, "", ""},    // not an integer
      {"", false, "", ""},
  };
  for (const DatCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_zqw_dat(c.text);
    ASSERT_EQ(got.has_value(), c.ok);
    if (got) {
      EXPECT_EQ(got->path, c.path);
      EXPECT_EQ(got->file_name, c.name);
    }
  }
}

TEST(ZqwDat, SameFilePath) {
  EXPECT_TRUE(same_file_path("/a/b/c.mdb", "/a/./b//c.mdb"));
  EXPECT_TRUE(same_file_path("/a/x/../b/c.mdb", "/a/b/c.mdb"));
  EXPECT_FALSE(same_file_path("/a/b/C.mdb", "/a/b/c.mdb"));  // case counts
  EXPECT_FALSE(same_file_path("b/c.mdb", "b/c.mdb"));        // relative: unknown
  EXPECT_FALSE(same_file_path("", "/a"));
}

}  // namespace
}  // namespace zq::rc
