// Running the version-up program on a demo installation (made by mkdemo)
// from outside, as a user's script would: its full runs with the answers
// that the installation's state asks for, dumps of its databases and their
// comparison. Shared by scaled_upgrade_bench and crash_upgrade.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/json_fixture.h"
#include "platform/db/recordset.h"
#include "platform/env/install_settings.h"
#include "platform/env/posix_env.h"
#include "platform/env/registry.h"

namespace zq::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- processes ----------------------------------------------------------------

struct Run {
  double seconds = 0;
  double cpu = 0;  // user and system time
  long peak_kb = 0;
  int status = 0;  // wait status
};

inline double cpu_seconds(const struct rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The name of an environment entry "NAME=value".
inline std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Starts argv with `env_add` ("NAME=value" each) added to the environment,
// in place of an entry of the same name, standard input from /dev/null and
// both outputs to `log`, or to the pipe end `out_fd` when it is given.
inline pid_t start_process(const std::vector<std::string>& argv, const std::vector<std::string>& env_add,
                           const std::string& log, int out_fd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const bool replaced = std::any_of(env_add.begin(), env_add.end(),
                                      [&](const std::string& a) { return env_name(a) == env_name(*e); });
    if (!replaced) env_text.emplace_back(*e);
  }
  for (const auto& e : env_add) env_text.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  // Nothing else: a file that another thread of this one has open for
  // writing (a copy of a program) would stay open in the child as long as
  // it runs, and the copy could not be started meanwhile.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  // A program file just copied can be "busy" for a moment: a process that
  // another thread of this one starts meanwhile holds the copy's descriptor
  // until it closes it.
  int rc = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Waits for `pid`; the wall time counts from `start`.
inline Run wait_process(pid_t pid, Clock::time_point start) {
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) < 0) throw std::runtime_error("wait failed");
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.peak_kb = ru.ru_maxrss;
  r.cpu = cpu_seconds(ru);
  r.status = status;
  return r;
}

inline Run run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env_add,
                       const std::string& log) {
  const auto start = Clock::now();
  return wait_process(start_process(argv, env_add, log), start);
}

// Copies what arrives on `fd` until its end into the file `log`, line by
// line, each line after the seconds since `start` at which it arrived:
// "[   12.345] line".
inline void copy_timed_lines(int fd, const std::string& log, Clock::time_point start) {
  std::ofstream out(log, std::ios::binary | std::ios::trunc);
  std::string pending;
  char buf[4096];
  auto put = [&](double t, std::string_view line) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%10.3f] ", t);
    out << stamp << line << '\n';
  };
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      put(t, std::string_view(pending).substr(0, nl));
    }
  }
  if (!pending.empty()) put(std::chrono::duration<double>(Clock::now() - start).count(), pending);
}

// The lines of a log that copy_timed_lines wrote: the seconds and the text.
struct TimedLine {
  double seconds = 0;
  std::string text;
};

inline std::vector<TimedLine> read_timed_lines(const fs::path& log) {
  std::vector<TimedLine> out;
  std::ifstream in(log, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    const std::size_t close = line.find("] ");
    if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
    out.push_back({std::strtod(line.c_str() + 1, nullptr), line.substr(close + 2)});
  }
  return out;
}

inline bool exited_with(const Run& r, int code) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == code; }

// Runs argv and throws unless it exits with 0.
inline Run run_checked(const std::vector<std::string>& argv, const std::vector<std::string>& env_add,
                       const std::string& log) {
  Run r = run_process(argv, env_add, log);
  if (!exited_with(r, 0)) {
    throw std::runtime_error(argv[0] + " failed (status " + std::to_string(r.status) + "), see " + log);
  }
  return r;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- the installation's files ---------------------------------------------------

inline bool is_database_file(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mdb" || ext == ".mdw";
}

// Every non-empty database file below `root`.
inline std::vector<fs::path> database_files(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && is_database_file(e.path()) && fs::file_size(e.path()) > 0) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The databases of the installation itself: the system folder's (not its
// work folder "temp") and the data folder's; not backups, not the workgroup.
inline std::vector<fs::path> installation_databases(const fs::path& inst) {
  std::vector<fs::path> files;
  for (const fs::path& f : database_files(inst)) {
    const std::string rel = fs::relative(f, inst).string();
    const bool in_sys = rel.rfind("sys/", 0) == 0 && rel.find('/', 4) == std::string::npos;
    if ((in_sys || rel.rfind("data/", 0) == 0) && f.extension() != ".MDW") files.push_back(f);
  }
  return files;
}

inline void restore(const fs::path& pristine, const fs::path& inst) {
  fs::remove_all(inst);
  fs::copy(pristine, inst, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

inline void use_program(const fs::path& inst, const std::string& program) {
  const fs::path target = inst / "sys" / "zqvup";
  fs::remove(target);
  fs::copy_file(program, target);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// The installation's passwords (from its settings file) and the one that
// opens each of its files, learnt at the first opening: every wrong try
// costs a whole password check.
class Passwords {
 public:
  // The passwords to try, in this order.
  explicit Passwords(std::vector<std::string> list) : list_(std::move(list)) {}

  explicit Passwords(const fs::path& inst) {
    zq::env::PosixEnv env(zq::env::new_memory_registry());
    const zq::env::InstallSettings s = zq::env::load_install_settings(env, (inst / "sys").string() + "/");
    list_ = {"",
             s.system_password,
             s.design_password,
             s.standard_password,
             s.user_password,
             s.learning_password,
             s.other_password,
             s.work_password,
             s.update_password};
  }

  // Opens `f` with its password; the password used goes to *used. A file
  // not yet opened tries first the password of a file of its name opened
  // before (a copy of the installation, a backup).
  zq::db::Database open(zq::db::Workspace& ws, const fs::path& f, bool read_only, std::string* used = nullptr) {
    if (const auto it = known_.find(f.string()); it != known_.end()) {
      if (used != nullptr) *used = it->second;
      return ws.open_database(f.string(), false, read_only, it->second);
    }
    std::vector<std::string> tries = list_;
    if (const auto it = by_name_.find(f.filename().string()); it != by_name_.end()) {
      tries.erase(std::remove(tries.begin(), tries.end(), it->second), tries.end());
      tries.insert(tries.begin(), it->second);
    }
    for (std::size_t k = 0; k < tries.size(); ++k) {
      try {
        zq::db::Database d = ws.open_database(f.string(), false, read_only, tries[k]);
        known_[f.string()] = tries[k];
        by_name_[f.filename().string()] = tries[k];
        if (used != nullptr) *used = tries[k];
        return d;
      } catch (const zq::db::Error& e) {
        if (e.number() != zq::db::err::kBadDatabasePassword || k + 1 == tries.size()) throw;
      }
    }
    throw std::runtime_error("no password opens " + f.string());
  }

 private:
  std::vector<std::string> list_;
  std::map<std::string, std::string> known_;    // by path
  std::map<std::string, std::string> by_name_;  // by file name
};

// --- versions and targets -------------------------------------------------------

// The version each data label is upgraded to.
inline const std::map<std::string, int>& target_versions() {
  static const std::map<std::string, int> targets = {
      {"ｼｽﾃﾑ", 10}, {"作業", 7},     {"設計書", 26}, {"基本_標準", 38},
      {"基本_ﾕｰｻﾞｰ", 37}, {"学習", 69}, {"その他", 282}};
  return targets;
}

// label -> version of every version row of the installation's databases.
using Versions = std::map<std::string, int>;

inline Versions read_versions(Passwords& passwords, const fs::path& inst) {
  Versions out;
  zq::db::Workspace ws;
  for (const fs::path& f : installation_databases(inst)) {
    zq::db::Database d = passwords.open(ws, f, true);
    if (!d.has_table("data")) continue;
    zq::db::Recordset rs = d.open_recordset("data");
    for (; !rs.eof(); rs.move_next()) {
      const zq::db::Value v = rs.get("I000");
      out[rs.get("A000").to_text()] = v.is_null() ? -1 : static_cast<int>(v.to_int());
    }
  }
  return out;
}

inline int version_of(const Versions& v, const std::string& label) {
  const auto it = v.find(label);
  return it == v.end() ? -1 : it->second;
}

// --- the full run and its answers --------------------------------------------------

// The answers a full run asks for, given the versions it starts from, in
// the order the run asks them: the design documents' backup and their code
// conversions (one question for the generations 0 and 1 below version 2,
// one for generation 2 below version 6), the standard database's long step
// (step 20, asked by a second stage that starts below version 20), the
// user, learning and other-settings databases' backups, and "no" to the
// restart. A standard or user database below version 10 takes its first
// stage in one run and its second stage in the next. Backups go to
// `backups`. A backup file that is already there (a rerun into the folder
// of a run that was cut short) makes its backup ask whether to overwrite
// it: the answer is No, the box's default, as a user keeps the copy that
// an earlier run made before it changed the database; the backup is then
// skipped and the upgrade goes on. A kind that fails ends the run before the later kinds
// ask: their lines then stay unused, and the closing box is an OK box.
inline std::string answers_for(const Versions& v, const fs::path& backups) {
  std::string out;
  auto line = [&](const std::string& s) { out += s + "\n"; };
  auto below = [&](const char* label, int version) {
    const int at = version_of(v, label);
    return at >= 0 && at < version;
  };
  auto backup = [&](const char* file) {
    const fs::path target = backups / file;
    line(target.string());
    if (fs::exists(target)) line("no");
  };
  if (below("設計書", 26)) {
    backup("zq設計書.mdb");
    if (below("設計書", 2)) line("yes");
    if (below("設計書", 6)) line("yes");
  }
  const int standard = version_of(v, "基本_標準");
  if (standard >= 10 && standard < 20) line("yes");
  if (below("基本_ﾕｰｻﾞｰ", 37)) backup("zqﾕｰｻﾞｰ.mdb");
  if (below("学習", 69)) backup("zq学習.mdb");
  if (below("その他", 282)) backup("zqその他.mdb");
  line("no");
  return out;
}

// The peak memory (kB) that GNU time wrote: its last line (a first one
// tells a status other than 0).
inline long peak_of(const std::string& peak_file) {
  std::string text = read_file(peak_file);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return std::stol(text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1));
}

struct FullRun {
  Run run;
  bool killed = false;  // the kill reached a running program
};

struct RunOptions {
  // The folder below `inst`/backup/ that takes the run's backups; the run's
  // tag when empty. A rerun after a run that was cut short names that run's.
  // (Initialized: GCC 12 warns of a designated initializer that leaves out
  // a member without one.)
  std::string backups = {};
  // >= 0: the program is killed (SIGKILL) that many seconds after its
  // start, unless it ended before.
  double kill_after = -1;
  bool measure_peak = false;
  // Without a kill: each line of the log carries the moment it came
  // (copy_timed_lines).
  bool timed_lines = false;
  // Entries "NAME=value" added to the program's environment.
  std::vector<std::string> env = {};
};

// One full run of the installation's program with the answers its state
// asks for (answers_for), the answers and the run's output in `work` under
// the run's `tag`. `versions` are the installation's versions as the run
// will find them (the form for an installation that must not be opened
// before the run: opening a database rolls back the journal a killed run
// left).
inline FullRun full_run(const Versions& versions, const fs::path& inst, const std::string& tag, const fs::path& work,
                        const RunOptions& o = {}) {
  const fs::path backups = inst / "backup" / (o.backups.empty() ? tag : o.backups);
  fs::create_directories(backups);
  const fs::path answers = work / ("answers-" + tag + ".txt");
  std::ofstream(answers) << answers_for(versions, backups);
  const std::string log = (work / ("run-" + tag + ".log")).string();
  const std::string peak_file = (work / "peak").string();
  // Peak memory as GNU time reports it for its own child: a process
  // started from this one would count this one's memory until its exec.
  const bool gnu_time = o.measure_peak && fs::exists("/usr/bin/time");
  std::vector<std::string> cmd = {(inst / "sys" / "zqvup").string()};
  if (gnu_time) cmd.insert(cmd.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file});
  std::vector<std::string> env = {"ZQ_REGISTRY=" + (inst / "registry").string(), "ZQ_UI=terminal",
                                  "ZQ_ANSWERS=" + answers.string()};
  env.insert(env.end(), o.env.begin(), o.env.end());
  const auto start = Clock::now();
  FullRun out;
  if (o.timed_lines && o.kill_after < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the run's output");
    pid_t pid = -1;
    try {
      pid = start_process(cmd, env, log, fds[1]);
    } catch (...) {
      ::close(fds[0]);
      ::close(fds[1]);
      throw;
    }
    ::close(fds[1]);
    copy_timed_lines(fds[0], log, start);
    ::close(fds[0]);
    out.run = wait_process(pid, start);
    if (gnu_time) out.run.peak_kb = peak_of(peak_file);
    return out;
  }
  const pid_t pid = start_process(cmd, env, log);
  if (o.kill_after >= 0) {
    const auto until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.kill_after));
    int status = 0;
    // Polls so that a program that ended before the moment is noticed.
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        out.run.status = status;
        out.run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return out;
      }
      if (Clock::now() >= until) break;
      std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(1)));
    }
    out.killed = ::kill(pid, SIGKILL) == 0;
  }
  out.run = wait_process(pid, start);
  if (gnu_time && !out.killed) out.run.peak_kb = peak_of(peak_file);
  return out;
}

inline FullRun full_run(Passwords& passwords, const fs::path& inst, const std::string& tag, const fs::path& work,
                        const RunOptions& o = {}) {
  return full_run(read_versions(passwords, inst), inst, tag, work, o);
}

// --- dumps ---------------------------------------------------------------------------

// The name of the dump of the database at `rel` below the installation:
// its path with "_" for "/" (data/zq作業.mdb: data_zq作業.mdb.json).
inline std::string dump_name(const fs::path& rel) {
  std::string name = rel.string();
  for (char& c : name)
    if (c == '/') c = '_';
  return name + ".json";
}

// The dump of one database file; false, with the text "error ..." in *text,
// when it does not open.
inline bool dump_database(Passwords& passwords, const fs::path& f, std::string* text) {
  try {
    zq::db::Workspace ws;
    std::string password;
    passwords.open(ws, f, false, &password).close();
    zq::db::DumpOptions o;
    o.password = password;
    *text = zq::db::dump_database_json(ws, f.string(), o).dump(1) + "\n";
    return true;
  } catch (const std::exception& e) {
    *text = std::string("error ") + e.what() + "\n";
    return false;
  }
}

// Dumps the installation's databases into `out` (one JSON file each, named
// by dump_name); a database that does not open gets the text "error N"
// instead. Returns the names of those that did not open. Opening a database
// rolls back a journal left beside it.
inline std::vector<std::string> dump_installation(Passwords& passwords, const fs::path& inst, const fs::path& out) {
  std::vector<std::string> unreadable;
  fs::remove_all(out);
  fs::create_directories(out);
  for (const fs::path& f : installation_databases(inst)) {
    const std::string name = dump_name(fs::relative(f, inst));
    std::string text;
    if (!dump_database(passwords, f, &text)) unreadable.push_back(name.substr(0, name.size() - 5));
    std::ofstream(out / name) << text;
  }
  return unreadable;
}

// The update log's records carry the time they were written; those times
// are masked before comparing.
inline std::string comparable_dump(const fs::path& p) {
  const std::string text = read_file(p);
  if (p.filename().string().find("ZQS.MDB") == std::string::npos) return text;
  static const std::regex kTime(R"("\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}")");
  return std::regex_replace(text, kTime, "\"<time>\"");
}

inline bool is_log_dump(const std::string& name) { return name.find("ZQS.MDB") != std::string::npos; }

// Names of the dumps that differ between two folders (`skip_log`: the
// update log's left out).
inline std::vector<std::string> compare_dumps(const fs::path& a, const fs::path& b, bool skip_log = false) {
  std::vector<std::string> diff;
  std::map<std::string, int> names;
  for (const auto& e : fs::directory_iterator(a)) names[e.path().filename().string()] |= 1;
  for (const auto& e : fs::directory_iterator(b)) names[e.path().filename().string()] |= 2;
  for (const auto& [n, where] : names) {
    if (skip_log && is_log_dump(n)) continue;
    if (where != 3 || comparable_dump(a / n) != comparable_dump(b / n)) diff.push_back(n);
  }
  return diff;
}

}  // namespace zq::bench
