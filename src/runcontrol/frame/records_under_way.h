// Records of the update log that say their work is under way, and how they
// are settled.
//
// Two kinds of record go into the log ahead of their work, with a text that
// claims no more than that the work is under way:
//   - the closing record of an upgrade while the upgrade is being committed
//     (frame.h: kCommitting), with its step "バージョン=N" (none for the first
//     stages) and, in M011, the usual text it is to take once the commit
//     stands ("zq設計書.mdb を更新しました。（最適化処理が必要）"), so that
//     whoever settles it later knows that text without guessing the
//     compaction flag of an upgrade long gone. A kind without a closing
//     record (other settings) writes one too, with M011 empty: it is taken
//     back once the commit stands, and the finished log is as it always was;
//   - a backup's record while its copy is being made (backup_internal.h:
//     kPendingRecordText), naming the copy in A011.
//
// Whoever knows how the work ended settles the record: the run that did the
// work, at once; when the log refuses that, the same run again after every
// later write the log takes and at its end (settle_unsettled_records,
// settle_records_by_run_end); and after a kill, the next run's frame of the
// same database, which can tell from the database (settle_left_records).
// A record no one can decide about stays as written: it claims nothing that
// did not happen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runcontrol/run_context.h"

namespace zq::rc {

struct KindDescription;
struct LogKey;

// --- the run's own records ---------------------------------------------------

// Keeps the record `key` for the run to settle later, as `aim` says (see
// UnsettledRecord), with the texts it has in the log (`held` its M010) and
// the reason the log gave. Never fails: when the record cannot be kept, it
// is counted as a record the log lacks, so the run still ends as failed.
void keep_unsettled_record(RunContext& ctx, const LogKey& key, UnsettledRecord::Aim aim,
                           std::string_view a010, std::string_view a011, std::string_view a012,
                           std::string_view held, std::string_view usual, std::string_view reason) noexcept;

// Tries again every record kept by keep_unsettled_record (or by
// keep_until_warned, once its warning stands) that the run's end has not
// named yet: one that now takes its usual text or goes leaves the list.
// Called after each write the log takes (update_log.h); does nothing while
// it runs already.
void settle_unsettled_records(RunContext& ctx) noexcept;

// The run's end: one more attempt at each record left, then an error
// record for each that still stands but those still awaiting their warning
// (A010 to A012 as the record's, M010 its line of unsettled_records_text
// without the reason and the file, M011 the reason); a log that refuses
// that too counts it as a record it lacks, without repeating its text. Each is named once, however often this is
// called. Every mode calls it before its closing box, and the start-up
// before it decides how the run ended.
void settle_records_by_run_end(RunContext& ctx) noexcept;

// What the run's end says of a record it could not settle, by its aim:
//   usual_text  "更新ログの記録「<held>」を「<usual>」に書き換えられませんでした。"
//   rolled_back kClosingKeptHead (a step record: kStepKeptHead) + 「<A012, or
//               held without one>」 + kClosingKeptTail
//   not_made    "更新ログに、作られなかったバックアップ「<A011>」の記録が残っています。"
//   committed   "更新ログの記録「<held>」を取り消せませんでした。"
// followed, in the run's end text, by the reason and the file (A010) in
// brackets.
inline constexpr std::string_view kRecordHead = "更新ログの記録「";
inline constexpr std::string_view kNotRewrittenMiddle = "」を「";
inline constexpr std::string_view kNotRewrittenTail = "」に書き換えられませんでした。";
inline constexpr std::string_view kNotTakenBackTail = "」を取り消せませんでした。";
inline constexpr std::string_view kClosingKeptHead = "更新ログに、元に戻した更新の完了記録「";
inline constexpr std::string_view kClosingKeptTail = "」が残っています。";
inline constexpr std::string_view kStepKeptHead = "更新ログに、元に戻した更新の記録「";
inline constexpr std::string_view kBackupKeptHead = "更新ログに、作られなかったバックアップ「";
inline constexpr std::string_view kBackupKeptTail = "」の記録が残っています。";
std::string unsettled_record_head(const UnsettledRecord& record);

// A line for each record of ctx.unsettled_records but those awaiting their
// warning: its head, the reason, then the file in brackets; empty when
// there is none.
std::string unsettled_records_text(const RunContext& ctx);

// --- records that earlier runs left ---------------------------------------------

// M010 of a closing record under way whose upgrade, begun in run `run`, a
// later run found not standing, the file at version `found`: the kind's
// file text, then kNotStoodHead, the run, kNotStoodMiddle, the version and
// kNotStoodTail ("zq設計書.mdb の更新（実行 12 で開始）は確定しませんでした。
// ファイルはバージョン 30 でした。"). A record whose L000 is no run's number
// (below 0: a run that met a failure writes its later records under -1)
// says nothing of a run: the file text, kNotStoodWithoutRun, the version
// and kNotStoodTail ("zq設計書.mdb の更新は確定しませんでした。ファイルは
// バージョン 30 でした。").
inline constexpr std::string_view kNotStoodHead = " の更新（実行 ";
inline constexpr std::string_view kNotStoodMiddle = " で開始）は確定しませんでした。ファイルはバージョン ";
inline constexpr std::string_view kNotStoodWithoutRun = " の更新は確定しませんでした。ファイルはバージョン ";
inline constexpr std::string_view kNotStoodTail = " でした。";
std::string not_stood_text(std::string_view file_text, std::int32_t run, int found);

// True when the backup file `target` holds the database `database` whole
// (a copy or an archive is renamed into place only whole): a copy holds
// exactly its bytes, an LZH archive of it (backup_internal.h:
// is_archive_target) exactly the one member that unpacks to them
// (platform/archive/lzh_check.h). False too when that cannot be read.
bool backup_is_whole(RunContext& ctx, const std::string& target, const std::string& database);

// Keeps the backup's record `key`, whose copy or archive `a011` of the
// database `a010` stands while the disk did not confirm it (the flush of
// its folder failed), under way until the warning that says so stands in
// the log: the error record of that database, which the frame writes as
// the upgrade stops on it (warning_written). Only then does it take its
// usual text `usual`, as a record the log refused is settled
// (settle_unsettled_records), so that the record of a backup made never
// stands without its warning, whenever the run dies: a kill (a power cut)
// in between leaves the record under way, which claims no copy, and the
// next run settles it by the file (settle_left_records). One whose warning
// the log never takes stays under way; the run's end names the warning
// among the records the log lacks, not the record. Never fails: a record
// that cannot be kept stays as written.
void keep_until_warned(RunContext& ctx, const LogKey& key, std::string_view a010, std::string_view a011,
                       std::string_view held, std::string_view usual) noexcept;

// An error record of the database `a010` (its path as written, or another
// spelling of it) stands in the log: the records kept until then
// (keep_until_warned) are settled from now on.
void warning_written(RunContext& ctx, std::string_view a010) noexcept;

// Settles the records under way that earlier runs left for the database
// `path`, which the frame of `kind` has opened and found at version
// `stored` (nullopt: Null). The log is read for them once per run.
//   - A closing record under way of `kind` (M010 its file text followed by
//     kCommitting) whose version N (its step "バージョン=N", or the target of
//     a first stage for a record without a step) the database stands at or
//     above, and which no later record of an upgrade of the file follows
//     (a step, a closing record, a record under way): its upgrade stood. It
//     takes its usual text (M011, when it is one of the kind's; without
//     one, the kind's only one) or, for a kind without a closing record, it
//     is taken back.
//   - A backup's record under way whose copy or archive (A011) holds the
//     database as it stands (backup_is_whole): the backup is whole (it is
//     made before the upgrade changes anything, and is renamed into place
//     only whole). Its folder is flushed first, since the run that made it
//     may have died before its own flush (or that flush failed): it takes
//     its usual text once its name lasts, and stays as written when the
//     flush fails. This also holds when this run then keeps that copy (the
//     user declines to overwrite it).
//   - A closing record under way of `kind` whose version N the database
//     stands below (not Null), and which no later record of an upgrade of
//     the file follows: its upgrade did not stand (a kill between the log's
//     commit and the upgrade's), or the file was put back since. It takes
//     not_stood_text: the run that began the upgrade and the version the
//     file was found at, so that a reader knows that the step records
//     before it did not last. It is not taken back.
// Anything else stays as written. A record the log refuses to settle is
// kept for the run to try again (keep_unsettled_record). Never fails: a
// log that cannot be read leaves every record as it is.
void settle_left_records(RunContext& ctx, const KindDescription& kind, const std::string& path,
                         std::optional<int> stored) noexcept;

}  // namespace zq::rc
