// The update-log writer and the cut of a text to a byte length.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/cp932.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/env/env.h"
#include "platform/env/path.h"
#include "platform/ui/ui.h"
#include "runcontrol/frame/upgrade_state.h"
#include "runcontrol/frame/log_target.h"
#include "runcontrol/frame/records_under_way.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"

namespace zq::rc {
namespace {

class RecordsetTarget : public LogTarget {
 public:
  explicit RecordsetTarget(db::Recordset& rs) : rs_(rs) {}
  void add_new() override { rs_.add_new(); }
  void set(std::string_view field, const db::Value& value) override { rs_.set(field, value); }
  int text_size(std::string_view field) override {
    for (const db::Field& f : rs_.fields()) {
      if (f.name != field) continue;
      if (f.type != db::DataType::Text) return -1;
      return f.size > 0 ? f.size : 255;
    }
    throw db::Error(db::err::kItemNotFound, "このコレクションには項目がありません。");
  }
  void update() override { rs_.update(); }
  void cancel_update() override { rs_.cancel_update(); }

 private:
  db::Recordset& rs_;
};

// A target for a slot outside 0..255: every step fails, so the record is
// lost like any other record whose table is missing.
class MissingTarget : public LogTarget {
 public:
  void add_new() override { fail(); }
  void set(std::string_view, const db::Value&) override { fail(); }
  int text_size(std::string_view) override { fail(); }
  void update() override { fail(); }
  void cancel_update() override { fail(); }

 private:
  [[noreturn]] static void fail() { throw db::Error(9, "インデックスが有効範囲にありません。"); }
};

constexpr const char* kUnknownError = "unknown error";

// Runs `step`; returns the error number it raised (0 when none) and, with
// `description` given, sets it to the error's text. Every error is
// swallowed so that the next step of the attempt still runs.
template <typename Step>
int guarded(Step step, std::string* description = nullptr) {
  try {
    step();
    return 0;
  } catch (const db::Error& e) {
    if (description != nullptr) *description = e.description();
    return e.number() != 0 ? e.number() : -1;
  } catch (const std::exception& e) {
    if (description != nullptr) *description = e.what();
    return -1;
  } catch (...) {
    if (description != nullptr) *description = kUnknownError;
    return -1;
  }
}

}  // namespace

std::string byte_cut(ui::Ui& ui, std::string_view text, int maximum, bool& cut, bool show,
                     std::string& label) {
  // The same count that sizes text fields, so a cut text always fits.
  const std::size_t limit = maximum > 0 ? static_cast<std::size_t>(maximum) : 0;
  std::string_view kept = db::cp932_prefix(text, limit);
  if (kept.size() < text.size()) cut = true;
  if (show && cut) {
    label += "は " + std::to_string(maximum) + "桁を超えています。";
    ui.beep();
    ui.message_box(label, "確認", ui::Icon::Critical, ui::Buttons::OkHelp);
  }
  return std::string(kept);
}

namespace {

bool is_lock_error(int number) {
  return number == db::err::kRecordLocked || number == db::err::kLockedByUser;
}

db::Value date_now(RunContext& ctx) {
  const env::LocalTime t = ctx.env.now();
  return db::Value::date(db::date_serial(t.year, t.month, t.day, t.hour, t.minute, t.second));
}

// The attempts of one record (see log_write) under run number `run`. D000 is
// `held_time` when given (a record held back keeps the time it was written),
// else the time of each attempt. True when the row saved; else `reason`
// holds the description of the error that gave it up. A row whose own
// commit stands while the disk failed to flush the log's folder is saved:
// the failure is noted (note_unconfirmed_log_commit) and `unconfirmed`
// (when given) gets its description.
bool write_record(RunContext& ctx, LogTarget& target, std::int32_t run,
                  const std::optional<db::Value>* held_time, std::string_view a010,
                  std::string_view a011, std::string_view a012, int kind, std::string_view m010,
                  std::string_view m011, std::string& reason, std::string* unconfirmed = nullptr) {
  int lock_attempts = 0;
  for (;;) {
    int last = 0;
    auto step = [&last, &reason](auto&& fn) {
      std::string text;
      int e = guarded(fn, &text);
      if (e != 0) {
        last = e;
        reason = std::move(text);
      }
    };
    step([&] { target.add_new(); });
    step([&] { target.set("L000", db::Value(static_cast<long long>(run))); });
    // At its largest value the sequence number stays, and the attempt writes
    // that value again.
    bool seq_raised = ctx.seq < std::numeric_limits<std::int32_t>::max();
    if (seq_raised) ++ctx.seq;
    step([&] { target.set("L001", db::Value(static_cast<long long>(ctx.seq))); });
    step([&] { target.set("I000", db::Value(true)); });
    if (held_time == nullptr) {
      step([&] { target.set("D000", date_now(ctx)); });
    } else if (held_time->has_value()) {
      step([&] { target.set("D000", **held_time); });
    }
    const std::string_view names[] = {"A010", "A011", "A012"};
    const std::string_view texts[] = {a010, a011, a012};
    for (int i = 0; i < 3; ++i) {
      step([&] {
        int size = target.text_size(names[i]);
        bool cut = false;
        std::string label;
        target.set(names[i], size < 0 ? db::Value(texts[i])
                                      : db::Value(byte_cut(ctx.ui, texts[i], size, cut, false, label)));
      });
    }
    step([&] { target.set("I001", db::Value(kind)); });
    step([&] { target.set("M010", db::Value(m010)); });
    step([&] { target.set("M011", db::Value(m011)); });
    // A row that commits on its own (outside a transaction of the log) may
    // stand while the disk fails to flush the log's folder after it: it is
    // saved, and the failed flush is noted for the run's end.
    std::string unflushed;
    step([&] { db::commit_standing_unconfirmed([&] { target.update(); }, unflushed); });
    if (last == 0) {
      if (!unflushed.empty()) {
        note_unconfirmed_log_commit(ctx, unflushed);
        if (unconfirmed != nullptr) *unconfirmed = std::move(unflushed);
      }
      return true;
    }

    // The row did not save: leave nothing pending for the next record.
    guarded([&] { target.cancel_update(); });
    if (last == db::err::kDuplicateKey) {
      // Other programs hold this number: move past them, while there is a
      // higher number to move to.
      if (!seq_raised) return false;
      continue;
    }
    if (is_lock_error(last)) {
      if (++lock_attempts >= kLogLockAttempts) return false;
      ctx.env.sleep_one_second();
      continue;
    }
    return false;
  }
}

// Rolls the log's transaction back. A rollback that fails is left to the
// engine, which ends an open transaction when the log closes.
void rollback_log(RunContext& ctx) noexcept {
  try {
    ctx.db[0].rollback();
  } catch (...) {
  }
}

// Commits the log's transaction, trying again while the log is locked (as a
// record does). True when committed; else `reason` holds the description
// of the commit's error, and the transaction is the caller's to roll back.
// A commit that stands while the disk failed to flush the log's folder
// after it is a commit: true, the failure noted for the run's end
// (note_unconfirmed_log_commit) and `unconfirmed` set to its description.
bool commit_log(RunContext& ctx, std::string& reason, std::string& unconfirmed) {
  for (int attempt = 1;; ++attempt) {
    const int e = guarded([&] { db::commit_standing_unconfirmed([&] { ctx.db[0].commit(); }, unconfirmed); },
                          &reason);
    if (e == 0) {
      if (!unconfirmed.empty()) note_unconfirmed_log_commit(ctx, unconfirmed);
      return true;
    }
    if (!is_lock_error(e) || attempt >= kLogLockAttempts) return false;
    ctx.env.sleep_one_second();
  }
}

// The text a lost error record leaves for the run's end: its messages, then
// its path in brackets.
std::string lost_error_text(std::string_view a010, std::string_view m010, std::string_view m011) {
  std::string text;
  for (std::string_view part : {m010, m011}) {
    if (part.empty()) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  if (!a010.empty()) {
    if (!text.empty()) text += ' ';
    text += '(';
    text += a010;
    text += ')';
  }
  return text;
}

}  // namespace

bool write_log_record(RunContext& ctx, LogTarget& target, std::string_view a010,
                      std::string_view a011, std::string_view a012, int kind,
                      std::string_view m010, std::string_view m011, std::string* reason,
                      std::string* unconfirmed) {
  std::string why;
  const bool saved =
      write_record(ctx, target, ctx.run, nullptr, a010, a011, a012, kind, m010, m011, why, unconfirmed);
  if (!saved && reason != nullptr) *reason = std::move(why);
  return saved;
}

std::string log_not_written(std::string_view reason) {
  std::string text(kLogNotWritten);
  text += reason;
  return text;
}

std::string log_not_confirmed(std::string_view reason) {
  std::string text(kLogNotConfirmed);
  text += reason;
  return text;
}

void note_unconfirmed_log_commit(RunContext& ctx, std::string_view reason) noexcept {
  UnconfirmedLogCommits& unconfirmed = ctx.unconfirmed_log;
  ++unconfirmed.count;
  try {
    if (unconfirmed.reason.empty()) unconfirmed.reason = reason.empty() ? kUnknownError : reason;
  } catch (...) {
    // The count alone still ends the run as failed.
  }
}

void note_lost_record(RunContext& ctx, std::string_view reason, int kind, std::string_view a010,
                      std::string_view m010, std::string_view m011) noexcept {
  LostLogRecords& lost = ctx.lost_records;
  ++lost.count;
  try {
    if (lost.reason.empty()) lost.reason = reason.empty() ? kUnknownError : reason;
    if (kind == kLogError) lost.errors.push_back(lost_error_text(a010, m010, m011));
  } catch (...) {
    // The count alone still ends the run as failed.
  }
}

std::string lost_records_text(const RunContext& ctx) {
  const LostLogRecords& lost = ctx.lost_records;
  if (lost.count == 0) return {};
  std::string text = log_not_written(lost.reason);
  if (lost.errors.empty()) return text;
  text += '\n';
  text += kLostErrorsHeading;
  const std::size_t shown = std::min(lost.errors.size(), kLostErrorsShown);
  for (std::size_t i = 0; i < shown; ++i) {
    text += '\n';
    text += lost.errors[i];
  }
  if (lost.errors.size() > shown) {
    text += "\nほか " + std::to_string(lost.errors.size() - shown) + " 件";
  }
  return text;
}

void log_write(RunContext& ctx, int slot, std::string_view a010, std::string_view a011,
               std::string_view a012, int kind, std::string_view m010, std::string_view m011) {
  // Between the log's commit of an upgrade's records and the upgrade's own
  // commit the log takes nothing more.
  if (slot == 0) expect_upgrade_state_not(ctx, {UpgradeState::log_committed});
  bool wrote = false;
  try {
    if (slot == 0 && ctx.log_batches > 0) {
      HeldLogRecord r{ctx.run, std::nullopt, std::string(a010), std::string(a011),
                      std::string(a012), kind, std::string(m010), std::string(m011)};
      try {
        r.d000 = date_now(ctx);
      } catch (...) {
        // The record is kept without its time.
      }
      ctx.held_records.push_back(std::move(r));
      // A failure is written at once: it must survive whatever comes next.
      if (kind == kLogError && commit_log_records(ctx).written) {
        warning_written(ctx, a010);
        settle_unsettled_records(ctx);
      }
      return;
    }
    if (slot < 0 || slot >= kSlots) {
      MissingTarget missing;
      write_log_record(ctx, missing, a010, a011, a012, kind, m010, m011);
      return;
    }
    RecordsetTarget target(ctx.rs[static_cast<std::size_t>(slot)]);
    std::string reason;
    wrote = write_log_record(ctx, target, a010, a011, a012, kind, m010, m011, &reason);
    if (!wrote && slot == 0) note_lost_record(ctx, reason, kind, a010, m010, m011);
  } catch (const std::exception& e) {
    // Nothing leaves the writer.
    if (slot == 0) note_lost_record(ctx, e.what(), kind, a010, m010, m011);
  } catch (...) {
    if (slot == 0) note_lost_record(ctx, kUnknownError, kind, a010, m010, m011);
  }
  if (slot != 0) return;
  release_log_reads(ctx);
  if (!wrote) return;
  if (kind == kLogError) warning_written(ctx, a010);
  settle_unsettled_records(ctx);
}

void release_log_reads(RunContext& ctx) noexcept {
  try {
    if (ctx.db[0].is_open()) ctx.db[0].release_reads();
  } catch (...) {
    // Ending a read cannot lose anything.
  }
}

HeldRecordsWritten commit_log_records(RunContext& ctx) noexcept {
  expect_upgrade_state_not(ctx, {UpgradeState::log_committed});
  HeldRecordsWritten result;
  std::vector<HeldLogRecord> records;
  records.swap(ctx.held_records);
  if (records.empty()) return result;
  // The records from `next` on have not been dealt with; in a group, none
  // stands until the commit.
  std::size_t next = 0;
  bool grouped = false;
  std::string reason;
  try {
    // A single record commits on its own.
    if (records.size() > 1 && ctx.db[0].is_open()) {
      try {
        ctx.db[0].begin();
        grouped = true;
      } catch (const std::exception&) {
        // Without a transaction every record commits on its own, and each
        // one that cannot be saved is noted as lost.
      }
    }
    RecordsetTarget target(ctx.rs[0]);
    for (; next < records.size(); ++next) {
      const HeldLogRecord& r = records[next];
      std::string why;
      std::string unflushed;
      if (write_record(ctx, target, r.run, &r.d000, r.a010, r.a011, r.a012, r.kind, r.m010, r.m011, why,
                       &unflushed)) {
        result.last = LogKey{r.run, ctx.seq};
        result.stood.push_back(StoodRecord{*result.last, r.a010, r.a011, r.a012, r.m010});
        if (result.confirmed()) result.flush_reason = std::move(unflushed);
        continue;
      }
      result.last.reset();
      if (result.written) reason = why;
      result.written = false;
      if (grouped) break;
      note_lost_record(ctx, why, r.kind, r.a010, r.m010, r.m011);
    }
    if (grouped && result.written) {
      std::string unflushed;
      result.written = commit_log(ctx, reason, unflushed);
      if (result.written) grouped = false;  // nothing left to lose
      if (result.confirmed()) result.flush_reason = std::move(unflushed);
    }
  } catch (const std::exception& e) {
    if (result.written) reason = e.what();
    result.written = false;
  } catch (...) {
    if (result.written) reason = kUnknownError;
    result.written = false;
  }
  if (!result.written) {
    if (grouped) {
      // All or none: the records saved so far go back with the rest.
      rollback_log(ctx);
      next = 0;
    }
    for (; next < records.size(); ++next) {
      const HeldLogRecord& r = records[next];
      note_lost_record(ctx, reason, r.kind, r.a010, r.m010, r.m011);
    }
    if (grouped) {
      result.last.reset();
      result.stood.clear();
    }
    result.reason = reason;
  }
  release_log_reads(ctx);
  return result;
}

namespace {

// Runs `change` on the record `key` of the log, found through Key00 (the
// recordset of slot 0 positioned on it; `change` is not run when the record
// is not there), trying again while the log answers "locked" as a record
// does. True when `change` ran through (or the record was not there and
// `missing_is_done`); else `reason` (when given) gets the error's
// description. Afterwards the log holds no read open.
// Positions `rs`, the log's recordset, on the record `key`; false when the
// log holds no such record.
bool seek_log_record(db::Recordset& rs, const LogKey& key) {
  rs.seek("=", {db::Value(static_cast<long long>(key.run)), db::Value(static_cast<long long>(key.seq))});
  return !rs.no_match();
}

template <typename Change>
bool change_log_record(RunContext& ctx, const LogKey& key, bool missing_is_done, Change change,
                       std::string* reason) noexcept {
  bool done = false;
  try {
    db::Recordset& rs = ctx.rs[0];
    std::string why;
    bool missing = false;
    for (int attempt = 1;; ++attempt) {
      const int e = guarded(
          [&] {
            if (!seek_log_record(rs, key)) {
              if (!missing_is_done) throw db::Error(db::err::kNoCurrentRecord, "更新ログに記録がありません。");
              missing = true;
              return;
            }
            change(rs);
          },
          &why);
      done = e == 0;
      if (done || !is_lock_error(e) || attempt >= kLogLockAttempts) break;
      ctx.env.sleep_one_second();
    }
    // A record already gone may have gone under an earlier attempt whose
    // commit stood while the disk failed to flush the log's folder: its
    // deletion holds after a power cut only once the folder is flushed.
    if (done && missing) {
      if (const env::Status s = ctx.env.sync_folder(env::parent_folder(ctx.db[0].path())); !s.ok()) {
        done = false;
        why = s.message();
      }
    }
    if (!done && reason != nullptr) *reason = std::move(why);
  } catch (...) {
    // The record stays as it was, for a reason the caller does not learn.
  }
  release_log_reads(ctx);
  return done;
}

}  // namespace

bool retract_log_record(RunContext& ctx, const LogKey& key, std::string* reason) noexcept {
  expect_upgrade_state_not(ctx, kWhileCommitting);
  const bool gone =
      change_log_record(ctx, key, /*missing_is_done=*/true, [](db::Recordset& rs) { rs.del(); }, reason);
  // A record that stays keeps its number: the next one must not take it.
  if (gone && ctx.seq == key.seq) ctx.seq = key.seq - 1;
  if (gone) settle_unsettled_records(ctx);
  return gone;
}

bool retract_log_records(RunContext& ctx, std::span<const LogKey> keys, std::string* reason) noexcept {
  expect_upgrade_state_not(ctx, kWhileCommitting);
  if (keys.empty()) return true;
  if (keys.size() == 1) return retract_log_record(ctx, keys.front(), reason);
  bool gone = false;
  std::string why;
  bool begun = false;
  try {
    ctx.db[0].begin();
    begun = true;
    db::Recordset& rs = ctx.rs[0];
    for (const LogKey& key : keys) {
      if (seek_log_record(rs, key)) rs.del();
    }
    std::string unflushed;
    gone = commit_log(ctx, why, unflushed);
    begun = !gone;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = kUnknownError;
  }
  if (begun) rollback_log(ctx);
  release_log_reads(ctx);
  if (!gone) {
    if (reason != nullptr) *reason = why.empty() ? std::string(kUnknownError) : why;
    return false;
  }
  // The numbers of the run's last records come back, from the last on.
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
    if (ctx.seq == k->seq) ctx.seq = k->seq - 1;
  }
  settle_unsettled_records(ctx);
  return true;
}

bool rewrite_log_record(RunContext& ctx, const LogKey& key, std::string_view m010, std::string_view m011,
                        std::string* reason) noexcept {
  expect_upgrade_state_not(ctx, kWhileCommitting);
  const bool done = change_log_record(
      ctx, key, /*missing_is_done=*/false,
      [&](db::Recordset& rs) {
        rs.edit();
        try {
          rs.set("M010", db::Value(m010));
          rs.set("M011", db::Value(m011));
          rs.update();
        } catch (...) {
          rs.cancel_update();
          throw;
        }
      },
      reason);
  if (done) settle_unsettled_records(ctx);
  return done;
}

std::optional<LogKey> log_write_now(RunContext& ctx, std::string_view a010, std::string_view a011,
                                    std::string_view a012, int kind, std::string_view m010,
                                    std::string_view m011, std::string* reason, bool keep_lost_texts,
                                    std::string* unconfirmed) noexcept {
  expect_upgrade_state_not(ctx, kWhileCommitting);
  std::optional<LogKey> key;
  std::string why;
  try {
    RecordsetTarget target(ctx.rs[0]);
    if (write_log_record(ctx, target, a010, a011, a012, kind, m010, m011, &why, unconfirmed)) {
      key = LogKey{ctx.run, ctx.seq};
    }
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = kUnknownError;
  }
  if (!key) {
    note_lost_record(ctx, why, keep_lost_texts ? kind : kLogInfo, a010, m010, m011);
    if (reason != nullptr) *reason = why.empty() ? std::string(kUnknownError) : why;
  }
  release_log_reads(ctx);
  if (key) settle_unsettled_records(ctx);
  return key;
}

std::string log_faults_text(const RunContext& ctx) {
  // The records under way first: after the lost ones they would read as
  // one more of the lost error records listed.
  std::string text = unsettled_records_text(ctx);
  if (ctx.unconfirmed_log.count > 0) {
    if (!text.empty()) text += '\n';
    text += log_not_confirmed(ctx.unconfirmed_log.reason);
  }
  const std::string lost = lost_records_text(ctx);
  if (!text.empty() && !lost.empty()) text += '\n';
  text += lost;
  return text;
}

LogBatch::LogBatch(RunContext& ctx) : ctx_(ctx) {
  try {
    if (!ctx_.db[0].is_open()) return;
    ++ctx_.log_batches;
    open_ = true;
  } catch (const std::exception&) {
    // Without a log nothing is held.
  }
}

LogBatch::~LogBatch() {
  if (!open_) return;
  if (--ctx_.log_batches != 0) return;
  if (const HeldRecordsWritten held = commit_log_records(ctx_); held.written && held.last) {
    settle_unsettled_records(ctx_);
  }
}

}  // namespace zq::rc
