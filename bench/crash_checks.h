// The checks of the crash test (crash_upgrade.cpp): what a killed run of
// the program leaves, judged against the uninterrupted runs of the same
// installation.
//
// After a kill, each database must hold one of the states the uninterrupted
// runs went through (state 0 before them, 1 after the first, 2 after the
// second), with the exceptions the program's design allows:
//   - the update log (ZQS.MDB) is left out;
//   - the update-data database (ZQW.mdb) must hold its template tables as
//     the states do; the rows of its scratch lists are a run's own;
//   - the work database must hold the state of its own version, plus caches
//     that the other kinds' upgrades, which delete them outside their own
//     transactions, have not yet deleted.
// After the further runs, no file that a run makes for a while may be left,
// every backup must hold what the database it copied held before the run
// that upgraded it, and the update log must hold every record of the
// uninterrupted runs (log_faults).
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "install_runs.h"
#include "runcontrol/frame/backup_internal.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/frame/records_under_way.h"

namespace zq::bench::crash {

using nlohmann::json;

// --- files a run makes for a while ---------------------------------------------

// The files a run makes and removes again, by the names the program gives
// them. Any of them found after a finished run is a leftover.
struct TransientName {
  const char* what;
  const char* folder;   // below the installation; "" for any folder
  const char* pattern;  // the whole file name (ECMAScript)
};

inline constexpr const char* kJournal = "journal";

inline constexpr TransientName kTransientNames[] = {
    // SQLite's rollback journal beside a database: a write transaction that
    // never ended (a compaction in place included).
    {kJournal, "", R"(.+-journal)"},
    // The mark of a compaction still to do, "<key>.pending" (compaction.cpp).
    {"pending mark", "sys/temp", R"([0-9a-f]{16}\.pending)"},
    // A copy in the making, ".<target>.part<process>.<n>" beside its target:
    // backups and the dialog's copies, and files moved across file systems
    // (posix_env.cpp).
    {"partial copy", "", R"(\..+\.part[0-9]+\.[0-9]+)"},
    // A file written whole, ".<file>.tmp<process>.<n>" beside it (posix_file.cpp).
    {"temporary file", "", R"(\..+\.tmp[0-9]+\.[0-9]+)"},
};

// The system folder's work folder, where a finished run leaves only lock
// files (they stay, empty, for the next run to lock).
inline constexpr const char* kWorkFolder = "sys/temp";
inline constexpr const char* kLockName = R"([^.].*\.lock)";

struct Leftover {
  std::string what;
  std::string path;  // below the installation
};

// The transient files below `inst`, and any file of the work folder but a
// lock file ("file in the work folder").
inline std::vector<Leftover> leftovers(const fs::path& inst) {
  struct Compiled {
    std::string what;
    std::string folder;
    std::regex name;
  };
  static const std::vector<Compiled> names = [] {
    std::vector<Compiled> out;
    for (const TransientName& n : kTransientNames) out.push_back({n.what, n.folder, std::regex(n.pattern)});
    return out;
  }();
  static const std::regex lock(kLockName);
  std::vector<Leftover> out;
  if (!fs::exists(inst)) return out;
  for (const auto& e : fs::recursive_directory_iterator(inst)) {
    if (e.is_directory()) continue;
    const fs::path rel = fs::relative(e.path(), inst);
    const std::string name = rel.filename().string();
    const std::string folder = rel.parent_path().string();
    bool known = false;
    for (const Compiled& n : names) {
      if ((n.folder.empty() || n.folder == folder) && std::regex_match(name, n.name)) {
        out.push_back({n.what, rel.string()});
        known = true;
        break;
      }
    }
    if (!known && folder == kWorkFolder && !std::regex_match(name, lock)) {
      out.push_back({"file in the work folder", rel.string()});
    }
  }
  std::sort(out.begin(), out.end(), [](const Leftover& a, const Leftover& b) { return a.path < b.path; });
  return out;
}

// Journals left beside the installation's databases: the program died with
// a write transaction open.
inline std::vector<std::string> journals(const fs::path& inst) {
  std::vector<std::string> out;
  for (const Leftover& l : leftovers(inst))
    if (l.what == kJournal) out.push_back(l.path);
  return out;
}

// --- dumps ------------------------------------------------------------------------

inline json parse_dump(const fs::path& p) {
  try {
    return json::parse(read_file(p));
  } catch (const std::exception&) {
    return json();
  }
}

inline const json* table_of(const json& dump, std::string_view name) {
  if (!dump.is_object() || !dump.contains("tables")) return nullptr;
  for (const auto& t : dump["tables"])
    if (t.is_object() && t.value("name", "") == name) return &t;
  return nullptr;
}

// The label of the dump's version row ("" without one).
inline std::string label_of(const json& dump) {
  const json* data = table_of(dump, "data");
  if (data == nullptr || !data->contains("rows") || (*data)["rows"].empty()) return "";
  const auto& row = (*data)["rows"][0];
  return row.is_array() && !row.empty() && row[0].is_string() ? row[0].get<std::string>() : "";
}

inline bool is_update_data_dump(const std::string& name) { return name.find("ZQW.mdb") != std::string::npos; }

// --- the update-data database -------------------------------------------------------

// The update-data database's scratch lists: the standard upgrade's second
// stage empties and fills them under its own transaction of that file.
inline constexpr std::string_view kScratchLists[] = {"T182", "T184"};

// The dump without the rows of the scratch lists: its templates, category
// variants and conversion tables, and the scratch lists' shapes.
inline json template_tables(json dump) {
  if (!dump.is_object() || !dump.contains("tables")) return dump;
  for (auto& t : dump["tables"]) {
    for (std::string_view s : kScratchLists)
      if (t.is_object() && t.value("name", "") == s) t.erase("rows");
  }
  return dump;
}

inline bool sound_update_database(const json& now, const std::vector<json>& states) {
  if (!now.is_object()) return false;
  const json mine = template_tables(now);
  for (const json& s : states)
    if (s.is_object() && template_tables(s) == mine) return true;
  return false;
}

// --- the work database ---------------------------------------------------------------

// A cache of the work database: "U" or "C" and the three digits of a data
// table (work_cache.h).
inline bool is_cache_name(std::string_view name) {
  if (name.size() != 4 || (name[0] != 'U' && name[0] != 'C')) return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `dump` without its tables and without the rights and owners of the
// tables of `caches`; an emptied list goes with its key.
inline json without_tables(json dump, const std::set<std::string>& caches) {
  dump.erase("tables");
  for (const char* list : {"permissions", "owners"}) {
    if (!dump.contains(list)) continue;
    json kept = json::array();
    for (const auto& entry : dump[list]) {
      const bool of_cache = entry.value("container", "") == "Tables" && caches.count(entry.value("document", "")) > 0;
      if (!of_cache) kept.push_back(entry);
    }
    if (kept.empty()) {
      dump.erase(list);
    } else {
      dump[list] = kept;
    }
  }
  return dump;
}

// The work database is `state` but for caches that `state` no longer has
// and that hold what some state held: the work upgrade set the rights of
// every table it found, and another kind's upgrade has yet to delete them.
inline bool work_database_is(const json& now, const json& state, const std::vector<json>& states) {
  for (const auto& t : state["tables"]) {
    const json* same = table_of(now, t.value("name", ""));
    if (same == nullptr || *same != t) return false;
  }
  std::set<std::string> caches;
  for (const auto& t : now["tables"]) {
    const std::string name = t.value("name", "");
    if (table_of(state, name) != nullptr) continue;
    if (!is_cache_name(name)) return false;
    bool held = false;
    for (const json& s : states) {
      const json* same = table_of(s, name);
      if (same != nullptr && *same == t) held = true;
    }
    if (!held) return false;
    caches.insert(name);
  }
  return without_tables(now, caches) == without_tables(state, {});
}

// Sound when the work database is a state of its own version (its version
// row that state's), as work_database_is allows.
inline bool sound_work_database(const json& now, const std::vector<json>& states) {
  const json* data = table_of(now, "data");
  if (data == nullptr) return false;
  for (const json& s : states) {
    const json* d = table_of(s, "data");
    if (d != nullptr && *d == *data && work_database_is(now, s, states)) return true;
  }
  return false;
}

// Dumps in `now` whose content is none of the states' (as the rules above
// allow); the update log's is left out.
inline std::vector<std::string> half_upgraded(const fs::path& now, const std::vector<fs::path>& states) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(now)) {
    const std::string name = e.path().filename().string();
    if (is_log_dump(name)) continue;
    const std::string text = read_file(e.path());
    bool known = false;
    for (const fs::path& s : states)
      if (fs::exists(s / name) && read_file(s / name) == text) known = true;
    if (!known) {
      const json dump = parse_dump(e.path());
      std::vector<json> parsed;
      for (const fs::path& s : states) parsed.push_back(parse_dump(s / name));
      if (is_update_data_dump(name)) {
        known = sound_update_database(dump, parsed);
      } else if (label_of(dump) == "作業") {
        known = sound_work_database(dump, parsed);
      }
    }
    if (!known) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// --- the update log -----------------------------------------------------------------------

// The update log's dump among an installation's dumps.
inline std::string log_dump_name() { return dump_name(fs::path("sys") / "ZQS.MDB"); }

// What a closing record under way says once a later run, finding its file
// below the record's version, settled it as the record of an upgrade that
// did not stand (records_under_way.h: not_stood_text):
// "<file> の更新（実行 R で開始）は確定しませんでした。ファイルはバージョン M でした。",
// or, for a record of no run (L000 -1), the same without "（実行 R で開始）".
struct NotStood {
  std::string file_text;    // the kind's file text ("zq設計書.mdb")
  std::optional<long> run;  // R; none in the form without the run
  int found = 0;            // M: the version the later run found the file at
};

inline std::optional<NotStood> not_stood_of(const std::string& message) {
  static const std::regex kNotStood(
      R"(^(.+) の更新(（実行 (-?[0-9]+) で開始）)?は確定しませんでした。ファイルはバージョン (-?[0-9]+) でした。$)");
  std::smatch m;
  if (!std::regex_match(message, m, kNotStood)) return std::nullopt;
  try {
    NotStood out;
    out.file_text = m[1].str();
    if (m[2].matched) out.run = std::stol(m[3].str());
    out.found = std::stoi(m[4].str());
    return out;
  } catch (const std::exception&) {
    return std::nullopt;  // a number out of range: no text the program writes
  }
}

// A record of the update log (T000 of sys/ZQS.MDB) without its sequence
// number and time, which differ between runs of one installation and which
// a run that met a failure may shift.
struct LogRecord {
  long run = 0;  // L000
  bool error = false;  // I001
  std::string file, object, step, message, reason;  // A010 A011 A012 M010 M011

  auto key() const { return std::tie(run, error, file, object, step, message, reason); }
  bool operator<(const LogRecord& o) const { return key() < o.key(); }
  bool operator==(const LogRecord& o) const { return key() == o.key(); }

  // The record of a backup made: A011 holds the copy's path.
  bool is_backup() const { return message == zq::rc::backup_detail::kRecordText; }
  // The record of a backup under way, which a kill cut off from its usual
  // text (backup.cpp): it names its copy, and claims none.
  bool is_pending_backup() const { return message == zq::rc::backup_detail::kPendingRecordText; }
  // The closing record of an upgrade whose commit a kill cut off from its
  // usual text.
  bool is_committing() const { return !error && message.ends_with(zq::rc::kCommitting); }
  // A closing record under way that a later run, finding the file below its
  // version, settled as the record of an upgrade that did not stand
  // (records_under_way.h: not_stood_text).
  std::optional<NotStood> not_stood() const { return error ? std::nullopt : not_stood_of(message); }
  bool is_not_stood() const { return not_stood().has_value(); }
  // The kind's file text of a record under way of a commit, or of one
  // settled as not standing, followed by a blank.
  std::string file_text_of_closing() const {
    if (is_committing()) return message.substr(0, message.size() - zq::rc::kCommitting.size()) + " ";
    const std::optional<NotStood> n = not_stood();
    return (n ? n->file_text : message) + " ";
  }
  // The closing record of an upgrade, in its usual text: an information
  // record, other than a step's ("更新=N"), that says that the kind's file
  // was updated ("zq設計書.mdb を更新しました。", "zqsys.mdb システムを更新しました。",
  // "… を更新しました。（最適化処理が必要）"), not one of its parts (a code
  // conversion's "zq設計書.mdb  新単価表コードを更新しました。").
  bool is_closing() const {
    static const std::regex kClosing(R"(^[^ ]+ (システム)?を更新しました。(（最適化処理が必要）)?$)");
    return !error && !step.starts_with("更新=") && std::regex_match(message, kClosing);
  }
  // Whether this record, a closing one, is the usual text of `c`, a record
  // of its upgrade being committed: the same file, name and step, and a
  // message that begins with the kind's file text.
  bool closes(const LogRecord& c) const {
    const std::string_view file_text =
        std::string_view(c.message).substr(0, c.message.size() - zq::rc::kCommitting.size());
    return is_closing() && file == c.file && object == c.object && step == c.step &&
           message.starts_with(file_text) && message.size() > file_text.size() && message[file_text.size()] == ' ';
  }
  // The record as it compares between the runs of two installations made
  // alike: without its run, and with the folder of a backup's copy
  // (backup/<folder>/<file>) written "*", since each run backs up into a
  // folder of its own.
  std::string text() const {
    static const std::regex kBackupFolder(R"((/backup/)[^/]+(/[^/]+)$)");
    const bool backup = is_backup() || is_pending_backup();
    const std::string copy = backup ? std::regex_replace(object, kBackupFolder, "$1*$2") : object;
    return std::string(error ? "error" : "info") + " | " + file + " | " + copy + " | " + step + " | " + message +
           " | " + reason;
  }
  // The text of the record a backup under way becomes once its copy stands.
  std::string made_text() const {
    LogRecord made = *this;
    made.message = zq::rc::backup_detail::kRecordText;
    return made.text();
  }
};

// The records of the update log whose dump is `dump`, in the dump's order;
// nullopt when it holds no log table.
inline std::optional<std::vector<LogRecord>> log_records(const json& dump) {
  const json* t000 = table_of(dump, "T000");
  if (t000 == nullptr || !t000->contains("fields")) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& f : (*t000)["fields"]) names.push_back(f.value("name", ""));
  std::vector<LogRecord> out;
  if (!t000->contains("rows")) return out;
  for (const auto& r : (*t000)["rows"]) {
    std::map<std::string, json> row;
    if (r.is_array()) {
      for (std::size_t i = 0; i < names.size() && i < r.size(); ++i) row[names[i]] = r[i];
    } else if (r.is_object()) {
      for (const auto& [k, v] : r.items()) row[k] = v;
    }
    auto text = [&row](const char* field) {
      const auto it = row.find(field);
      if (it == row.end() || it->second.is_null()) return std::string();
      return it->second.is_string() ? it->second.get<std::string>() : it->second.dump();
    };
    auto number = [&row](const char* field) {
      const auto it = row.find(field);
      return it != row.end() && it->second.is_number() ? it->second.get<double>() : 0.0;
    };
    LogRecord rec;
    rec.run = static_cast<long>(number("L000"));
    rec.error = number("I001") != 0;
    rec.file = text("A010");
    rec.object = text("A011");
    rec.step = text("A012");
    rec.message = text("M010");
    rec.reason = text("M011");
    out.push_back(std::move(rec));
  }
  return out;
}

// How the update log after a kill and the further runs differs from the
// log of the uninterrupted runs, in what matters.
struct LogFindings {
  std::vector<std::string> missing;     // records of the uninterrupted runs it lacks (each as often as it lacks it)
  std::vector<std::string> foreign;     // records that no uninterrupted run writes
  std::vector<std::string> unrecorded;  // backups in the installation that no record names
  std::vector<std::string> unbacked;    // records of a backup made whose copy is not there
  std::vector<std::string> unstood;     // closing records of an upgrade that did not stand
  // Files whose records claim more upgrades that stood (claimed_upgrades)
  // than the uninterrupted runs made: one of them did not stand.
  std::vector<std::string> unstood_upgrades;
  // Records that a kill cut off from their usual text, which say no more
  // than that the work was under way: counted apart.
  std::vector<std::string> under_way;
  // Those of them that the settling rule would have settled by what the
  // installation holds (UnderWayJudge): each with why.
  std::vector<std::string> unsettled;
  // Records saying that an upgrade did not stand that what the kill left
  // belies (judge_not_stood): each with why.
  std::vector<std::string> wrongly_not_stood;
  bool unreadable = false;              // no log in the dump, where the uninterrupted runs have one

  bool sound() const {
    return missing.empty() && foreign.empty() && unrecorded.empty() && unbacked.empty() && unstood.empty() &&
           unstood_upgrades.empty() && unsettled.empty() && wrongly_not_stood.empty() && !unreadable;
  }
  std::vector<std::string> describe() const {
    std::vector<std::string> out;
    if (unreadable) out.push_back("the update log does not read");
    for (const auto& r : missing) out.push_back("missing: " + r);
    for (const auto& r : foreign) out.push_back("foreign: " + r);
    for (const auto& r : unrecorded) out.push_back("backup without its record: " + r);
    for (const auto& r : unbacked) out.push_back("record of a backup that is not there: " + r);
    for (const auto& r : unstood) out.push_back("closing record of an upgrade that did not stand: " + r);
    for (const auto& r : unstood_upgrades) out.push_back("records of an upgrade that did not stand: " + r);
    for (const auto& r : unsettled) out.push_back("record under way that the next run would settle: " + r);
    for (const auto& r : wrongly_not_stood) out.push_back("record of an upgrade said not to have stood: " + r);
    return out;
  }
};

// The upgrades that the records of `log` claim stood, by file (A010): the
// runs whose records of a file hold a step ("更新=N") and neither a record
// under way of its commit nor an error record. Every kind writes its
// records ahead of its commit with a record under way among them, which
// stays when the commit does not (a kind without a closing record takes it
// back once the commit stands), so steps without one claim that the
// upgrade stood. Each full run has a run number of its own.
inline std::map<std::string, int> claimed_upgrades(const std::vector<LogRecord>& log) {
  struct Group {
    bool steps = false;
    bool unsettled = false;
  };
  std::map<std::pair<long, std::string>, Group> groups;
  for (const LogRecord& r : log) {
    Group& g = groups[{r.run, r.file}];
    if (!r.error && r.step.starts_with("更新=")) g.steps = true;
    if (r.error || r.is_committing() || r.is_not_stood()) g.unsettled = true;
  }
  std::map<std::string, int> out;
  for (const auto& [key, g] : groups) {
    if (g.steps && !g.unsettled) ++out[key.second];
  }
  return out;
}

// The uninterrupted runs' states: the installation's files and the dumps of
// its databases at each.
struct States {
  std::vector<fs::path> files;
  std::vector<fs::path> dumps;
};

// What the installation holds, for judging a record left under way as the
// settling rule does (records_under_way.h): the version the database at a
// path (A010) stands at now (nullopt: it cannot be told, or Null), and
// whether a backup's copy (A011) is whole, byte for byte a state of its
// database that a run upgraded it from. Without them nothing is judged.
//
// And what a kill left, for judging a record that a later run settled as
// the record of an upgrade that did not stand (judge_not_stood): the
// version the database at a path stood at as the kill left it, which is
// what the next run found (nullopt: it cannot be told, or Null), and the
// version the killed run was taking it to, the one the uninterrupted run in
// its place reached (for a record that names none, a first stage's).
// Without the first nothing of that is judged.
struct UnderWayJudge {
  std::function<std::optional<int>(const std::string& file)> version;
  std::function<bool(const std::string& copy, const std::string& file)> whole_copy;
  std::function<std::optional<int>(const std::string& file)> version_at_kill;
  std::function<std::optional<int>(const std::string& file)> version_aimed;
};

// The version N of a closing record under way: its step "バージョン=N";
// nullopt without one (a first stage's, whose target the checks do not know).
inline std::optional<int> closing_step_version(const LogRecord& r) {
  static const std::string kStep = "バージョン=";
  if (!r.step.starts_with(kStep)) return std::nullopt;
  try {
    std::size_t used = 0;
    const int n = std::stoi(r.step.substr(kStep.size()), &used);
    if (used != r.step.size() - kStep.size()) return std::nullopt;
    return n;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether a later record of the log `log` (in its order) than the closing
// record under way at `i` belongs to a later upgrade of its file (a step, a
// closing record, a record under way): the file's version then no longer
// tells how its upgrade ended, and it stays as written.
inline bool superseded(const std::vector<LogRecord>& log, std::size_t i) {
  const LogRecord& k = log[i];
  for (std::size_t j = i + 1; j < log.size(); ++j) {
    const LogRecord& r = log[j];
    if (r.error || r.file != k.file) continue;
    if (r.step.starts_with("更新=") || r.step.starts_with("バージョン=") || r.is_committing()) return true;
    if (r.step == k.step && r.message.starts_with(k.file_text_of_closing())) return true;
  }
  return false;
}

// Whether a later run made the copy that the backup record under way at
// `i` names, and recorded it as made: the copy at that path is then that
// run's, and what stood there when the next run settled the record (as a
// rule nothing: a kill in the copy leaves only its part file) cannot be
// told from it.
inline bool copy_made_later(const std::vector<LogRecord>& log, std::size_t i) {
  for (std::size_t j = i + 1; j < log.size(); ++j) {
    if (log[j].is_backup() && log[j].object == log[i].object && log[j].run != log[i].run) return true;
  }
  return false;
}

// The records under way of `log` that the next run's frame would have
// settled by what `judge` says the installation holds, each with why: a
// closing record under way whose file stands at or above its version
// should have taken its usual text; one whose file stands below it should
// say that its upgrade did not stand (unless a later upgrade of the file
// follows it); a backup under way whose copy is whole should have taken its
// usual text. What cannot be told is no finding.
inline std::vector<std::string> judge_under_way(const std::vector<LogRecord>& log, const UnderWayJudge& judge) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const LogRecord& r = log[i];
    if (r.is_committing() && judge.version) {
      const std::optional<int> n = closing_step_version(r);
      const std::optional<int> v = judge.version(r.file);
      if (!n || !v || superseded(log, i)) continue;
      out.push_back(r.text() + (*v >= *n ? " (the file stands at " : " (its upgrade did not stand: the file is at ") +
                    std::to_string(*v) + ")");
    } else if (r.is_pending_backup() && !copy_made_later(log, i) && judge.whole_copy &&
               judge.whole_copy(r.object, r.file)) {
      out.push_back(r.text() + " (its copy is whole)");
    }
  }
  return out;
}

// The records of `log` that say an upgrade did not stand (not_stood_of)
// where what the kill left, as `judge` tells it, says otherwise, each with
// why. Only the killed run leaves a closing record under way for a later
// run to settle, and nothing changes its file's version before that run
// opens it: the record must name the version the file stood at as the kill
// left it, and that version must be below the one the upgrade was going to
// (its step "バージョン=N", or without one the version the uninterrupted run
// reached). A version that cannot be told cannot back the record, and is
// a finding too. Nothing is judged without the version at the kill.
inline std::vector<std::string> judge_not_stood(const std::vector<LogRecord>& log, const UnderWayJudge& judge) {
  std::vector<std::string> out;
  if (!judge.version_at_kill) return out;
  for (const LogRecord& r : log) {
    const std::optional<NotStood> n = r.not_stood();
    if (!n) continue;
    const std::optional<int> at_kill = judge.version_at_kill(r.file);
    if (!at_kill) {
      out.push_back(r.text() + " (the file's version at the kill cannot be told)");
      continue;
    }
    if (n->found != *at_kill) {
      out.push_back(r.text() + " (the file was at " + std::to_string(*at_kill) + " at the kill)");
      continue;
    }
    std::optional<int> aimed = closing_step_version(r);
    if (!aimed && judge.version_aimed) aimed = judge.version_aimed(r.file);
    if (!aimed) {
      out.push_back(r.text() + " (the version its upgrade was going to cannot be told)");
    } else if (*at_kill >= *aimed) {
      out.push_back(r.text() + " (its upgrade stood: the file was at " + std::to_string(*at_kill) +
                    " at the kill, the upgrade going to " + std::to_string(*aimed) + ")");
    }
  }
  return out;
}

// Every record of the uninterrupted runs must be in the log `now` at least
// as often as they wrote it. A step's or a compaction's record may be there
// more often: a run killed after the log took records and before the work
// they record was done for good leaves that work, and its records, to the
// next run (an upgrade's records are committed just ahead of the upgrade; a
// compaction's record just before its pending mark goes, so a kill between
// the two compacts and records once more). A record that the uninterrupted
// runs never wrote (an error, a record of another text) is foreign.
//
// Two records go into the log ahead of their work with a text that says the
// work is under way, and take their usual text once it stands; a kill in
// between leaves the first text (`under_way`), until the next run's frame
// of the database settles it as the settling rule says (judge_under_way:
// one it would have settled is `unsettled`):
//   - a closing record says that its upgrade is being committed. Its usual
//     text must be there no more often than the uninterrupted runs wrote
//     it: once more means that an upgrade was recorded as done and then
//     done again, since it had not stood (`unstood`). A closing record
//     under way does not stand in for its usual text: the next run gives
//     it that text when its upgrade stood, or says that it did not stand
//     (a record of no uninterrupted run, which is no foreign one; whether
//     what the kill left bears it out is judge_not_stood's to tell,
//     `wrongly_not_stood`).
//   - a backup's record says that the copy is being made, and names it.
//   - a kind without a closing record has a record under way too, taken
//     back once its commit stands. Its steps claim an upgrade that stood
//     unless a record under way or an error record of the file is among the
//     run's records: a file whose records claim more such upgrades than
//     the uninterrupted runs made (claimed_upgrades) had records committed
//     for an upgrade that did not stand (`unstood_upgrades`).
// Backups go by their files: the runs after a kill back up into the killed
// run's folder and keep a copy found there (answers_for), where the
// uninterrupted runs made one copy in each run's folder. So a backup record
// of the uninterrupted runs need only be there once (the database was
// backed up), or as a backup under way (the next run kept that copy); each
// backup file of the installation (`backups`, paths below the installation
// such as "backup/k1/zqa.mdb") must be named by a record of either text; and
// each record of a backup made must name a file that is there.
inline LogFindings compare_logs(const std::vector<LogRecord>& reference, const std::vector<LogRecord>& now,
                                const std::vector<std::string>& backups = {}, const UnderWayJudge& judge = {}) {
  std::map<std::string, int> count;
  std::map<std::string, int> made_under_way;  // backups under way, by the text of the record made
  for (const LogRecord& r : now) {
    ++count[r.text()];
    if (r.is_pending_backup()) ++made_under_way[r.made_text()];
  }
  std::set<std::string> known;
  for (const LogRecord& r : reference) known.insert(r.text());
  LogFindings f;
  std::set<std::string> backed_up;
  std::map<std::string, int> closings;  // the uninterrupted runs' closing records, by text
  for (const LogRecord& r : reference) {
    const std::string text = r.text();
    if (r.is_backup()) {
      if (count[text] == 0 && made_under_way[text] == 0 && backed_up.insert(text).second) f.missing.push_back(text);
      continue;
    }
    if (r.is_closing()) ++closings[text];
    if (--count[text] >= 0) continue;
    f.missing.push_back(text);
  }
  for (const auto& [text, n] : closings) {
    if (count[text] > 0) f.unstood.push_back(text);
  }
  const std::map<std::string, int> made = claimed_upgrades(reference);
  for (const auto& [file, claimed] : claimed_upgrades(now)) {
    const auto it = made.find(file);
    const int n = it == made.end() ? 0 : it->second;
    if (claimed > n) {
      f.unstood_upgrades.push_back(file + " (" + std::to_string(claimed) + " claimed, " + std::to_string(n) + " made)");
    }
  }
  for (const LogRecord& r : now) {
    if (r.is_pending_backup()) {
      f.under_way.push_back(r.text());
      if (known.count(r.made_text()) == 0) f.foreign.push_back(r.text());
    } else if (r.is_committing() || r.is_not_stood()) {
      if (r.is_committing()) f.under_way.push_back(r.text());
      // Of an upgrade of the uninterrupted runs: with a closing record of
      // theirs, or of a file they upgraded without one.
      LogRecord as_committing = r;
      as_committing.message = r.file_text_of_closing();
      as_committing.message.pop_back();
      as_committing.message += zq::rc::kCommitting;
      const bool closed = std::any_of(reference.begin(), reference.end(),
                                      [&](const LogRecord& ref) { return ref.closes(as_committing); });
      const std::string file_text = r.file_text_of_closing();
      const bool without_closing =
          std::any_of(reference.begin(), reference.end(),
                      [&](const LogRecord& ref) {
                        return ref.file == r.file && ref.step.starts_with("更新=") && ref.message.starts_with(file_text);
                      }) &&
          std::none_of(reference.begin(), reference.end(),
                       [&](const LogRecord& ref) { return ref.file == r.file && ref.is_closing(); });
      if (!closed && !without_closing) f.foreign.push_back(r.text());
    } else if (known.count(r.text()) == 0) {
      f.foreign.push_back(r.text());
    }
  }
  for (const std::string& b : backups) {
    const std::string tail = "/" + b;
    const bool named = std::any_of(now.begin(), now.end(), [&](const LogRecord& r) {
      return (r.is_backup() || r.is_pending_backup()) && r.object.ends_with(tail);
    });
    if (!named) f.unrecorded.push_back(b);
  }
  for (const LogRecord& r : now) {
    if (!r.is_backup()) continue;
    const bool there = std::any_of(backups.begin(), backups.end(),
                                   [&](const std::string& b) { return r.object.ends_with("/" + b); });
    if (!there) f.unbacked.push_back(r.object);
  }
  f.unsettled = judge_under_way(now, judge);
  f.wrongly_not_stood = judge_not_stood(now, judge);
  return f;
}

// The backup files below `inst`/backup/ (as unsound_backups sees them), by
// their paths below `inst`.
inline std::vector<std::string> backup_files(const fs::path& inst) {
  std::vector<std::string> out;
  const fs::path folder = inst / "backup";
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file() || !is_database_file(e.path()) || e.path().filename().string().starts_with(".")) continue;
    out.push_back(fs::relative(e.path(), inst).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The version a database's dump `file` holds in its table "data": the
// I000 of its rows when they agree; nullopt when it has none, they differ,
// or it is Null.
inline std::optional<int> dump_version(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  const json dump = parse_dump(file);
  const json* data = table_of(dump, "data");
  if (data == nullptr || !data->contains("fields") || !data->contains("rows")) return std::nullopt;
  int column = -1;
  const json& fields = (*data)["fields"];
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (fields[k].value("name", "") == "I000") column = static_cast<int>(k);
  if (column < 0) return std::nullopt;
  std::optional<int> version;
  for (const auto& row : (*data)["rows"]) {
    const json& v = row[static_cast<std::size_t>(column)];
    if (!v.is_number_integer()) return std::nullopt;
    if (version && *version != v.get<int>()) return std::nullopt;
    version = v.get<int>();
  }
  return version;
}

// What the crash program knows of a kill: the dumps of the installation as
// the kill left it (look_after_kill's, taken on a copy whose journals the
// opening rolled back, as the next run's opening does), and the run it
// killed, 1 or 2: the one whose uninterrupted counterpart left the state
// `states.dumps[run]`.
struct AtKill {
  fs::path dumps;
  std::size_t run = 1;
};

// The judge of the records under way left in an installation that ran in
// `ran_in` (the paths its records name), whose files are now at `files` and
// their dumps in `dumps`: a database's version from its dump, and a copy
// whole when it holds, byte for byte, its database's file in one of the
// uninterrupted runs' states before the last. With `kill` (and `states`),
// the version a database stood at as the kill left it, from the kill's
// dumps, and the version the killed run was taking it to, from the state
// that the uninterrupted run in its place left.
inline UnderWayJudge installation_judge(const fs::path& ran_in, const fs::path& files, const fs::path& dumps,
                                        const States* states, const AtKill* kill = nullptr) {
  const std::string prefix = ran_in.string() + "/";
  auto below = [prefix](const std::string& path) -> std::optional<fs::path> {
    if (prefix.size() < 2 || !path.starts_with(prefix)) return std::nullopt;
    return fs::path(path.substr(prefix.size()));
  };
  UnderWayJudge judge;
  judge.version = [below, dumps](const std::string& file) -> std::optional<int> {
    const std::optional<fs::path> rel = below(file);
    if (!rel) return std::nullopt;
    return dump_version(dumps / dump_name(*rel));
  };
  if (states != nullptr) {
    judge.whole_copy = [below, files, states](const std::string& copy, const std::string& file) {
      const std::optional<fs::path> rel_copy = below(copy);
      const std::optional<fs::path> rel = below(file);
      if (!rel_copy || !rel || !fs::is_regular_file(files / *rel_copy)) return false;
      const std::string bytes = read_file(files / *rel_copy);
      for (std::size_t k = 0; k + 1 < states->files.size(); ++k)
        if (read_file(states->files[k] / *rel) == bytes) return true;
      return false;
    };
  }
  if (kill != nullptr) {
    if (states == nullptr || kill->run >= states->dumps.size()) {
      throw std::invalid_argument("a kill in run " + std::to_string(kill->run) + " of no uninterrupted state");
    }
    judge.version_at_kill = [below, at = kill->dumps](const std::string& file) -> std::optional<int> {
      const std::optional<fs::path> rel = below(file);
      if (!rel) return std::nullopt;
      return dump_version(at / dump_name(*rel));
    };
    judge.version_aimed = [below, reached = states->dumps[kill->run]](const std::string& file) -> std::optional<int> {
      const std::optional<fs::path> rel = below(file);
      if (!rel) return std::nullopt;
      return dump_version(reached / dump_name(*rel));
    };
  }
  return judge;
}

// compare_logs on the logs of the dump folders `now` and `reference` (their
// log_dump_name) and the backups of the installation `inst` that `now`
// holds the dumps of, with the records under way judged by `judge`;
// nothing to find where the reference has no log.
inline LogFindings log_faults(const fs::path& now, const fs::path& reference, const fs::path& inst,
                              const UnderWayJudge& judge = {}) {
  const fs::path ref_file = reference / log_dump_name();
  const fs::path now_file = now / log_dump_name();
  const std::optional<std::vector<LogRecord>> ref =
      fs::exists(ref_file) ? log_records(parse_dump(ref_file)) : std::nullopt;
  const std::optional<std::vector<LogRecord>> mine =
      fs::exists(now_file) ? log_records(parse_dump(now_file)) : std::nullopt;
  if (!ref.has_value()) return {};
  if (!mine.has_value()) {
    LogFindings f;
    f.unreadable = true;
    return f;
  }
  return compare_logs(*ref, *mine, backup_files(inst), judge);
}

// --- backups ------------------------------------------------------------------------------

// The backups below `inst`/backup/ that do not hold what they copied: a
// backup of a database (the one of the installation with its file name)
// must hold that database's state before a run that upgraded it, byte for
// byte or, failing that, in its dump. Each is "path: why".
inline std::vector<std::string> unsound_backups(Passwords& passwords, const fs::path& inst, const States& states) {
  std::vector<std::string> out;
  const fs::path folder = inst / "backup";
  if (!fs::exists(folder)) return out;
  const std::vector<fs::path> databases = installation_databases(inst);
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || !is_database_file(e.path()) || name.starts_with(".")) continue;
    const std::string where = fs::relative(e.path(), inst).string();
    std::vector<fs::path> sources;
    for (const fs::path& d : databases)
      if (d.filename() == e.path().filename()) sources.push_back(fs::relative(d, inst));
    if (sources.size() != 1) {
      out.push_back(where + ": no database of its name");
      continue;
    }
    const fs::path& rel = sources[0];
    const std::string dump = dump_name(rel);
    // The states that a run upgraded the database from.
    std::vector<std::size_t> before;
    for (std::size_t k = 0; k + 1 < states.dumps.size(); ++k) {
      if (comparable_dump(states.dumps[k] / dump) != comparable_dump(states.dumps[k + 1] / dump)) before.push_back(k);
    }
    const std::string bytes = read_file(e.path());
    bool sound = false;
    for (std::size_t k : before)
      if (read_file(states.files[k] / rel) == bytes) sound = true;
    if (!sound) {
      std::string text;
      if (!dump_database(passwords, e.path(), &text)) {
        out.push_back(where + ": does not open");
        continue;
      }
      for (std::size_t k : before)
        if (read_file(states.dumps[k] / dump) == text) sound = true;
    }
    if (!sound) out.push_back(where + ": not " + rel.string() + " before an upgrade");
  }
  std::sort(out.begin(), out.end());
  return out;
}

// --- the checks of a kill ---------------------------------------------------------------

// What a kill left. Opening a database rolls back the journal a killed run
// left, and the next run must meet that journal itself, as a user's run
// would: the installation is looked at on copies, `killed` kept as the kill
// left it, `look` opened and dumped into `now`.
struct KillFindings {
  std::vector<std::string> journals;       // a write transaction was open
  std::vector<std::string> unreadable;     // databases that did not open
  std::vector<std::string> half_upgraded;  // dumps of none of the states
};

inline KillFindings look_after_kill(Passwords& passwords, const fs::path& inst, const fs::path& killed,
                                    const fs::path& look, const fs::path& now, const States& states) {
  KillFindings f;
  f.journals = journals(inst);
  restore(inst, killed);
  restore(killed, look);
  f.unreadable = dump_installation(passwords, look, now);
  f.half_upgraded = half_upgraded(now, states.dumps);
  return f;
}

// What the further runs left, looked at on the copy `look` (dumps in
// `after`): the databases must equal the last state's (the update log
// aside), no transient file may be left, every backup must be sound, and
// the update log must hold every record of the uninterrupted runs
// (log_faults against the last state's), its records that an upgrade did
// not stand judged against `kill`, what the kill before the runs left.
struct RunFindings {
  std::vector<std::string> differs;
  std::vector<Leftover> left;
  std::vector<std::string> backups;
  LogFindings log;

  bool sound() const { return differs.empty() && left.empty() && backups.empty() && log.sound(); }
};

inline RunFindings look_after_runs(Passwords& passwords, const fs::path& inst, const fs::path& look,
                                   const fs::path& after, const States& states, const AtKill* kill = nullptr) {
  RunFindings f;
  restore(inst, look);
  // Before any opening, which removes a journal.
  f.left = leftovers(look);
  dump_installation(passwords, look, after);
  f.differs = compare_dumps(after, states.dumps.back(), /*skip_log=*/true);
  f.backups = unsound_backups(passwords, look, states);
  f.log = log_faults(after, states.dumps.back(), look, installation_judge(inst, look, after, &states, kill));
  return f;
}

}  // namespace zq::bench::crash
