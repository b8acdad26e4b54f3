#include "runcontrol/frame/frame.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/db/error.h"
#include "runcontrol/ops/template_suffix.h"
#include "frame_fixture.h"
#include "runcontrol/frame/compaction.h"
#include "toy_kind.h"
#include "support/path_faults.h"

namespace zq::rc::testing {
namespace {

class Frame : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    path = root + "toy.mdb";
    make_db(sys + "ZQW.mdb", toy_update_json());
    args.path = path;
    args.name = "T000";
    args.label = kToyLabel;
  }

  bool run(std::span<const Block> blocks = kToyBlocks) {
    return run_upgrade_frame(*ctx, kind, args, blocks);
  }

  int version_of(const std::string& p) {
    db::Workspace ws;
    db::Database d = ws.open_database(p, false, false, kPw);
    db::Recordset rs = d.open_recordset("data");
    rs.set_index("Key00");
    rs.seek("=", {db::Value(kToyLabel)});
    return static_cast<int>(rs.get("I000").to_int());
  }

  std::string path;
  FrameArgs args;
  KindDescription kind = toy_kind();
};

TEST_F(Frame, CurrentOrNullVersionIsLeftAlone) {
  for (const nlohmann::json& v : {nlohmann::json(3), nlohmann::json(5), nlohmann::json()}) {
    SCOPED_TRACE(v.dump());
    std::filesystem::remove(path);
    make_db(path, toy_db_json(v));
    const std::string before = read_bytes(path);
    EXPECT_FALSE(run());
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(ctx->run, 7);
    EXPECT_FALSE(ctx->db[2].is_open());
    EXPECT_FALSE(ctx->rs[4].is_open());
  }
}

TEST_F(Frame, MissingFileOrEmptyPathDoesNothing) {
  args.path = root + "absent.mdb";
  EXPECT_FALSE(run());
  args.path.clear();
  EXPECT_FALSE(run());
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(ctx->run, 7);
}

// A file the system cannot look at (its folder closed to this user, a loop
// of links) may be a database at its old version, and a folder or a FIFO at
// a database's path is no database to pass over: the upgrade fails with an
// error record that names the path and the reason, and the file stays as
// it was.
TEST_F(Frame, APathThatCannotBeLookedAtOrHoldsNoFileFailsTheUpgrade) {
  make_db(path, toy_db_json(0));
  const std::string before = read_bytes(path);
  const std::string loop = test::link_loop(root + "loop");
  std::filesystem::create_directories(root + "folder.mdb");
  ASSERT_EQ(::mkfifo((root + "fifo.mdb").c_str(), 0600), 0);
  env.fail_hook = test::fail_at("look", path);
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {path, "にアクセスする権限がありません。"},
      {loop + "/toy.mdb", "のシンボリック リンクの参照が多すぎます。"},
      {root + "folder.mdb", "はフォルダです。ファイルを指定してください。"},
      {root + "fifo.mdb", "はファイルでもフォルダでもありません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    args.path = c.path;
    ctx->run = 7;
    const std::size_t records = log().size();
    EXPECT_EQ(run_upgrade_frame_outcome(*ctx, kind, args, kToyBlocks), FrameOutcome::failed);
    EXPECT_EQ(ctx->run, -1);
    const std::vector<LogRow> rows = log();
    ASSERT_EQ(rows.size(), records + 1);
    EXPECT_EQ(rows.back().a010, c.path);
    EXPECT_EQ(rows.back().a011, "T000");
    EXPECT_EQ(rows.back().i001, 1);
    EXPECT_EQ(rows.back().m011, "'" + c.path + "' " + c.reason);
  }
  env.fail_hook = nullptr;
  EXPECT_EQ(read_bytes(path), before);
}

// From each stored version only the blocks above it run, in order; then the
// closing record, the version and the compaction record.
TEST_F(Frame, RunsTheBlocksAboveTheStoredVersion) {
  struct Case {
    int version;
    std::vector<std::string> a012;
  };
  const Case cases[] = {
      {0, {"更新=1", "更新=2", "更新=3", "バージョン=3", ""}},
      {1, {"更新=2", "更新=3", "バージョン=3", ""}},
      {2, {"更新=3", "バージョン=3", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::filesystem::remove(path);
    make_db(path, toy_db_json(c.version));
    const std::size_t before = log().size();
    EXPECT_TRUE(run());
    std::vector<LogRow> rows = log();
    rows.erase(rows.begin(), rows.begin() + static_cast<long>(before));
    std::vector<std::string> a012;
    for (const LogRow& r : rows) a012.push_back(r.a012);
    ASSERT_EQ(a012, c.a012) << rows.back().m011;
    EXPECT_EQ(rows.at(0).a010, path);
    EXPECT_EQ(rows.at(0).a011, "T000");
    EXPECT_EQ(rows.end()[-2].m010, "zq玩具.mdb を更新しました。");
    EXPECT_EQ(rows.end()[-3].m010, "zq玩具.mdb T010 を更新しました。");
    EXPECT_EQ(rows.back().m010, "zq玩具.mdb  最適化をしました。") << rows.back().m011;
    EXPECT_EQ(version_of(path), 3);
    EXPECT_EQ(ctx->run, 7);
  }
  EXPECT_EQ(ui.kind_texts().back(), "玩具 最適化中 \rしばらくお待ちください。");
  // The compaction, made in place, leaves no file in the work folder.
  for (const auto& e : std::filesystem::directory_iterator(sys + "temp")) {
    EXPECT_NE(e.path().extension(), ".mdb") << e.path();
  }
}

TEST_F(Frame, UpgradedContentMatchesTheTemplates) {
  make_db(path, toy_db_json(0));
  ASSERT_TRUE(run());
  const nlohmann::json d = nlohmann::json::parse(dump(path));
  const nlohmann::json& t010 = d["tables"][1];
  ASSERT_EQ(t010["name"], "T010");
  // Group 0's product rows come from the template; the user row and group 1
  // stay; the added field is Null in the old rows despite its default.
  EXPECT_EQ(t010["rows"].dump(),
            R"([[0,1,"new one","n1"],[0,3,"new three","n3"],[0,10000,"mine",null],)"
            R"([1,1,"other group",null]])");
  EXPECT_EQ(t010["indexes"].size(), 2u);
}

void explode(UpgradeContext&) { throw db::Error(3022, "boom"); }

TEST_F(Frame, FailingBlockLeavesTheFileExactlyAsItWas) {
  make_db(path, toy_db_json(0));
  const std::string bytes = read_bytes(path);
  const std::string before = dump(path);
  const Block blocks[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2], {3, explode, "explode"}};
  EXPECT_FALSE(run(blocks));
  EXPECT_EQ(dump(path), before);
  EXPECT_EQ(read_bytes(path), bytes);
  const std::vector<LogRow> rows = log();
  ASSERT_EQ(rows.size(), 4u);  // three step records, then the error
  EXPECT_EQ(rows[3].i001, 1);
  EXPECT_EQ(rows[3].m011, "boom" + std::string(kRolledBackNote));
  EXPECT_EQ(rows[3].a012, "");
  EXPECT_EQ(rows[3].a011, "T000");
  EXPECT_EQ(ctx->run, -1);
  EXPECT_FALSE(ctx->db[2].is_open());
  EXPECT_FALSE(ctx->db[3].is_open());

  // The next run repeats every block on the unchanged file.
  ctx->run = 8;
  EXPECT_TRUE(run());
  EXPECT_EQ(version_of(path), 3);
}

// A reader of the file being upgraded, as another program would hold one,
// kept from a block of the upgrade to the end of the test.
struct Reader {
  sqlite3* handle = nullptr;
  ~Reader() { sqlite3_close(handle); }
};
Reader reader;

void hold_a_reader(UpgradeContext& u) {
  ASSERT_EQ(sqlite3_open(u.path().c_str(), &reader.handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader.handle, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
            SQLITE_OK);
}

// The records of an upgrade are in the log before its commit; when the
// commit then fails, the log holds the steps and the error, as if the
// closing record had never been written.
TEST_F(Frame, FailedCommitLeavesNoClosingRecord) {
  make_db(path, toy_db_json(0));
  const std::string before = dump(path);
  const Block blocks[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2], {3, hold_a_reader, "hold_a_reader"}};
  EXPECT_FALSE(run(blocks));
  sqlite3_close(reader.handle);
  reader.handle = nullptr;
  EXPECT_EQ(dump(path), before);
  const std::vector<LogRow> rows = log();
  ASSERT_EQ(rows.size(), 4u);  // three step records, then the error
  EXPECT_EQ(rows[2].a012, "更新=3");
  EXPECT_EQ(rows[3].seq, 4);
  EXPECT_EQ(rows[3].i001, 1);
  EXPECT_TRUE(rows[3].m011.ends_with(kRolledBackNote)) << rows[3].m011;
  EXPECT_EQ(ctx->run, -1);
}

TEST_F(Frame, ErrorNameOfTheTableAtHand) {
  make_db(path, toy_db_json(0));
  const Block blocks[] = {{1, [](UpgradeContext& u) {
                             u.set_error_name("T010");
                             throw UpgradeError("bad row");
                           }, "named"}};
  EXPECT_FALSE(run(blocks));
  EXPECT_EQ(log().back().a011, "T010");
  EXPECT_EQ(log().back().m011, "bad row" + std::string(kRolledBackNote));
}

TEST_F(Frame, MissingVersionRowNamesTheLabel) {
  make_db(path, toy_db_json(0));
  args.label = "設計書";
  EXPECT_FALSE(run());
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].i001, 1);
  EXPECT_NE(log()[0].m011.find("設計書"), std::string::npos);
  EXPECT_EQ(ctx->run, -1);
}

TEST_F(Frame, WrongPasswordIsAnErrorRecord) {
  auto d = toy_db_json(0);
  d["password"] = "other";
  make_db(path, d);
  EXPECT_FALSE(run());
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].i001, 1);
  EXPECT_EQ(ctx->run, -1);
}

TEST_F(Frame, DeclineRollsBackWithoutARecord) {
  make_db(path, toy_db_json(0));
  const std::string bytes = read_bytes(path);
  const Block blocks[] = {kToyBlocks[0], {2, [](UpgradeContext& u) { u.decline(); }, "gate"}};
  EXPECT_FALSE(run(blocks));
  EXPECT_EQ(read_bytes(path), bytes);
  ASSERT_EQ(log().size(), 1u);  // only block 1's step record
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(Frame, ClosingRecordForms) {
  struct Case {
    ClosingRecord closing;
    const char* message;
    const char* compact_message;
    std::size_t records;  // closing record and compaction record
    const char* a012;
    const char* m010;
  };
  const Case cases[] = {
      {ClosingRecord::none, "", "", 1, "", "zq玩具.mdb  最適化をしました。"},
      {ClosingRecord::empty_a012, "", "", 2, "", "zq玩具.mdb を更新しました。"},
      {ClosingRecord::version, "", "zq玩具.mdb を更新しました。（最適化処理が必要）", 2,
       "バージョン=3", "zq玩具.mdb を更新しました。（最適化処理が必要）"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    make_db(path, toy_db_json(2));
    kind.closing = c.closing;
    kind.closing_message_compact = c.compact_message;
    const std::size_t before = log().size();
    ASSERT_TRUE(run());
    const std::vector<LogRow> rows = log();
    ASSERT_EQ(rows.size() - before, 1 + c.records);  // step record first
    EXPECT_EQ(rows[before + 1].a012, c.a012);
    EXPECT_EQ(rows[before + 1].m010, c.m010);
  }
}

TEST_F(Frame, NoCompactionWithoutTheFlagOrForAKindThatDoesNotCompact) {
  make_db(path, toy_db_json(0));
  kind.compacts = false;
  ASSERT_TRUE(run());
  EXPECT_EQ(log().back().a012, "バージョン=3");
  EXPECT_FALSE(std::filesystem::exists(sys + "temp"));
}

TEST_F(Frame, CompactionKeepsPasswordAndContent) {
  auto d = toy_db_json(0);
  d["password"] = kPw;
  make_db(path, d);
  std::filesystem::copy_file(path, root + "plain.mdb");
  kind.compacts = false;
  args.path = root + "plain.mdb";
  ASSERT_TRUE(run());
  kind.compacts = true;
  args.path = path;
  ASSERT_TRUE(run());
  EXPECT_EQ(log().back().m010, "zq玩具.mdb  最適化をしました。");
  EXPECT_EQ(dump(path), dump(root + "plain.mdb"));
  db::Workspace ws;
  try {
    ws.open_database(path, false, false, "wrong");
    ADD_FAILURE() << "opened with a wrong password";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.number(), db::err::kBadDatabasePassword);
  }
}

TEST_F(Frame, FailedCompactionKeepsTheUpgradedFileAndTheResult) {
  make_db(path, toy_db_json(0));
  // A file where the work folder should be: the folder cannot be made, nor
  // the pending mark in it, so the record promises no compaction by the
  // next run.
  std::ofstream(sys + "temp") << "x";
  EXPECT_TRUE(run());
  EXPECT_EQ(version_of(path), 3);
  EXPECT_EQ(log().back().i001, 1);
  EXPECT_EQ(log().back().m010, "zq玩具.mdb" + std::string(kCompactionFailedUnmarked));
  // The upgrade stands: the run goes on as one without a failure.
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(Frame, BackupByCommandLine) {
  kind.backup = BackupRule::stamped_k;
  make_db(path, toy_db_json(2));

  // Folder mode: no backup, no box.
  ctx->command = "M" + root;
  ASSERT_TRUE(run());
  EXPECT_TRUE(ui.boxes().empty());

  // Interactive, cancelled: reminder only, file unchanged, error record.
  std::filesystem::remove(path);
  make_db(path, toy_db_json(2));
  const std::string bytes = read_bytes(path);
  ctx->command = "";
  ctx->run = 7;
  ui.cancel();
  EXPECT_FALSE(run());
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, kind.backup_reminder);
  EXPECT_EQ(ui.boxes()[0].title, "確認");
  EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Exclamation);
  EXPECT_EQ(read_bytes(path), bytes);
  EXPECT_EQ(log().back().i001, 1);
  EXPECT_EQ(log().back().m011, "バックアップが中止されました。" + std::string(kRolledBackNote));
  EXPECT_EQ(ctx->run, -1);
}

// A backup that fails says why, in its box and in the error record, with
// the texts of every other file error: the copy's own sync (the continuous
// run's copy then falls back to the dialog, which no one answers here), and
// the sync of its folder after the rename (a copy whose name a power cut may
// take away is no backup the upgrade goes on on; it stands whole, named by
// its record, and the failure names it).
TEST_F(Frame, AFailedBackupNamesItsReasonInTheBoxAndTheRecord) {
  kind.backup = BackupRule::interactive;
  ctx->command = "U";
  const std::string folder = root + "backup";
  const std::string copy = folder + "/toy.mdb";
  struct Case {
    const char* op;
    std::string failing;  // the path the failure names
    bool copy_stands;
  } cases[] = {{"sync", copy, false}, {"sync_folder", folder, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    std::filesystem::remove(path);
    make_db(path, toy_db_json(2));
    const std::string bytes = read_bytes(path);
    env.fail_hook = [&](const std::string& op, const std::string& at) {
      return op == c.op ? env::Status::from_errno(EIO, at) : env::Status();
    };
    ctx->run = 7;
    const std::size_t dialogs = ui.dialogs().size();

    EXPECT_FALSE(run());
    env.fail_hook = nullptr;
    const std::string reason = "'" + c.failing + "' の読み書き中に入出力エラーが発生しました。";
    const std::string told = c.copy_stands ? "バックアップ「" + copy + "」を作りましたが、ディスクへの書き込みを確かめられませんでした。" + reason
                                           : "バックアップができませんでした。" + reason;
    ASSERT_FALSE(ui.boxes().empty());
    if (c.copy_stands) {
      EXPECT_EQ(ui.boxes().back().text, told);
      EXPECT_EQ(ui.dialogs().size(), dialogs);  // no other target on a disk that fails
      EXPECT_EQ(read_bytes(copy), bytes);
      EXPECT_EQ(log()[log().size() - 2].m010, "バージョンアップのためファイルをバックアップしました。");
      EXPECT_EQ(log().back().m011, told + std::string(kRolledBackNote));
      std::filesystem::remove_all(folder);
    } else {
      EXPECT_EQ(ui.boxes().back().text, "ﾊﾞｯｸｱｯﾌﾟできませんでした。\r\r" + reason);
      EXPECT_EQ(ui.dialogs().size(), dialogs + 1);  // asked for the target again
      EXPECT_EQ(log().back().m011, told + std::string(kRolledBackNote));
    }
    EXPECT_EQ(read_bytes(path), bytes);
    EXPECT_EQ(log().back().i001, 1);
    EXPECT_EQ(ctx->run, -1);
  }
  // No copy tried: the dialog that no one answers is the reason.
  ctx->command = "";
  EXPECT_FALSE(run());
  EXPECT_EQ(log().back().m011, "バックアップができませんでした。バックアップ先のファイルを指定する応答がありません。" +
                                   std::string(kRolledBackNote));
}

TEST(TemplateSuffix, RulesByCategory) {
  struct Case {
    SuffixRule rule;
    const char* by_category[6];  // categories 0, 1, 3, 4, 5, 18
  };
  const Case cases[] = {
      {SuffixRule::r1_0, {"_0", "_1", "_0", "_0", "_0", "_0"}},
      {SuffixRule::r1_4_0, {"_0", "_1", "_0", "_4", "_0", "_0"}},
      {SuffixRule::r1_3_4_0, {"_0", "_1", "_3", "_4", "_0", "_3"}},
      {SuffixRule::r3_0, {"_0", "_0", "_3", "_0", "_0", "_3"}},
      {SuffixRule::r0, {"_0", "_0", "_0", "_0", "_0", "_0"}},
  };
  const int categories[] = {0, 1, 3, 4, 5, 18};
  for (const Case& c : cases) {
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(template_suffix(categories[i], c.rule), c.by_category[i])
          << "rule " << static_cast<int>(c.rule) << " category " << categories[i];
    }
  }
  for (int cat : {9, 15}) EXPECT_EQ(template_suffix(cat, SuffixRule::r1_3_4_0), "_3");
}

}  // namespace
}  // namespace zq::rc::testing
