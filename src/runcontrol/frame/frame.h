// The upgrade frame: the one shape in which every kind of data database is
// brought to the data version built into the program.
//
//   look at the path (only "nothing there" passes quietly)
//   -> open (db 2) -> begin a read transaction -> read the version row (rs 4)
//   -> settle the records under way an earlier run left for the file
//   -> current? close, done (compacting it when an earlier run left that)
//   -> end the read, begin the upgrade's transaction, which takes the write
//      lock, and read the version again (current now? the same)
//   -> backup by the command line (its record under way, the copy, its
//      usual text) -> the kind's blocks in program order, their records
//      held back
//   -> write the version -> the compaction mark, when a block asked for one
//   -> the closing record, under way -> the log's commit of the held records
//   -> the upgrade's commit -> the closing record's usual text -> close
//   -> compaction when a block asked for it.
//
// The frame names where each upgrade stands in this order (upgrade_state.h:
// opened, settled, backing_up, backup_copied, backed_up, blocks,
// version_written, closing_written, log_committed, committed, and abandoned,
// rolled_back, closed), and each write of the log, the backup, the mark and
// the database asserts in Debug builds the states it may run in.
//
// Each write that depends on an earlier commit of another file comes after
// that commit is durable (the connections flush a journal's folder after its
// deletion), so a kill or a power cut between any two steps leaves a log
// that claims no more than what stands: records under way say only that the
// work was under way, and whoever can know how it ended gives them their
// usual text (records_under_way.h).
//
// Invariant: the upgrade of one database is all or nothing. Every change a
// block makes to the database being upgraded happens inside the frame's
// transaction; an error, a declined step or a cancelled or failed backup rolls
// it back, so the file is left exactly as it was and the next run repeats
// every block on unchanged data. Work on other files (update log, update-data
// database, work-database caches, backups, compaction) is not part of it.
//
// A kind describes itself once (KindDescription) and lists its version blocks
// as (threshold, block) in release order, each entry written ZQ_BLOCK;
// run_upgrade_frame does the rest (run_two_stages for a kind upgraded in two
// stages). Its driver finds its databases in the list S000 and hands each
// row to the frame (dblist::row_frame_args).
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runcontrol/common/passwords.h"

namespace zq::db {
class Database;
class Recordset;
}  // namespace zq::db

namespace zq::rc {

struct RunContext;

// How the frame backs a database up before its first change.
enum class BackupRule {
  none,         // no backup (standard, system, work)
  interactive,  // "U": silent copy; "M...": none; else reminder, dialog, completion
  stamped_k,    // as interactive, and "K...": a copy into a time-stamped folder
};

// What the frame writes as its closing record, after the version and
// ahead of the commit (under way, kCommitting, until the commit stands).
enum class ClosingRecord {
  none,         // none in the finished log (other settings): a record under
                // way "バージョン=" and the target version stands while the
                // upgrade commits and is taken back once it stands
  empty_a012,   // A012 empty (the first stages)
  version,      // A012 "バージョン=" followed by the target version
};

// Every member has a default, so that a kind names only what sets it apart
// (designated initializers, in this order).
struct KindDescription {
  DbKind password = DbKind::design;     // which installation password opens it
  std::string_view full_run_label{};    // label of the version row in a full run
  std::int16_t target_version = 0;

  BackupRule backup = BackupRule::none;
  std::string_view backup_kind_text{};  // kind text handed to the dialog ("data" or "")
  std::string_view backup_reminder{};   // "...ﾊﾞｯｸｱｯﾌﾟを必ずしてください。"
  std::string_view backup_done{};       // "...ﾊﾞｯｸｱｯﾌﾟが完了しました。"

  // The kind's fixed file text in messages, e.g. "zq設計書.mdb"; it does not
  // follow the real file name.
  std::string_view file_text{};

  ClosingRecord closing = ClosingRecord::version;
  // M010 of the closing record; empty means file_text + " を更新しました。".
  std::string_view closing_message{};
  // M010 of the closing record when the compaction flag is set; empty means
  // closing_message.
  std::string_view closing_message_compact{};
  // A011 of the closing record; empty means the name handed down.
  std::string_view closing_a011{};

  bool compacts = false;
  std::string_view compact_caption{};   // kind line while compacting, e.g. "設計書 最適化中 "
};

// What a driver hands to a frame; a driver names only the members it has.
struct FrameArgs {
  std::string path{};           // A010 of every record
  std::string name{};           // A011 of every record (the name handed down)
  std::string label{};          // label of the version row
  std::string work_path{};      // work database; empty outside the full run
  std::string standard_path{};  // kinds that also read the standard database
  std::string user_path{};      // kinds that also read the user database
};

class UpgradeContext;

// A version block: runs when the stored version is below `threshold` (a Null
// version is below no threshold). Blocks report failure by throwing
// (db::Error, UpgradeError or any std::exception).
struct Block {
  int threshold;
  void (*run)(UpgradeContext&);
  const char* name;  // the procedure's name, for tests and messages
};

// An entry of a release-history table: the block function `fn` under
// `threshold`, named by its own spelling, so a table mentions each block once
// and its name cannot drift from the function it runs.
#define ZQ_BLOCK(threshold, fn) ::zq::rc::Block{(threshold), (fn), #fn}

// Threshold of a block that runs whenever the frame upgrades (the frame's own
// preparation, such as a code conversion before the steps).
inline constexpr int kAlways = 32767;

// A failure that is not an engine error; its text becomes M011 of the error
// record.
class UpgradeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by UpgradeContext::decline: a confirmation the user refused. The
// frame rolls back, writes no record and leaves the run number alone.
struct FrameDeclined {};

// Handed to every block: the frame's arguments and state, and the helpers a
// block uses to read the version and to write its records and captions.
class UpgradeContext {
 public:
  UpgradeContext(RunContext& rc, const KindDescription& kind, const FrameArgs& args);

  RunContext& rc;
  const KindDescription& kind;
  const FrameArgs& args;

  // The compaction flag: a block sets it when its changes call for one
  // (deleted fields, re-created tables). Only compacting kinds read it.
  bool compact = false;

  // Work a block leaves to a later block of the same upgrade to finish (the
  // kind's blocks agree on its type); dropped with the frame.
  std::any handed_on;

  const std::string& path() const;
  const std::string& name() const;
  const std::string& label() const;
  const std::string& work_path() const;

  // The database being upgraded (db 2) and its version row (rs 4).
  db::Database& database();
  db::Recordset& version_row();

  // I000 of the version row, read afresh; nullopt when Null.
  std::optional<int> version() const;
  // The version test of a block: true when I000 is below n (Null: false).
  bool below(int n) const;

  // Step record: A012 "更新=" + number, M010 file_text + " を更新しました。"
  // or, with a table, file_text + " " + table + " を更新しました。".
  void step_record(int number) const;
  void step_record(int number, std::string_view table) const;
  // Any information record of the upgrade (A010 path, A011 name).
  void info_record(std::string_view a012, std::string_view m010,
                   std::string_view m011 = {}) const;

  // Step line of the progress window, repainted at once.
  void step_caption(std::string_view text) const;

  // A011 of the error record when the upgrade fails now; the upgrades that
  // walk the tables of their database name the table at hand. Empty: the
  // name handed down.
  void set_error_name(std::string_view name);
  const std::string& error_name() const;

  // Ends the frame without an error: rolls back, no record, run unchanged.
  [[noreturn]] void decline() const;

 private:
  std::string error_name_;
};

// How one call of the frame ended.
enum class FrameOutcome {
  not_run,   // empty path, nothing at the path, or the stored version current or Null
  upgraded,  // the target version was written (also when a compaction failed)
  failed,    // error record written, ctx.run = -1, the file left as it was
             // (also a path that cannot be looked at or holds no file)
  declined,  // a block declined (a refused question); the file left as it was
};

// Runs the frame for one database. Failure: rollback, error record (A010 path, A011 the error
// name, I001 1, M011 the description and kRolledBackNote), ctx.run = -1.
// A commit that stands while the disk failed to flush the file's folder
// after it is a failure too, with kCommitNotConfirmedNote in place of
// kRolledBackNote and the closing record left under way.
// A path that cannot be looked at, or that holds something other than a
// regular file (a folder, a FIFO), fails before anything is opened: error
// record (A010 path, A011 the name handed down, M011 the reason naming the
// path), ctx.run = -1. Only nothing at the path is passed over quietly.
// A compacting kind compacts the file after an upgrade that asked for it,
// and also a file whose compaction an earlier run left undone (its mark
// set); a failed compaction is recorded (kCompactionFailed, or
// kCompactionFailedUnmarked when its pending mark could not be written,
// kCompactionFailedMarkUnread when it could neither be looked at nor be
// written, or stands unconfirmed by the disk), and so is a mark that cannot be looked at (kCompactionMarkUnread),
// without failing the run (unless the log cannot take the record: see
// log_write). When the log
// cannot take the upgrade's records ahead of its commit, the upgrade fails
// (rolled back, error record "更新ログに書き込めませんでした。…"); when the
// log takes them but the disk fails to flush the log's folder after that
// commit, the upgrade is rolled back too, and those records, which then no
// longer hold, are taken back (error record kLogNotConfirmed…).
// The blocks never see installation category 5: the run control settles it
// before any kind runs, and a frame that would run its blocks under it fails.
FrameOutcome run_upgrade_frame_outcome(RunContext& ctx, const KindDescription& kind,
                                       const FrameArgs& args, std::span<const Block> blocks);

// As run_upgrade_frame_outcome; true only after `upgraded`.
bool run_upgrade_frame(RunContext& ctx, const KindDescription& kind, const FrameArgs& args,
                       std::span<const Block> blocks);

// The blocks of several lists run one list after another, as one list: a
// stage made of step procedures. A step procedure that fails or declines
// ends the frame, so running them as one list is running them in turn.
std::vector<Block> chain_blocks(std::span<const std::span<const Block>> lists);

// Where `chain` (block functions under consecutive thresholds from `first`)
// follows in `blocks` entry by entry, the first of them runs `joined`
// instead: a block that hands work on to a later block of the chain, which
// is sure to run in the same upgrade (the blocks run or not together, below
// `first`).
void join_chain(std::vector<Block>& blocks, int first, std::span<void (*const)(UpgradeContext&)> chain,
                void (*joined)(UpgradeContext&));

// One stage of a kind that is upgraded in two stages.
struct Stage {
  const KindDescription& kind;
  std::span<const Block> blocks;
};

// A kind upgraded in two stages (standard and user databases): the first
// stage takes a database below its target to that target; the second runs
// only when the first had nothing to do (FrameOutcome::not_run), because its
// blocks rely on the first stage's changes being committed. One call so
// applies one stage to a database, and a database below the first target
// reaches the second target in the next run. Both stages get `args`. True
// only when the second stage wrote its version.
bool run_two_stages(RunContext& ctx, const FrameArgs& args, const Stage& first,
                    const Stage& second);

// --- the frame's operations, usable on their own ---

// Opens table `data` of db 2 into rs 4 on Key00 and seeks the label. Returns
// I000 (nullopt when Null). No row: UpgradeError naming the label.
std::optional<int> read_data_version(RunContext& ctx, std::string_view label);

// Ends the read transaction of db 2, begins the transaction of its upgrade
// (which takes the file's write lock as it begins, waiting for another
// program's short write) and reads the version again under it, as
// read_data_version.
std::optional<int> read_version_for_writing(RunContext& ctx, std::string_view label);

// Edit on rs 4, I000 := version, Update.
void write_data_version(RunContext& ctx, std::int16_t version);

// Outcome of backup_by_command for the frame.
enum class BackupStep { done, skipped, stop };

// Chooses and runs the backup by the command line (see BackupRule). Returns
// `stop` with `description` set when the backup was cancelled or failed (a
// failure followed by the reason of the copy that failed last); the frame
// then leaves the database unchanged.
BackupStep backup_by_command(RunContext& ctx, const KindDescription& kind, const std::string& path,
                             std::string& description);

// The error record of an upgrade: A010 path, A011 name, A012 empty, I001 1,
// M010 empty, M011 description; then ctx.run = -1.
void log_upgrade_error(RunContext& ctx, std::string_view path, std::string_view name,
                       std::string_view description);

// What an error record adds to its description when the upgrade was rolled
// back, so that a reader of the log knows that the step records before it
// did not last.
inline constexpr std::string_view kRolledBackNote = "（変更は元に戻しました）";

// What an error record adds to its description when the upgrade's commit
// stands in its file but the disk failed to flush the file's folder after
// it: the upgrade was not rolled back, and a power cut may yet take it back
// (its closing record stays under way for the next run to settle).
inline constexpr std::string_view kCommitNotConfirmedNote =
    "（更新は確定しましたが、ディスクへの書き込みを確かめられませんでした）";

// log_upgrade_error for an upgrade whose changes are (or are about to be)
// rolled back: M011 is the description followed by kRolledBackNote.
void log_rolled_back_error(RunContext& ctx, std::string_view path, std::string_view name,
                           std::string_view description);

// M010 of the record of a compaction that failed after its upgrade committed
// (after the kind's file text); M011 holds the reason. The run number stays:
// the upgrade stands, and the next run that opens the file compacts it.
inline constexpr std::string_view kCompactionFailed =
    "  最適化ができませんでした。次回の実行で最適化します。";
// The same without the promise, when the mark that asks the next run for
// the compaction could not be written either. M011 holds the compaction's
// reason, then the mark's.
inline constexpr std::string_view kCompactionFailedUnmarked = "  最適化ができませんでした。";
// The same when the mark could neither be looked at nor be written, or
// stands while the disk failed to confirm it (the flush of its folder): it
// may or may not stand after a power cut, so nothing is promised. M011
// holds the compaction's reason, then the mark's.
inline constexpr std::string_view kCompactionFailedMarkUnread =
    "  最適化ができませんでした。次回の実行での最適化の予約を確認できませんでした。";
// M010 of the record of a database whose mark could not be looked at when
// no compaction of this run's own was due (after the kind's file text); M011
// holds the reason. The database is not compacted on the chance that the
// mark is set; the run number stays.
inline constexpr std::string_view kCompactionMarkUnread = "  最適化の予約を確認できませんでした。";

// M010 of a closing record while its upgrade is being committed, after the
// kind's file text: the record goes to the log ahead of that commit, with
// its usual text in M011, and takes that text (M011 emptied) once the
// commit stands, so that a kill between the two leaves a record that claims
// no more than what happened. A kind without a closing record has one too,
// taken back once the commit stands. What settles such a record when the
// log refuses, or after a kill: records_under_way.h.
inline constexpr std::string_view kCommitting = " の更新を確定しています。";

}  // namespace zq::rc
