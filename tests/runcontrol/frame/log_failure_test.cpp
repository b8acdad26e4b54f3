// An update log that cannot be written never hides behind a successful
// run. Whole runs of the toy kind, with the log's disk failing (a) when the
// upgrade's held records are written, (b) when a failed upgrade's error
// record is written, (c) when a failed compaction's error record is
// written: the run ends with status 2, its closing box and its report say
// that the log could not be written and why, and give the texts of the
// error records the log lacks; no box says that the data was updated. An
// upgrade whose records the log refused is rolled back.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/env/install_settings.h"
#include "runcontrol/frame.h"
#include "runcontrol/run_modes.h"
#include "runcontrol/startup.h"
#include "runcontrol/update_log.h"
#include "frame_fixture.h"
#include "runcontrol/failing_log.h"
#include "toy_kind.h"

namespace zq::rc::testing {
namespace {

constexpr std::string_view kDiskFull = "ディスクに空き領域がありません。";

void fail_log_once(UpgradeContext&) { FailingLog::arm(FailingLog::kOnce); }
void fail_log_from_now(UpgradeContext&) { FailingLog::arm(FailingLog::kFromNowOn); }
void fail_log_and_upgrade(UpgradeContext&) {
  FailingLog::arm(FailingLog::kFromNowOn);
  throw UpgradeError("玩具の更新に失敗しました。");
}

const Block kFailLogOnce[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2], ZQ_BLOCK(3, fail_log_once)};
const Block kFailLogFromNow[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2],
                                 ZQ_BLOCK(3, fail_log_from_now)};
const Block kFailLogAndUpgrade[] = {kToyBlocks[0], kToyBlocks[1], ZQ_BLOCK(3, fail_log_and_upgrade)};

class LogFailureRun : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    settings.workgroup_password = "wg-pw";
    db::create_workgroup(sys + "ZQSYS.MDW", {"Admins", "Users"}, {{"ZQﾕｰｻﾞｰ", "wg-pw", {"Users"}}});
    ASSERT_TRUE(env::save_install_settings(env, sys, settings).ok());
    make_db(sys + "ZQW.mdb", toy_update_json());
    path = root + "toy.mdb";
    make_db(path, toy_db_json(0));
    before = dump(path);
  }

  // A whole run (start-up, the toy frame on `path`, the closing box as the
  // full run shows it, teardown); its exit status.
  int run(std::span<const Block> blocks, const std::vector<std::string>& args = {}) {
    FrameArgs fa;
    fa.path = path;
    fa.name = "T000";
    fa.label = kToyLabel;
    return run_program(env, ui, args, [&](RunContext& c) {
      run_upgrade_frame(c, toy_kind(), fa, blocks);
      if (!c.continuous()) failure_or_restart_question(c);
    });
  }

  // The closing box's text, which must say that the log could not be
  // written; `reason` is set to the log's error that it gives.
  std::string closing_box(std::string& reason) {
    if (ui.boxes().empty()) return {};
    const std::string text = ui.boxes().back().text;
    const std::string marker = "\n" + std::string(kLogNotWritten);
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return text;
    const std::size_t from = at + marker.size();
    reason = text.substr(from, text.find('\n', from) - from);
    return text;
  }

  void expect_no_success_shown() {
    for (const auto& box : ui.boxes()) {
      EXPECT_EQ(box.text.find(kUpdatedText), std::string::npos) << box.text;
    }
  }

  std::vector<LogRow> records_of_run() {
    std::vector<LogRow> out;
    for (const LogRow& r : log()) {
      if (r.run == 1 || r.run == -1) out.push_back(r);
    }
    return out;
  }

  FailingLog failing;
  std::string path;
  std::string before;
};

// (a) The log refuses the held records once: the upgrade is rolled back,
// and its error record, which the log then takes, says why.
TEST_F(LogFailureRun, HeldRecordsRefusedRollTheUpgradeBack) {
  EXPECT_EQ(run(kFailLogOnce), 2);
  EXPECT_EQ(dump(path), before);
  std::string reason;
  const std::string box = closing_box(reason);
  EXPECT_TRUE(reason.starts_with(kDiskFull)) << box;
  EXPECT_EQ(box, std::string(kFailedText) + "\n" + log_not_written(reason));
  EXPECT_EQ(ui.reports(), std::vector<std::string>{log_not_written(reason)});
  expect_no_success_shown();
  const std::vector<LogRow> records = records_of_run();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].i001, kLogError);
  EXPECT_EQ(records[0].m011, log_not_written(reason) + std::string(kRolledBackNote));
}

// (a) and (b): the log refuses everything from the held records on. The
// upgrade is rolled back and the box gives the error record the log lacks.
TEST_F(LogFailureRun, HeldRecordsAndErrorRecordRefused) {
  EXPECT_EQ(run(kFailLogFromNow), 2);
  EXPECT_EQ(dump(path), before);
  std::string reason;
  const std::string box = closing_box(reason);
  EXPECT_TRUE(reason.starts_with(kDiskFull)) << box;
  const std::string lost = log_not_written(reason) + "\n" + std::string(kLostErrorsHeading) + "\n" +
                           log_not_written(reason) + std::string(kRolledBackNote) + " (" + path + ")";
  EXPECT_EQ(box, std::string(kFailedText) + "\n" + lost);
  EXPECT_EQ(ui.reports(), std::vector<std::string>{lost});
  expect_no_success_shown();
  EXPECT_TRUE(records_of_run().empty());
}

// (b) An upgrade that fails while the log refuses its error record.
TEST_F(LogFailureRun, ErrorRecordRefused) {
  EXPECT_EQ(run(kFailLogAndUpgrade), 2);
  EXPECT_EQ(dump(path), before);
  std::string reason;
  const std::string box = closing_box(reason);
  EXPECT_TRUE(reason.starts_with(kDiskFull)) << box;
  EXPECT_EQ(box, std::string(kFailedText) + "\n" + log_not_written(reason) + "\n" +
                     std::string(kLostErrorsHeading) + "\n玩具の更新に失敗しました。" +
                     std::string(kRolledBackNote) + " (" + path + ")");
  expect_no_success_shown();
  EXPECT_TRUE(records_of_run().empty());
}

// (c) The upgrade stands, its compaction fails (the work file cannot take
// the database's place) and the log refuses the compaction's error record:
// in a run with a closing box, and in the continuous run, which has none.
TEST_F(LogFailureRun, CompactionErrorRecordRefused) {
  for (const bool continuous : {false, true}) {
    SCOPED_TRACE(continuous ? "continuous run" : "full run");
    std::filesystem::remove(path);
    make_db(path, toy_db_json(0));  // below its target again
    ui = ui::ScriptedUi();
    const std::string temp = sys + "temp";
    const std::string no_room = "ディスクに空き領域がありません。 (" + temp + ")";
    env.fail_hook = [&](const std::string& op, const std::string& file) {
      if (op != "move" || !file.starts_with(temp)) return env::Status();
      FailingLog::arm(FailingLog::kFromNowOn);
      return env::Status(ENOSPC, no_room);
    };
    EXPECT_EQ(run(kToyBlocks, continuous ? std::vector<std::string>{"U"} : std::vector<std::string>{}), 2);
    FailingLog::arm(FailingLog::kOff);
    env.fail_hook = nullptr;

    EXPECT_NE(dump(path), before);  // upgraded
    std::vector<LogRow> records = log();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().a012, "バージョン=3");
    // The failed compaction took its work file and journal with it.
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.ends_with(".lock") || name.ends_with(".pending")) << name;
    }

    ASSERT_EQ(ui.reports().size(), 1u);
    const std::string lost = ui.reports()[0];
    const std::string prefix(kLogNotWritten);
    ASSERT_TRUE(lost.starts_with(prefix)) << lost;
    const std::string reason = lost.substr(prefix.size(), lost.find('\n') - prefix.size());
    EXPECT_TRUE(reason.starts_with(kDiskFull)) << lost;
    EXPECT_EQ(lost, log_not_written(reason) + "\n" + std::string(kLostErrorsHeading) +
                        "\nzq玩具.mdb" + std::string(kCompactionFailed) + " " + no_room + " (" + path + ")");
    if (continuous) {
      EXPECT_TRUE(ui.boxes().empty());
    } else {
      ASSERT_EQ(ui.boxes().size(), 1u);
      EXPECT_EQ(ui.boxes()[0].text, std::string(kLogIncompleteText) + "\n" + lost);
      EXPECT_EQ(ui.boxes()[0].buttons, ui::Buttons::Ok);  // no restart question
    }
    expect_no_success_shown();
  }
}

// (d) The compaction succeeds and the log refuses its record: the mark of
// the compaction stays, so that the next run compacts the file again and
// records that; the run ends with status 2 as for any record lost.
TEST_F(LogFailureRun, CompactionRecordRefusedKeepsTheMark) {
  const std::string temp = sys + "temp";
  auto marks = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp)) n += entry.path().extension() == ".pending";
    return n;
  };
  const std::string compacted = "zq玩具.mdb  最適化をしました。";
  env.fail_hook = [&](const std::string& op, const std::string& file) {
    // The compacted copy takes the database's place; the next change of the
    // log is the compaction's record.
    if (op == "move" && file.starts_with(temp)) FailingLog::arm(FailingLog::kOnce);
    return env::Status();
  };
  EXPECT_EQ(run(kToyBlocks, {"U"}), 2);
  env.fail_hook = nullptr;
  EXPECT_EQ(FailingLog::failures(), 1);
  EXPECT_NE(dump(path), before);  // upgraded
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().back().a012, "バージョン=3");
  EXPECT_EQ(marks(), 1);
  ASSERT_EQ(ui.reports().size(), 1u);
  EXPECT_TRUE(ui.reports()[0].starts_with(log_not_written(kDiskFull))) << ui.reports()[0];

  // The next run finds the database current and compacts it for the mark.
  ui = ui::ScriptedUi();
  EXPECT_EQ(run(kToyBlocks, {"U"}), 0);
  EXPECT_EQ(log().back().m010, compacted);
  EXPECT_EQ(marks(), 0);
}

// A layer over the others that, once armed, lets the log take the
// upgrade's held records, fails the next change of the upgraded database
// (its commit) with a full disk and then, when `log_too`, the next change of
// the log (the deletion of the closing record written ahead of that commit).
class FailingCommit {
 public:
  FailingCommit() { layer_.register_vfs(true); }
  ~FailingCommit() { state_ = kOff; }
  FailingCommit(const FailingCommit&) = delete;
  FailingCommit& operator=(const FailingCommit&) = delete;

  static void arm(bool log_too) {
    state_ = kAwaitLog;
    log_too_ = log_too;
  }
  static bool done() { return state_ == kOff; }

 private:
  enum State { kOff, kAwaitLog, kLogWriting, kFailLog };

  static int on_change(test::Change change, const test::ChangedFile& file) {
    if (change == test::Change::remove || file.name == nullptr) return SQLITE_OK;
    const std::string_view name(file.name);
    const bool log = name.find("/ZQS.MDB") != std::string_view::npos;
    const bool target = name.find("/toy.mdb") != std::string_view::npos;
    switch (state_) {
      case kAwaitLog:
        if (log) state_ = kLogWriting;
        return SQLITE_OK;
      case kLogWriting:
        if (!target) return SQLITE_OK;
        state_ = log_too_ ? kFailLog : kOff;
        return SQLITE_FULL;
      case kFailLog:
        if (!log) return SQLITE_OK;
        state_ = kOff;
        return SQLITE_FULL;
      case kOff:
        break;
    }
    return SQLITE_OK;
  }

  test::HookedVfs layer_{"zq-failing-commit", on_change};
  static inline State state_ = kOff;
  static inline bool log_too_ = false;
};

void fail_commit(UpgradeContext&) { FailingCommit::arm(false); }
void fail_commit_and_retraction(UpgradeContext&) { FailingCommit::arm(true); }

// The commit of the upgrade fails after the log took its records: the
// upgrade is rolled back with an error record that says why, and its
// closing record is taken back.
class CommitFailureRun : public LogFailureRun {
 protected:
  // Runs the toy upgrade with its commit failing (and the deletion of its
  // closing record, with `retraction_fails`); checks what the two cases
  // share and returns the closing record of the run, when the log has it.
  std::optional<LogRow> run_failing_commit(bool retraction_fails) {
    static const Block kFailsCommit[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2], ZQ_BLOCK(3, fail_commit)};
    static const Block kFailsBoth[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2],
                                       ZQ_BLOCK(3, fail_commit_and_retraction)};
    FailingCommit failing_commit;
    EXPECT_EQ(run(retraction_fails ? std::span<const Block>(kFailsBoth) : std::span<const Block>(kFailsCommit)), 2);
    EXPECT_TRUE(FailingCommit::done());
    EXPECT_EQ(dump(path), before);
    expect_no_success_shown();
    const std::vector<LogRow> records = records_of_run();
    EXPECT_FALSE(records.empty());
    if (records.empty()) return std::nullopt;
    const LogRow& error = records.back();
    EXPECT_EQ(error.i001, kLogError);
    EXPECT_TRUE(error.m011.starts_with(kDiskFull)) << error.m011;
    EXPECT_TRUE(error.m011.ends_with(kRolledBackNote)) << error.m011;
    for (const LogRow& r : records) {
      if (r.a012 == "バージョン=3") return r;
    }
    return std::nullopt;
  }
};

TEST_F(CommitFailureRun, TheClosingRecordIsTakenBack) {
  EXPECT_FALSE(run_failing_commit(false).has_value());
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, kFailedText);
  EXPECT_TRUE(ui.reports().empty());
}

// The log refuses the deletion as well: its record "バージョン=3" stays for
// a database still at 0. The run's end says so, in the box and on standard
// error, with the reason and the database.
TEST_F(CommitFailureRun, AClosingRecordTheLogKeepsIsReported) {
  EXPECT_TRUE(run_failing_commit(true).has_value());
  const std::string kept = "更新ログに、元に戻した更新の完了記録「バージョン=3」が残っています。 ";
  ASSERT_EQ(ui.boxes().size(), 1u);
  const std::string box = ui.boxes()[0].text;
  const std::string head = std::string(kFailedText) + "\n" + kept;
  const std::string tail = " (" + path + ")";
  ASSERT_TRUE(box.starts_with(head) && box.ends_with(tail)) << box;
  const std::string reason = box.substr(head.size(), box.size() - head.size() - tail.size());
  EXPECT_TRUE(reason.starts_with(kDiskFull)) << box;
  EXPECT_EQ(ui.reports(), std::vector<std::string>{kept + reason + tail});
}

}  // namespace
}  // namespace zq::rc::testing
