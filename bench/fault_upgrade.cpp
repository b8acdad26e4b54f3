// The fault-injection test of whole upgrades: the demo's two full runs (the
// first stages, then the standard and user second stages, each with the
// answers that pass its questions), with the N-th write, truncation or sync
// of a file of the installation failing, as on a full or failing disk.
//
// The program runs with io_fault_shim preloaded, which counts those calls
// on the installation's files and fails the N-th with ENOSPC or EIO, either
// that call alone ("once") or it and every one after it ("on"). The
// uninterrupted runs, under the shim without a fault, give the number of
// calls of each run and the states the databases go through (state 0
// before, 1 after the first run, 2 after the second; dumps as zqdb's);
// their traces, with the changes of names, must show every change of a
// name durable before the run writes on (durability_checks.h: a power cut
// on a file system that makes names durable only with their folder's
// flush), else the test stops before its cases. Each
// case starts from the state before its run and runs it with its fault;
// then it checks (fault_checks.h, crash_checks.h):
//   - every database opens ("unreadable") and is as before or as after its
//     upgrade ("half-upgraded");
//   - a run that exits 0 after a failed call wrote an error record, unless
//     the call may fail unnoticed (fault_checks.h: the engine's sync of a
//     journal's folder, the kernel's copy, a compaction's pending mark, the
//     registry's write of the remembered backup folder, and of a
//     machine-wide export that left its info record; told apart by the
//     shim's trace of the run's calls) ("failure not reported");
//   - a run that exits 0 did its whole work ("success with work undone")
//     and lost no record of the update log, but the success record of a
//     compaction that failed with an error record ("lost log records");
//   - a run that failed names the reason in a clear text, in its error
//     records or on the terminal ("no clear reason");
//   - it left no file but a journal beside its database and a pending
//     compaction mark ("files left by the failed run");
//   - it neither hung ("hung"), died of a signal ("crashed") nor drew a
//     sanitizer's report ("sanitizer report").
// Then full runs without a fault (those the uninterrupted runs had left to
// do, and more up to three while needed) must reach the versions of
// the uninterrupted runs, exiting 0, with their content ("further run
// failure"), and leave no file ("files left after the further runs") and no
// backup that does not hold what it copied ("unsound backups"). Cases whose
// N-th call never came ("not reached"), runs whose failed call may fail
// unnoticed and that did their whole work with exit 0 ("absorbed", counted
// by call and file), runs whose answers went out of step (a failed backup
// asks for its file again and takes the next question's line; that run's
// backups are not checked), runs that left a record under way in the
// update log (one the log refused to settle to the end, named by the run)
// and hot journals left by a failed run are counted, not faults.
//
//   fault_upgrade --mkdemo MKDEMO --program ZQVUP --shim LIBIO_FAULT_SHIM
//       [--fixtures tools/demo/fixtures] [--scale ROWS] [--version KIND=N]
//       [--runs 1,2] [--errors ENOSPC,EIO] [--modes once,on]
//       [--sample K | --case RUN:ERROR:MODE:N ...] [--jobs J]
//       [--timeout SECONDS] [--work DIR] [--keep] [--verbose]
//
// Without --sample or --case it runs every N of each run, error and mode;
// --sample K runs K values of N spread over each run's calls (each
// combination of run, error and mode at its own offsets); --case runs the
// cases named. J workers run cases side by side, each on an installation of
// its own (the installation's paths are written into it). Prints one line
// per case with a finding (all of them with --verbose), the counts by kind
// and the command that repeats a case; exits 0 when no case had a finding.
// The work folder (default: a new one in the temporary folder, removed at
// the end unless --keep or --work) keeps, with --keep, each case as
// w<KK>/case-<case>/: the installation after the further runs, as the
// failed run left it (after-failed-run/), the run's output and the shim's
// trace of its calls. (Not every faulty case by default: a whole
// enumeration would keep thousands of installations.) The numbers of the
// calls depend on the length of the installation's path, which the update
// log's records hold: a case is repeated in a work folder of the same path
// (the command printed says so).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crash_checks.h"
#include "durability_checks.h"
#include "fault_checks.h"
#include "install_runs.h"

namespace {

namespace fs = std::filesystem;
namespace zb = zq::bench;
namespace zc = zq::bench::crash;
namespace zf = zq::bench::faults;

struct Options {
  std::string mkdemo;
  std::string program;
  std::string shim;
  std::string fixtures = "tools/demo/fixtures";
  std::string work;
  long scale = 0;
  std::vector<std::string> versions;  // KIND=N for mkdemo
  std::vector<int> runs = {1, 2};
  std::vector<int> errors = {ENOSPC, EIO};
  std::vector<bool> modes = {false, true};  // from there on
  int sample = 0;
  std::vector<std::string> cases;
  int jobs = 1;
  double timeout = 300;
  bool keep = false;
  bool verbose = false;
};

const char* error_name(int e) { return e == ENOSPC ? "ENOSPC" : e == EIO ? "EIO" : "errno"; }

int parse_error(const std::string& s) {
  if (s == "ENOSPC") return ENOSPC;
  if (s == "EIO") return EIO;
  throw std::invalid_argument("unknown error " + s + " (ENOSPC or EIO)");
}

bool parse_mode(const std::string& s) {
  if (s == "once") return false;
  if (s == "on") return true;
  throw std::invalid_argument("unknown mode " + s + " (once or on)");
}

std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(by, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string join(const std::vector<std::string>& v, const char* separator = " ") {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : separator) + s;
  return out;
}

std::vector<std::string> describe(const std::vector<zc::Leftover>& left) {
  std::vector<std::string> out;
  for (const auto& l : left) out.push_back(l.what + " " + l.path);
  return out;
}

int exit_code(const zb::Run& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

// Copies the installation `from` to `to` as zb::restore does, but for its
// programs (the files its owner may run), which are linked: no run writes
// them, and a sanitized build's program is large enough that a copy for
// each case would cost more than the case.
void restore(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(e.path(), from);
    if (e.is_symlink()) {
      fs::copy_symlink(e.path(), target);
    } else if (e.is_directory()) {
      fs::create_directories(target);
    } else if ((e.status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
      fs::create_hard_link(e.path(), target);
    } else {
      fs::copy_file(e.path(), target);
    }
  }
}

// One case: run `run` with its `n`-th counted call failing with `error`,
// alone or from there on.
struct Case {
  int run = 1;
  int error = ENOSPC;
  bool on = false;
  long n = 1;

  std::string id() const {
    return std::to_string(run) + ":" + error_name(error) + ":" + (on ? "on" : "once") + ":" + std::to_string(n);
  }
};

Case parse_case(const std::string& s) {
  const std::vector<std::string> parts = split(s, ':');
  if (parts.size() != 4) throw std::invalid_argument("a case is RUN:ERROR:MODE:N, not " + s);
  Case c;
  c.run = std::stoi(parts[0]);
  if (c.run != 1 && c.run != 2) throw std::invalid_argument("the run of a case is 1 or 2");
  c.error = parse_error(parts[1]);
  c.on = parse_mode(parts[2]);
  c.n = std::stol(parts[3]);
  if (c.n < 1) throw std::invalid_argument("N counts from 1");
  return c;
}

// The kinds of finding, in the order they are counted.
constexpr const char* kFindingKinds[] = {
    "unreadable",
    "half-upgraded",
    "failure not reported",
    "success with work undone",
    "lost log records",
    "rolled back but stands",
    "no clear reason",
    "files left by the failed run",
    "hung",
    "crashed",
    "sanitizer report",
    "further run failure",
    "files left after the further runs",
    "unsound backups",
};

struct Finding {
  std::string kind;
  std::string detail;
};

struct Result {
  Case c;
  bool reached = false;
  bool absorbed = false;
  bool out_of_step = false;  // the run's answers went out of step: its backups go unchecked
  bool under_way = false;    // the run left a record under way in the update log
  int exit = 0;
  std::string failed_call;  // "N CALL PATH" of the first failed call
  std::string call_class;   // its call and file, as zf::call_class
  std::vector<std::string> hot_journals;
  std::vector<Finding> findings;
};

// An installation of one worker and what its uninterrupted runs did.
class Worker {
 public:
  Worker(const Options& o, fs::path dir) : o_(o), dir_(std::move(dir)) {}

  // Makes the installation and runs the uninterrupted runs under the shim,
  // without a fault; they must exit 0 and leave nothing behind (that a
  // further run changes nothing is the crash test's to show).
  void set_up() {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    inst_ = fs::canonical(dir_) / "inst";
    look_ = dir_ / "look";
    states_.files = {dir_ / "state0-files", dir_ / "state1-files", dir_ / "state2-files"};
    states_.dumps = {dir_ / "state0", dir_ / "state1", dir_ / "state2"};
    std::vector<std::string> mk = {o_.mkdemo, inst_.string(), "--program", o_.program, "--fixtures", o_.fixtures};
    if (o_.scale > 0) mk.insert(mk.end(), {"--scale", std::to_string(o_.scale)});
    for (const auto& v : o_.versions) mk.insert(mk.end(), {"--version", v});
    zb::run_checked(mk, {}, (dir_ / "mkdemo.log").string());
    fs::rename(inst_, states_.files[0]);
    passwords_ = std::make_unique<zb::Passwords>(states_.files[0]);

    restore(states_.files[0], inst_);
    zb::dump_installation(*passwords_, inst_, states_.dumps[0]);
    versions_[0] = zb::read_versions(*passwords_, inst_);
    for (int r = 1; r <= 2; ++r) {
      const fs::path report = dir_ / ("count-" + std::to_string(r));
      const fs::path trace = dir_ / ("trace-" + std::to_string(r));
      std::vector<std::string> env = shim_env(report, 0, ENOSPC, false, trace);
      env.push_back("ZQ_FAULT_NAMES=1");
      const zb::FullRun run = zb::full_run(versions_[r - 1], inst_, "ref" + std::to_string(r), dir_,
                                           {.backups = backups_of(r), .env = env});
      exits_[r] = exit_code(run.run);
      calls_[r] = zf::read_report(report).calls;
      if (calls_[r] < 0) throw std::runtime_error("the shim did not load into the program (no report)");
      if (calls_[r] == 0) throw std::runtime_error("the shim saw no call of run " + std::to_string(r));
      if (exits_[r] != 0) throw std::runtime_error("uninterrupted run " + std::to_string(r) + " exited " +
                                                   std::to_string(exits_[r]));
      // A power cut under a file system that makes names durable only with
      // their folder's flush must find every change of a name durable
      // before the run writes on.
      if (const std::vector<zf::NameNotDurable> loose = zf::names_not_durable(zf::read_trace(trace, /*names=*/true));
          !loose.empty()) {
        std::vector<std::string> lines;
        for (const zf::NameNotDurable& f : loose) lines.push_back(zf::describe(f));
        throw std::runtime_error("uninterrupted run " + std::to_string(r) +
                                 " wrote on while a change of a name was not durable: " + join(lines, "; "));
      }
      const std::vector<zc::Leftover> left = zc::leftovers(inst_);
      if (!left.empty()) {
        throw std::runtime_error("uninterrupted run " + std::to_string(r) + " left " + join(describe(left), ", "));
      }
      zb::dump_installation(*passwords_, inst_, states_.dumps[r]);
      restore(inst_, states_.files[r]);
      versions_[r] = zb::read_versions(*passwords_, inst_);
      const std::vector<zf::LogRecord> log = zf::read_log(*passwords_, inst_);
      run_numbers_[r] = zf::last_run(log);
      records_[r] = zf::records_of_run(log, run_numbers_[r]);
    }
    if (versions_[2] == versions_[0]) throw std::runtime_error("the uninterrupted runs upgraded nothing");
    for (int k = 0; k <= 2; ++k) {
      if (zf::versions_of_dumps(states_.dumps[k]) != versions_[k]) {
        throw std::runtime_error("the dumps of state " + std::to_string(k) + " do not give its versions");
      }
    }
  }

  long calls(int run) const { return calls_[run]; }

  Result run_case(const Case& c) {
    Result res;
    res.c = c;
    auto find = [&res](const char* kind, std::string detail) { res.findings.push_back({kind, std::move(detail)}); };
    const int r = c.run;
    const fs::path report = dir_ / "report";
    const fs::path trace = dir_ / "trace";
    restore(states_.files[r - 1], inst_);
    std::vector<std::string> env = shim_env(report, c.n, c.error, c.on, trace);
    env.push_back("ZQ_FAULT_NAMES=1");
    const zb::FullRun failed =
        zb::full_run(versions_[r - 1], inst_, "f", dir_, {.backups = backups_of(r), .kill_after = o_.timeout, .env = env});
    const zf::ShimReport rep = zf::read_report(report);
    const std::vector<zf::TracedCall> named = zf::read_trace(trace, /*names=*/true);
    const std::vector<zf::TracedCall> calls = zf::read_trace(trace);
    const std::string output = zb::read_file(dir_ / "run-f.log");
    res.exit = exit_code(failed.run);
    res.reached = rep.failed > 0;
    res.failed_call = rep.first;
    if (rep.calls < 0) throw std::runtime_error("the shim did not load into the program (no report)");
    if (failed.killed) find("hung", "killed after " + std::to_string(static_cast<int>(o_.timeout)) + " s");
    if (WIFSIGNALED(failed.run.status)) find("crashed", "signal " + std::to_string(WTERMSIG(failed.run.status)));
    for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
      if (output.find(mark) != std::string::npos) {
        find("sanitizer report", mark);
        break;
      }
    }

    // What the failed run left, before any opening rolls a journal back.
    const std::vector<zc::Leftover> left = zf::left_by_failed_run(inst_);
    if (!left.empty()) find("files left by the failed run", join(describe(left), ", "));
    res.hot_journals = zf::hot_journals(inst_);
    // A failed backup asks for its file again and takes the line of the
    // next question: the run's later backups may be of another database
    // than their names say. They are not the program's to answer for.
    res.out_of_step = zf::backup_asked_again(output);
    if (res.out_of_step) fs::remove_all(inst_ / "backup" / backups_of(r));
    const fs::path after_failed = dir_ / "after-failed-run";
    restore(inst_, after_failed);

    // Its databases, on a copy: the further runs must meet the journals.
    restore(inst_, look_);
    const fs::path now = dir_ / "now";
    const std::vector<std::string> unreadable = zb::dump_installation(*passwords_, look_, now);
    if (!unreadable.empty()) find("unreadable", join(unreadable));
    const std::vector<std::string> half = zc::half_upgraded(now, {states_.dumps[r - 1], states_.dumps[r]});
    if (!half.empty()) find("half-upgraded", join(half));
    std::vector<zf::LogRecord> records;
    // With those it wrote once an upgrade of it failed (run number -1; the
    // uninterrupted runs fail none).
    std::vector<zf::LogRecord> all_records;
    try {
      const std::vector<zf::LogRecord> log = zf::read_log(*passwords_, look_);
      records = zf::records_of_run(log, run_numbers_[r]);
      all_records = records;
      const std::vector<zf::LogRecord> after_failure = zf::records_of_run(log, -1);
      all_records.insert(all_records.end(), after_failure.begin(), after_failure.end());
    } catch (const std::exception&) {
      // An unreadable log is a finding above.
    }
    const std::vector<std::string> stood =
        zf::stood_though_rolled_back(records, inst_, now, states_.dumps[r - 1], states_.dumps[r]);
    if (!stood.empty()) find("rolled back but stands", join(stood));
    const bool error_record =
        std::any_of(records.begin(), records.end(), [](const zf::LogRecord& x) { return x.error; });
    res.under_way = std::any_of(records.begin(), records.end(), [](const zf::LogRecord& x) {
      return x.is_committing() || x.is_pending_backup();
    });
    // A record the run left under way, it names (unless it died).
    if (!failed.killed && !WIFSIGNALED(failed.run.status)) {
      const std::vector<std::string> unnamed = zf::unnamed_under_way(all_records, output);
      if (!unnamed.empty()) find("record under way not named", join(unnamed));
    }
    if (res.exit == 0 && !failed.killed) {
      const std::vector<std::string> undone = zb::compare_dumps(now, states_.dumps[r], /*skip_log=*/true);
      if (!undone.empty()) find("success with work undone", join(undone));
      const std::vector<zf::LogRecord> lost = zf::unexcused_lost_records(records_[r], records);
      if (!lost.empty()) {
        find("lost log records", std::to_string(lost.size()) + " of " + std::to_string(records_[r].size()) +
                                     ", first: " + lost.front().file + " | " + lost.front().step + " | " +
                                     lost.front().message);
      }
      // A failure that left no trace: the run went on as if the call had
      // not failed.
      if (res.reached && !error_record) {
        if (zf::may_go_unreported(rep, calls, records, named)) {
          res.absorbed = undone.empty() && lost.empty();
        } else {
          find("failure not reported", "exit 0 without an error record");
        }
      }
    }
    if (res.reached) {
      res.call_class = zf::call_class(rep, inst_);
      const std::size_t i = zf::failed_index(rep, calls);
      const zf::RegistryWrite w = i < calls.size() ? zf::registry_write(calls, i) : zf::RegistryWrite::none;
      if (w != zf::RegistryWrite::none) res.call_class += std::string(" (") + zf::registry_write_name(w) + ")";
    }
    if ((res.exit != 0 || error_record) && !failed.killed) {
      const std::string why = zf::reason_fault(records, output);
      if (!why.empty()) find("no clear reason", why);
    }

    // Further runs without a fault, into the failed run's backup folder, as a
    // user who reruns: as many as the uninterrupted runs left to do (the
    // rest of the first run and the second, or the rest of the second), and
    // more while the versions are not reached, up to three. The versions
    // come from the dumps where there are some: each opening of a database
    // costs a password check.
    std::string failure;
    zb::Versions versions = zf::versions_of_dumps(now);
    const int planned = 3 - r;
    int runs = 0;
    zc::RunFindings after;
    // A database that does not open fails every further run (and is a
    // finding already).
    while (unreadable.empty()) {
      const zb::FullRun further = zb::full_run(versions, inst_, "c" + std::to_string(++runs), dir_,
                                               {.backups = backups_of(r), .kill_after = o_.timeout});
      if (exit_code(further.run) != 0) {
        failure += (failure.empty() ? "" : "; ") + std::string("run ") + std::to_string(runs) + " exit " +
                   std::to_string(exit_code(further.run));
      }
      if (runs < planned) {
        restore(inst_, look_);
        try {
          versions = zb::read_versions(*passwords_, look_);
        } catch (const std::exception& e) {
          failure += (failure.empty() ? "" : "; ") + std::string("after run ") + std::to_string(runs) + ": " + e.what();
          break;
        }
        continue;
      }
      after = zc::look_after_runs(*passwords_, inst_, look_, dir_ / "after", states_);
      versions = zf::versions_of_dumps(dir_ / "after");
      if (versions == versions_[2] || runs == 3) break;
    }
    if (!unreadable.empty()) {
      failure += (failure.empty() ? "" : "; ") + std::string("not run: a database does not open");
    } else if (versions != versions_[2]) {
      failure += (failure.empty() ? "" : "; ") + std::string("versions not reached");
    } else {
      if (!after.differs.empty()) failure += (failure.empty() ? "" : "; ") + ("differs: " + join(after.differs));
      if (!after.left.empty()) find("files left after the further runs", join(describe(after.left), ", "));
      if (!after.backups.empty()) find("unsound backups", join(after.backups, ", "));
    }
    if (!failure.empty()) find("further run failure", failure);

    if (o_.keep) keep_case(c, after_failed, trace);
    return res;
  }

 private:
  std::string backups_of(int run) const { return "r" + std::to_string(run); }

  // The environment that loads the shim into the program: it counts the
  // calls on the installation's files and fails the `n`-th (none for 0).
  std::vector<std::string> shim_env(const fs::path& report, long n, int error, bool on,
                                    const fs::path& trace = {}) const {
    return zf::shim_environment(o_.shim, inst_, n, error, on, report, trace);
  }

  void keep_case(const Case& c, const fs::path& after_failed, const fs::path& trace) {
    std::string name = c.id();
    std::replace(name.begin(), name.end(), ':', '-');
    const fs::path keep = dir_ / ("case-" + name);
    fs::remove_all(keep);
    fs::rename(inst_, keep);
    fs::rename(after_failed, keep / "after-failed-run");
    for (const fs::path& f : {dir_ / "run-f.log", trace, dir_ / "answers-f.txt"}) {
      std::error_code ec;
      fs::copy_file(f, keep / f.filename(), fs::copy_options::overwrite_existing, ec);
    }
  }

  const Options& o_;
  fs::path dir_;
  fs::path inst_;
  fs::path look_;
  std::unique_ptr<zb::Passwords> passwords_;
  zc::States states_;
  zb::Versions versions_[3];
  long calls_[3] = {0, 0, 0};
  int exits_[3] = {0, 0, 0};
  long run_numbers_[3] = {0, 0, 0};
  std::vector<zf::LogRecord> records_[3];
};

// The cases of the test: every N of each run, error and mode, or `sample`
// values of N spread over the run's calls, each combination at its own
// offsets so that together they cover more places.
std::vector<Case> plan(const Options& o, const Worker& w) {
  std::vector<Case> out;
  for (const std::string& s : o.cases) out.push_back(parse_case(s));
  if (!out.empty()) return out;
  const long combos = static_cast<long>(o.errors.size() * o.modes.size());
  for (int run : o.runs) {
    const long calls = w.calls(run);
    long combo = 0;
    for (int error : o.errors) {
      for (bool on : o.modes) {
        if (o.sample <= 0 || o.sample >= calls) {
          for (long n = 1; n <= calls; ++n) out.push_back({run, error, on, n});
        } else {
          const double stride = static_cast<double>(calls) / o.sample;
          for (int i = 0; i < o.sample; ++i) {
            const long n = 1 + static_cast<long>(stride * (i + static_cast<double>(combo) / combos));
            out.push_back({run, error, on, std::min(n, calls)});
          }
        }
        ++combo;
      }
    }
  }
  // Interleaved, so that the workers share the long cases and the short.
  std::stable_sort(out.begin(), out.end(), [](const Case& a, const Case& b) { return a.n < b.n; });
  return out;
}

std::string case_line(const Result& r) {
  std::string line = r.c.id() + ": " + (r.reached ? "failed " + r.failed_call : std::string("not reached")) +
                     ", exit " + std::to_string(r.exit);
  if (r.absorbed) line += ", absorbed";
  if (r.out_of_step) line += ", answers out of step";
  if (r.under_way) line += ", a record left under way";
  if (!r.hot_journals.empty()) line += ", hot journal " + join(r.hot_journals);
  for (const Finding& f : r.findings) {
    std::string kind = f.kind;
    for (char& ch : kind) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    line += "; " + kind + ": " + f.detail;
  }
  return line;
}

int fault_test(const Options& o, const std::string& repeat) {
  const fs::path work =
      o.work.empty() ? fs::temp_directory_path() / ("zq_faults_" + std::to_string(::getpid())) : fs::path(o.work);
  fs::create_directories(work);
  const int jobs = std::max(1, o.cases.empty() ? o.jobs : std::min<int>(o.jobs, static_cast<int>(o.cases.size())));
  std::vector<std::unique_ptr<Worker>> workers;
  // Folder names of one length: the update log's records hold the
  // installation's path, so its length moves the numbers of the calls.
  for (int k = 0; k < jobs; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "w%02d", k);
    workers.push_back(std::make_unique<Worker>(o, work / name));
  }

  // Each worker's installation and uninterrupted runs, side by side.
  {
    std::vector<std::exception_ptr> errors(workers.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < workers.size(); ++k) {
      threads.emplace_back([&, k] {
        try {
          workers[k]->set_up();
        } catch (...) {
          errors[k] = std::current_exception();
        }
      });
    }
    for (auto& t : threads) t.join();
    for (auto& e : errors)
      if (e) std::rethrow_exception(e);
  }
  for (const auto& w : workers) {
    if (w->calls(1) != workers[0]->calls(1) || w->calls(2) != workers[0]->calls(2)) {
      std::printf("note: the workers' runs made different numbers of calls (%ld/%ld, %ld/%ld)\n", w->calls(1),
                  workers[0]->calls(1), w->calls(2), workers[0]->calls(2));
    }
  }
  const std::vector<Case> cases = plan(o, *workers[0]);
  std::printf("runs: %ld and %ld counted calls; %zu case(s), %d worker(s)\n", workers[0]->calls(1),
              workers[0]->calls(2), cases.size(), jobs);
  std::fflush(stdout);

  std::vector<Result> results(cases.size());
  std::atomic<std::size_t> next{0};
  std::mutex print;
  std::vector<std::exception_ptr> errors(workers.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < workers.size(); ++k) {
    threads.emplace_back([&, k] {
      try {
        for (std::size_t i; (i = next.fetch_add(1)) < cases.size();) {
          results[i] = workers[k]->run_case(cases[i]);
          if (!results[i].findings.empty() || o.verbose) {
            const std::lock_guard<std::mutex> lock(print);
            std::printf("%s\n", case_line(results[i]).c_str());
            std::fflush(stdout);
          }
        }
      } catch (...) {
        errors[k] = std::current_exception();
        next = cases.size();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);

  // The counts: cases by kind of finding, and by run, error and mode.
  std::map<std::string, int> by_kind;
  std::map<std::string, int> absorbed_by_call;
  std::map<std::string, std::pair<int, int>> by_combo;  // cases, faulty
  int faulty = 0, not_reached = 0, absorbed = 0, out_of_step = 0, under_way = 0, hot_once = 0, hot_on = 0;
  for (const Result& r : results) {
    std::set<std::string> kinds;
    for (const Finding& f : r.findings) kinds.insert(f.kind);
    for (const auto& k : kinds) ++by_kind[k];
    const std::string combo = "run " + std::to_string(r.c.run) + " " + error_name(r.c.error) + " " +
                              (r.c.on ? "on" : "once");
    ++by_combo[combo].first;
    if (!kinds.empty()) {
      ++faulty;
      ++by_combo[combo].second;
    }
    if (!r.reached) ++not_reached;
    if (r.out_of_step) ++out_of_step;
    if (r.under_way) ++under_way;
    if (r.absorbed) {
      ++absorbed;
      ++absorbed_by_call[r.call_class];
    }
    if (!r.hot_journals.empty()) ++(r.c.on ? hot_on : hot_once);
  }
  std::printf("\ncases %zu, with a finding %d; not reached %d, absorbed %d, answers out of step %d, "
              "records left under way %d, hot journal left %d (once) %d (on)\n",
              results.size(), faulty, not_reached, absorbed, out_of_step, under_way, hot_once, hot_on);
  for (const auto& [combo, n] : by_combo) {
    std::printf("  %-20s cases %5d, with a finding %5d\n", combo.c_str(), n.first, n.second);
  }
  for (const char* kind : kFindingKinds)
    if (by_kind.count(kind) > 0) std::printf("  %-34s %5d\n", kind, by_kind[kind]);
  for (const auto& [call, n] : absorbed_by_call) std::printf("  absorbed: %5d  %s\n", n, call.c_str());
  // In a work folder of the same path: the numbers of the calls depend on
  // its length.
  if (faulty > 0) {
    std::printf("repeat a case: %s --work %s --case RUN:ERROR:MODE:N --keep\n", repeat.c_str(), work.c_str());
  }
  if (o.keep || !o.work.empty()) {
    std::printf("work folder (kept): %s\n", work.c_str());
  } else {
    fs::remove_all(work);
  }
  return faulty == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  // The command that repeats a case: this one, without the selection.
  std::string repeat = argv[0];
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      auto value = [&]() -> std::string {
        if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
        return args[++i];
      };
      const std::string& a = args[i];
      const bool selection = a == "--sample" || a == "--case" || a == "--runs" || a == "--errors" ||
                             a == "--modes" || a == "--jobs" || a == "--keep" || a == "--verbose" || a == "--work";
      const std::size_t before = i;
      if (a == "--mkdemo") {
        o.mkdemo = fs::absolute(value()).string();
      } else if (a == "--program") {
        o.program = fs::absolute(value()).string();
      } else if (a == "--shim") {
        o.shim = fs::absolute(value()).string();
      } else if (a == "--fixtures") {
        o.fixtures = fs::absolute(value()).string();
      } else if (a == "--scale") {
        o.scale = std::stol(value());
      } else if (a == "--version") {
        o.versions.push_back(value());
      } else if (a == "--runs") {
        o.runs.clear();
        for (const auto& s : split(value(), ',')) o.runs.push_back(std::stoi(s));
      } else if (a == "--errors") {
        o.errors.clear();
        for (const auto& s : split(value(), ',')) o.errors.push_back(parse_error(s));
      } else if (a == "--modes") {
        o.modes.clear();
        for (const auto& s : split(value(), ',')) o.modes.push_back(parse_mode(s));
      } else if (a == "--sample") {
        o.sample = std::stoi(value());
      } else if (a == "--case") {
        o.cases.push_back(value());
        parse_case(o.cases.back());
      } else if (a == "--jobs") {
        o.jobs = std::stoi(value());
      } else if (a == "--timeout") {
        o.timeout = std::stod(value());
      } else if (a == "--work") {
        o.work = fs::absolute(value()).string();
      } else if (a == "--keep") {
        o.keep = true;
      } else if (a == "--verbose") {
        o.verbose = true;
      } else {
        throw std::invalid_argument("unknown argument " + a);
      }
      if (!selection) {
        for (std::size_t k = before; k <= i; ++k) repeat += " " + args[k];
      }
    }
    for (int r : o.runs)
      if (r != 1 && r != 2) throw std::invalid_argument("the runs are 1 and 2");
    if (o.mkdemo.empty() || o.program.empty() || o.shim.empty()) {
      throw std::invalid_argument("--mkdemo, --program and --shim are needed");
    }
    o.fixtures = fs::absolute(o.fixtures).string();
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "fault_upgrade: %s\nusage: fault_upgrade --mkdemo MKDEMO --program ZQVUP --shim SHIM "
                 "[--fixtures DIR] [--scale ROWS] [--version KIND=N] [--runs 1,2] [--errors ENOSPC,EIO] "
                 "[--modes once,on] [--sample K | --case RUN:ERROR:MODE:N ...] [--jobs J] [--timeout S] "
                 "[--work DIR] [--keep] [--verbose]\n",
                 e.what());
    return 2;
  }
  try {
    return fault_test(o, repeat);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fault_upgrade: %s\n", e.what());
    return 2;
  }
}
