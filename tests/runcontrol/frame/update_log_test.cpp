#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/error.h"
#include "platform/env/posix_env.h"
#include "runcontrol/frame/log_target.h"
#include "runcontrol/frame/records_under_way.h"
#include "runcontrol/run/startup_steps.h"
#include "runcontrol/frame/update_log.h"
#include "runcontrol/failing_log.h"
#include "runcontrol/run_fixture.h"

namespace zq::rc {
namespace {

using testing::FailingLog;
using testing::RunFixture;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct CutCase {
  std::string text;
  int maximum;
  std::string kept;
  bool cut;
};

TEST(ByteCut, CountsCp932BytesAndDropsWholeCharacters) {
  ui::ScriptedUi ui;
  const CutCase cases[] = {
      {repeat("a", 60), 50, repeat("a", 50), true},
      {repeat("あ", 30), 50, repeat("あ", 25), true},
      {repeat("a", 49) + "あ", 50, repeat("a", 49), true},  // one byte short
      {repeat("ｱ", 60), 50, repeat("ｱ", 50), true},         // half-width kana: 1 byte
      {repeat("a", 50), 50, repeat("a", 50), false},
      {"", 10, "", false},
      {"abc", 0, "", true},
  };
  for (const CutCase& c : cases) {
    bool cut = false;
    std::string label;
    EXPECT_EQ(byte_cut(ui, c.text, c.maximum, cut, false, label), c.kept) << c.text;
    EXPECT_EQ(cut, c.cut) << c.text;
  }
  EXPECT_TRUE(ui.boxes().empty());
}

TEST(ByteCut, ShowsTheLabelWhenAsked) {
  ui::ScriptedUi ui;
  bool cut = false;
  std::string label = "品名";
  EXPECT_EQ(byte_cut(ui, "abcdefghijkl", 10, cut, true, label), "abcdefghij");
  EXPECT_EQ(label, "品名は 10桁を超えています。");
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, label);
  EXPECT_EQ(ui.boxes()[0].title, "確認");
  EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Critical);
  EXPECT_EQ(ui.boxes()[0].buttons, ui::Buttons::OkHelp);
  EXPECT_EQ(ui.beeps(), 1);

  // Nothing cut: no box, label unchanged.
  cut = false;
  label = "x";
  byte_cut(ui, "abc", 10, cut, true, label);
  EXPECT_EQ(label, "x");
  EXPECT_EQ(ui.boxes().size(), 1u);
}

class LogWriteTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    open_log_in_context();
  }

  using Row = test::LogRecord;
  std::vector<Row> rows() { return test::read_log(ctx->db[0], test::LogNulls::Marked); }
};

TEST_F(LogWriteTest, NumbersRecordsAndCutsOnlyTheShortTexts) {
  ctx->run = 8;
  ctx->seq = 0;
  const std::string long_memo = repeat("長", 300);
  log_write(*ctx, 0, repeat("a", 60), repeat("あ", 30), repeat("a", 49) + "あ", kLogInfo,
            long_memo, "detail");
  ctx->run = -1;  // an upgrade failed
  log_write(*ctx, 0, "p", "n", "更新=3", kLogError, "m", "err");

  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  // -1 sorts first in Key00.
  EXPECT_EQ(r[0].run, -1);
  EXPECT_EQ(r[0].seq, 2);
  EXPECT_EQ(r[0].i001, 1);
  EXPECT_EQ(r[1].run, 8);
  EXPECT_EQ(r[1].seq, 1);
  EXPECT_EQ(r[1].a010, repeat("a", 50));
  EXPECT_EQ(r[1].a011, repeat("あ", 25));
  EXPECT_EQ(r[1].a012, repeat("a", 49));
  EXPECT_EQ(r[1].m010, long_memo);
  EXPECT_EQ(r[1].m011, "detail");
  EXPECT_EQ(ctx->seq, 2);
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(LogWriteTest, ContinuousRunGoesOnFromTheLastRecord) {
  ctx->run = 7;
  ctx->seq = 12;
  log_write(*ctx, 0, "a", "b", "c", kLogInfo, "m", "");
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].run, 7);
  EXPECT_EQ(r[0].seq, 13);
}

TEST_F(LogWriteTest, DuplicateKeyMovesPastTakenNumbers) {
  add_log_row(ctx->db[0], 3, 1);
  add_log_row(ctx->db[0], 3, 2);
  add_log_row(ctx->db[0], 3, 3);
  ctx->run = 3;
  ctx->seq = 0;
  log_write(*ctx, 0, "a", "b", "c", kLogInfo, "mine", "");
  EXPECT_EQ(ctx->seq, 4);
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[3].seq, 4);
  EXPECT_EQ(r[3].m010, "mine");
}

TEST_F(LogWriteTest, MissingTableOrSlotLosesTheRecordQuietly) {
  ctx->seq = 5;
  log_write(*ctx, 9, "a", "b", "c", kLogInfo, "m", "");    // nothing open there
  log_write(*ctx, 256, "a", "b", "c", kLogInfo, "m", "");  // no such slot
  log_write(*ctx, -1, "a", "b", "c", kLogInfo, "m", "");
  EXPECT_EQ(ctx->seq, 8);  // raised once per lost record
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(LogWriteTest, BatchCommitsItsRecordsTogetherWhenItEnds) {
  ctx->run = 2;
  ctx->seq = 0;
  // Another opening of the log, as another program would read and write it.
  db::Workspace other;
  db::Database reader = other.open_database(sys + "ZQS.MDB", false, false, testing::kSystemPassword);
  auto count_seen = [&] { return reader.open_recordset("T000").record_count(); };
  {
    LogBatch batch(*ctx);
    log_write(*ctx, 0, "a", "b", "c", kLogInfo, "one", "");
    log_write(*ctx, 0, "a", "b", "c", kLogInfo, "two", "");
    EXPECT_EQ(count_seen(), 0);
    // The held records keep no lock on the log.
    EXPECT_FALSE(ctx->db[0].in_transaction());
    add_log_row(reader, 9, 1);
    EXPECT_EQ(count_seen(), 1);
  }
  EXPECT_FALSE(ctx->db[0].in_transaction());
  EXPECT_EQ(count_seen(), 3);
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].m010, "one");
  EXPECT_EQ(r[1].seq, 2);
}

// Batches nest: the outermost writes; an error record goes at once, after
// the records held before it, and commit_log_records writes them on demand.
TEST_F(LogWriteTest, ErrorRecordsAndCommitsWriteTheHeldRecordsInOrder) {
  ctx->run = 4;
  ctx->seq = 0;
  auto m010s = [&] {
    std::vector<std::string> out;
    for (const Row& r : rows()) out.push_back(std::to_string(r.seq) + r.m010);
    return out;
  };
  {
    LogBatch outer(*ctx);
    log_write(*ctx, 0, "a", "b", "c", kLogInfo, "one", "");
    {
      LogBatch inner(*ctx);
      log_write(*ctx, 0, "a", "b", "c", kLogInfo, "two", "");
    }
    EXPECT_TRUE(m010s().empty());
    log_write(*ctx, 0, "a", "b", "c", kLogError, "bad", "");
    EXPECT_EQ(m010s(), (std::vector<std::string>{"1one", "2two", "3bad"}));
    log_write(*ctx, 0, "a", "b", "c", kLogInfo, "three", "");
    log_write(*ctx, 0, "a", "b", "c", kLogInfo, "four", "");
    EXPECT_EQ(m010s().size(), 3u);
    const HeldRecordsWritten held = commit_log_records(*ctx);
    EXPECT_TRUE(held.written);
    ASSERT_TRUE(held.last.has_value());
    EXPECT_EQ(held.last->run, 4);
    EXPECT_EQ(held.last->seq, 5);
    EXPECT_EQ(m010s().size(), 5u);
    EXPECT_FALSE(commit_log_records(*ctx).last.has_value());  // nothing held
    log_write(*ctx, 0, "a", "b", "c", kLogInfo, "five", "");
  }
  EXPECT_EQ(m010s(), (std::vector<std::string>{"1one", "2two", "3bad", "4three", "5four", "6five"}));
}

// A record taken back leaves the log as if it had never been written: the
// next record takes its number.
TEST_F(LogWriteTest, RetractedRecordGivesItsNumberBack) {
  ctx->run = 6;
  ctx->seq = 0;
  std::optional<LogKey> last;
  {
    LogBatch batch(*ctx);
    log_write(*ctx, 0, "a", "b", "c", kLogInfo, "step", "");
    log_write(*ctx, 0, "a", "b", "c", kLogInfo, "closing", "");
    last = commit_log_records(*ctx).last;
  }
  ASSERT_TRUE(last.has_value());
  retract_log_record(*ctx, *last);
  log_write(*ctx, 0, "a", "b", "c", kLogError, "", "failed");
  std::vector<Row> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].m010, "step");
  EXPECT_EQ(r[1].seq, 2);
  EXPECT_EQ(r[1].m011, "failed");
}

// A backup's record kept until its warning takes its usual text only once
// an error record of its own database stands in the log (written at once,
// or with the records a batch holds; its path spelled either way), not
// after other records (an information record of the database, an error
// record of another one); meanwhile the run's end names no failure of it.
TEST_F(LogWriteTest, ARecordKeptUntilItsWarningWaitsForTheErrorRecordOfItsDatabase) {
  ctx->run = 5;
  ctx->seq = 0;
  const std::string database = "/d/zq設計書.mdb";
  const auto text_of = [&](const LogKey& key) {
    for (const Row& r : rows()) {
      if (r.run == key.run && r.seq == key.seq) return r.m010;
    }
    return std::string("(gone)");
  };
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "batched" : "at once");
    const std::optional<LogKey> key = log_write_now(*ctx, database, "/b/copy.mdb", "", kLogInfo, "under way", "");
    ASSERT_TRUE(key.has_value());
    keep_until_warned(*ctx, *key, database, "/b/copy.mdb", "under way", "made");
    std::optional<LogBatch> batch;
    if (batched) batch.emplace(*ctx);
    log_write(*ctx, 0, database, "T", "", kLogInfo, "step", "");
    log_write(*ctx, 0, "/d/other.mdb", "T", "", kLogError, "", "failed");
    EXPECT_EQ(text_of(*key), "under way");
    EXPECT_EQ(log_faults_text(*ctx), "");
    log_write(*ctx, 0, "/d/./zq設計書.mdb", "T", "", kLogError, "", "warning");
    EXPECT_EQ(text_of(*key), "made");
    EXPECT_TRUE(ctx->unsettled_records.empty());
  }
}

TEST_F(LogWriteTest, BatchWithoutALogDoesNothing) {
  ctx->rs[0].close();
  ctx->db[0].close();
  ctx->seq = 0;
  {
    LogBatch batch(*ctx);
    log_write(*ctx, 0, "a", "b", "c", kLogInfo, "lost", "");
  }
  EXPECT_EQ(ctx->seq, 1);
  EXPECT_EQ(ctx->lost_records.count, 1);  // and the run will say so
}

// The log on a disk that fails its writes: every record it could not take
// is noted with the reason, an error record with its texts too, for the
// run's end to show in their place.
class LogOnFailingDisk : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    open_log_in_context();  // through the failing layer
  }
  std::vector<test::LogRecord> rows() { return test::read_log(ctx->db[0]); }

  FailingLog failing;
};

// A record the log refuses to delete stays, says why, and keeps its number:
// the next record does not take it.
TEST_F(LogOnFailingDisk, ARecordThatCannotBeTakenBackKeepsItsNumber) {
  ctx->run = 6;
  ctx->seq = 0;
  std::optional<LogKey> last;
  {
    LogBatch batch(*ctx);
    log_write(*ctx, 0, "a", "b", "c", kLogInfo, "step", "");
    log_write(*ctx, 0, "a", "b", "バージョン=3", kLogInfo, "closing", "");
    last = commit_log_records(*ctx).last;
  }
  ASSERT_TRUE(last.has_value());
  FailingLog::arm(FailingLog::kOnce);
  std::string reason;
  EXPECT_FALSE(retract_log_record(*ctx, *last, &reason));
  EXPECT_TRUE(reason.starts_with("ディスクに空き領域がありません。")) << reason;
  log_write(*ctx, 0, "a", "b", "c", kLogError, "", "failed");
  const std::vector<test::LogRecord> r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].m010, "closing");
  EXPECT_EQ(r[2].seq, 3);
  EXPECT_EQ(r[2].m011, "failed");
  EXPECT_EQ(ctx->lost_records.count, 0);
}

TEST_F(LogOnFailingDisk, RecordsWrittenAtOnceAreNotedWhenLost) {
  ctx->run = 3;
  FailingLog::arm(FailingLog::kFromNowOn);
  log_write(*ctx, 0, "/d/a.mdb", "n", "", kLogInfo, "a.mdb  バックアップをしました。", "");
  log_write(*ctx, 0, "/d/b.mdb", "", "", kLogError, "b.mdb を開けませんでした。", "壊れています。");
  FailingLog::arm(FailingLog::kOff);
  log_write(*ctx, 0, "/d/c.mdb", "n", "", kLogInfo, "kept", "");

  ASSERT_GT(FailingLog::failures(), 0);
  const LostLogRecords& lost = ctx->lost_records;
  EXPECT_EQ(lost.count, 2);
  EXPECT_TRUE(lost.reason.starts_with("ディスクに空き領域がありません。")) << lost.reason;
  EXPECT_EQ(lost_records_text(*ctx), "更新ログに書き込めませんでした。" + lost.reason +
                                         "\n記録できなかったエラー：\nb.mdb を開けませんでした。 壊れています。 (/d/b.mdb)");
  const std::vector<test::LogRecord> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].m010, "kept");
}

// The records of a batch reach the log all together or not at all, whichever
// change of the log fails (the n-th one after the batch begins to write),
// and the log takes records again afterwards.
TEST_F(LogOnFailingDisk, HeldRecordsAreWrittenAllOrNone) {
  int failed_batches = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("change " + std::to_string(n));
    ctx->run = 100 + n;
    const int lost_before = ctx->lost_records.count;
    const int failures_before = FailingLog::failures();
    HeldRecordsWritten held;
    {
      LogBatch batch(*ctx);
      for (const char* m : {"one", "two", "closing"}) log_write(*ctx, 0, "/d/a.mdb", "n", "", kLogInfo, m, "");
      FailingLog::arm(FailingLog::kOnce, n - 1);
      held = commit_log_records(*ctx);
    }
    FailingLog::arm(FailingLog::kOff);
    int seen = 0;
    for (const test::LogRecord& r : rows()) seen += r.run == ctx->run ? 1 : 0;
    if (FailingLog::failures() == failures_before) {
      // Every change of the commit went through.
      EXPECT_TRUE(held.written);
      EXPECT_EQ(seen, 3);
      break;
    }
    ++failed_batches;
    EXPECT_FALSE(held.written);
    EXPECT_FALSE(held.last.has_value());
    EXPECT_TRUE(held.reason.starts_with("ディスクに空き領域がありません。")) << held.reason;
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(ctx->lost_records.count, lost_before + 3);
    EXPECT_TRUE(ctx->lost_records.errors.empty());
    // The log takes the next record.
    log_write(*ctx, 0, "/d/a.mdb", "n", "", kLogInfo, "after", "");
    EXPECT_EQ(ctx->lost_records.count, lost_before + 3);
  }
  EXPECT_GE(failed_batches, 3);  // the journal's writes, the file's, the syncs
}

// A log table that fails its saves with scripted errors and keeps the rows it
// saved.
class ScriptedTarget : public LogTarget {
 public:
  std::vector<int> failures;  // error numbers of the next saves, in order
  std::vector<long long> saved_seqs;
  int cancels = 0;
  int saves = 0;

  void add_new() override { pending_ = true; }
  void set(std::string_view field, const db::Value& v) override {
    if (field == "L001") seq_ = v.to_int();
  }
  int text_size(std::string_view) override { return 50; }
  void update() override {
    ++saves;
    if (!failures.empty()) {
      int e = failures.front();
      failures.erase(failures.begin());
      throw db::Error(e, "scripted");
    }
    saved_seqs.push_back(seq_);
    pending_ = false;
  }
  void cancel_update() override {
    ++cancels;
    pending_ = false;
  }

 private:
  bool pending_ = false;
  long long seq_ = 0;
};

TEST_F(LogWriteTest, LockIsRetriedWithPausesThenGivenUp) {
  ScriptedTarget t;
  t.failures.assign(kLogLockAttempts, db::err::kLockedByUser);
  ctx->seq = 0;
  write_log_record(*ctx, t, "a", "b", "c", kLogInfo, "m", "");
  EXPECT_EQ(t.saves, kLogLockAttempts);
  EXPECT_TRUE(t.saved_seqs.empty());
  EXPECT_EQ(ctx->seq, kLogLockAttempts);  // each attempt took the next number
  EXPECT_EQ(env.sleeps(), kLogLockAttempts - 1);
  EXPECT_EQ(t.cancels, kLogLockAttempts);  // nothing left pending
}

TEST_F(LogWriteTest, LockThatClearsSavesTheRecord) {
  ScriptedTarget t;
  t.failures = {db::err::kRecordLocked, db::err::kLockedByUser, db::err::kDuplicateKey};
  ctx->seq = 10;
  write_log_record(*ctx, t, "a", "b", "c", kLogInfo, "m", "");
  ASSERT_EQ(t.saved_seqs.size(), 1u);
  EXPECT_EQ(t.saved_seqs[0], 14);
  EXPECT_EQ(ctx->seq, 14);
}

// A log that another program keeps locked for almost ten minutes still
// takes the record.
TEST_F(LogWriteTest, LockOfTenMinutesIsWaitedFor) {
  ScriptedTarget t;
  t.failures.assign(kLockWaits, db::err::kLockedByUser);
  write_log_record(*ctx, t, "a", "b", "c", kLogInfo, "m", "");
  EXPECT_EQ(t.saved_seqs.size(), 1u);
  EXPECT_EQ(env.sleeps(), kLockWaits);
}

TEST_F(LogWriteTest, OtherErrorGivesUpAtOnce) {
  ScriptedTarget t;
  t.failures = {db::err::kNullInRequired};
  write_log_record(*ctx, t, "a", "b", "c", kLogInfo, "m", "");
  EXPECT_EQ(t.saves, 1);
  EXPECT_EQ(env.sleeps(), 0);
}

TEST_F(LogWriteTest, DuplicateAtLargestSequenceStops) {
  ScriptedTarget t;
  t.failures.assign(100, db::err::kDuplicateKey);
  ctx->seq = std::numeric_limits<std::int32_t>::max() - 2;
  write_log_record(*ctx, t, "a", "b", "c", kLogInfo, "m", "");
  // max-1, max, then max once more without a rise: given up.
  EXPECT_EQ(t.saves, 3);
  EXPECT_EQ(ctx->seq, std::numeric_limits<std::int32_t>::max());
}

// Two processes writing the log at once, as two programs of an
// installation may. Each opens the log and takes its run number as a run's
// start-up does; the first then stays idle (as a run between its start-up
// and its first record) until the second has written a part of its records,
// and both write the rest at the same time, single records and batches
// mixed.
class LogTwoProcesses : public RunFixture {
 protected:
  static constexpr int kFirstPart = 12;
  static constexpr int kRecords = 40;

  // Waits until the other end of the pipe `fd` is closed: false after 20
  // seconds.
  static bool wait_for_close(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 20000) == 1;
  }

  // The writing process `who`. It closes `opened` once it has taken its run
  // number, waits for `wait` to be closed before it writes (status 3 when
  // that takes too long: the other process could not write), and closes
  // `part_done` after kFirstPart records.
  int write_records(int who, int opened, int wait, int part_done) {
    env::PosixEnv penv(env::new_memory_registry());
    ui::ScriptedUi pui;
    RunContext c(penv, pui);
    test::use_log(c, c.ws.open_database(sys + "ZQS.MDB", false, false, testing::kSystemPassword));
    take_run_number(c);
    c.run = 100 + who;
    c.seq = 0;
    ::close(opened);
    if (!wait_for_close(wait)) return 3;
    for (int n = 0; n < kRecords;) {
      if (n == kFirstPart) ::close(part_done);
      if (n % 10 == 5) {
        LogBatch batch(c);
        for (int k = 0; k < 4; ++k, ++n) log_write(c, 0, "a", "b", "c", kLogInfo, std::to_string(n), "");
      } else {
        log_write(c, 0, "a", "b", "c", kLogInfo, std::to_string(n), "");
        ++n;
      }
    }
    return 0;
  }
};

TEST_F(LogTwoProcesses, LoseNoRecord) {
  {
    db::Workspace ws;
    db::Database d = make_log(ws);
    add_log_row(d, 5, 1);  // an earlier run
  }
  // [who][0] read end, [who][1] write end.
  int opened[2][2], part_done[2][2];
  for (int who = 0; who < 2; ++who) {
    ASSERT_EQ(::pipe(opened[who]), 0);
    ASSERT_EQ(::pipe(part_done[who]), 0);
  }
  pid_t pids[2];
  for (int who = 0; who < 2; ++who) {
    pids[who] = ::fork();
    ASSERT_GE(pids[who], 0);
    if (pids[who] == 0) {
      const int other = 1 - who;
      // Only the ends this process uses stay open. The first waits for the
      // second's first part, the second for the first's start-up.
      const int wait = who == 0 ? part_done[1][0] : opened[0][0];
      for (int (*pipes)[2] : {opened, part_done}) {
        ::close(pipes[other][1]);
        if (pipes[who][0] != wait) ::close(pipes[who][0]);
        if (pipes[other][0] != wait) ::close(pipes[other][0]);
      }
      int status = 1;
      try {
        status = write_records(who, opened[who][1], wait, part_done[who][1]);
      } catch (...) {
      }
      _exit(status);
    }
  }
  for (int (*pipes)[2] : {opened, part_done}) {
    for (int who = 0; who < 2; ++who) {
      ::close(pipes[who][0]);
      ::close(pipes[who][1]);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  db::Workspace ws;
  db::Database d = ws.open_database(sys + "ZQS.MDB", false, true, testing::kSystemPassword);
  std::set<std::string> written[2];
  for (const test::LogRecord& r : test::read_log(d)) {
    if (r.run == 100 || r.run == 101) written[r.run - 100].insert(r.m010);
  }
  for (int who = 0; who < 2; ++who) {
    SCOPED_TRACE(who);
    EXPECT_EQ(written[who].size(), static_cast<std::size_t>(kRecords));
  }
}

}  // namespace
}  // namespace zq::rc
