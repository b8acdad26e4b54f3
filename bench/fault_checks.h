// The checks of the fault-injection test (fault_upgrade.cpp): what a run of
// the program leaves when one of its writes, truncations or syncs of an
// installation file fails (io_fault_shim.cpp), judged against the
// uninterrupted runs of the same installation.
//
// A run that met a failed call must
//   - leave every database as it was before its upgrade or as after it
//     (crash_checks.h's states, one before and one after the run);
//   - say that it failed: a status other than 0, or, when it goes on by
//     design (a compaction after the commit), an error record; only a call
//     that may fail unnoticed (may_go_unreported) can go without either;
//   - name the reason in a clear text: every error record of the run holds a
//     reason that is not empty, not the reserved-error text and not
//     "操作が無効です。", and a run without an error record shows a known
//     reason on the terminal;
//   - not exit 0 with any record of the uninterrupted run missing from the
//     update log, but a failed compaction's success record;
//   - not call an upgrade rolled back (an error record's "（変更は元に戻しました）")
//     that stands in its database;
//   - leave no file but a journal beside its database (a rollback that
//     failed must leave it for the next opener) and the mark of a compaction
//     still to do.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "crash_checks.h"
#include "runcontrol/frame/records_under_way.h"
#include "install_runs.h"
#include "platform/db/error.h"
#include "platform/env/status.h"

namespace zq::bench::faults {

// --- the shim's report ------------------------------------------------------------

// What io_fault_shim wrote to its report file (ZQ_FAULT_REPORT).
struct ShimReport {
  long calls = -1;     // counted calls; -1 when the report is missing
  long failed = 0;     // calls made to fail
  std::string first;   // the first failed call, "N CALL PATH"; "-" for none
};

inline ShimReport read_report(const fs::path& file) {
  ShimReport r;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("calls ", 0) == 0) r.calls = std::stol(line.substr(6));
    if (line.rfind("failed ", 0) == 0) r.failed = std::stol(line.substr(7));
    if (line.rfind("first ", 0) == 0) r.first = line.substr(6);
  }
  return r;
}

// The call of a report's first failed call, "fsync" of "12 fsync /x/y".
inline std::string failed_call(const ShimReport& r) {
  const std::size_t a = r.first.find(' ');
  if (a == std::string::npos) return "";
  const std::size_t b = r.first.find(' ', a + 1);
  return r.first.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

// The settings that load the shim (at `shim`) into a program: it counts the
// calls on the files below `root` and fails the `n`-th (none for 0) with
// `error`, alone or from there on (`on`), and reports to `report` (and
// each call to `trace` when given). Adds to the LD_PRELOAD and ASAN_OPTIONS
// of this process: a sanitized program wants its runtime first among its
// libraries, and the shim comes before it.
inline std::vector<std::string> shim_environment(const fs::path& shim, const fs::path& root, long n, int error,
                                                 bool on, const fs::path& report, const fs::path& trace = {}) {
  const char* preload = std::getenv("LD_PRELOAD");
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> env = {
      "LD_PRELOAD=" + shim.string() + (preload != nullptr && *preload != '\0' ? ":" + std::string(preload) : ""),
      "ZQ_FAULT_ROOT=" + root.string(),
      "ZQ_FAULT_AT=" + std::to_string(n),
      "ZQ_FAULT_ERRNO=" + std::to_string(error),
      std::string("ZQ_FAULT_MODE=") + (on ? "on" : "once"),
      "ZQ_FAULT_REPORT=" + report.string(),
      "ASAN_OPTIONS=" + (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) +
          "verify_asan_link_order=0",
  };
  if (!trace.empty()) env.push_back("ZQ_FAULT_TRACE=" + trace.string());
  return env;
}

// The path of a report's first failed call, "/x/y" of "12 fsync /x/y".
inline std::string failed_path(const ShimReport& r) {
  const std::size_t a = r.first.find(' ');
  const std::size_t b = a == std::string::npos ? a : r.first.find(' ', a + 1);
  return b == std::string::npos ? "" : r.first.substr(b + 1);
}

// The place of a failed call in words that do not change from run to run:
// the call and the file below `root`, with the keys and numbers of work
// and temporary files' names masked ("pwrite64 sys/temp/<key>-#-<key>.mdb").
inline std::string call_class(const ShimReport& r, const fs::path& root) {
  std::string path = failed_path(r);
  const std::string prefix = root.string() + "/";
  if (path == root.string()) path = ".";
  if (path.rfind(prefix, 0) == 0) path.erase(0, prefix.size());
  static const std::regex kKey("[0-9a-f]{16}");
  static const std::regex kNumber("[0-9]+");
  path = std::regex_replace(std::regex_replace(path, kKey, "<key>"), kNumber, "#");
  return failed_call(r) + " " + path;
}

// The versions that the dumps in `dumps` (as dump_installation writes
// them) hold, as read_versions reads them from the databases: label ->
// version of every row of each table "data".
inline Versions versions_of_dumps(const fs::path& dumps) {
  Versions out;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dumps)) files.push_back(e.path());
  // In the order of the databases' paths, as read_versions reads them.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    const crash::json dump = crash::parse_dump(f);
    const crash::json* data = crash::table_of(dump, "data");
    if (data == nullptr || !data->contains("fields") || !data->contains("rows")) continue;
    int label = -1, version = -1;
    const crash::json& fields = (*data)["fields"];
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const std::string name = fields[k].value("name", "");
      if (name == "A000") label = static_cast<int>(k);
      if (name == "I000") version = static_cast<int>(k);
    }
    if (label < 0 || version < 0) continue;
    for (const auto& row : (*data)["rows"]) {
      const auto& v = row[static_cast<std::size_t>(version)];
      out[row[static_cast<std::size_t>(label)].get<std::string>()] = v.is_null() ? -1 : v.get<int>();
    }
  }
  return out;
}

// --- the update log ------------------------------------------------------------------

using crash::LogRecord;

inline std::vector<LogRecord> read_log(Passwords& passwords, const fs::path& inst) {
  std::vector<LogRecord> out;
  zq::db::Workspace ws;
  zq::db::Database d = passwords.open(ws, inst / "sys" / "ZQS.MDB", true);
  zq::db::Recordset rs = d.open_recordset("T000");
  rs.set_index("Key00");
  if (rs.record_count() == 0) return out;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    LogRecord r;
    r.run = static_cast<long>(rs.get("L000").to_int());
    r.error = rs.get("I001").to_int() != 0;
    r.file = rs.get("A010").to_text();
    r.object = rs.get("A011").to_text();
    r.step = rs.get("A012").to_text();
    r.message = rs.get("M010").to_text();
    r.reason = rs.get("M011").to_text();
    out.push_back(std::move(r));
  }
  return out;
}

inline long last_run(const std::vector<LogRecord>& log) {
  long run = 0;
  for (const LogRecord& r : log) run = std::max(run, r.run);
  return run;
}

inline std::vector<LogRecord> records_of_run(const std::vector<LogRecord>& log, long run) {
  std::vector<LogRecord> out;
  for (const LogRecord& r : log)
    if (r.run == run) out.push_back(r);
  return out;
}

// The records of `reference` that `now` lacks, counted as many times as
// they appear.
inline std::vector<LogRecord> lost_records(std::vector<LogRecord> reference, std::vector<LogRecord> now) {
  std::sort(reference.begin(), reference.end());
  std::sort(now.begin(), now.end());
  std::vector<LogRecord> out;
  std::set_difference(reference.begin(), reference.end(), now.begin(), now.end(), std::back_inserter(out));
  return out;
}

// The records of `reference` that `now` lacks and that no error record of
// `now` accounts for: a compaction that fails after its upgrade committed
// leaves, by design, an error record of its file in place of the record
// of its success.
inline std::vector<LogRecord> unexcused_lost_records(const std::vector<LogRecord>& reference,
                                                     const std::vector<LogRecord>& now) {
  static constexpr std::string_view kCompaction = "最適化";
  std::vector<LogRecord> out;
  for (const LogRecord& lost : lost_records(reference, now)) {
    const bool excused =
        lost.message.find(kCompaction) != std::string::npos &&
        std::any_of(now.begin(), now.end(), [&](const LogRecord& r) {
          return r.error && r.file == lost.file && r.message.find(kCompaction) != std::string::npos;
        });
    if (!excused) out.push_back(lost);
  }
  return out;
}

// --- the calls of a run ------------------------------------------------------------

// A line of the shim's trace (ZQ_FAULT_TRACE): "N CALL PATH", " failed"
// after a call made to fail. With ZQ_FAULT_NAMES, also the changes of
// names, N the count of calls before them.
struct TracedCall {
  long n = 0;
  std::string call;
  std::string path;
  bool failed = false;
};

// True when `call` is a change of a name in the shim's trace.
inline bool is_name_change(std::string_view call) {
  return call == "create" || call == "unlink" || call == "rmdir" || call == "mkdir" || call == "link" ||
         call == "rename:from" || call == "rename:to";
}

// The counted calls of a trace, and with `names` its changes of names too.
inline std::vector<TracedCall> read_trace(const fs::path& file, bool names = false) {
  static constexpr std::string_view kFailed = " failed";
  std::vector<TracedCall> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::size_t a = line.find(' ');
    const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos) continue;
    TracedCall c;
    c.n = std::stol(line.substr(0, a));
    c.call = line.substr(a + 1, b - a - 1);
    c.path = line.substr(b + 1);
    if (c.path.ends_with(kFailed)) {
      c.failed = true;
      c.path.resize(c.path.size() - kFailed.size());
    }
    if (!names && is_name_change(c.call)) continue;
    out.push_back(std::move(c));
  }
  return out;
}

inline bool is_sync(const TracedCall& c) { return c.call == "fsync" || c.call == "fdatasync"; }

// True when `name` is that of the temporary file of a file written whole
// (".<target>.<tag><digits>.<digits>", env's TempFile), of the file named
// `target` when it is given.
inline bool temp_file_name(std::string_view name, std::string_view tag, std::string_view target = {}) {
  static const std::regex kForm(R"(\.(.+)\.([a-z]+)[0-9]+\.[0-9]+)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(name.begin(), name.end(), m, kForm)) return false;
  return m[2].str() == tag && (target.empty() || m[1].str() == target);
}

// True when call `i` of `calls` is the sync of the folder that holds the
// file of the call before it (the folder's sync follows the file's at once:
// a rename between them is not counted).
inline bool syncs_folder_of_previous(const std::vector<TracedCall>& calls, std::size_t i) {
  return i > 0 && is_sync(calls[i]) && fs::path(calls[i - 1].path).parent_path() == fs::path(calls[i].path);
}

// True when call `i` is the engine's sync of a folder: it follows the sync
// of a rollback journal in that folder (the engine flushes the folder of a
// journal it made, and heeds no failure of it).
inline bool engine_folder_sync(const std::vector<TracedCall>& calls, std::size_t i) {
  return syncs_folder_of_previous(calls, i) && is_sync(calls[i - 1]) && calls[i - 1].path.ends_with("-journal");
}

// True when call `i` is the file layer's flush of the folder of a journal
// the engine made: at the journal's first sync, right after the journal's
// last write and ahead of its sync and of the engine's own flush of the
// folder. A failure of this one fails the journal's sync.
inline bool journal_folder_sync(const std::vector<TracedCall>& calls, std::size_t i) {
  return syncs_folder_of_previous(calls, i) && !is_sync(calls[i - 1]) && calls[i - 1].path.ends_with("-journal");
}

// The temporary file of the whole-file write with tag `tag` that call `i`
// belongs to: its own file, or the file whose folder it syncs. Empty when
// none.
inline std::string whole_write_of(const std::vector<TracedCall>& calls, std::size_t i, std::string_view tag,
                                  std::string_view target = {}) {
  const auto of = [&](std::size_t k) {
    return temp_file_name(fs::path(calls[k].path).filename().string(), tag, target) ? calls[k].path : std::string();
  };
  if (std::string own = of(i); !own.empty()) return own;
  return syncs_folder_of_previous(calls, i) ? of(i - 1) : std::string();
}

// The registry file's name in an installation (ZQ_REGISTRY).
inline bool is_update_log(const std::string& path) {
  return path.ends_with("/sys/ZQS.MDB") || path.ends_with("/sys/ZQS.MDB-journal");
}

// True when call `i` is the flush of the update log's folder that follows
// the sync of the log's file: its commit's flush after the journal's
// deletion.
inline bool log_commit_folder_sync(const std::vector<TracedCall>& calls, std::size_t i) {
  return syncs_folder_of_previous(calls, i) && is_sync(calls[i - 1]) && is_update_log(calls[i - 1].path);
}

inline constexpr std::string_view kRegistryName = "registry";
// The update log's file name.
inline constexpr std::string_view kLogName = "ZQS.MDB";

// What a write of the registry file (its temporary file's write and sync,
// and its folder's sync) was for. The run writes the registry for the
// remembered backup folder after each backup it made, for the learning
// upgrade's machine-wide exports (step 38, the three download settings;
// step 50 writes the first again when it resets it), and last of all for
// the version-up flag.
enum class RegistryWrite { none, backup_folder, export_value, version_flag };

// Which write of the registry call `i` of `calls` (the trace of a whole run)
// belongs to. The flag's is the run's last; the remembered backup folder's
// follows a backup's copy, with only the backup's record in the update log
// (the log's calls and the engine's sync of its folder) between them; any
// other is an export.
inline RegistryWrite registry_write(const std::vector<TracedCall>& calls, std::size_t i) {
  static constexpr std::string_view kTmp = "tmp";
  const std::string tmp = whole_write_of(calls, i, kTmp, kRegistryName);
  if (tmp.empty()) return RegistryWrite::none;
  bool last = true;
  for (std::size_t k = i + 1; k < calls.size() && last; ++k) {
    const std::string later = whole_write_of(calls, k, kTmp, kRegistryName);
    last = later.empty() || later == tmp;
  }
  if (last) return RegistryWrite::version_flag;
  std::size_t first = i;
  while (first > 0 && whole_write_of(calls, first - 1, kTmp, kRegistryName) == tmp) --first;
  for (std::size_t k = first; k-- > 0;) {
    if (fs::path(calls[k].path).filename().string().starts_with(kLogName) || engine_folder_sync(calls, k) ||
        journal_folder_sync(calls, k) || log_commit_folder_sync(calls, k)) {
      continue;
    }
    return whole_write_of(calls, k, "part").empty() ? RegistryWrite::export_value : RegistryWrite::backup_folder;
  }
  return RegistryWrite::export_value;
}

inline const char* registry_write_name(RegistryWrite w) {
  switch (w) {
    case RegistryWrite::backup_folder: return "the remembered backup folder";
    case RegistryWrite::export_value: return "a machine-wide export";
    case RegistryWrite::version_flag: return "the version-up flag";
    case RegistryWrite::none: break;
  }
  return "";
}

// The failed call of `r` among `calls`: its index, or calls.size() when the
// trace does not hold it.
inline std::size_t failed_index(const ShimReport& r, const std::vector<TracedCall>& calls) {
  const long n = r.first == "-" || r.first.empty() ? 0 : std::atol(r.first.c_str());
  if (n < 1 || static_cast<std::size_t>(n) > calls.size()) return calls.size();
  const std::size_t i = static_cast<std::size_t>(n - 1);
  return calls[i].n == n && calls[i].path == failed_path(r) ? i : calls.size();
}

// True when the failed call of `r` is the flush of a folder right after a
// change of a name in it (`named`: the trace with its changes of names)
// that belongs to a compaction's pending marks: a mark's removal, or the
// making of the marks' folder.
inline bool flushes_a_marks_name(const ShimReport& r, const std::vector<TracedCall>& named) {
  const long n = r.first == "-" || r.first.empty() ? 0 : std::atol(r.first.c_str());
  const std::string path = failed_path(r);
  for (std::size_t j = 1; j < named.size(); ++j) {
    const TracedCall& c = named[j];
    if (c.n != n || c.path != path || is_name_change(c.call)) continue;
    const TracedCall& before = named[j - 1];
    if (!is_sync(c) || fs::path(before.path).parent_path() != fs::path(c.path)) return false;
    return (before.call == "unlink" && before.path.ends_with(".pending")) ||
           (before.call == "mkdir" && fs::path(before.path).filename() == "temp");
  }
  return false;
}

// The step (A012) of the info record a refused machine-wide export leaves.
inline constexpr std::string_view kRegistryStep = "ﾚｼﾞｽﾄﾘ";


// True when call `i`, of the update log (its file, its journal, or the flush
// of its folder after a commit), failed a change that the run made
// again once the log took writes: a later call of the log follows, and the
// run's records (`run_records`) hold no record under way (a record the log
// refused its usual text or its take-back, settled at the log's next write).
inline bool settled_at_the_logs_next_write(const std::vector<TracedCall>& calls, std::size_t i,
                                           const std::vector<LogRecord>& run_records) {
  // The log's own calls, and the flush of its folder that follows the sync
  // of its file: a commit's flush after the journal's deletion; and the
  // file layer's flush of the folder of the log's new journal, which fails
  // the log's write as a failed sync of that journal would.
  const bool folder_flush = log_commit_folder_sync(calls, i);
  const bool journal_flush = journal_folder_sync(calls, i) && is_update_log(calls[i - 1].path);
  if (!is_update_log(calls[i].path) && !folder_flush && !journal_flush) return false;
  // A failed flush of the folder is made good by a later one: the run
  // flushes it again when it finds gone a record whose deletion that
  // commit did not confirm.
  const bool later = std::any_of(
      calls.begin() + static_cast<std::ptrdiff_t>(i) + 1, calls.end(), [&](const TracedCall& c) {
        return is_update_log(c.path) || (folder_flush && is_sync(c) && c.path == calls[i].path);
      });
  return later && std::none_of(run_records.begin(), run_records.end(), [](const LogRecord& x) {
           return x.is_committing() || x.is_pending_backup();
         });
}

// True when a run that met the failed call of `r` (the `calls` of its
// trace, its update-log records `run_records`) may go on without an error
// record and with status 0, as if the call had not failed: the engine's
// sync of a journal's folder (it does not heed its own), a truncation that
// makes a file longer (the engine's room for its memory map ahead of its
// writes, a hint whose failure it passes over: the writes meet a real
// failure), the kernel's copy of a file (the program copies again through
// its buffer, which meets a real failure too), a call of a compaction's
// pending mark (a note for a later run in case this one dies before it
// compacts; without it the run compacts all the same, and a compaction that
// fails then is recorded; its removal's and its folder's flush, told by
// the trace with the changes of names `named`), a call of the registry's write of the
// remembered backup folder (its loss does not fail a run), and one of a
// machine-wide export's, when the run's info record says that it could not
// be written, and one of the update log that later calls of the log follow
// while the run holds no record under way (settled_at_the_logs_next_write:
// a record lost instead ends the run with status 2; the log's completeness
// is checked apart). Never one of the version-up flag's write (a refused flag ends
// the run with status 2), of a backup's copy or its folder's sync, or of any
// other folder the program flushes itself. The test counts such cases by
// call and file, for a look.
inline bool may_go_unreported(const ShimReport& r, const std::vector<TracedCall>& calls,
                              const std::vector<LogRecord>& run_records, const std::vector<TracedCall>& named = {}) {
  const std::string call = failed_call(r);
  if (call.ends_with(":grow")) return true;
  if (call == "copy_file_range") return true;
  const std::size_t i = failed_index(r, calls);
  if (i == calls.size()) return false;
  if (engine_folder_sync(calls, i)) return true;
  if (settled_at_the_logs_next_write(calls, i, run_records)) return true;
  if (const std::string tmp = whole_write_of(calls, i, "tmp");
      fs::path(tmp).filename().string().find(".pending.tmp") != std::string::npos) {
    return true;
  }
  if (flushes_a_marks_name(r, named)) return true;
  switch (registry_write(calls, i)) {
    case RegistryWrite::backup_folder: return true;
    case RegistryWrite::export_value:
      return std::any_of(run_records.begin(), run_records.end(),
                         [](const LogRecord& x) { return !x.error && x.step == kRegistryStep; });
    case RegistryWrite::version_flag:
    case RegistryWrite::none: break;
  }
  return false;
}

// The records under way of a run (`run_records`) that the run did not name:
// a run that cannot settle a record under way names it at its end, with an
// error record of the same file, copy and step whose text says which record
// stays (records_under_way.h: unsettled_record_head), and on standard error
// (`output`), where also a naming record the log refused shows. A closing
// record left under way by an upgrade whose commit stands unconfirmed is
// named by the upgrade's error record (kCommitNotConfirmedNote), for the
// next run to settle, or by that record shown on standard error when the
// log refused it; a backup's record under way whose copy stands
// unconfirmed, by its warning (backup_internal.h: unconfirmed_copy_text),
// which shows there when the log refused it (the record awaited it:
// records_under_way.h, keep_until_warned). Each is the record's text.
inline std::vector<std::string> unnamed_under_way(const std::vector<LogRecord>& run_records, const std::string& output) {
  std::vector<std::string> out;
  const auto heads = {zq::rc::kRecordHead, zq::rc::kClosingKeptHead, zq::rc::kStepKeptHead, zq::rc::kBackupKeptHead};
  for (const LogRecord& r : run_records) {
    if (!r.is_committing() && !r.is_pending_backup()) continue;
    const bool by_record = std::any_of(run_records.begin(), run_records.end(), [&](const LogRecord& x) {
      if (!x.error || x.file != r.file) return false;
      if (r.is_committing() && x.reason.ends_with(zq::rc::kCommitNotConfirmedNote)) return true;
      return x.object == r.object && x.step == r.step &&
             std::any_of(heads.begin(), heads.end(), [&](std::string_view h) { return x.message.starts_with(h); });
    });
    const bool on_error_output =
        output.find(std::string(zq::rc::kRecordHead) + r.message + "」") != std::string::npos ||
        (r.is_committing() &&
         output.find(std::string(zq::rc::kClosingKeptHead) + (r.step.empty() ? r.message : r.step)) !=
             std::string::npos) ||
        // The upgrade's error record, which the log refused, shown instead.
        (r.is_committing() &&
         output.find(std::string(zq::rc::kCommitNotConfirmedNote) + " (" + r.file + ")") != std::string::npos) ||
        (r.is_pending_backup() &&
         output.find(std::string(zq::rc::kBackupKeptHead) + r.object) != std::string::npos) ||
        // A copy that stands unconfirmed keeps its record under way until
        // the error record that warns of it stands: one the log refused
        // shows among what the log lacks, naming the copy.
        (r.is_pending_backup() &&
         output.find(std::string(zq::rc::backup_detail::kUnconfirmedCopyHead) + r.object +
                     std::string(zq::rc::backup_detail::kUnconfirmedCopyTail)) != std::string::npos);
    if (!by_record && !on_error_output) out.push_back(r.text());
  }
  return out;
}

// --- reasons -----------------------------------------------------------------------

inline constexpr std::string_view kRolledBack = "（変更は元に戻しました）";
inline constexpr std::string_view kReservedError = "予約されたエラー";
inline constexpr std::string_view kInvalidOperation = "操作が無効です。";

// A reason a user can act on: not empty, not the reserved-error text (an
// engine failure the program did not name) and not "操作が無効です。".
inline bool clear_reason(std::string_view reason) {
  if (reason.ends_with(kRolledBack)) reason.remove_suffix(kRolledBack.size());
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\n')) reason.remove_suffix(1);
  while (!reason.empty() && reason.front() == ' ') reason.remove_prefix(1);
  return !reason.empty() && reason.find(kReservedError) == std::string_view::npos &&
         !reason.starts_with(kInvalidOperation);
}

// The databases that an error record of the run calls rolled back (its
// reason ends with kRolledBack; A010 a database below the installation
// `inst`) while their dump in `now` is the state after the run (`after`)
// and not the one before it (`before`): a record that says the upgrade was
// undone though it stands.
inline std::vector<std::string> stood_though_rolled_back(const std::vector<LogRecord>& records, const fs::path& inst,
                                                         const fs::path& now, const fs::path& before,
                                                         const fs::path& after) {
  std::vector<std::string> out;
  const std::string root = inst.string() + "/";
  for (const LogRecord& r : records) {
    if (!r.error || !std::string_view(r.reason).ends_with(kRolledBack) || !r.file.starts_with(root)) continue;
    const std::string name = dump_name(fs::path(r.file.substr(root.size())));
    if (!fs::exists(now / name) || !fs::exists(before / name) || !fs::exists(after / name)) continue;
    const std::string text = read_file(now / name);
    if (text == read_file(after / name) && text != read_file(before / name)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The lines of the program's terminal output that give an unclear reason.
inline std::vector<std::string> unclear_terminal_lines(const std::string& output) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + start, end - start);
    std::string_view text = line;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (line.find(kReservedError) != std::string_view::npos || text.starts_with(kInvalidOperation)) {
      out.emplace_back(line);
    }
    start = end + 1;
  }
  return out;
}

// The longest stretch of `text` between its names (each stands where
// `mark` is): what every use of the text shows whatever it names.
inline std::string fixed_part(const std::string& text, std::string_view mark) {
  std::string best;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(mark, start);
    const std::string part = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (part.size() > best.size()) best = part;
    if (at == std::string::npos) break;
    start = at + mark.size();
  }
  while (!best.empty() && (best.front() == ' ' || best.front() == '\'')) best.erase(best.begin());
  while (!best.empty() && (best.back() == ' ' || best.back() == '\'' || best.back() == '(')) best.pop_back();
  return best;
}

// The texts that name a reason: the engine errors' (Jet numbers 2000 to
// 3999, as the program words them) and the system errors', but the
// reserved-error text and "操作が無効です。".
inline const std::vector<std::string>& known_reason_texts() {
  static const std::vector<std::string> texts = [] {
    static constexpr std::string_view kMark = "\x01";
    std::set<std::string> out;
    // A text is taken when it is clear as a whole, by the part that does
    // not change with the names in it.
    auto take = [&out](const std::string& text) {
      const std::string t = fixed_part(text, kMark);
      if (t.size() >= 6 && clear_reason(text)) out.insert(t);
    };
    for (int n = 2000; n < 4000; ++n) take(zq::db::jet_description(n, {kMark, kMark, kMark}));
    for (int e = 1; e < 134; ++e) {
      const std::string text = zq::env::errno_description(e, kMark);
      // Not the text of an error without words of its own.
      if (text.find("システム エラー") == std::string::npos) take(text);
    }
    return std::vector<std::string>(out.begin(), out.end());
  }();
  return texts;
}

inline bool shows_known_reason(const std::string& output) {
  for (const std::string& t : known_reason_texts())
    if (output.find(t) != std::string::npos) return true;
  return false;
}

// What a run says about its failure: "" when its error records and its
// terminal output name the reason clearly, else why not.
inline std::string reason_fault(const std::vector<LogRecord>& run_records, const std::string& output) {
  int errors = 0;
  for (const LogRecord& r : run_records) {
    if (!r.error) continue;
    ++errors;
    if (!clear_reason(r.reason)) {
      return "log: " + (r.reason.empty() ? std::string("(no reason) ") + r.message : r.reason);
    }
  }
  const std::vector<std::string> lines = unclear_terminal_lines(output);
  if (!lines.empty()) return "terminal: " + lines.front();
  if (errors == 0 && !shows_known_reason(output)) return "no error record and no reason on the terminal";
  return "";
}

// --- answers ----------------------------------------------------------------------------

// True when a backup that failed asked for its file again: the run's
// answers file, which gives the next line to that second dialog, was out
// of step from there on, and the backups it made from there on may bear
// the name of another database's.
inline bool backup_asked_again(const std::string& output) {
  static constexpr std::string_view kFailed = "ﾊﾞｯｸｱｯﾌﾟできませんでした。";
  static constexpr std::string_view kDialog = "[ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ]";
  for (std::size_t at = output.find(kFailed); at != std::string::npos; at = output.find(kFailed, at + 1)) {
    // The next box the run showed.
    const std::size_t next = output.find("\n[", at);
    if (next != std::string::npos && output.compare(next + 1, kDialog.size(), kDialog) == 0) return true;
  }
  return false;
}

// --- files -----------------------------------------------------------------------------

// The files a run that failed left, but those it may leave: a journal
// beside its database (a rollback that failed leaves it to the next
// opener, which rolls it back, or passes over it when it holds nothing)
// and the mark of a compaction still to do. A journal whose database is
// gone is left to no one.
inline std::vector<crash::Leftover> left_by_failed_run(const fs::path& inst) {
  static constexpr std::string_view kJournalSuffix = "-journal";
  std::vector<crash::Leftover> out;
  for (const crash::Leftover& l : crash::leftovers(inst)) {
    if (l.what == "pending mark") continue;
    if (l.what == crash::kJournal) {
      std::string database = (inst / l.path).string();
      database.resize(database.size() - kJournalSuffix.size());
      std::error_code ec;
      if (fs::exists(database, ec)) continue;
    }
    out.push_back(l);
  }
  return out;
}

// Hot journals left beside the installation's databases.
inline std::vector<std::string> hot_journals(const fs::path& inst) {
  std::vector<std::string> out;
  for (const crash::Leftover& l : crash::leftovers(inst)) {
    std::error_code ec;
    if (l.what == crash::kJournal && fs::file_size(inst / l.path, ec) > 0) out.push_back(l.path);
  }
  return out;
}

}  // namespace zq::bench::faults
