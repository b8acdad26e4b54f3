// The crash test of full runs: the full upgrade of a scaled demo
// installation (every kind; two full runs, as the demo: the first stages,
// then the standard and user second stages, each with the answers that pass
// its questions), killed with SIGKILL at random moments.
//
// Once, uninterrupted, from a fresh copy: the databases are dumped before,
// after the first run and after the second (canonical JSON, as zqdb dump).
// Then for each kill, on a fresh copy: the runs start as before and the
// program is killed at a random moment of their time. After the kill:
//   - every database of the installation must open (else "unreadable");
//   - each must hold the content of one of those three dumps (else
//     "half-upgraded"; the update log is left out, the update-data
//     database, whose scratch tables the upgrades refill, only has to open,
//     and of the work database, whose cached copies the other kinds'
//     upgrades delete outside their transactions, each table must be one of
//     the states');
//   - full runs then go on (at most three) until the versions are those of
//     the uninterrupted runs; the databases must then equal those of the
//     uninterrupted runs (the update log aside), the last run must exit as
//     the uninterrupted one did, and no compaction work file (temp/*.mdb of
//     the system folder) may be left (else a "second-run failure").
// A kill "inside a transaction" is one after which a database's rollback
// journal was left (the program died with a write transaction open).
//
//   crash_upgrade --mkdemo build-rel/mkdemo --program build-rel/zqvup
//       [--scale 10000] [--kills 100] [--seed N] [--version KIND=N]
//       [--fixtures tools/demo/fixtures] [--work DIR] [--keep]
//
// Prints one line per kill and the counts; exits 0 when nothing was
// unreadable, half-upgraded or failed in the second run. The work folder
// (default: a new one in the temporary folder, removed after a sound test)
// keeps the installation of each faulty kill as fault-N/, with the dumps
// taken right after the kill in fault-N/dumps-after-kill/.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "install_runs.h"

namespace {

namespace fs = std::filesystem;
namespace zb = zq::bench;

struct Options {
  std::string mkdemo;
  std::string program;
  std::string fixtures = "tools/demo/fixtures";
  std::string work;
  long scale = 10000;
  int kills = 100;
  unsigned seed = std::random_device{}();
  std::vector<std::string> versions;  // KIND=N for mkdemo
  bool keep = false;
};

struct Counts {
  int kills = 0;
  int missed = 0;  // the program had ended before the moment
  int in_transaction = 0;
  int unreadable = 0;
  int half_upgraded = 0;
  int second_run_failures = 0;
};

int exit_code(const zb::Run& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

// Journals left beside the installation's databases (a write transaction
// was open when the program died).
std::vector<std::string> journals(const fs::path& inst) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(inst)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.ends_with("-journal")) out.push_back(fs::relative(e.path(), inst).string());
  }
  return out;
}

// Compaction work files left in the system folder's "temp".
std::vector<std::string> work_files(const fs::path& inst) {
  std::vector<std::string> out;
  const fs::path temp = inst / "sys" / "temp";
  if (!fs::exists(temp)) return out;
  for (const auto& e : fs::directory_iterator(temp)) {
    if (zb::is_database_file(e.path())) out.push_back(e.path().filename().string());
  }
  return out;
}

bool is_update_data_dump(const std::string& name) { return name.find("ZQW.mdb") != std::string::npos; }

nlohmann::json parse_dump(const fs::path& p) {
  try {
    return nlohmann::json::parse(zb::read_file(p));
  } catch (const std::exception&) {
    return nlohmann::json();
  }
}

const nlohmann::json* table_of(const nlohmann::json& dump, const std::string& name) {
  if (!dump.is_object() || !dump.contains("tables")) return nullptr;
  for (const auto& t : dump["tables"])
    if (t.value("name", "") == name) return &t;
  return nullptr;
}

// The label of the dump's version row ("" without one).
std::string label_of(const nlohmann::json& dump) {
  const nlohmann::json* data = table_of(dump, "data");
  if (data == nullptr || !data->contains("rows") || (*data)["rows"].empty()) return "";
  const auto& row = (*data)["rows"][0];
  return row.is_array() && !row.empty() && row[0].is_string() ? row[0].get<std::string>() : "";
}

// The work database holds cached copies that the other kinds' upgrades
// delete as they go, outside their own transactions (the estimation system
// builds them again). Its dump is sound when its version row is one of the
// states' and every table and access right it has is that of a state (but
// the rights of a cache that the states of its version no longer have).
bool sound_work_database(const nlohmann::json& now, const std::vector<nlohmann::json>& states) {
  const nlohmann::json* data = table_of(now, "data");
  std::vector<const nlohmann::json*> same_version;
  for (const auto& s : states) {
    const nlohmann::json* d = table_of(s, "data");
    if (data != nullptr && d != nullptr && *d == *data) same_version.push_back(&s);
  }
  if (same_version.empty()) return false;
  // A cache that the states of this version no longer have was still there
  // when the work upgrade set the rights of every document.
  auto dropped_later = [&](const nlohmann::json& entry) {
    if (entry.value("container", "") != "Tables") return false;
    for (const nlohmann::json* s : same_version)
      if (table_of(*s, entry.value("document", "")) != nullptr) return false;
    return true;
  };
  for (const auto& t : now["tables"]) {
    bool known = false;
    for (const auto& s : states) {
      const nlohmann::json* same = table_of(s, t.value("name", ""));
      if (same != nullptr && *same == t) known = true;
    }
    if (!known) return false;
  }
  for (const char* list : {"permissions", "owners"}) {
    if (!now.contains(list)) continue;
    for (const auto& entry : now[list]) {
      bool known = dropped_later(entry);
      for (const auto& s : states) {
        if (!s.contains(list)) continue;
        for (const auto& e : s[list])
          if (e == entry) known = true;
      }
      if (!known) return false;
    }
  }
  return true;
}

// Dumps whose content is none of the reference states'.
std::vector<std::string> half_upgraded(const fs::path& now, const std::vector<fs::path>& states) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(now)) {
    const std::string name = e.path().filename().string();
    if (zb::is_log_dump(name) || is_update_data_dump(name)) continue;
    const std::string text = zb::read_file(e.path());
    bool known = false;
    for (const fs::path& s : states) {
      if (fs::exists(s / name) && zb::read_file(s / name) == text) known = true;
    }
    if (!known) {
      const nlohmann::json dump = parse_dump(e.path());
      if (label_of(dump) == "作業") {
        std::vector<nlohmann::json> parsed;
        for (const fs::path& s : states) parsed.push_back(parse_dump(s / name));
        known = sound_work_database(dump, parsed);
      }
    }
    if (!known) out.push_back(name);
  }
  return out;
}

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

int crash_test(const Options& o) {
  const fs::path work = o.work.empty() ? fs::temp_directory_path() / ("zq_crash_" + std::to_string(::getpid()))
                                       : fs::path(o.work);
  fs::create_directories(work);
  const fs::path inst = fs::absolute(work / "inst");
  const fs::path pristine = work / "pristine";
  fs::remove_all(inst);
  fs::remove_all(pristine);
  std::vector<std::string> mk = {o.mkdemo,      inst.string(), "--program", o.program, "--fixtures",
                                 o.fixtures,    "--scale",     std::to_string(o.scale)};
  for (const auto& v : o.versions) mk.insert(mk.end(), {"--version", v});
  zb::run_checked(mk, {}, (work / "mkdemo.log").string());
  fs::rename(inst, pristine);

  zb::Passwords passwords(pristine);
  // The uninterrupted runs.
  const fs::path states[] = {work / "state0", work / "state1", work / "state2"};
  zb::restore(pristine, inst);
  zb::dump_installation(passwords, inst, states[0]);
  const zb::Versions versions0 = zb::read_versions(passwords, inst);
  const zb::FullRun first = zb::full_run(passwords, inst, "ref1", work);
  zb::dump_installation(passwords, inst, states[1]);
  const zb::FullRun second = zb::full_run(passwords, inst, "ref2", work);
  zb::dump_installation(passwords, inst, states[2]);
  const zb::Versions target = zb::read_versions(passwords, inst);
  if (zb::read_versions(passwords, inst) == versions0) throw std::runtime_error("the uninterrupted runs upgraded nothing");
  const double t1 = first.run.seconds;
  const double total = first.run.seconds + second.run.seconds;
  std::printf("scale %ld, seed %u: uninterrupted runs %.2f s + %.2f s, exit %d, %d\n", o.scale, o.seed,
              first.run.seconds, second.run.seconds, exit_code(first.run), exit_code(second.run));
  std::fflush(stdout);

  std::mt19937 rng(o.seed);
  // The kills spread over both runs' time and a little after each start, so
  // that the start-up is hit as well as the end.
  std::uniform_real_distribution<double> moment(0, total);
  Counts c;
  for (int i = 1; i <= o.kills; ++i) {
    zb::restore(pristine, inst);
    const double at = moment(rng);
    bool killed = false;
    int run_no = 1;
    if (at < t1) {
      killed = zb::full_run(passwords, inst, "k1", work, at).killed;
    } else {
      run_no = 2;
      zb::full_run(passwords, inst, "k1", work);
      killed = zb::full_run(passwords, inst, "k2", work, at - t1).killed;
    }
    ++c.kills;
    if (!killed) ++c.missed;
    const auto open_journals = journals(inst);
    if (!open_journals.empty()) ++c.in_transaction;

    // Every database opens (a hot journal is rolled back on opening) and
    // holds one of the reference states.
    const fs::path now = work / "now";
    const auto unreadable = zb::dump_installation(passwords, inst, now);
    if (!unreadable.empty()) ++c.unreadable;
    const auto half = half_upgraded(now, {states[0], states[1], states[2]});
    if (!half.empty()) ++c.half_upgraded;

    // Full runs until the versions of the uninterrupted runs.
    std::string failure;
    zb::FullRun last;
    int runs = 0;
    while (runs < 3 && zb::read_versions(passwords, inst) != target) {
      std::string tag = "c";
      tag += std::to_string(++runs);
      last = zb::full_run(passwords, inst, tag, work);
    }
    if (zb::read_versions(passwords, inst) != target) {
      failure = "versions not reached";
    } else {
      // Without a further run the last one is the killed run's own end: it
      // reached the targets but was cut before its exit.
      if (runs > 0 && exit_code(last.run) != exit_code(second.run)) {
        failure = "exit " + std::to_string(exit_code(last.run));
      }
      const fs::path after = work / "after";
      zb::dump_installation(passwords, inst, after);
      const auto diff = zb::compare_dumps(after, states[2], /*skip_log=*/true);
      if (!diff.empty()) failure += (failure.empty() ? "" : "; ") + std::string("differs: ") + join(diff);
      const auto left = work_files(inst);
      if (!left.empty()) failure += (failure.empty() ? "" : "; ") + std::string("work files: ") + join(left);
    }
    if (!failure.empty()) ++c.second_run_failures;

    std::printf("kill %3d: run %d at %.3f s%s%s, then %d run(s)%s%s%s%s%s%s\n", i, run_no,
                run_no == 1 ? at : at - t1, killed ? "" : " (had ended)",
                open_journals.empty() ? "" : ", in a transaction", runs,
                unreadable.empty() ? "" : "; UNREADABLE: ", join(unreadable).c_str(),
                half.empty() ? "" : "; HALF-UPGRADED: ", join(half).c_str(),
                failure.empty() ? "" : "; SECOND RUN: ", failure.c_str());
    std::fflush(stdout);
    if (!failure.empty() || !half.empty() || !unreadable.empty()) {
      // The installation of the fault (after the further runs) and the
      // dumps taken right after the kill, for a look.
      const fs::path keep = work / ("fault-" + std::to_string(i));
      fs::remove_all(keep);
      fs::rename(inst, keep);
      fs::rename(now, keep / "dumps-after-kill");
    }
  }
  std::printf("kills %d (%d after the program had ended), inside a transaction %d, unreadable %d, "
              "half-upgraded %d, second-run failures %d\n",
              c.kills, c.missed, c.in_transaction, c.unreadable, c.half_upgraded, c.second_run_failures);
  const bool sound = c.unreadable + c.half_upgraded + c.second_run_failures == 0;
  if (o.keep || !sound) {
    std::printf("work folder (kept): %s\n", work.c_str());
  } else if (o.work.empty()) {
    fs::remove_all(work);
  } else {
    fs::remove_all(inst);
    fs::remove_all(pristine);
  }
  return sound ? 0 : 1;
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
        o.program = fs::absolute(value()).string();
      } else if (a == "--scale") {
        o.scale = std::stol(value());
      } else if (a == "--kills") {
        o.kills = std::stoi(value());
      } else if (a == "--seed") {
        o.seed = static_cast<unsigned>(std::stoul(value()));
      } else if (a == "--version") {
        o.versions.push_back(value());
      } else if (a == "--fixtures") {
        o.fixtures = value();
      } else if (a == "--work") {
        o.work = fs::absolute(value()).string();
      } else if (a == "--keep") {
        o.keep = true;
      } else {
        throw std::invalid_argument("unknown argument " + a);
      }
    }
    if (o.mkdemo.empty() || o.program.empty()) throw std::invalid_argument("--mkdemo and --program are needed");
    o.fixtures = fs::absolute(o.fixtures).string();
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "crash_upgrade: %s\nusage: crash_upgrade --mkdemo MKDEMO --program ZQVUP [--scale ROWS] "
                 "[--kills N] [--seed N] [--version KIND=N] [--fixtures DIR] [--work DIR] [--keep]\n",
                 e.what());
    return 2;
  }
  try {
    return crash_test(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crash_upgrade: %s\n", e.what());
    return 1;
  }
}
