// The update log: one row of table T000 in the log database (slot 0 of both
// slot arrays) for every step, backup and failure of the run.
//
// Run number convention: an upgrade that fails writes its error record under
// the current run number and then sets ctx.run to -1. Nothing sets it back, so
// every later record of the run carries L000 = -1 while L001 keeps counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runcontrol/common/helpers.h"

namespace zq::ui {
class Ui;
}  // namespace zq::ui

namespace zq::rc {

struct RunContext;

// I001 of a record.
inline constexpr int kLogInfo = 0;
inline constexpr int kLogError = 1;

// How often a record is attempted while the log answers "locked" (3218 or
// 3260) before it is given up; the attempts are one second apart, so a
// record waits kLockWaits seconds for another program to release the log,
// besides the engine's own wait of two seconds in each attempt.
inline constexpr int kLogLockAttempts = kLockWaits + 1;

// Appends one record to the recordset in `slot` (always 0, the log table):
// L000 = ctx.run, L001 = ++ctx.seq, I000 true, D000 now, A010..A012 cut to
// their field sizes in CP932 bytes, I001 = kind, M010/M011 uncut.
//
// A duplicate key (3022) is retried with the next sequence number until the
// row saves or the sequence number can rise no further; the two locking
// errors are retried up to kLogLockAttempts times. Any other error loses the
// record. A lost record of the log (slot 0) is noted in ctx.lost_records
// (note_lost_record), which makes the run end as failed and show what the
// log lacks; nothing is reported to the caller and no exception leaves this
// function; ctx.seq holds the number of the last attempt. Afterwards the log
// holds no read open (release_log_reads).
//
// While a LogBatch is open, a record of slot 0 other than an error record
// is held back (with the run number and the time of this call) and written
// later with the batch; an error record goes at once, after those held.
void log_write(RunContext& ctx, int slot, std::string_view a010, std::string_view a011,
               std::string_view a012, int kind, std::string_view m010, std::string_view m011);

// Ends the open reads of the log database (slot 0), so that the run, idle
// between its records, does not keep other programs from writing the log.
void release_log_reads(RunContext& ctx) noexcept;

// Holds back the update-log records written while it lives and writes them,
// in their order, in one transaction of the log database: an upgrade pays
// for one commit of the log file instead of one per record. The records wait
// in memory, so the log is not kept locked meanwhile, also while the run
// waits for an answer. Batches nest: the outermost one writes the records
// when it ends, and commit_log_records writes them earlier, ahead of the
// commit of the writes they describe, so that those writes never stand in a
// file without their records in the log. A commit of the log refused as
// locked is tried kLogLockAttempts times, one second apart, as a record is.
// The held records are written all or none: when one of them cannot be
// saved or the commit cannot be made, the log's transaction is rolled back
// and every one of them is lost (and noted, as a record lost by log_write).
// Without an open log nothing is held.
class LogBatch {
 public:
  explicit LogBatch(RunContext& ctx);
  ~LogBatch();
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;

 private:
  RunContext& ctx_;
  bool open_ = false;
};

// The key of a record in the log (Key00).
struct LogKey {
  std::int32_t run = 0;
  std::int32_t seq = 0;
};

// A record held back that stands in the log: its key and its texts.
struct StoodRecord {
  LogKey key;
  std::string a010, a011, a012, m010;
};

// How the records held back fared in commit_log_records.
struct HeldRecordsWritten {
  // False when the log lacks one of them: every one of them when they went
  // as a group (more than one record, in a transaction of the log).
  bool written = true;
  std::string reason;           // the description of the first error, when not written
  std::optional<LogKey> last;   // the key of the last of them, when it stands in the log
  std::vector<StoodRecord> stood;  // those that stand in the log, in their order
  // The description of the first commit of theirs that stands while the
  // disk failed to flush the log's folder after it (a power cut may yet
  // take them back); empty when every commit was confirmed.
  std::string flush_reason;
  bool confirmed() const { return flush_reason.empty(); }
};

// Writes the records the open batches hold, now, in one transaction of the
// log (see LogBatch). Nothing held: written, and no `last`. A commit of
// theirs that stands while the disk failed to flush the log's folder is a
// commit: they stand (written, with their keys), not `confirmed`, and the
// failure is noted for the run's end (note_unconfirmed_log_commit).
HeldRecordsWritten commit_log_records(RunContext& ctx) noexcept;

// What a record, or the failure of an upgrade whose records could not be
// written, says about a log that refused a write: kLogNotWritten followed
// by the reason (the error's description).
inline constexpr std::string_view kLogNotWritten = "更新ログに書き込めませんでした。";
std::string log_not_written(std::string_view reason);

// What the run's end says about commits of the log that stand while the
// disk failed to flush the log's folder after them: kLogNotConfirmed
// followed by the reason of the first (the error's description).
inline constexpr std::string_view kLogNotConfirmed =
    "更新ログに書き込みましたが、ディスクへの書き込みを確かめられませんでした。";
std::string log_not_confirmed(std::string_view reason);

// Notes in ctx.unconfirmed_log a commit of the log that stands while the
// disk failed to flush the log's folder after it, for `reason`: the run
// then ends as failed, and its end names the failure (log_faults_text).
void note_unconfirmed_log_commit(RunContext& ctx, std::string_view reason) noexcept;

// Notes in ctx.lost_records one record of the log that could not be
// written, for `reason`; an error record (kind kLogError) also keeps its
// texts: M010 and M011, then the path A010 in brackets.
void note_lost_record(RunContext& ctx, std::string_view reason, int kind, std::string_view a010,
                      std::string_view m010, std::string_view m011) noexcept;

// What the run's end says about the records the log lacks: empty when none
// was lost; else log_not_written of the first loss's reason, then, under
// kLostErrorsHeading, the texts of the lost error records (at most
// kLostErrorsShown, then how many more).
inline constexpr std::string_view kLostErrorsHeading = "記録できなかったエラー：";
inline constexpr std::size_t kLostErrorsShown = 10;
std::string lost_records_text(const RunContext& ctx);

// Deletes the record `key` from the log and gives its sequence number back
// when it is the run's last (ctx.seq = key.seq - 1): for a record written
// ahead of a commit that then failed, so that the log reads as if it had
// never been written. The locking errors are retried as a record's are. True
// when the record is gone (also when it was not there); a record that cannot
// be deleted stays, keeps its number, and `reason` (when given) gets the
// description of the error.
bool retract_log_record(RunContext& ctx, const LogKey& key, std::string* reason = nullptr) noexcept;

// As retract_log_record for the records `keys`, all of them or none, in one
// transaction of the log (one record: retract_log_record). True when they
// are gone (also when some were not there; a commit that stands while the
// disk failed to flush the log's folder counts, and is noted); else every
// one of them stays and `reason` (when given) gets the description of the
// error.
bool retract_log_records(RunContext& ctx, std::span<const LogKey> keys, std::string* reason = nullptr) noexcept;

// Every write the log takes (a record written at once, the records of a
// batch when it ends, a record rewritten or taken back) is followed by
// another attempt at the records under way that the run could not settle
// yet (records_under_way.h: settle_unsettled_records); an error record
// written through log_write, first, lets those of its database that
// awaited their warning be settled too (warning_written). commit_log_records
// alone is not: it runs between the log's commit of an upgrade's records
// and the upgrade's own commit, which nothing may delay.

// Writes one record of the log (slot 0) at once, also while a batch holds
// others back, and returns its key; nullopt when the record was lost (noted
// as log_write notes it, with `reason` set to the error's description when
// given; with `keep_lost_texts` false an error record is only counted, for
// one whose texts the run's end shows anyway). For a record that must stand
// in the log before the work it names begins: the backup's record of a
// copy in progress. A record whose commit stands while the disk failed to
// flush the log's folder stands (its key is returned): the failure is noted
// (note_unconfirmed_log_commit) and `unconfirmed` (when given) gets its
// description, for a caller whose work must not begin on it.
std::optional<LogKey> log_write_now(RunContext& ctx, std::string_view a010, std::string_view a011,
                                    std::string_view a012, int kind, std::string_view m010,
                                    std::string_view m011, std::string* reason = nullptr,
                                    bool keep_lost_texts = true, std::string* unconfirmed = nullptr) noexcept;

// Replaces M010 and M011 of the record `key` with `m010` and `m011`: a
// record written ahead of the work it names, with a text that says no more
// than that the work is under way, takes its usual text once the work
// stands. The locking errors are retried as a record's are. True when the
// record now says `m010`; else it keeps its earlier texts and `reason`
// (when given) gets the description of the error.
bool rewrite_log_record(RunContext& ctx, const LogKey& key, std::string_view m010, std::string_view m011,
                        std::string* reason = nullptr) noexcept;

// What the run's end says about the update log: a line for each record
// under way that the run could not settle (records_under_way.h:
// unsettled_records_text), then log_not_confirmed when a commit of the log
// was not confirmed, then lost_records_text; empty when the log lost
// nothing, holds no such record and every commit of it was confirmed.
std::string log_faults_text(const RunContext& ctx);

// Returns `text` shortened, character by character from its end, until its
// length in CP932 bytes (db::cp932_length, the count that sizes text fields)
// is at most `maximum`. Sets `cut` to true when it had
// to shorten (the caller clears it beforehand). When `show` and `cut` are
// both true, appends "は <maximum>桁を超えています。" to `label`, beeps and shows
// the label in a critical box with a Help button, title "確認".
std::string byte_cut(ui::Ui& ui, std::string_view text, int maximum, bool& cut, bool show,
                     std::string& label);

}  // namespace zq::rc
