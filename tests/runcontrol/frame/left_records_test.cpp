// Records under way that a killed run left in the update log, planted as it
// leaves them, and what the next frame of their database makes of them:
// a closing record of an upgrade that stood takes its usual text (or, for a
// kind without a closing record, goes), one of an upgrade the file does not
// hold says that it did not stand and what version the file was found at,
// a backup's record whose copy or archive is whole takes its usual text
// once the copy's folder is flushed, and every
// record whose end the frame cannot tell stays as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive/lzh.h"
#include "platform/db/recordset.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/frame/update_log.h"
#include "frame_fixture.h"
#include "runcontrol/failing_log.h"
#include "toy_kind.h"

namespace zq::rc::testing {
namespace {

constexpr const char* kCommitting = "zq玩具.mdb の更新を確定しています。";
constexpr const char* kUsual = "zq玩具.mdb を更新しました。";
constexpr const char* kCompactUsual = "zq玩具.mdb を更新しました。（最適化処理が必要）";
constexpr const char* kCopying = "バージョンアップのためファイルをバックアップしています。";
constexpr const char* kCopied = "バージョンアップのためファイルをバックアップしました。";
// What the next run makes of a closing record under way of run 3 whose
// upgrade the file, at version 2, does not hold.
constexpr const char* kNotStood2 = "zq玩具.mdb の更新（実行 3 で開始）は確定しませんでした。ファイルはバージョン 2 でした。";

// A record as a killed run (run 3, unless a case says otherwise) left it;
// `file` empty: the toy database.
struct Planted {
  std::string a012 = {};
  std::string m010 = {};
  std::string m011 = {};
  std::string file = {};
  std::string a011 = "T000";
};

// A record of the log after the frame: gone, or its M010 and M011.
struct Outcome {
  bool there = true;
  std::string m010;
  std::string m011;
};

Outcome stays(const Planted& p) { return {true, p.m010, p.m011}; }
Outcome usual(const char* text) { return {true, text, ""}; }
Outcome gone() { return {false, "", ""}; }

class LeftRecords : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    path = root + "toy.mdb";
    copy = root + "copy.mdb";
    make_db(sys + "ZQW.mdb", toy_update_json());
    args.path = path;
    args.name = "T000";
    args.label = kToyLabel;
  }

  // Writes `records` into the log under run `run`, in their order.
  void plant(const std::vector<Planted>& records, int run = 3) {
    db::Recordset rs = ctx->db[0].open_recordset("T000");
    int seq = 0;
    for (const Planted& p : records) {
      rs.add_new();
      rs.set("L000", db::Value(run));
      rs.set("L001", db::Value(++seq));
      rs.set("I000", db::Value(true));
      rs.set("A010", db::Value(p.file.empty() ? path : p.file));
      rs.set("A011", db::Value(p.a011));
      rs.set("A012", db::Value(p.a012));
      rs.set("I001", db::Value(kLogInfo));
      rs.set("M010", db::Value(p.m010));
      rs.set("M011", db::Value(p.m011));
      rs.update();
    }
  }

  // The planted record `seq` of run `run` after the frame.
  Outcome outcome(int seq, int run = 3) {
    for (const LogRow& r : log()) {
      if (r.run == run && r.seq == seq) return {true, r.m010, r.m011};
    }
    return gone();
  }

  std::string path;
  std::string copy;
  FrameArgs args;
};

struct LeftCase {
  const char* name;
  int version;                                    // of the database the frame meets
  std::vector<Planted> planted;
  std::vector<Outcome> after;                     // of each planted record
  std::function<void(KindDescription&)> kind = {};  // changes to the toy kind
  std::function<void(const std::string& path, const std::string& copy)> files = {};
  int run = 3;  // of the planted records
  bool folder_flush_fails = false;  // the flush of the copy's folder (the root) fails
};

// The LZH archive beside the copy (A011 "{archive}").
std::string archive_beside(const std::string& copy) {
  return std::filesystem::path(copy).replace_extension(".lzh").string();
}

const Planted kClosing{"バージョン=3", kCommitting, kUsual};

const std::vector<LeftCase>& left_cases() {
  static const std::vector<LeftCase> cases = {
      {"stood", 3, {kClosing}, {usual(kUsual)}},
      {"stood_above_its_version", 5, {kClosing}, {usual(kUsual)}},
      // Below its version: the upgrade begun in run 3 did not stand.
      {"rolled_back", 2, {kClosing}, {usual(kNotStood2)}},
      // Written after a failure of its run (L000 -1): no run to name.
      {"rolled_back_in_a_run_after_a_failure", 2, {kClosing},
       {usual("zq玩具.mdb の更新は確定しませんでした。ファイルはバージョン 2 でした。")}, {}, {}, -1},
      {"rolled_back_far_below", 0, {kClosing}, {usual("zq玩具.mdb の更新（実行 3 で開始）は確定しませんでした。ファイルはバージョン 0 でした。")}},
      {"null_version", -1, {kClosing}, {stays(kClosing)}},
      {"the_compaction_variant_kept_with_it", 3,
       {{"バージョン=3", kCommitting, kCompactUsual}}, {usual(kCompactUsual)},
       [](KindDescription& k) { k.closing_message_compact = kCompactUsual; }},
      {"without_its_text_and_one_usual_text", 3, {{"バージョン=3", kCommitting, ""}}, {usual(kUsual)}},
      {"without_its_text_and_two_usual_texts", 3,
       {{"バージョン=3", kCommitting, ""}}, {stays({"バージョン=3", kCommitting, ""})},
       [](KindDescription& k) { k.closing_message_compact = kCompactUsual; }},
      {"a_text_not_of_the_kind", 3,
       {{"バージョン=3", kCommitting, "zq玩具.mdb を削除しました。"}},
       {stays({"バージョン=3", kCommitting, "zq玩具.mdb を削除しました。"})}},
      {"an_earlier_version", 3, {{"バージョン=2", kCommitting, kUsual}}, {usual(kUsual)}},
      {"a_later_version", 3,
       {{"バージョン=4", kCommitting, kUsual}},
       {usual("zq玩具.mdb の更新（実行 3 で開始）は確定しませんでした。ファイルはバージョン 3 でした。")}},
      {"a_later_upgrade_under_way_below", 2, {kClosing, kClosing}, {stays(kClosing), usual(kNotStood2)}},
      {"a_later_closing_record", 3,
       {kClosing, {"バージョン=3", kUsual, ""}}, {stays(kClosing), stays({"バージョン=3", kUsual, ""})}},
      {"a_later_upgrade_under_way", 3,
       {kClosing, kClosing}, {stays(kClosing), usual(kUsual)}},
      {"a_later_step", 3,
       {kClosing, {"更新=1", kUsual, ""}}, {stays(kClosing), stays({"更新=1", kUsual, ""})}},
      {"a_later_record_of_another_file", 3,
       {kClosing, {"バージョン=3", kUsual, "", "/elsewhere/toy.mdb"}},
       {usual(kUsual), stays({"バージョン=3", kUsual, ""})}},
      {"another_file", 3,
       {{"バージョン=3", kCommitting, kUsual, "/elsewhere/toy.mdb"}}, {stays(kClosing)}},
      {"another_kind", 3,
       {{"バージョン=3", "zq標準.mdb の更新を確定しています。", "zq標準.mdb を更新しました。"}},
       {stays({"", "zq標準.mdb の更新を確定しています。", "zq標準.mdb を更新しました。"})}},
      {"a_first_stage", 3, {{"", kCommitting, kUsual}}, {usual(kUsual)},
       [](KindDescription& k) { k.closing = ClosingRecord::empty_a012; }},
      {"a_first_stage_below", 2, {{"", kCommitting, kUsual}}, {usual(kNotStood2)},
       [](KindDescription& k) { k.closing = ClosingRecord::empty_a012; }},
      {"a_kind_without_a_closing_record", 3, {{"バージョン=3", kCommitting, ""}}, {gone()},
       [](KindDescription& k) { k.closing = ClosingRecord::none; }},
      {"a_kind_without_a_closing_record_rolled_back", 2,
       {{"バージョン=3", kCommitting, ""}}, {usual(kNotStood2)},
       [](KindDescription& k) { k.closing = ClosingRecord::none; }},
      // Its steps stand for an upgrade whose own record under way went:
      // the version no longer tells how the first one ended.
      {"a_kind_without_a_closing_record_upgraded_later", 3,
       {{"バージョン=3", kCommitting, ""}, {"更新=1", kUsual, ""}},
       {stays({"", kCommitting, ""}), stays({"", kUsual, ""})},
       [](KindDescription& k) { k.closing = ClosingRecord::none; }},
      {"a_whole_copy", 3, {{"", kCopying, "", "", "{copy}"}}, {usual(kCopied)}, {},
       [](const std::string& p, const std::string& c) { std::filesystem::copy_file(p, c); }},
      {"a_whole_copy_below", 0, {{"", kCopying, "", "", "{copy}"}}, {usual(kCopied)}, {},
       [](const std::string& p, const std::string& c) { std::filesystem::copy_file(p, c); }},
      {"a_copy_that_differs", 3, {{"", kCopying, "", "", "{copy}"}}, {stays({"", kCopying, ""})}, {},
       [](const std::string& p, const std::string& c) {
         std::filesystem::copy_file(p, c);
         std::filesystem::resize_file(c, std::filesystem::file_size(c) - 1);
       }},
      {"a_copy_of_another_state", 3, {{"", kCopying, "", "", "{copy}"}}, {stays({"", kCopying, ""})}, {},
       [](const std::string&, const std::string& c) {
         db::Workspace ws;
         db::create_database_from_json(ws, c, toy_db_json(2));
       }},
      {"no_copy", 3, {{"", kCopying, "", "", "{copy}"}}, {stays({"", kCopying, ""})}},
      // A whole copy whose name a power cut may yet take away.
      {"a_whole_copy_whose_folder_cannot_be_flushed", 3, {{"", kCopying, "", "", "{copy}"}},
       {stays({"", kCopying, ""})}, {},
       [](const std::string& p, const std::string& c) { std::filesystem::copy_file(p, c); }, 3, true},
      {"a_whole_archive", 3, {{"", kCopying, "", "", "{archive}"}}, {usual(kCopied)}, {},
       [](const std::string& p, const std::string& c) {
         ASSERT_EQ(archive::add_to_archive(archive_beside(c), p), archive::lzh_result::kOk);
       }},
      {"an_archive_of_another_state", 3, {{"", kCopying, "", "", "{archive}"}}, {stays({"", kCopying, ""})}, {},
       [](const std::string&, const std::string& c) {
         db::Workspace ws;
         const std::string other = std::filesystem::path(c).parent_path() / "toy.mdb.other";
         db::create_database_from_json(ws, other, toy_db_json(2));
         // Under the database's own name, as an archive of it would hold it.
         const std::string named = std::filesystem::path(c).parent_path() / "elsewhere" / "toy.mdb";
         std::filesystem::create_directories(std::filesystem::path(named).parent_path());
         std::filesystem::rename(other, named);
         ASSERT_EQ(archive::add_to_archive(archive_beside(c), named), archive::lzh_result::kOk);
       }},
  };
  return cases;
}

class LeftRecordCases : public LeftRecords, public ::testing::WithParamInterface<int> {};

TEST_P(LeftRecordCases, Settle) {
  const LeftCase& c = left_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  make_db(path, toy_db_json(c.version < 0 ? nlohmann::json() : nlohmann::json(c.version)));
  if (c.files) c.files(path, copy);
  std::vector<Planted> planted = c.planted;
  for (Planted& p : planted) {
    if (p.a011 == "{copy}") p.a011 = copy;
    if (p.a011 == "{archive}") p.a011 = archive_beside(copy);
  }
  if (c.folder_flush_fails) {
    env.fail_hook = [&](const std::string& op, const std::string& at) {
      return op == "sync_folder" && at == root.substr(0, root.size() - 1) ? env::Status::from_errno(EIO, at)
                                                                           : env::Status();
    };
  }
  plant(planted, c.run);
  KindDescription kind = toy_kind();
  if (c.kind) c.kind(kind);

  run_upgrade_frame(*ctx, kind, args, kToyBlocks);
  env.fail_hook = nullptr;
  for (std::size_t i = 0; i < c.after.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    const Outcome now = outcome(static_cast<int>(i) + 1, c.run);
    EXPECT_EQ(now.there, c.after[i].there);
    if (!now.there || !c.after[i].there) continue;
    EXPECT_EQ(now.m010, c.after[i].m010);
    EXPECT_EQ(now.m011, c.after[i].m011);
  }
  EXPECT_EQ(log_faults_text(*ctx), "");
  EXPECT_EQ(ctx->run, 7);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftRecordCases, ::testing::Range(0, static_cast<int>(left_cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(left_cases()[info.param].name);
                         });

// The user keeps the copy a killed run made (answers No to overwriting
// it): its record, under way, ends as the record of a backup made, and the
// upgrade goes on.
TEST_F(LeftRecords, ACopyKeptByAnsweringNoIsRecordedAsMade) {
  make_db(path, toy_db_json(0));
  std::filesystem::copy_file(path, copy);
  plant({{"", kCopying, "", "", copy}});
  KindDescription kind = toy_kind();
  kind.backup = BackupRule::interactive;
  ui.choose(copy).answer(ui::kNo);
  EXPECT_TRUE(run_upgrade_frame(*ctx, kind, args, kToyBlocks));
  EXPECT_EQ(ui.pending_answers(), 0u);
  const Outcome now = outcome(1);
  EXPECT_EQ(now.m010, kCopied);
  // No record of another backup: the copy is the killed run's.
  int backups = 0;
  for (const LogRow& r : log()) backups += r.m010 == kCopied ? 1 : 0;
  EXPECT_EQ(backups, 1);
}

// A record whose path is relative names no file for sure (typed in another
// folder, it named another file): the frame that upgrades a file under the
// same text settles nothing by it, and the upgrade goes on.
TEST_F(LeftRecords, ARecordOfARelativePathIsSettledByNobody) {
  make_db(path, toy_db_json(3));
  plant({{"バージョン=3", kCommitting, kUsual, "toy.mdb"}});
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(root);
  FrameArgs relative = args;
  relative.path = "toy.mdb";
  run_upgrade_frame(*ctx, toy_kind(), relative, kToyBlocks);
  std::filesystem::current_path(cwd);
  const Outcome now = outcome(1);
  EXPECT_TRUE(now.there);
  EXPECT_EQ(now.m010, kCommitting);
  EXPECT_EQ(now.m011, kUsual);
}

// The log refuses the usual text of a left record once: the run keeps it
// and gives it the text once the log takes a write again.
class LeftRecordsOnFailingLog : public LeftRecords {
 protected:
  void SetUp() override {
    LeftRecords::SetUp();
    ctx->rs[0].close();
    ctx->db[0].close();
    test::use_log(*ctx, ctx->ws.open_database(sys + "ZQS.MDB", false, false, ""));  // through `failing`
  }
  FailingLog failing;
};

TEST_F(LeftRecordsOnFailingLog, ARecordTheLogRefusesIsTriedAgain) {
  make_db(path, toy_db_json(3));
  plant({kClosing});
  const int failures = FailingLog::failures();
  FailingLog::arm(FailingLog::kOnce);
  run_upgrade_frame(*ctx, toy_kind(), args, kToyBlocks);
  EXPECT_EQ(FailingLog::failures(), failures + 1);
  EXPECT_EQ(outcome(1).m010, kCommitting);
  log_write(*ctx, 0, "p", "n", "", kLogInfo, "next", "");
  EXPECT_EQ(outcome(1).m010, kUsual);
  EXPECT_EQ(outcome(1).m011, "");
  EXPECT_EQ(log().back().m010, "next");
}

}  // namespace
}  // namespace zq::rc::testing
