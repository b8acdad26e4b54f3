#include "runcontrol/frame/frame.h"
#include "runcontrol/frame/frame_internal.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "platform/env/env.h"
#include "platform/ui/ui.h"
#include "runcontrol/frame/backup.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/frame/compaction.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/frame/records_under_way.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"
#include "runcontrol/frame/upgrade_state.h"

namespace zq::rc {

using namespace frame_detail;

namespace {

constexpr int kTargetSlot = 2;   // db: the database being upgraded
constexpr int kVersionSlot = 4;  // rs: its version row
constexpr int kFirstFrameSlot = 2;

constexpr std::string_view kUpdated = " を更新しました。";

// The installation category that the run control settles as 1 or 4 before
// any kind runs.
constexpr int kUnsettledCategory = 5;
constexpr const char* kUnsettledCategoryText =
    "インストール区分 5 が決まっていないため、バージョンアップできません。";

std::string updated_text(std::string_view file_text) {
  std::string s(file_text);
  s += kUpdated;
  return s;
}

// Closes every slot the frame and its blocks may use (2 and up; slots 0 and
// 1 belong to the log and to the driver). Needed before a compaction, which
// refuses a file the workspace still holds, and after a failure, so that no
// handle outlives the rolled-back transaction.
void close_frame_slots(RunContext& ctx) {
  for (int i = kFirstFrameSlot; i < kSlots; ++i) release_rs_slot(ctx, i);
  for (int i = kFirstFrameSlot; i < kSlots; ++i) release_db_slot(ctx, i);
}

void rollback_quietly(RunContext& ctx) {
  try {
    if (ctx.db[kTargetSlot].is_open() && ctx.db[kTargetSlot].in_transaction()) {
      ctx.db[kTargetSlot].rollback();
    }
  } catch (...) {
    // Closing the connection below discards an unfinished transaction too.
  }
}

// Gives up the upgrade under way (failed or declined): its transaction is
// rolled back and the frame's slots closed.
void abandon(RunContext& ctx) {
  if (ctx.upgrade_state != UpgradeState::abandoned) advance_upgrade(ctx, UpgradeState::abandoned);
  rollback_quietly(ctx);
  advance_upgrade(ctx, UpgradeState::rolled_back);
  close_frame_slots(ctx);
  advance_upgrade(ctx, UpgradeState::closed);
}

}  // namespace

namespace frame_detail {

// Writes the closing record of an upgrade with the text that says the
// upgrade is being committed; commit_upgrade settles it once the commit
// stands. Its usual text goes with it in M011, for a later run to give it
// should this run die before (records_under_way.h). A kind without a
// closing record writes one too ("バージョン=N", M011 empty), taken back
// once the commit stands, so that until then the log tells that the
// upgrade may not stand; its finished log has no closing record.
ClosingRecordText write_closing_record(RunContext& ctx, const KindDescription& kind, const FrameArgs& args,
                                       bool compact_flag) {
  expect_upgrade_state(ctx, {UpgradeState::version_written});
  ClosingRecordText r;
  if (kind.closing != ClosingRecord::empty_a012) {
    r.a012 = "バージョン=" + std::to_string(kind.target_version);
  }
  if (kind.closing != ClosingRecord::none) {
    std::string usual =
        kind.closing_message.empty() ? updated_text(kind.file_text) : std::string(kind.closing_message);
    if (compact_flag && !kind.closing_message_compact.empty()) usual = kind.closing_message_compact;
    r.usual = std::move(usual);
  }
  r.a011 = kind.closing_a011.empty() ? args.name : std::string(kind.closing_a011);
  r.committing = std::string(kind.file_text) + std::string(kCommitting);
  log_write(ctx, 0, args.path, r.a011, r.a012, kLogInfo, r.committing, r.usual.value_or(""));
  advance_upgrade(ctx, UpgradeState::closing_written);
  return r;
}

// Takes back the closing record `key` of the upgrade of `path`, which was
// rolled back. A record the log refuses to delete would say that the
// database was on its way to a version it does not have: the run tries
// again later, and its end names one that stays.
void take_back_closing_record(RunContext& ctx, const LogKey& key, const std::string& path,
                              const ClosingRecordText& closing) {
  expect_upgrade_state(ctx, {UpgradeState::abandoned});
  std::string reason;
  if (!retract_log_record(ctx, key, &reason)) {
    keep_unsettled_record(ctx, key, UnsettledRecord::Aim::rolled_back, path, closing.a011, closing.a012,
                          closing.committing, "", reason);
  }
}

// Takes back the records the log's commit of the upgrade `path` wrote (its
// steps and its closing record, `stood`), which no longer hold: the upgrade
// is rolled back. All go in one transaction of the log; when the log
// refuses, each stays, kept for the run to try again, and its end names
// one that stays (records_under_way.h).
void take_back_held_records(RunContext& ctx, const std::vector<StoodRecord>& stood, const std::string& path) {
  expect_upgrade_state(ctx, {UpgradeState::abandoned});
  std::vector<LogKey> keys;
  for (const StoodRecord& r : stood) keys.push_back(r.key);
  std::string reason;
  if (retract_log_records(ctx, keys, &reason)) return;
  for (const StoodRecord& r : stood) {
    keep_unsettled_record(ctx, r.key, UnsettledRecord::Aim::rolled_back, path, r.a011, r.a012, r.m010, "", reason);
  }
}

// The closing record `key` of an upgrade whose commit stands takes its
// usual text (or, for a kind without one, goes); a log that refuses keeps
// it under way for the run to try again (records_under_way.h).
void settle_closing_record(RunContext& ctx, const LogKey& key, const std::string& path,
                           const ClosingRecordText& closing) {
  expect_upgrade_state(ctx, {UpgradeState::committed});
  std::string reason;
  if (closing.usual) {
    if (!rewrite_log_record(ctx, key, *closing.usual, "", &reason)) {
      keep_unsettled_record(ctx, key, UnsettledRecord::Aim::usual_text, path, closing.a011, closing.a012,
                            closing.committing, *closing.usual, reason);
    }
  } else if (!retract_log_record(ctx, key, &reason)) {
    keep_unsettled_record(ctx, key, UnsettledRecord::Aim::committed, path, closing.a011, closing.a012,
                          closing.committing, "", reason);
  }
}

// Commits the upgrade of the database in the target slot. The records the
// frame holds back (the blocks' and the closing record) are written to the
// log first, so that no committed upgrade lacks its records, whenever the
// run dies. When the log cannot take them, the upgrade fails with the
// log's error (the frame rolls it back); when the commit then fails, the
// closing record is taken back: the upgrade did not happen. Once the commit
// stands, the closing record takes its usual text (or, for a kind without
// one, goes); a log that refuses that keeps the record saying the upgrade
// was being committed, and the run tries again after the log's next write
// and at its end (records_under_way.h).
void commit_upgrade(RunContext& ctx, const std::string& path, const ClosingRecordText& closing) {
  expect_upgrade_state(ctx, {UpgradeState::closing_written});
  const HeldRecordsWritten held = commit_log_records(ctx);
  if (!held.written) {
    advance_upgrade(ctx, UpgradeState::abandoned);
    if (held.last) take_back_closing_record(ctx, *held.last, path, closing);
    throw UpgradeError(log_not_written(held.reason));
  }
  // The log holds the upgrade's records, but the disk did not confirm them:
  // a power cut may take them back, so the upgrade must not stand on them.
  // It is rolled back, and its records, which then no longer hold, go.
  if (!held.confirmed()) {
    advance_upgrade(ctx, UpgradeState::abandoned);
    take_back_held_records(ctx, held.stood, path);
    throw UpgradeError(log_not_confirmed(held.flush_reason));
  }
  // Nothing may come between the two commits: no settling of records, no
  // other write of the log (the state says so to every write).
  advance_upgrade(ctx, UpgradeState::log_committed);
  try {
    ctx.db[kTargetSlot].commit();
  } catch (const db::Error& e) {
    // The upgrade stands though the disk did not confirm it: its closing
    // record stays under way, for the next run to settle by the file's
    // version, and nothing may say that it was rolled back.
    if (e.commit_stood()) {
      advance_upgrade(ctx, UpgradeState::committed);
      throw CommitNotConfirmed{e.description()};
    }
    advance_upgrade(ctx, UpgradeState::abandoned);
    if (held.last) take_back_closing_record(ctx, *held.last, path, closing);
    throw;
  } catch (...) {
    advance_upgrade(ctx, UpgradeState::abandoned);
    if (held.last) take_back_closing_record(ctx, *held.last, path, closing);
    throw;
  }
  advance_upgrade(ctx, UpgradeState::committed);
  if (held.last) settle_closing_record(ctx, *held.last, path, closing);
}

// Compacts the database of a committed upgrade. A failure leaves the upgrade
// standing: it is recorded with its reason, and the run goes on as before
// (its run number untouched). The record promises the next run's compaction
// only when the mark that asks for it stands confirmed: seen set (and, when
// the frame wrote it, written without a fault: `marked`), or written now. A
// mark that could not be looked at and not be written either, or one that
// stands while its writing failed (the flush of its folder), promises
// nothing: the record says so, with the mark's reason after the
// compaction's. A mark not written names its reason too.
void compact_after_upgrade(RunContext& ctx, const KindDescription& kind, const FrameArgs& args,
                           CompactWhen when, const env::Status& marked) {
  expect_upgrade_state(ctx, {UpgradeState::closed});
  std::string reason;
  try {
    std::string record(kind.file_text);
    record += "  最適化をしました。";
    compact_database(ctx, args.path, args.name, db_password(ctx, kind.password),
                     CompactionText{kind.compact_caption, record}, when);
    return;
  } catch (const db::Error& e) {
    reason = e.description();
  } catch (const std::exception& e) {
    reason = e.what();
  }
  const PendingMark mark = compaction_pending(ctx, args.path);
  std::string m010(kind.file_text);
  env::Status written;
  if (!(mark.state == PendingMark::State::set && marked.ok())) written = mark_compaction_pending(ctx, args.path);
  if (written.ok()) {
    m010 += kCompactionFailed;
    // The frame's own mark, which the disk did not confirm, is confirmed
    // now; its failure is named all the same.
    if (!marked.ok()) {
      reason += ' ';
      reason += marked.message();
    }
  } else if (mark.state == PendingMark::State::unknown) {
    m010 += kCompactionFailedMarkUnread;
    reason += ' ';
    reason += mark.reason.message();
  } else if (const PendingMark now = compaction_pending(ctx, args.path); now.state != PendingMark::State::not_set) {
    // The mark stands (or may), but the disk did not confirm it.
    m010 += kCompactionFailedMarkUnread;
    reason += ' ';
    reason += written.message();
  } else {
    m010 += kCompactionFailedUnmarked;
    reason += ' ';
    reason += written.message();
  }
  log_write(ctx, 0, args.path, args.name, "", kLogError, m010, reason);
}

// The compaction a database owes from an earlier run, after a frame that did
// not compact it itself: done when its mark is set. A mark that cannot be
// looked at is not taken for set: a run would otherwise rewrite every
// current database of the kind, run after run, for a mark that is most
// likely not there, and the compaction takes its lock in the very folder
// that failed the look. It is recorded instead, with the reason
// (the run number untouched); a mark that stands is still there for the
// first run that can read it.
void compact_if_owed(RunContext& ctx, const KindDescription& kind, const FrameArgs& args) {
  expect_upgrade_state(ctx, {UpgradeState::closed});
  const PendingMark mark = compaction_pending(ctx, args.path);
  if (mark.state == PendingMark::State::set) {
    compact_after_upgrade(ctx, kind, args, CompactWhen::if_pending);
  } else if (mark.state == PendingMark::State::unknown) {
    std::string m010(kind.file_text);
    m010 += kCompactionMarkUnread;
    log_write(ctx, 0, args.path, args.name, "", kLogError, m010, mark.reason.message());
  }
}

}  // namespace frame_detail

// --- UpgradeContext --------------------------------------------------------

UpgradeContext::UpgradeContext(RunContext& r, const KindDescription& k, const FrameArgs& a)
    : rc(r), kind(k), args(a) {}

const std::string& UpgradeContext::path() const { return args.path; }
const std::string& UpgradeContext::name() const { return args.name; }
const std::string& UpgradeContext::label() const { return args.label; }
const std::string& UpgradeContext::work_path() const { return args.work_path; }

db::Database& UpgradeContext::database() { return rc.db[kTargetSlot]; }
db::Recordset& UpgradeContext::version_row() { return rc.rs[kVersionSlot]; }

std::optional<int> UpgradeContext::version() const {
  const db::Value v = rc.rs[kVersionSlot].get("I000");
  if (v.is_null()) return std::nullopt;
  return static_cast<int>(v.to_int());
}

bool UpgradeContext::below(int n) const {
  const std::optional<int> v = version();
  return v.has_value() && *v < n;
}

void UpgradeContext::step_record(int number) const {
  info_record("更新=" + std::to_string(number), updated_text(kind.file_text));
}

void UpgradeContext::step_record(int number, std::string_view table) const {
  std::string m010(kind.file_text);
  m010 += ' ';
  m010 += table;
  m010 += kUpdated;
  info_record("更新=" + std::to_string(number), m010);
}

void UpgradeContext::info_record(std::string_view a012, std::string_view m010,
                                 std::string_view m011) const {
  log_write(rc, 0, args.path, args.name, a012, kLogInfo, m010, m011);
}

void UpgradeContext::step_caption(std::string_view text) const { set_step_line(rc, text); }

void UpgradeContext::set_error_name(std::string_view name) { error_name_ = name; }

const std::string& UpgradeContext::error_name() const {
  return error_name_.empty() ? args.name : error_name_;
}

void UpgradeContext::decline() const { throw FrameDeclined{}; }

// --- the frame's operations --------------------------------------------------

std::optional<int> read_data_version(RunContext& ctx, std::string_view label) {
  db::Recordset& rs = ctx.rs[kVersionSlot];
  rs = ctx.db[kTargetSlot].open_recordset("data");
  rs.set_index("Key00");
  rs.seek("=", {db::Value(label)});
  if (rs.no_match()) {
    throw UpgradeError("テーブル data にラベル「" + std::string(label) + "」の行がありません。");
  }
  const db::Value v = rs.get("I000");
  if (v.is_null()) return std::nullopt;
  return static_cast<int>(v.to_int());
}

std::optional<int> read_version_for_writing(RunContext& ctx, std::string_view label) {
  // The read ends first: a read transaction that asked for the write lock
  // would be refused at once when another program holds it, where a
  // transaction that begins with it waits for that program's write.
  db::Database& target = ctx.db[kTargetSlot];
  release_rs_slot(ctx, kVersionSlot);
  target.commit();
  // From here every change to the file is part of one transaction, which
  // only the version row's commit makes permanent.
  target.begin();
  return read_data_version(ctx, label);
}

void write_data_version(RunContext& ctx, std::int16_t version) {
  expect_upgrade_state(ctx, {UpgradeState::blocks, UpgradeState::none});
  db::Recordset& rs = ctx.rs[kVersionSlot];
  rs.edit();
  rs.set("I000", db::Value(static_cast<int>(version)));
  rs.update();
}

BackupStep backup_by_command(RunContext& ctx, const KindDescription& kind, const std::string& path,
                             std::string& description) {
  if (kind.backup == BackupRule::none) return BackupStep::skipped;
  const std::string& cmd = ctx.command;
  BackupOutcome outcome;
  std::string reason;
  if (cmd == "U") {
    outcome = backup(ctx, path, kBackupAutomatic, "", &reason);
  } else if (!cmd.empty() && cmd[0] == 'M') {
    return BackupStep::skipped;
  } else if (kind.backup == BackupRule::stamped_k && !cmd.empty() && cmd[0] == 'K') {
    outcome = backup(ctx, path, kBackupTimeStamped, "", &reason);
  } else {
    ctx.ui.beep();
    ctx.ui.message_box(kind.backup_reminder, "確認", ui::Icon::Exclamation, ui::Buttons::Ok);
    outcome = backup(ctx, path, kBackupInteractive, kind.backup_kind_text, &reason);
    // The completion notice only follows a copy that exists.
    if (outcome == BackupOutcome::kCopied) {
      ctx.ui.beep();
      ctx.ui.message_box(kind.backup_done, "確認", ui::Icon::Exclamation, ui::Buttons::Ok);
    }
  }
  switch (outcome) {
    case BackupOutcome::kCopied:
      return BackupStep::done;
    case BackupOutcome::kDeclined:
      // The user chose not to overwrite an existing backup file.
      return BackupStep::skipped;
    case BackupOutcome::kCancelled:
      description = "バックアップが中止されました。";
      return BackupStep::stop;
    case BackupOutcome::kFailed:
      // The reason of the copy that failed last, when one did.
      description = "バックアップができませんでした。" + reason;
      return BackupStep::stop;
    case BackupOutcome::kUnconfirmed:
      // The copy stands: the reason names it and the flush that failed.
      description = reason;
      return BackupStep::stop;
  }
  return BackupStep::stop;
}

void log_upgrade_error(RunContext& ctx, std::string_view path, std::string_view name,
                       std::string_view description) {
  log_write(ctx, 0, path, name, "", kLogError, "", description);
  ctx.run = -1;
}

void log_rolled_back_error(RunContext& ctx, std::string_view path, std::string_view name,
                           std::string_view description) {
  std::string m011(description);
  m011 += kRolledBackNote;
  log_upgrade_error(ctx, path, name, m011);
}

// --- the frame ---------------------------------------------------------------

bool run_upgrade_frame(RunContext& ctx, const KindDescription& kind, const FrameArgs& args,
                       std::span<const Block> blocks) {
  return run_upgrade_frame_outcome(ctx, kind, args, blocks) == FrameOutcome::upgraded;
}

std::vector<Block> chain_blocks(std::span<const std::span<const Block>> lists) {
  std::vector<Block> all;
  for (std::span<const Block> list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

void join_chain(std::vector<Block>& blocks, int first, std::span<void (*const)(UpgradeContext&)> chain,
                void (*joined)(UpgradeContext&)) {
  for (std::size_t i = 0; i + chain.size() <= blocks.size(); ++i) {
    bool whole = true;
    for (std::size_t k = 0; k < chain.size() && whole; ++k) {
      whole = blocks[i + k].run == chain[k] && blocks[i + k].threshold == first + static_cast<int>(k);
    }
    if (whole) blocks[i].run = joined;
  }
}

bool run_two_stages(RunContext& ctx, const FrameArgs& args, const Stage& first,
                    const Stage& second) {
  if (run_upgrade_frame_outcome(ctx, first.kind, args, first.blocks) != FrameOutcome::not_run) {
    return false;
  }
  return run_upgrade_frame(ctx, second.kind, args, second.blocks);
}

FrameOutcome run_upgrade_frame_outcome(RunContext& ctx, const KindDescription& kind,
                                       const FrameArgs& args, std::span<const Block> blocks) {
  if (args.path.empty()) return FrameOutcome::not_run;
  // Only a path with nothing there is passed over: one that cannot be looked
  // at may be a database left at its old version, and one that holds
  // something other than a file (a folder, a FIFO) is no database to open,
  // nor one to leave without a word.
  if (const env::Presence at = ctx.env.presence(args.path); !at.file()) {
    if (at.absent()) return FrameOutcome::not_run;
    log_upgrade_error(ctx, args.path, args.name, at.as_file().message());
    return FrameOutcome::failed;
  }

  const UpgradeUnderWay under_way(ctx);
  UpgradeContext u(ctx, kind, args);
  bool wrote = false;
  std::string error;
  bool failed = false;
  env::Status marked;
  try {
    ctx.db[kTargetSlot] =
        ctx.ws.open_database(args.path, false, false, db_password(ctx, kind.password));
    // The file is first only read: its version, and the settling of records
    // left for it. Another program may hold its write lock for as long as
    // it likes meanwhile; a file that needs nothing never asks for it.
    ctx.db[kTargetSlot].begin_reading();
    std::optional<int> stored = read_data_version(ctx, args.label);
    advance_upgrade(ctx, UpgradeState::opened);
    // The file's version now tells how the work of records under way that
    // an earlier run left for it ended.
    settle_left_records(ctx, kind, args.path, stored);
    advance_upgrade(ctx, UpgradeState::settled);
    const auto current = [&] { return !stored.has_value() || *stored >= kind.target_version; };
    if (!current()) stored = read_version_for_writing(ctx, args.label);
    if (current()) {
      rollback_quietly(ctx);
      close_frame_slots(ctx);
      advance_upgrade(ctx, UpgradeState::closed);
      // An earlier run upgraded it but did not get to compact it.
      if (kind.compacts) compact_if_owed(ctx, kind, args);
      return FrameOutcome::not_run;
    }
    // Category 5 stands for "1 or 4, as the standard database says"; blocks
    // that chose their defaults by it would write wrong values for good.
    if (ctx.gintkub == kUnsettledCategory) throw UpgradeError(kUnsettledCategoryText);

    std::string backup_error;
    advance_upgrade(ctx, UpgradeState::backing_up);
    if (backup_by_command(ctx, kind, args.path, backup_error) == BackupStep::stop) {
      throw UpgradeError(backup_error);
    }
    advance_upgrade(ctx, UpgradeState::backed_up);

    // The records of the upgrade wait for its commit: one commit of the log
    // for all of them. Those of a failed or declined upgrade are written
    // when the batch ends, ahead of the error record.
    advance_upgrade(ctx, UpgradeState::blocks);
    LogBatch records(ctx);
    for (const Block& block : blocks) {
      if (u.below(block.threshold)) block.run(u);
    }

    write_data_version(ctx, kind.target_version);
    advance_upgrade(ctx, UpgradeState::version_written);
    // The mark goes before the commit: a run that dies between the commit
    // and the compaction leaves it, and the next run compacts the file.
    // A mark that fails, or stands unconfirmed, only keeps a later record
    // from promising the next run's compaction on it.
    if (kind.compacts && u.compact) marked = mark_compaction_pending(ctx, args.path);
    const ClosingRecordText closing = write_closing_record(ctx, kind, args, u.compact);
    commit_upgrade(ctx, args.path, closing);
    wrote = true;
  } catch (const FrameDeclined&) {
    abandon(ctx);
    return FrameOutcome::declined;
  } catch (const CommitNotConfirmed& e) {
    // Nothing to roll back: the run fails with the disk's reason, and the
    // file is not compacted on a disk that fails.
    close_frame_slots(ctx);
    advance_upgrade(ctx, UpgradeState::closed);
    log_upgrade_error(ctx, args.path, u.error_name(), e.description + std::string(kCommitNotConfirmedNote));
    return FrameOutcome::failed;
  } catch (const db::Error& e) {
    failed = true;
    error = e.description();
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  }

  if (failed) {
    abandon(ctx);
    log_rolled_back_error(ctx, args.path, u.error_name(), error);
    return FrameOutcome::failed;
  }

  close_frame_slots(ctx);
  advance_upgrade(ctx, UpgradeState::closed);
  if (kind.compacts && u.compact) {
    compact_after_upgrade(ctx, kind, args, CompactWhen::always, marked);
  } else if (kind.compacts) {
    compact_if_owed(ctx, kind, args);
  }
  return wrote ? FrameOutcome::upgraded : FrameOutcome::not_run;
}

}  // namespace zq::rc
