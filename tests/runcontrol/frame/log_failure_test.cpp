// An update log that cannot be written never hides behind a successful
// run. Whole runs of the toy kind, with the log's disk failing (a) when the
// upgrade's held records are written, (b) when a failed upgrade's error
// record is written, (c) when a failed compaction's error record is
// written: the run ends with status 2, its closing box and its report say
// that the log could not be written and why, and give the texts of the
// error records the log lacks; no box says that the data was updated. An
// upgrade whose records the log refused is rolled back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/archive/lzh_check.h"
#include "platform/db/files/file_layer.h"
#include "platform/env/install_settings.h"
#include "runcontrol/frame/compaction.h"
#include "runcontrol/frame/records_under_way.h"
#include "support/folder_sync_fault.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/run/run_modes.h"
#include "runcontrol/run/startup.h"
#include "runcontrol/frame/update_log.h"
#include "frame_fixture.h"
#include "runcontrol/frame/upgrade_state.h"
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
      current = &c;
      run_upgrade_frame(c, toy_kind(), fa, blocks);
      if (!c.continuous()) failure_or_restart_question(c);
      current = nullptr;
    });
  }

  // Whether `op` on `file` is the compaction's first look at its folder
  // "temp": the frame has closed the file, and nothing is written to the
  // log from then on until the compaction's record.
  bool compaction_starts(const std::string& op, const std::string& file) const {
    return op == "look" && file == sys + "temp" && current != nullptr &&
           current->upgrade_state == UpgradeState::closed;
  }

  RunContext* current = nullptr;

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

  // The version the toy database's file stands at (null: none).
  nlohmann::json stored_version() {
    const nlohmann::json d = nlohmann::json::parse(dump(path));
    for (const nlohmann::json& t : d["tables"]) {
      if (t["name"] == "data") return t["rows"][0][1];
    }
    return nlohmann::json();
  }

  // The M010 of the toy upgrade's closing record ("(none)": no such record).
  std::string closing_record_text() {
    for (const LogRow& r : log()) {
      if (r.a012 == "バージョン=3") return r.m010;
    }
    return "(none)";
  }

  // Runs `blocks`, the last of which arms `Fault`, a failure below the
  // program's file layer after the upgrade's commit point: the upgrade
  // stands, the run fails with an error record that begins with `head` and
  // names `cause`, and nothing says that the upgrade was rolled back. Its
  // closing record stays under way, and the next run, which finds the file
  // at its version, gives it its usual text.
  template <class Fault>
  void expect_commit_stood(std::span<const Block> blocks, std::string_view head, std::string_view cause) {
    {
      Fault fault;
      EXPECT_EQ(run(blocks), 2);
      EXPECT_TRUE(Fault::done());
    }
    EXPECT_EQ(stored_version(), 3);
    const std::vector<LogRow> records = records_of_run();
    ASSERT_GE(records.size(), 2u);
    const LogRow& error = records.back();
    EXPECT_EQ(error.i001, kLogError);
    EXPECT_TRUE(error.m011.starts_with(head)) << error.m011;
    EXPECT_NE(error.m011.find(cause), std::string::npos) << error.m011;
    EXPECT_TRUE(error.m011.ends_with(kCommitNotConfirmedNote)) << error.m011;
    EXPECT_EQ(error.m011.find(kRolledBackNote), std::string::npos) << error.m011;
    EXPECT_EQ(closing_record_text(), "zq玩具.mdb の更新を確定しています。");
    expect_no_success_shown();

    ui = ui::ScriptedUi();
    EXPECT_EQ(run(kToyBlocks), 0);
    EXPECT_EQ(closing_record_text(), "zq玩具.mdb を更新しました。");
    EXPECT_EQ(stored_version(), 3);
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

// (c) The upgrade stands, its compaction fails (its folder cannot be looked
// at: the disk is full) and the log refuses the compaction's error record:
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
      if (!compaction_starts(op, file)) return env::Status();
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
    // The failed compaction left nothing but its lock and its mark.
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
    // The next change of the log is the compaction's record.
    if (compaction_starts(op, file)) FailingLog::arm(FailingLog::kOnce);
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
// (its commit) with a full disk and then, as `log` says, the next change of
// the log (the deletion of the closing record written ahead of that commit)
// or every change of the log from then on.
enum class LogRefuses { nothing, once, from_now_on };

class FailingCommit {
 public:
  FailingCommit() { layer_.register_vfs(true); }
  ~FailingCommit() { state_ = kOff; }
  FailingCommit(const FailingCommit&) = delete;
  FailingCommit& operator=(const FailingCommit&) = delete;

  static void arm(LogRefuses log) {
    state_ = kAwaitLog;
    log_ = log;
  }
  static bool done() { return state_ == kOff || state_ == kFailLogFromNowOn; }
  static void off() { state_ = kOff; }

 private:
  enum State { kOff, kAwaitLog, kLogWriting, kFailLog, kFailLogFromNowOn };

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
        state_ = log_ == LogRefuses::nothing ? kOff : log_ == LogRefuses::once ? kFailLog : kFailLogFromNowOn;
        return SQLITE_FULL;
      case kFailLog:
        if (!log) return SQLITE_OK;
        state_ = kOff;
        return SQLITE_FULL;
      case kFailLogFromNowOn:
        return log ? SQLITE_FULL : SQLITE_OK;
      case kOff:
        break;
    }
    return SQLITE_OK;
  }

  test::HookedVfs layer_{"zq-failing-commit", on_change};
  static inline State state_ = kOff;
  static inline LogRefuses log_ = LogRefuses::nothing;
};

void fail_commit(UpgradeContext&) { FailingCommit::arm(LogRefuses::nothing); }
void fail_commit_and_retraction(UpgradeContext&) { FailingCommit::arm(LogRefuses::once); }
void fail_commit_and_log(UpgradeContext&) { FailingCommit::arm(LogRefuses::from_now_on); }

// The commit of the upgrade fails after the log took its records: the
// upgrade is rolled back with an error record that says why, and its
// closing record is taken back.
class CommitFailureRun : public LogFailureRun {
 protected:
  // Runs the toy upgrade with its commit failing (and the log as `log`
  // says); checks what the cases share and returns the run's records.
  std::vector<LogRow> run_failing_commit(LogRefuses log) {
    static const Block kFailsCommit[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2], ZQ_BLOCK(3, fail_commit)};
    static const Block kFailsOnce[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2],
                                       ZQ_BLOCK(3, fail_commit_and_retraction)};
    static const Block kFailsLog[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2], ZQ_BLOCK(3, fail_commit_and_log)};
    const std::span<const Block> blocks = log == LogRefuses::nothing ? std::span<const Block>(kFailsCommit)
                                          : log == LogRefuses::once  ? std::span<const Block>(kFailsOnce)
                                                                     : std::span<const Block>(kFailsLog);
    FailingCommit failing_commit;
    EXPECT_EQ(run(blocks), 2);
    EXPECT_TRUE(FailingCommit::done());
    FailingCommit::off();
    EXPECT_EQ(dump(path), before);
    expect_no_success_shown();
    return records_of_run();
  }

  static bool has_closing(const std::vector<LogRow>& records) {
    return std::any_of(records.begin(), records.end(), [](const LogRow& r) { return r.a012 == "バージョン=3"; });
  }

  // The error record of the upgrade: the last of the run.
  static void expect_error_record(const std::vector<LogRow>& records) {
    ASSERT_FALSE(records.empty());
    const LogRow& error = records.back();
    EXPECT_EQ(error.i001, kLogError);
    EXPECT_TRUE(error.m011.starts_with(kDiskFull)) << error.m011;
    EXPECT_TRUE(error.m011.ends_with(kRolledBackNote)) << error.m011;
  }
};

TEST_F(CommitFailureRun, TheClosingRecordIsTakenBack) {
  const std::vector<LogRow> records = run_failing_commit(LogRefuses::nothing);
  expect_error_record(records);
  EXPECT_FALSE(has_closing(records));
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, kFailedText);
  EXPECT_TRUE(ui.reports().empty());
}

// The log refuses the deletion once: the run deletes the record once the
// log takes a write again (its error record), and its end has nothing to
// say of it.
TEST_F(CommitFailureRun, AClosingRecordTheLogRefusedOnceIsTakenBackLater) {
  const std::vector<LogRow> records = run_failing_commit(LogRefuses::once);
  expect_error_record(records);
  EXPECT_FALSE(has_closing(records));
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, kFailedText);
  EXPECT_TRUE(ui.reports().empty());
}

// The log refuses everything from the deletion on: its record
// "バージョン=3", which says the upgrade was being committed, stays for a
// database still at 0. The run's end says so, in the box and on standard
// error, with the reason and the database, before what the log lacks.
TEST_F(CommitFailureRun, AClosingRecordTheLogKeepsIsReported) {
  const std::vector<LogRow> records = run_failing_commit(LogRefuses::from_now_on);
  ASSERT_EQ(records.size(), 4u);  // the steps and the closing record; no error record
  EXPECT_EQ(records.back().a012, "バージョン=3");
  EXPECT_EQ(records.back().m010, "zq玩具.mdb の更新を確定しています。");
  const std::string kept = "更新ログに、元に戻した更新の完了記録「バージョン=3」が残っています。 ";
  ASSERT_EQ(ui.boxes().size(), 1u);
  const std::string box = ui.boxes()[0].text;
  const std::string head = std::string(kFailedText) + "\n" + kept;
  const std::string tail = " (" + path + ")";
  ASSERT_TRUE(box.starts_with(head)) << box;
  const std::size_t end = box.find(tail);
  ASSERT_NE(end, std::string::npos) << box;
  const std::string reason = box.substr(head.size(), end - head.size());
  EXPECT_TRUE(reason.starts_with(kDiskFull)) << box;
  // Then the upgrade's error record, which the log lacks (the commit's
  // failure); the error record that names the kept record is not repeated
  // there.
  const std::string lost_head = log_not_written(reason) + "\n" + std::string(kLostErrorsHeading) + "\n";
  const std::string rest = box.substr(end + tail.size());
  ASSERT_TRUE(rest.starts_with("\n" + lost_head)) << box;
  const std::string error = rest.substr(1 + lost_head.size());
  EXPECT_TRUE(error.starts_with(kDiskFull)) << box;
  EXPECT_TRUE(error.ends_with(std::string(kRolledBackNote) + " (" + path + ")")) << box;
  EXPECT_EQ(error.find('\n'), std::string::npos) << box;
  EXPECT_EQ(ui.reports(), std::vector<std::string>{box.substr(std::string(kFailedText).size() + 1)});
}

// --- the closing record's usual text --------------------------------------------

// A layer over the others that, once armed, lets the log take the
// upgrade's held records and the upgrade its commit, then refuses the next
// change of the log (the closing record's usual text) with a full disk,
// once or from then on.
class FailingUsualText {
 public:
  FailingUsualText() { layer_.register_vfs(true); }
  ~FailingUsualText() { state_ = kOff; }
  FailingUsualText(const FailingUsualText&) = delete;
  FailingUsualText& operator=(const FailingUsualText&) = delete;

  static void arm(LogRefuses log) {
    state_ = kAwaitLog;
    log_ = log;
  }
  // Refuses the next change of the log, once.
  static void refuse_next() { state_ = kFailOnce; }
  static void off() { state_ = kOff; }
  static int failures() { return failures_; }

 private:
  enum State { kOff, kAwaitLog, kLogWriting, kTargetCommitting, kFailOnce, kFailFromNowOn };

  static int fail() {
    ++failures_;
    return SQLITE_FULL;
  }

  static int on_change(test::Change, const test::ChangedFile& file) {
    if (file.name == nullptr) return SQLITE_OK;
    const std::string_view name(file.name);
    const bool log = name.find("/ZQS.MDB") != std::string_view::npos;
    const bool target = name.find("/toy.mdb") != std::string_view::npos;
    switch (state_) {
      case kAwaitLog:
        if (log) state_ = kLogWriting;
        break;
      case kLogWriting:
        if (target) state_ = kTargetCommitting;
        break;
      case kTargetCommitting:
        if (!log) break;
        state_ = log_ == LogRefuses::once ? kOff : kFailFromNowOn;
        return fail();
      case kFailOnce:
        if (!log) break;
        state_ = kOff;
        return fail();
      case kFailFromNowOn:
        if (log) return fail();
        break;
      case kOff:
        break;
    }
    return SQLITE_OK;
  }

  test::HookedVfs layer_{"zq-failing-usual-text", on_change};
  static inline State state_ = kOff;
  static inline LogRefuses log_ = LogRefuses::nothing;
  static inline int failures_ = 0;
};

void refuse_usual_text_once(UpgradeContext&) { FailingUsualText::arm(LogRefuses::once); }
void refuse_usual_text_from_now_on(UpgradeContext&) { FailingUsualText::arm(LogRefuses::from_now_on); }

class UsualTextRefusedRun : public LogFailureRun {
 protected:
  // The toy upgrade (which commits, then compacts and records that) with
  // the log refusing its closing record's usual text as `log` says; `at_end`
  // runs after the frame, before the run's end. Returns the exit status.
  int run_refusing(LogRefuses log, const KindDescription& kind, const std::function<void()>& at_end = {}) {
    static const Block kOnce[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2], ZQ_BLOCK(3, refuse_usual_text_once)};
    static const Block kFromNowOn[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2],
                                       ZQ_BLOCK(3, refuse_usual_text_from_now_on)};
    FrameArgs fa;
    fa.path = path;
    fa.name = "T000";
    fa.label = kToyLabel;
    const int failures = FailingUsualText::failures();
    const int status = run_program(env, ui, {}, [&](RunContext& c) {
      run_upgrade_frame(c, kind, fa, log == LogRefuses::once ? std::span<const Block>(kOnce) : kFromNowOn);
      if (at_end) at_end();
      failure_or_restart_question(c);
    });
    FailingUsualText::off();
    EXPECT_GT(FailingUsualText::failures(), failures);
    EXPECT_NE(dump(path), before);  // the upgrade stands
    return status;
  }

  FailingUsualText failing_usual_text;
};

// The log refuses the usual text once: the record takes it when the log
// takes the next write (the compaction's record), and the run ends as a
// success.
TEST_F(UsualTextRefusedRun, TheRecordTakesItsTextOnceTheLogTakesWritesAgain) {
  EXPECT_EQ(run_refusing(LogRefuses::once, toy_kind()), 0);
  const std::vector<LogRow> records = records_of_run();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[3].a012, "バージョン=3");
  EXPECT_EQ(records[3].m010, "zq玩具.mdb を更新しました。");
  EXPECT_EQ(records[3].m011, "");
  EXPECT_EQ(records[4].m010, "zq玩具.mdb  最適化をしました。");
  ASSERT_FALSE(ui.boxes().empty());
  EXPECT_EQ(ui.boxes()[0].text, kRestartQuestion);
  EXPECT_TRUE(ui.reports().empty());
}

// The log refuses every write from the usual text on, and takes one again
// only when the run ends: the last attempt at the record fails, and the
// error record that names it goes in. The record still says that the
// upgrade was being committed; the run's end names it with the reason.
TEST_F(UsualTextRefusedRun, ARecordLeftUnderWayIsNamedAtTheRunsEndAndInTheLog) {
  EXPECT_EQ(run_refusing(LogRefuses::from_now_on, toy_kind(), [] { FailingUsualText::refuse_next(); }), 2);
  const std::string head =
      "更新ログの記録「zq玩具.mdb の更新を確定しています。」を「zq玩具.mdb を更新しました。」に書き換えられませんでした。";
  const std::vector<LogRow> records = records_of_run();
  ASSERT_EQ(records.size(), 5u);  // the compaction's record was lost
  EXPECT_EQ(records[3].m010, "zq玩具.mdb の更新を確定しています。");
  EXPECT_EQ(records[3].m011, "zq玩具.mdb を更新しました。");
  const LogRow& named = records[4];
  EXPECT_EQ(named.i001, kLogError);
  EXPECT_EQ(named.a010, path);
  EXPECT_EQ(named.a012, "バージョン=3");
  EXPECT_EQ(named.m010, head);
  EXPECT_TRUE(named.m011.starts_with(kDiskFull)) << named.m011;

  ASSERT_EQ(ui.boxes().size(), 1u);
  const std::string line = head + " " + named.m011 + " (" + path + ")";
  std::string reason;
  const std::string box = closing_box(reason);
  EXPECT_EQ(box, std::string(kLogIncompleteText) + "\n" + line + "\n" + log_not_written(reason)) << box;
  EXPECT_EQ(ui.reports(), std::vector<std::string>{line + "\n" + log_not_written(reason)});
}

// A kind without a closing record: its record under way goes once the
// commit stands, and the finished log is that of a kind without one (the
// next record takes its number). A log that refuses that once: the record
// goes when the log takes the next write.
TEST_F(UsualTextRefusedRun, AKindWithoutAClosingRecordLeavesNone) {
  KindDescription kind = toy_kind();
  kind.closing = ClosingRecord::none;
  kind.compacts = false;
  FrameArgs fa;
  fa.path = path;
  fa.name = "T000";
  fa.label = kToyLabel;
  EXPECT_EQ(run_program(env, ui, {}, [&](RunContext& c) {
              run_upgrade_frame(c, kind, fa, kToyBlocks);
              log_write(c, 0, "p", "n", "", kLogInfo, "next", "");
            }),
            0);
  std::vector<LogRow> records = records_of_run();
  ASSERT_EQ(records.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(records[i].a012, "更新=" + std::to_string(i + 1));
  EXPECT_EQ(records[3].m010, "next");
  EXPECT_EQ(records[3].seq, 4);

  // Again from version 0, the log refusing the take-back once.
  std::filesystem::remove(path);
  make_db(path, toy_db_json(0));
  ui = ui::ScriptedUi();
  EXPECT_EQ(run_refusing(LogRefuses::once, kind, [&] {
              // The record under way stands until the log takes a write.
              std::vector<LogRow> now = log();
              ASSERT_FALSE(now.empty());
              EXPECT_EQ(now.back().m010, "zq玩具.mdb の更新を確定しています。");
              EXPECT_EQ(now.back().a012, "バージョン=3");
            }),
            0);
  for (const LogRow& r : log()) EXPECT_EQ(r.m010.find("確定しています"), std::string::npos) << r.m010;
}

// --- a commit the disk does not confirm -------------------------------------------

// A layer over the others that, once armed, makes the next deletion of the
// upgraded database's journal (the commit itself) and then fails the flush
// of its folder, as a failing disk answers the engine's flush after the
// deletion: the commit stands in the file, but the engine reports it as a
// disk error.
//
// It lies under the program's file layer, in the place of the disk, so that
// what the run reports is what the program's layer kept of the failure.
// The disk under the program's file layer, once armed, fails the flush of
// the folder after the `skip`+1-th deletion of a journal whose name ends in
// `journal` (after the deletion itself): that commit stands though the disk
// did not confirm it.
class UnconfirmedCommit {
 public:
  explicit UnconfirmedCommit(std::string journal = "/toy.mdb-journal", int skip = 0) {
    journal_ = std::move(journal);
    skip_ = skip;
    // The layers last as long as the process: the engine keeps them.
    static test::HookedVfs disk("zq-unconfirmed-disk", on_change, sqlite3_vfs_find("unix"));
    static const int registered = disk.register_vfs(false);
    EXPECT_EQ(registered, SQLITE_OK);
    EXPECT_EQ(db::register_file_layer("zq-files-over-unconfirmed-disk", disk.vfs(), true), SQLITE_OK);
  }
  ~UnconfirmedCommit() {
    armed_ = false;
    if (sqlite3_vfs* ours = sqlite3_vfs_find("zq-files")) sqlite3_vfs_register(ours, 1);
  }
  UnconfirmedCommit(const UnconfirmedCommit&) = delete;
  UnconfirmedCommit& operator=(const UnconfirmedCommit&) = delete;

  static void arm() { armed_ = true; }
  static bool done() { return !armed_; }

 private:
  static int on_change(test::Change change, const test::ChangedFile& file) {
    if (!armed_ || change != test::Change::remove || file.name == nullptr) return SQLITE_OK;
    if (!std::string_view(file.name).ends_with(journal_)) return SQLITE_OK;
    if (skip_-- > 0) return SQLITE_OK;
    armed_ = false;
    if (::unlink(file.name) != 0) return SQLITE_IOERR_DELETE;
    errno = EIO;
    return SQLITE_IOERR_DIR_FSYNC;
  }

  static inline bool armed_ = false;
  static inline std::string journal_;
  static inline int skip_ = 0;
};

void leave_commit_unconfirmed(UpgradeContext&) { UnconfirmedCommit::arm(); }

// The upgrade stands in its file though the disk did not confirm it: the
// run fails with the disk's reason, and nothing says that the upgrade was
// rolled back. Its closing record stays under way, and the next run, which
// finds the file at its version, gives it its usual text.
TEST_F(LogFailureRun, AnUpgradeWhoseCommitTheDiskDidNotConfirmStandsAndIsNotCalledRolledBack) {
  static const Block kUnconfirmed[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2],
                                       ZQ_BLOCK(3, leave_commit_unconfirmed)};
  expect_commit_stood<UnconfirmedCommit>(kUnconfirmed, "ディスクまたはネットワーク エラーです。",
                                         "disk I/O error: EIO");
}

// The disk under the program's file layer, the system's own but for one
// thing: once armed, the next release of the toy database's lock down to the
// shared one (the last step of a commit, after its journal's deletion) fails
// with ENOLCK, as a network file system that lost the lock answers.
class LostLockOnCommit {
 public:
  LostLockOnCommit() {
    static sqlite3_vfs disk = [] {
      system_ = sqlite3_vfs_find("unix");
      sqlite3_vfs v = *system_;
      v.zName = "zq-lost-lock-disk";
      v.xOpen = open;
      return v;
    }();
    static const int registered = sqlite3_vfs_register(&disk, 0);
    EXPECT_EQ(registered, SQLITE_OK);
    EXPECT_EQ(db::register_file_layer("zq-files-over-lost-lock-disk", &disk, true), SQLITE_OK);
  }
  ~LostLockOnCommit() {
    armed_ = false;
    if (sqlite3_vfs* ours = sqlite3_vfs_find("zq-files")) sqlite3_vfs_register(ours, 1);
  }
  LostLockOnCommit(const LostLockOnCommit&) = delete;
  LostLockOnCommit& operator=(const LostLockOnCommit&) = delete;

  static void arm() { armed_ = true; }
  static bool done() { return !armed_; }

 private:
  struct File {
    sqlite3_file base;  // the system's file, its methods swapped for the toy database
  };
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    const int rc = system_->xOpen(system_, name, f, flags, out_flags);
    if (rc != SQLITE_OK || (flags & SQLITE_OPEN_MAIN_DB) == 0 || name == nullptr ||
        !std::string_view(name).ends_with("/toy.mdb")) {
      return rc;
    }
    if (methods_.xUnlock == nullptr) {
      system_methods_ = f->pMethods;
      methods_ = *f->pMethods;
      methods_.xUnlock = unlock;
    }
    f->pMethods = &methods_;
    return rc;
  }
  static int unlock(sqlite3_file* f, int level) {
    if (armed_ && level == SQLITE_LOCK_SHARED) {
      armed_ = false;
      errno = ENOLCK;
      return SQLITE_IOERR_UNLOCK;
    }
    return system_methods_->xUnlock(f, level);
  }

  static inline sqlite3_vfs* system_ = nullptr;
  static inline const sqlite3_io_methods* system_methods_ = nullptr;
  static inline sqlite3_io_methods methods_{};
  static inline bool armed_ = false;
};

void lose_the_lock_at_the_commit(UpgradeContext&) { LostLockOnCommit::arm(); }

// The same for an upgrade whose commit stands while the release of its lock
// fails after it (its journal gone, its transaction ended by the engine):
// the run fails with the lock's reason, and nothing says that the upgrade
// was rolled back or takes its closing record back; the next run finds the
// file at its version and gives that record its usual text.
TEST_F(LogFailureRun, AnUpgradeWhoseLockWasLostAfterItsCommitStandsAndIsNotCalledRolledBack) {
  static const Block kLosing[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2],
                                  ZQ_BLOCK(3, lose_the_lock_at_the_commit)};
  expect_commit_stood<LostLockOnCommit>(kLosing, "", "ENOLCK");
}

// A kind without a closing record takes its record under way back once its
// upgrade stands. When the log's commit of that deletion stands while the
// disk fails to flush the log's folder, the run tries again, finds the
// record gone and flushes the folder itself, so that it stays gone after a
// power cut; a flush that fails again fails the run, naming the record.
TEST_F(LogFailureRun, ARecordTakenBackUnderAnUnconfirmedCommitIsGoneForGoodOrNamed) {
  static const Block kUnconfirmed[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2],
                                       ZQ_BLOCK(3, leave_commit_unconfirmed)};
  const std::string committing = "zq玩具.mdb の更新を確定しています。";
  const std::string log_folder = root + "sys";
  for (const bool flush_fails : {false, true}) {
    SCOPED_TRACE(flush_fails ? "the folder's flush fails again" : "the folder's flush holds");
    std::filesystem::remove(path);
    make_db(path, toy_db_json(0));
    ui = ui::ScriptedUi();
    int flushes = 0;
    env.fail_hook = [&](const std::string& op, const std::string& file) {
      if (op != "sync_folder" || file != log_folder || UnconfirmedCommit::done() == false) return env::Status();
      ++flushes;
      return flush_fails ? env::Status(EIO, "フォルダーを書き込めません。 (" + file + ")") : env::Status();
    };
    FrameArgs fa;
    fa.path = path;
    fa.name = "T000";
    fa.label = kToyLabel;
    KindDescription kind = toy_kind();
    kind.closing = ClosingRecord::none;
    kind.compacts = false;
    int status = 0;
    {
      // The log's commit of the blocks' records goes through; that of the
      // record's deletion, after the upgrade's commit, is not confirmed.
      UnconfirmedCommit unconfirmed("/ZQS.MDB-journal", 1);
      status = run_program(env, ui, {}, [&](RunContext& c) {
        run_upgrade_frame(c, kind, fa, kUnconfirmed);
        failure_or_restart_question(c);
      });
      EXPECT_TRUE(UnconfirmedCommit::done());
    }
    env.fail_hook = nullptr;
    EXPECT_NE(dump(path), before);  // upgraded
    EXPECT_GE(flushes, 1);
    bool under_way = false;
    for (const LogRow& r : log()) under_way = under_way || r.m010 == committing;
    EXPECT_FALSE(under_way);  // its deletion stood in the file either way
    if (!flush_fails) {
      EXPECT_EQ(status, 0);
      continue;
    }
    EXPECT_EQ(status, 2);
    const std::string named = "更新ログの記録「" + committing + "」を取り消せませんでした。";
    std::string reason;
    EXPECT_NE(closing_box(reason).find(named), std::string::npos) << closing_box(reason);
  }
}

// --- one flush of a folder that the disk fails ----------------------------------

// The folder whose next flushes (the system's fsync or fdatasync, under the
// engine and the Env alike) a block makes fail with EIO: `flush_times` of
// them (-1: every one); the fault lives until the test ends it.
std::string flush_folder;
int flush_times = 1;
std::optional<test::FolderSyncFault> flush_fault;
void fail_next_folder_flush(UpgradeContext&) { flush_fault.emplace(flush_folder, EIO, flush_times); }
// The same for the flush of the log's folder after the deletion of its
// journal: the log's next commit.
void fail_next_log_commit_flush(UpgradeContext& u) {
  flush_fault.emplace(flush_folder, EIO, 1);
  flush_fault->only_while_absent(u.rc.db[0].path() + "-journal");
}

// A step record or a closing record of an upgrade.
bool of_upgrade(const LogRow& r) { return r.a012.starts_with("更新=") || r.a012.starts_with("バージョン="); }

// The log's commit of the upgrade's held records stands while the flush of
// the log's folder after it fails. A power cut may take those records back,
// so the upgrade must not stand on them: it is rolled back, and its step
// records and its closing record, which then no longer hold, go. The error
// record and the run's end say that the log's flush failed; the next run
// upgrades the file with records of its own.
TEST_F(LogFailureRun, AnUpgradeOnALogCommitTheDiskDidNotConfirmIsRolledBackAndItsRecordsGo) {
  static const Block kBlocks[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2],
                                  ZQ_BLOCK(3, fail_next_log_commit_flush)};
  // No folder is made between the block and the log's commit.
  std::filesystem::create_directories(sys + "temp");
  flush_folder = root + "sys";
  EXPECT_EQ(run(kBlocks), 2);
  ASSERT_TRUE(flush_fault.has_value());
  EXPECT_EQ(flush_fault->failed(), 1);
  flush_fault.reset();

  EXPECT_EQ(dump(path), before);
  const std::vector<LogRow> records = records_of_run();
  for (const LogRow& r : records) EXPECT_FALSE(of_upgrade(r)) << r.a012 << " " << r.m010;
  ASSERT_FALSE(records.empty());
  const LogRow& error = records.back();
  EXPECT_EQ(error.i001, kLogError);
  EXPECT_TRUE(error.m011.starts_with(kLogNotConfirmed)) << error.m011;
  EXPECT_NE(error.m011.find("EIO"), std::string::npos) << error.m011;
  EXPECT_TRUE(error.m011.ends_with(kRolledBackNote)) << error.m011;
  ASSERT_FALSE(ui.boxes().empty());
  const std::string box = ui.boxes().back().text;
  EXPECT_TRUE(box.starts_with(std::string(kFailedText) + "\n" + std::string(kLogNotConfirmed))) << box;
  expect_no_success_shown();

  ui = ui::ScriptedUi();
  EXPECT_EQ(run(kToyBlocks), 0);
  EXPECT_NE(dump(path), before);
  int closings = 0;
  for (const LogRow& r : log()) closings += r.a012 == "バージョン=3" ? 1 : 0;
  EXPECT_EQ(closings, 1);
}

// As above, but from that flush on the log's disk is full: it refuses to
// take the upgrade's records back, and the run names each of them at its
// end, with the failed flush and the error record it could not write.
void fail_the_log_from_now_on() { FailingLog::arm(FailingLog::kFromNowOn); }
void fail_next_log_commit_flush_then_the_log(UpgradeContext& u) {
  fail_next_log_commit_flush(u);
  flush_fault->after_failing(fail_the_log_from_now_on);
}

TEST_F(LogFailureRun, RecordsOfAnUpgradeRolledBackThatTheLogKeepsAreNamed) {
  static const Block kBlocks[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2],
                                  ZQ_BLOCK(3, fail_next_log_commit_flush_then_the_log)};
  std::filesystem::create_directories(sys + "temp");
  flush_folder = root + "sys";
  EXPECT_EQ(run(kBlocks), 2);
  FailingLog::arm(FailingLog::kOff);
  ASSERT_TRUE(flush_fault.has_value());
  EXPECT_EQ(flush_fault->failed(), 1);
  flush_fault.reset();

  EXPECT_EQ(dump(path), before);
  int kept = 0;
  for (const LogRow& r : records_of_run()) kept += of_upgrade(r) ? 1 : 0;
  EXPECT_EQ(kept, 4);  // three steps and the closing record
  ASSERT_FALSE(ui.boxes().empty());
  const std::string box = ui.boxes().back().text;
  for (const std::string step : {"更新=1", "更新=2", "更新=3"}) {
    EXPECT_NE(box.find(std::string(kStepKeptHead) + step + std::string(kClosingKeptTail)), std::string::npos) << box;
  }
  EXPECT_NE(box.find(std::string(kClosingKeptHead) + "バージョン=3" + std::string(kClosingKeptTail)), std::string::npos)
      << box;
  EXPECT_NE(box.find(kLogNotConfirmed), std::string::npos) << box;
  EXPECT_NE(box.find(kLostErrorsHeading), std::string::npos) << box;  // the upgrade's error record
  expect_no_success_shown();
}

// The backups into "backup" of the root, with one flush of a folder
// failing: the log's after the backup's record (the record, committed on
// its own, stands unconfirmed, naming the folder, so no copy is made on it
// and the record goes), or the backup folder's after the rename of the
// continuous run's copy or of an LZH archive chosen in the dialog (the
// whole copy or archive stands: its record names it as made, and the
// failure names it and the flush, never "the backup could not be made").
// The upgrade does not go on either way; the file is left as it was.
TEST_F(LogFailureRun, ABackupWhoseFlushFailsIsNamedAsItStands) {
  const std::string folder = root + "backup";
  constexpr std::string_view kMade = "バージョンアップのためファイルをバックアップしました。";
  constexpr std::string_view kMaking = "バージョンアップのためファイルをバックアップしています。";
  struct Case {
    const char* name;
    std::string failing;  // the folder whose flush fails
    std::string target;   // the backup's file
    bool stands;
  } cases[] = {{"the log's", root + "sys", folder + "/toy.mdb", false},
               {"the backup folder's", folder, folder + "/toy.mdb", true},
               {"the backup folder's, after an archive", folder, folder + "/toy.lzh", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::remove(path);
    make_db(path, toy_db_json(0));
    ui = ui::ScriptedUi();
    KindDescription kind = toy_kind();
    kind.backup = BackupRule::interactive;
    // The continuous run copies silently; an archive is chosen in the dialog.
    const bool archive = c.target.ends_with(".lzh");
    if (archive) ui.choose(c.target);
    FrameArgs fa;
    fa.path = path;
    fa.name = "T000";
    fa.label = kToyLabel;
    int failed = 0;
    std::set<std::pair<int, int>> had;  // the keys of the records of the runs before
    for (const LogRow& r : log()) had.emplace(r.run, r.seq);
    const int status = run_program(env, ui, archive ? std::vector<std::string>{} : std::vector<std::string>{"U"},
                                   [&](RunContext& rc) {
                                     test::FolderSyncFault fault(c.failing, EIO, 1);
                                     // The log's flush after its journal's deletion (its commit).
                                     fault.only_while_absent(sys + "ZQS.MDB-journal");
                                     run_upgrade_frame(rc, kind, fa, kToyBlocks);
                                     failed = fault.failed();
                                   });
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(ui.pending_answers(), 0u);  // the dialog was not asked again
    EXPECT_EQ(dump(path), before);
    EXPECT_EQ(std::filesystem::exists(c.target), c.stands);
    if (c.stands && archive) {
      bool holds = false;
      EXPECT_TRUE(archive::archive_holds(c.target, path, &holds).ok());
      EXPECT_TRUE(holds);
    } else if (c.stands) {
      EXPECT_EQ(read_bytes(c.target), read_bytes(path));
    }
    std::vector<LogRow> records;
    for (const LogRow& r : log()) {
      if (had.count({r.run, r.seq}) == 0) records.push_back(r);
    }
    ASSERT_FALSE(records.empty());
    int made = 0;
    for (const LogRow& r : records) {
      EXPECT_NE(r.m010, kMaking);
      if (r.m010 == kMade) {
        ++made;
        EXPECT_EQ(r.a011, c.target);
      }
    }
    EXPECT_EQ(made, c.stands ? 1 : 0);
    const LogRow& error = records.back();
    EXPECT_EQ(error.i001, kLogError);
    EXPECT_NE(error.m011.find(c.stands ? "入出力エラー" : "EIO"), std::string::npos) << error.m011;
    if (c.stands) {
      EXPECT_TRUE(error.m011.starts_with("バックアップ「" + c.target + "」を作りましたが")) << error.m011;
    } else {
      EXPECT_TRUE(error.m011.starts_with("バックアップができませんでした。" + std::string(kLogNotConfirmed)))
          << error.m011;
      // The record committed on its own names the folder whose flush
      // failed, as the log's commit of a group of records does.
      EXPECT_NE(error.m011.find("(フォルダ '" + c.failing + "') (disk I/O error: EIO)"), std::string::npos)
          << error.m011;
    }
    expect_no_success_shown();
  }
}

// The flush of the backup folder fails after the copy's rename, and the log
// then refuses the error record that warns of it. The record of the copy
// never says that it was made without that warning beside it: it stays
// under way (claiming no copy, for the next run to settle by the file), and
// the run's end names the lost warning, not the record.
void fail_the_log_once() { FailingLog::arm(FailingLog::kOnce); }

TEST_F(LogFailureRun, ARecordWhoseWarningTheLogRefusesStaysUnderWay) {
  const std::string folder = root + "backup";
  const std::string copy = folder + "/toy.mdb";
  std::filesystem::create_directories(folder);
  KindDescription kind = toy_kind();
  kind.backup = BackupRule::interactive;
  FrameArgs fa;
  fa.path = path;
  fa.name = "T000";
  fa.label = kToyLabel;
  int failed = 0;
  const int status = run_program(env, ui, {"U"}, [&](RunContext& rc) {
    test::FolderSyncFault fault(folder, EIO, 1);
    fault.after_failing(fail_the_log_once);
    run_upgrade_frame(rc, kind, fa, kToyBlocks);
    failed = fault.failed();
  });
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(read_bytes(copy), read_bytes(path));
  int making = 0;
  for (const LogRow& r : records_of_run()) {
    EXPECT_NE(r.m010, "バージョンアップのためファイルをバックアップしました。");
    EXPECT_NE(r.i001, kLogError) << r.m010 << " " << r.m011;
    if (r.m010 == "バージョンアップのためファイルをバックアップしています。" && r.a011 == copy) ++making;
  }
  EXPECT_EQ(making, 1);
  ASSERT_FALSE(ui.reports().empty());
  const std::string report = ui.reports().back();
  EXPECT_NE(report.find(std::string(kLostErrorsHeading) + "\nバックアップ「" + copy + "」を作りましたが"), std::string::npos)
      << report;
  EXPECT_EQ(report.find(kNotRewrittenTail), std::string::npos) << report;
}

// The compaction's mark is written ahead of the upgrade's commit; the flush
// of its folder fails, then the compaction fails (another run holds its
// lock). A mark the disk did not confirm promises nothing:
// written again and confirmed, the record promises the next run's
// compaction; when that flush fails too, the record says that it cannot
// tell. Either way the mark's failure is named after the compaction's.
TEST_F(LogFailureRun, AMarkTheDiskDidNotConfirmPromisesNothing) {
  static const Block kBlocks[] = {kToyBlocks[0], kToyBlocks[1], kToyBlocks[2], ZQ_BLOCK(3, fail_next_folder_flush)};
  const std::string temp = sys + "temp";
  struct Case {
    const char* name;
    bool lasting;  // every later flush of the folder fails too
    std::string_view m010;
  } cases[] = {{"once", false, kCompactionFailed}, {"lasting", true, kCompactionFailedMarkUnread}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    std::filesystem::remove(path);
    make_db(path, toy_db_json(0));
    ui = ui::ScriptedUi();
    flush_folder = temp;
    flush_times = c.lasting ? -1 : 1;
    // Another run holds the compaction's lock: the compaction fails.
    std::unique_ptr<env::FileLock> lock;
    env::FakeEnv holder;
    ASSERT_TRUE(holder.try_lock_file(temp + "/" + compaction_key(*ctx, path) + ".lock", &lock).ok());
    EXPECT_EQ(run(kBlocks), 0);
    lock.reset();
    flush_times = 1;
    ASSERT_TRUE(flush_fault.has_value());
    EXPECT_GE(flush_fault->failed(), 1);
    flush_fault.reset();

    EXPECT_NE(dump(path), before);  // upgraded
    const LogRow last = log().back();
    EXPECT_EQ(last.i001, kLogError);
    EXPECT_EQ(last.m010, "zq玩具.mdb" + std::string(c.m010));
    // The mark's failure, naming its folder, after the compaction's.
    const std::string mark_failure = "'" + temp + "' の読み書き中に入出力エラーが発生しました。";
    EXPECT_TRUE(last.m011.ends_with(" " + mark_failure)) << last.m011;
    EXPECT_FALSE(last.m011.starts_with(mark_failure)) << last.m011;
  }
}

}  // namespace
}  // namespace zq::rc::testing
