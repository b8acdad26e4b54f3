// The neighbour test: the demo's two full runs (as scripts/demo.sh runs
// them) while other programs of the installation are at work on its
// databases, each a forked process with a connection of its own through
// the system's SQLite layer (tests/support/neighbour_process.h):
//   - a holder per database, which opens the file before the first run,
//     reads it, and after the second run writes through that same
//     connection: the write must succeed and land in the file at the
//     database's path (no holder is left on a file that was replaced or
//     dropped from under it);
//   - a committer per database, which commits a row every few milliseconds
//     all through both runs: every row whose commit its engine reported
//     done must be in the file afterwards (no lock of the program's was
//     dropped while it wrote, no compaction threw a commit away).
// Both runs must exit 0 (the program waits out the neighbours' short
// writes) and reach the demo's versions, and every database must pass the
// engine's integrity check.
//
//   neighbour_upgrade --mkdemo MKDEMO --program ZQVUP [--fixtures DIR]
//       [--rounds N] [--interval MS] [--scale ROWS] [--only holders|committers]
//       [--work DIR] [--keep]
//
// Prints a line per finding and the counts of commits (done, refused) per
// round; exits 1 when a round had a finding.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "install_runs.h"
#include "platform/db/collation.h"
#include "support/neighbour_process.h"

namespace fs = std::filesystem;
namespace zb = zq::bench;
using zq::test::NeighbourProcess;

namespace {

struct Options {
  std::string mkdemo;
  std::string program;
  std::string fixtures = "tools/demo/fixtures";
  int rounds = 1;
  int interval_ms = 2;
  long scale = 0;
  std::string work;
  bool keep = false;
  bool holders = true;     // --only committers leaves them out
  bool committers = true;  // --only holders leaves them out
};

constexpr const char* kCommits = "zq_neighbour_commits";
constexpr const char* kHeld = "zq_neighbour_held";

// The engine's integrity check of `path`: "ok", or what it found.
std::string integrity(const fs::path& path) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, "unix") != SQLITE_OK) {
    out = "cannot open";
  } else {
    // The indexes of text fields are in Jet's order.
    zq::db::register_jet_collation(db);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        if (!out.empty()) out += "; ";
        out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      }
    }
    sqlite3_finalize(s);
    if (out.empty()) out = sqlite3_errmsg(db);
  }
  sqlite3_close_v2(db);
  return out;
}

// One round on a fresh installation; the number of findings.
int round(const Options& o, const fs::path& dir, int number) {
  int findings = 0;
  const auto finding = [&](const std::string& text) {
    std::printf("round %d: %s\n", number, text.c_str());
    ++findings;
  };
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path inst = dir / "inst";
  std::vector<std::string> mk = {o.mkdemo, inst.string(), "--program", o.program, "--fixtures", o.fixtures};
  if (o.scale > 0) mk.insert(mk.end(), {"--scale", std::to_string(o.scale)});
  zb::run_checked(mk, {}, (dir / "mkdemo.log").string());

  const std::vector<fs::path> files = zb::installation_databases(inst);
  std::vector<std::unique_ptr<NeighbourProcess>> holders;
  std::vector<std::unique_ptr<NeighbourProcess>> committers;
  for (const fs::path& f : files) {
    if (o.holders) {
      holders.push_back(std::make_unique<NeighbourProcess>(f.string()));
      if (!holders.back()->opened()) finding(f.string() + ": " + holders.back()->open_error());
    }
    if (o.committers) {
      committers.push_back(std::make_unique<NeighbourProcess>(f.string()));
      committers.back()->start_commits(kCommits, std::chrono::milliseconds(o.interval_ms));
    }
  }

  zb::Passwords passwords(inst);
  const zb::Versions start = zb::read_versions(passwords, inst);
  for (const char* tag : {"1", "2"}) {
    const zb::FullRun r = zb::full_run(passwords, inst, tag, dir);
    if (!zb::exited_with(r.run, 0)) {
      finding(std::string("run ") + tag + " exited with status " + std::to_string(r.run.status >> 8) +
              " (" + (dir / (std::string("run-") + tag + ".log")).string() + ")");
    }
  }

  long done = 0;
  long refused = 0;
  for (std::size_t i = 0; i < committers.size(); ++i) {
    const NeighbourProcess::Commits c = committers[i]->stop_commits();
    done += static_cast<long>(c.done.size());
    refused += c.refused;
    std::string error;
    const std::vector<long> there = zq::test::numbers_in(files[i].string(), kCommits, &error);
    if (!error.empty()) {
      finding(error);
      continue;
    }
    std::size_t lost = 0;
    std::size_t k = 0;
    for (const long n : c.done) {
      while (k < there.size() && there[k] < n) ++k;
      if (k == there.size() || there[k] != n) ++lost;
    }
    if (lost > 0) {
      finding(files[i].string() + ": " + std::to_string(lost) + " of " + std::to_string(c.done.size()) +
              " commits reported done are not in the file");
    }
  }
  for (std::size_t i = 0; i < holders.size(); ++i) {
    std::string message;
    const int rc = holders[i]->exec(std::string("CREATE TABLE ") + kHeld + "(n INTEGER); INSERT INTO " + kHeld +
                                        " VALUES(1)",
                                    &message);
    if (rc != SQLITE_OK) {
      finding(files[i].string() + ": the holder's write failed: " + message);
      continue;
    }
    std::string error;
    if (zq::test::numbers_in(files[i].string(), kHeld, &error) != std::vector<long>{1}) {
      finding(files[i].string() + ": the holder's write is not in the file at the path " + error);
    }
  }
  holders.clear();
  committers.clear();

  const zb::Versions end = zb::read_versions(passwords, inst);
  for (const auto& [label, target] : zb::target_versions()) {
    if (zb::version_of(start, label) >= 0 && zb::version_of(end, label) != target) {
      finding(label + " at version " + std::to_string(zb::version_of(end, label)) + ", not " + std::to_string(target));
    }
  }
  for (const fs::path& f : files) {
    if (const std::string check = integrity(f); check != "ok") finding(f.string() + ": " + check);
  }
  std::printf("round %d: %zu databases, %ld commits done, %ld refused (a lock held past the wait), %d findings\n",
              number, files.size(), done, refused, findings);
  std::fflush(stdout);
  return findings;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      const auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        return argv[++i];
      };
      if (a == "--mkdemo") {
        o.mkdemo = fs::absolute(value()).string();
      } else if (a == "--program") {
        o.program = fs::absolute(value()).string();
      } else if (a == "--fixtures") {
        o.fixtures = fs::absolute(value()).string();
      } else if (a == "--rounds") {
        o.rounds = std::stoi(value());
      } else if (a == "--interval") {
        o.interval_ms = std::stoi(value());
      } else if (a == "--scale") {
        o.scale = std::stol(value());
      } else if (a == "--work") {
        o.work = fs::absolute(value()).string();
      } else if (a == "--keep") {
        o.keep = true;
      } else if (a == "--only") {
        const std::string which = value();
        if (which != "holders" && which != "committers") throw std::invalid_argument("--only holders|committers");
        o.holders = which == "holders";
        o.committers = which == "committers";
      } else {
        throw std::invalid_argument("unknown option " + a);
      }
    }
    if (o.mkdemo.empty() || o.program.empty()) throw std::invalid_argument("--mkdemo and --program are needed");
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "neighbour_upgrade: %s\nusage: neighbour_upgrade --mkdemo MKDEMO --program ZQVUP [--fixtures DIR] "
                 "[--rounds N] [--interval MS] [--scale ROWS] [--only holders|committers] [--work DIR] [--keep]\n",
                 e.what());
    return 2;
  }
  const bool own_work = o.work.empty();
  const fs::path work = own_work ? fs::temp_directory_path() / ("zq_neighbours_" + std::to_string(::getpid()))
                                 : fs::path(o.work);
  int findings = 0;
  int faulty = 0;
  try {
    for (int r = 1; r <= o.rounds; ++r) {
      const int f = round(o, work / ("round-" + std::to_string(r)), r);
      findings += f;
      faulty += f > 0 ? 1 : 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "neighbour_upgrade: %s\n", e.what());
    return 2;
  }
  std::printf("%d rounds, %d with a finding, %d findings\n", o.rounds, faulty, findings);
  if (faulty == 0 && !o.keep) {
    std::error_code ec;
    fs::remove_all(work, ec);
  } else {
    std::printf("work folder: %s\n", work.c_str());
  }
  return faulty == 0 ? 0 : 1;
}
