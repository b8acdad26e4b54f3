// The full upgrade of a large installation against the physical bound of
// rewriting every database file once (SQLite's VACUUM INTO), at one or more
// installation sizes.
//
// For each size, mkdemo builds a scaled demo installation once (every kind:
// see mkdemo's --scale); every round restores a fresh copy of it, times
// VACUUM INTO of each of its database files, then times the full upgrade by
// each program given: its full runs (two by default, as the demo: the first
// stages, then the standard and user second stages), each with the answers
// that pass its questions (the copy is restored again before each program).
// Prints per size and program the upgrade's and the rewrite's min and
// median, their ratio, the largest peak memory of an upgrade process
// (measured by GNU time, /usr/bin/time), and the version of each database
// before and after. With --dumps, the databases after the last round of
// each program are dumped (canonical JSON, as zqdb dump) and compared
// between the programs, the update log aside (its records hold times and
// the backup folders, which differ from run to run).
//
//   scaled_upgrade_bench --mkdemo build-rel/mkdemo --program after=build-rel/zqvup
//       [--program before=/tmp/base/build-rel/zqvup] [--rows 100000,1000000]
//       [--rounds 3] [--runs 2] [--version KIND=N] [--fixtures tools/demo/fixtures]
//       [--work DIR] [--dumps]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "install_runs.h"
#include "platform/db/collation.h"

namespace {

namespace fs = std::filesystem;
using zq::bench::Clock;
using zq::bench::Run;

struct Program {
  std::string name;
  std::string path;
};

struct Options {
  std::string mkdemo;
  std::vector<Program> programs;
  std::vector<long> rows = {100000, 1000000};
  int rounds = 3;
  int runs = 2;
  std::vector<std::string> versions;  // KIND=N for mkdemo
  std::string fixtures = "tools/demo/fixtures";
  std::string work;
  bool dumps = false;
};

// VACUUM INTO of every database file below `root`, into `into`.
Run rewrite_all(const fs::path& root, const fs::path& into) {
  fs::remove_all(into);
  fs::create_directories(into);
  const auto files = zq::bench::database_files(root);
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
  r.cpu = zq::bench::cpu_seconds(after) - zq::bench::cpu_seconds(before);
  fs::remove_all(into);
  return r;
}

// Rows of every table of the installation's databases.
long count_rows(zq::bench::Passwords& passwords, const fs::path& inst) {
  long n = 0;
  zq::db::Workspace ws;
  for (const fs::path& f : zq::bench::installation_databases(inst)) {
    zq::db::Database d = passwords.open(ws, f, true);
    for (const std::string& t : d.table_names()) n += d.open_recordset(t).record_count();
  }
  return n;
}

// --- what the upgrade did -----------------------------------------------------------

// Rows of one database of the installation before and after the upgrade,
// and how many rows after it no row before had with the same values in the
// fields both have (rows changed or added).
struct Census {
  std::string file;   // below the installation
  std::string label;  // its version row's, if it has one
  long before = 0;
  long after = 0;
  long changed = 0;
};

// The values of the fields at `positions` of the current row, hashed.
std::uint64_t row_key(const zq::db::Recordset& rs, const std::vector<int>& positions) {
  std::string key;
  for (int p : positions) {
    const zq::db::Value v = rs.get(p);
    if (v.is_null()) {
      key += '\x01';
    } else {
      key += v.to_text();
    }
    key += '\x1f';
  }
  return std::hash<std::string>{}(key);
}

std::vector<std::string> field_names(const zq::db::Recordset& rs) {
  std::vector<std::string> names;
  for (const zq::db::Field& f : rs.fields()) names.push_back(f.name);
  return names;
}

Census census_of(zq::bench::Passwords& passwords, const fs::path& before_file, const fs::path& after_file) {
  Census c;
  zq::db::Workspace ws;
  zq::db::Database before = passwords.open(ws, before_file, true);
  zq::db::Database after = passwords.open(ws, after_file, true);
  for (const std::string& t : before.table_names()) c.before += before.open_recordset(t).record_count();
  for (const std::string& t : after.table_names()) {
    zq::db::Recordset rows = after.open_recordset(t);
    c.after += rows.record_count();
    if (t == "data" && !rows.eof()) c.label = rows.get("A000").to_text();
    if (!before.has_table(t)) {
      c.changed += rows.record_count();
      continue;
    }
    zq::db::Recordset old_rows = before.open_recordset(t);
    const std::vector<std::string> old_names = field_names(old_rows);
    std::vector<int> old_pos;
    std::vector<int> new_pos;
    const std::vector<std::string> names = field_names(rows);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto it = std::find(old_names.begin(), old_names.end(), names[i]);
      if (it == old_names.end()) continue;
      new_pos.push_back(static_cast<int>(i));
      old_pos.push_back(static_cast<int>(it - old_names.begin()));
    }
    std::unordered_map<std::uint64_t, long> unmatched;
    for (; !old_rows.eof(); old_rows.move_next()) ++unmatched[row_key(old_rows, old_pos)];
    for (; !rows.eof(); rows.move_next()) {
      const auto it = unmatched.find(row_key(rows, new_pos));
      if (it != unmatched.end() && it->second > 0) {
        --it->second;
      } else {
        ++c.changed;
      }
    }
  }
  return c;
}

// Every database of the upgraded installation `inst` against its copy in
// `pristine`, as it was before.
std::vector<Census> census(zq::bench::Passwords& passwords, const fs::path& pristine, const fs::path& inst) {
  std::vector<Census> out;
  for (const fs::path& f : zq::bench::installation_databases(inst)) {
    const fs::path rel = fs::relative(f, inst);
    Census c = census_of(passwords, pristine / rel, f);
    c.file = rel.string();
    out.push_back(std::move(c));
  }
  return out;
}

// Where the time of the runs went, from their timed logs: each line's time
// until the next line (the last one's until the run ended) goes to the
// kind whose line "(n/m) KIND ..." came last (before the first: the
// start), and to the line itself.
struct TimeSplit {
  std::vector<std::pair<std::string, double>> kinds;  // in the order met
  std::map<std::string, double> lines;                  // "KIND: line"
};

void add_run_times(TimeSplit& split, const fs::path& log, double run_seconds) {
  static const std::regex kKindLine(R"(^\(\d+/\d+\) (\S+))");
  const std::vector<zq::bench::TimedLine> lines = zq::bench::read_timed_lines(log);
  std::string kind = "(start)";
  auto add_kind = [&](double seconds) {
    for (auto& [k, total] : split.kinds) {
      if (k == kind) {
        total += seconds;
        return;
      }
    }
    split.kinds.emplace_back(kind, seconds);
  };
  add_kind(lines.empty() ? run_seconds : lines.front().seconds);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_search(lines[i].text, m, kKindLine)) kind = m[1].str();
    const double until = i + 1 < lines.size() ? lines[i + 1].seconds : std::max(run_seconds, lines[i].seconds);
    add_kind(until - lines[i].seconds);
    std::string text = lines[i].text;
    text.erase(0, text.find_first_not_of(' '));
    split.lines[kind + ": " + text] += until - lines[i].seconds;
  }
}

void print_split(const std::string& program, const TimeSplit& split) {
  std::printf("%-8s %-7s time by kind (both runs, s):", "", program.c_str());
  for (const auto& [kind, seconds] : split.kinds) std::printf(" %s %.3f", kind.c_str(), seconds);
  std::printf("\n");
  std::vector<std::pair<double, std::string>> slowest;
  for (const auto& [line, seconds] : split.lines) slowest.emplace_back(seconds, line);
  std::sort(slowest.rbegin(), slowest.rend());
  slowest.resize(std::min<std::size_t>(slowest.size(), 10));
  std::printf("%-8s %-7s slowest lines of the run output (s):\n", "", program.c_str());
  for (const auto& [seconds, line] : slowest) std::printf("%-8s %-7s   %8.3f  %s\n", "", "", seconds, line.c_str());
}

void print_census(const std::string& program, const std::vector<Census>& rows) {
  std::printf("%-8s %-7s %9s %9s %9s  %s\n", "", program.c_str(), "before", "after", "changed", "database");
  for (const Census& c : rows) {
    std::printf("%-8s %-7s %9ld %9ld %9ld  %s%s\n", "", "", c.before, c.after, c.changed, c.file.c_str(),
                c.label.empty() ? "" : (" [" + c.label + "]").c_str());
  }
}

std::string versions_text(const zq::bench::Versions& v) {
  std::string out;
  for (const auto& [label, version] : v) {
    const auto t = zq::bench::target_versions().find(label);
    out += " " + label + " " + std::to_string(version);
    if (t != zq::bench::target_versions().end() && version < t->second) out += "(<" + std::to_string(t->second) + ")";
  }
  return out;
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
    std::vector<std::string> mk = {o.mkdemo, inst.string(), "--program", o.programs.front().path, "--fixtures",
                                   o.fixtures, "--scale", std::to_string(rows)};
    for (const auto& v : o.versions) mk.insert(mk.end(), {"--version", v});
    zq::bench::run_checked(mk, {}, (work / "mkdemo.log").string());
    zq::bench::Passwords passwords(inst);
    const long installed_rows = count_rows(passwords, inst);
    const zq::bench::Versions before = zq::bench::read_versions(passwords, inst);
    // The paths in the installation are its own: every round works at the
    // same place, on a fresh copy.
    fs::rename(inst, pristine);
    std::map<std::string, std::vector<double>> upgrade, upgrade_cpu;
    std::map<std::string, std::vector<double>> rewrite, rewrite_cpu;
    std::map<std::string, long> peak;
    std::map<std::string, zq::bench::Versions> after;
    std::map<std::string, std::string> exits;
    std::map<std::string, std::vector<Census>> censuses;
    std::map<std::string, TimeSplit> splits;
    for (int round = 0; round < o.rounds; ++round) {
      for (const Program& p : o.programs) {
        zq::bench::restore(pristine, inst);
        const Run w = rewrite_all(inst, work / "vacuum");
        rewrite[p.name].push_back(w.seconds);
        rewrite_cpu[p.name].push_back(w.cpu);
        zq::bench::use_program(inst, p.path);
        double seconds = 0, cpu = 0;
        std::string exit_text;
        TimeSplit split;
        for (int k = 1; k <= o.runs; ++k) {
          // The answers are made before the run's clock starts.
          const std::string tag = p.name + "-" + std::to_string(k);
          const auto r = zq::bench::full_run(passwords, inst, tag, work, {.measure_peak = true, .timed_lines = true});
          add_run_times(split, work / ("run-" + tag + ".log"), r.run.seconds);
          seconds += r.run.seconds;
          cpu += r.run.cpu;
          peak[p.name] = std::max(peak[p.name], r.run.peak_kb);
          if (k > 1) exit_text += ',';
          exit_text += std::to_string(WIFEXITED(r.run.status) ? WEXITSTATUS(r.run.status) : -1);
        }
        upgrade[p.name].push_back(seconds);
        upgrade_cpu[p.name].push_back(cpu);
        exits[p.name] = exit_text;
        if (round + 1 == o.rounds) {
          after[p.name] = zq::bench::read_versions(passwords, inst);
          censuses[p.name] = census(passwords, pristine, inst);
          splits[p.name] = split;
          if (o.dumps) zq::bench::dump_installation(passwords, inst, work / ("dumps-" + std::to_string(rows) + "-" + p.name));
        }
      }
    }
    std::printf("%-8ld rows in the installation: %ld; versions before:%s\n", rows, installed_rows,
                versions_text(before).c_str());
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
    for (const Program& p : o.programs) {
      const auto& uc = upgrade_cpu[p.name];
      const auto& wc = rewrite_cpu[p.name];
      std::printf("%-8s %-7s CPU median (s): upgrade %.3f, bound %.3f, ratio %.1f\n", "", p.name.c_str(),
                  median_of(uc), median_of(wc), median_of(uc) / std::max(median_of(wc), 1e-3));
      std::printf("%-8s %-7s exit status of the runs %s; versions after:%s\n", "", p.name.c_str(),
                  exits[p.name].c_str(), versions_text(after[p.name]).c_str());
      print_census(p.name, censuses[p.name]);
      print_split(p.name, splits[p.name]);
    }
    if (o.dumps) {
      for (std::size_t k = 1; k < o.programs.size(); ++k) {
        const auto diff = zq::bench::compare_dumps(work / ("dumps-" + std::to_string(rows) + "-" + o.programs[0].name),
                                        work / ("dumps-" + std::to_string(rows) + "-" + o.programs[k].name),
                                        /*skip_log=*/true);
        std::printf("dumps %s vs %s at %ld rows: %s\n", o.programs[0].name.c_str(), o.programs[k].name.c_str(), rows,
                    diff.empty() ? "identical (update log aside)" : "DIFFERENT");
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
      } else if (a == "--runs") {
        o.runs = std::max(1, std::stoi(value()));
      } else if (a == "--version") {
        o.versions.push_back(value());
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
                 "[--program ...] [--rows N,M] [--rounds R] [--runs K] [--version KIND=N] [--fixtures DIR] "
                 "[--work DIR] [--dumps]\n",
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
