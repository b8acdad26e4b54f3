// The full upgrade of a large installation against the physical bound of
// rewriting every database file once (SQLite's VACUUM INTO), at one or more
// installation sizes.
//
// For each size, mkdemo builds a scaled demo installation once; every round
// restores a fresh copy of it, times VACUUM INTO of each of its database
// files, then times the continuous run "U" of each program given (the copy
// is restored again before each program). Prints per size and program the
// upgrade's and the rewrite's min and median, their ratio, and the largest
// peak memory of the upgrade process (measured by GNU time, /usr/bin/time). With --dumps, the databases after the
// last round of each program are dumped (canonical JSON, as zqdb dump) and
// compared between the programs.
//
//   scaled_upgrade_bench --mkdemo build-rel/mkdemo --program after=build-rel/zqvup
//       [--program before=/tmp/base/build-rel/zqvup] [--rows 100000,1000000]
//       [--rounds 3] [--fixtures tools/demo/fixtures] [--work DIR] [--dumps]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/collation.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/json_fixture.h"
#include "platform/env/install_settings.h"
#include "platform/env/posix_env.h"
#include "platform/env/registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program {
  std::string name;
  std::string path;
};

struct Options {
  std::string mkdemo;
  std::vector<Program> programs;
  std::vector<long> rows = {100000, 1000000};
  int rounds = 3;
  std::string fixtures = "tools/demo/fixtures";
  std::string work;
  bool dumps = false;
};

struct Run {
  double seconds = 0;
  double cpu = 0;  // user and system time
  long peak_kb = 0;
};

double cpu_seconds(const struct rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs argv with `env_add` added to the environment, output to `log`;
// returns the wall time and the child's CPU time.
Run run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env_add,
                const std::string& log) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  for (const auto& e : env_add) env_text.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) < 0) throw std::runtime_error("wait failed");
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.peak_kb = ru.ru_maxrss;
  r.cpu = cpu_seconds(ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " failed (status " + std::to_string(status) + "), see " + log);
  }
  return r;
}

bool is_database_file(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mdb" || ext == ".mdw";
}

std::vector<fs::path> database_files(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && is_database_file(e.path()) && fs::file_size(e.path()) > 0) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// VACUUM INTO of every database file below `root`, into `into`.
Run rewrite_all(const fs::path& root, const fs::path& into) {
  fs::remove_all(into);
  fs::create_directories(into);
  const auto files = database_files(root);
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  int n = 0;
  for (const fs::path& f : files) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(f.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      throw std::runtime_error("cannot open " + f.string());
    }
    // The texts' columns are declared with the layer's text order.
    zq::db::register_jet_collation(db);
    const std::string target = (into / (std::to_string(n++) + ".db")).string();
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &s, nullptr);
    if (rc == SQLITE_OK) sqlite3_bind_text(s, 1, target.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    sqlite3_finalize(s);
    const std::string msg = sqlite3_errmsg(db);
    sqlite3_close(db);
    if (rc != SQLITE_DONE) throw std::runtime_error("VACUUM INTO of " + f.string() + ": " + msg);
  }
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  r.cpu = cpu_seconds(after) - cpu_seconds(before);
  fs::remove_all(into);
  return r;
}

void restore(const fs::path& pristine, const fs::path& inst) {
  fs::remove_all(inst);
  fs::copy(pristine, inst, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

void use_program(const fs::path& inst, const std::string& program) {
  const fs::path target = inst / "sys" / "zqvup";
  fs::remove(target);
  fs::copy_file(program, target);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// Dumps every database below `inst` into `out` (one JSON file each, named by
// its path below `inst`), trying the installation's passwords in turn.
void dump_all(const fs::path& inst, const fs::path& out) {
  zq::env::PosixEnv env(zq::env::new_memory_registry());
  const zq::env::InstallSettings s = zq::env::load_install_settings(env, (inst / "sys").string() + "/");
  const std::vector<std::string> passwords = {"",
                                              s.system_password,
                                              s.design_password,
                                              s.standard_password,
                                              s.user_password,
                                              s.learning_password,
                                              s.other_password,
                                              s.work_password,
                                              s.update_password};
  fs::remove_all(out);
  fs::create_directories(out);
  for (const fs::path& f : database_files(inst)) {
    if (f.extension() == ".MDW") continue;  // the workgroup: not a database of the layer
    std::string name = fs::relative(f, inst).string();
    for (char& c : name)
      if (c == '/') c = '_';
    bool done = false;
    for (const std::string& pw : passwords) {
      try {
        zq::db::Workspace ws;
        zq::db::DumpOptions o;
        o.password = pw;
        const auto j = zq::db::dump_database_json(ws, f.string(), o);
        std::ofstream(out / (name + ".json")) << j.dump(1) << "\n";
        done = true;
        break;
      } catch (const zq::db::Error& e) {
        if (e.number() != zq::db::err::kBadDatabasePassword) {
          std::ofstream(out / (name + ".json")) << "error " << e.number() << "\n";
          done = true;
          break;
        }
      }
    }
    if (!done) std::ofstream(out / (name + ".json")) << "no password opens it\n";
  }
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The update log's records carry the time they were written; those times
// are masked before comparing.
std::string comparable_dump(const fs::path& p) {
  const std::string text = read_file(p);
  if (p.filename().string().find("ZQS.MDB") == std::string::npos) return text;
  static const std::regex kTime(R"("\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}")");
  return std::regex_replace(text, kTime, "\"<time>\"");
}

// Names of the dumps that differ between two folders.
std::vector<std::string> compare_dumps(const fs::path& a, const fs::path& b) {
  std::vector<std::string> diff;
  std::map<std::string, int> names;
  for (const auto& e : fs::directory_iterator(a)) names[e.path().filename().string()] |= 1;
  for (const auto& e : fs::directory_iterator(b)) names[e.path().filename().string()] |= 2;
  for (const auto& [n, where] : names) {
    if (where != 3 || comparable_dump(a / n) != comparable_dump(b / n)) diff.push_back(n);
  }
  return diff;
}

double min_of(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<long> parse_rows(const std::string& s) {
  std::vector<long> out;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    const std::size_t comma = s.find(',', pos);
    out.push_back(std::stol(s.substr(pos, comma - pos)));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

int bench(const Options& o) {
  const fs::path work = o.work.empty() ? fs::temp_directory_path() / ("zq_scaled_" + std::to_string(::getpid()))
                                       : fs::path(o.work);
  fs::create_directories(work);
  const fs::path inst = fs::absolute(work / "inst");
  // Wall times, and the CPU time (user + system) that a loaded machine
  // disturbs less.
  std::printf("%-8s %-7s %9s %9s %9s %9s %7s %7s %9s %9s %7s %8s\n", "rows", "program", "upg min", "upg med",
              "rw min", "rw med", "ratio", "ratio", "upg cpu", "rw cpu", "ratio", "peak");
  std::printf("%-8s %-7s %9s %9s %9s %9s %7s %7s %9s %9s %7s %8s\n", "", "", "(s)", "(s)", "(s)", "(s)", "min",
              "median", "min (s)", "min (s)", "cpu", "(MB)");
  int status = 0;
  for (long rows : o.rows) {
    const fs::path pristine = work / ("pristine-" + std::to_string(rows));
    fs::remove_all(inst);
    fs::remove_all(pristine);
    run_process({o.mkdemo, inst.string(), "--program", o.programs.front().path, "--fixtures", o.fixtures,
                 "--scale", std::to_string(rows)},
                {}, (work / "mkdemo.log").string());
    fs::rename(inst, pristine);
    std::map<std::string, std::vector<double>> upgrade, upgrade_cpu;
    std::map<std::string, std::vector<double>> rewrite, rewrite_cpu;
    std::map<std::string, long> peak;
    for (int round = 0; round < o.rounds; ++round) {
      for (const Program& p : o.programs) {
        restore(pristine, inst);
        const Run w = rewrite_all(inst, work / "vacuum");
        rewrite[p.name].push_back(w.seconds);
        rewrite_cpu[p.name].push_back(w.cpu);
        use_program(inst, p.path);
        // Peak memory as GNU time reports it for its own child: a process
        // started from this one would count this one's memory until its exec.
        // Without it (Debian package "time") the peak includes this process.
        const std::string peak_file = (work / "peak").string();
        const bool gnu_time = fs::exists("/usr/bin/time");
        std::vector<std::string> cmd = {(inst / "sys" / "zqvup").string(), "U"};
        if (gnu_time) cmd.insert(cmd.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file});
        Run r = run_process(cmd, {"ZQ_REGISTRY=" + (inst / "registry").string()},
                            (work / ("upgrade-" + p.name + ".log")).string());
        if (gnu_time) r.peak_kb = std::stol(read_file(peak_file));
        upgrade[p.name].push_back(r.seconds);
        upgrade_cpu[p.name].push_back(r.cpu);
        peak[p.name] = std::max(peak[p.name], r.peak_kb);
        if (o.dumps && round + 1 == o.rounds) dump_all(inst, work / ("dumps-" + std::to_string(rows) + "-" + p.name));
      }
    }
    for (const Program& p : o.programs) {
      const auto& u = upgrade[p.name];
      const auto& w = rewrite[p.name];
      const auto& uc = upgrade_cpu[p.name];
      const auto& wc = rewrite_cpu[p.name];
      std::printf("%-8ld %-7s %9.3f %9.3f %9.3f %9.3f %7.1f %7.1f %9.3f %9.3f %7.1f %8.1f\n", rows, p.name.c_str(),
                  min_of(u), median_of(u), min_of(w), median_of(w), min_of(u) / min_of(w),
                  median_of(u) / median_of(w), min_of(uc), min_of(wc), min_of(uc) / std::max(min_of(wc), 1e-3),
                  static_cast<double>(peak[p.name]) / 1024.0);
    }
    if (o.dumps) {
      for (std::size_t k = 1; k < o.programs.size(); ++k) {
        const auto diff = compare_dumps(work / ("dumps-" + std::to_string(rows) + "-" + o.programs[0].name),
                                        work / ("dumps-" + std::to_string(rows) + "-" + o.programs[k].name));
        std::printf("dumps %s vs %s at %ld rows: %s\n", o.programs[0].name.c_str(), o.programs[k].name.c_str(), rows,
                    diff.empty() ? "identical" : "DIFFERENT");
        for (const auto& n : diff) std::printf("  differs: %s\n", n.c_str());
        if (!diff.empty()) status = 1;
      }
    }
    std::fflush(stdout);
    fs::remove_all(inst);
    fs::remove_all(pristine);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      auto value = [&]() -> std::string {
        if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
        return args[++i];
      };
      const std::string& a = args[i];
      if (a == "--mkdemo") {
        o.mkdemo = fs::absolute(value()).string();
      } else if (a == "--program") {
        const std::string v = value();
        const std::size_t eq = v.find('=');
        Program p;
        p.name = eq == std::string::npos ? "program" : v.substr(0, eq);
        p.path = fs::absolute(eq == std::string::npos ? v : v.substr(eq + 1)).string();
        o.programs.push_back(p);
      } else if (a == "--rows") {
        o.rows = parse_rows(value());
      } else if (a == "--rounds") {
        o.rounds = std::max(1, std::stoi(value()));
      } else if (a == "--fixtures") {
        o.fixtures = fs::absolute(value()).string();
      } else if (a == "--work") {
        o.work = fs::absolute(value()).string();
      } else if (a == "--dumps") {
        o.dumps = true;
      } else {
        throw std::invalid_argument("unknown argument " + a);
      }
    }
    if (o.mkdemo.empty() || o.programs.empty()) throw std::invalid_argument("--mkdemo and --program are needed");
    o.fixtures = fs::absolute(o.fixtures).string();
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "scaled_upgrade_bench: %s\nusage: scaled_upgrade_bench --mkdemo MKDEMO --program [NAME=]ZQVUP "
                 "[--program ...] [--rows N,M] [--rounds R] [--fixtures DIR] [--work DIR] [--dumps]\n",
                 e.what());
    return 2;
  }
  try {
    return bench(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scaled_upgrade_bench: %s\n", e.what());
    return 1;
  }
}
