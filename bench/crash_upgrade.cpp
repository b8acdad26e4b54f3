// The crash test of full runs: the full upgrade of a scaled demo
// installation (every kind; two full runs, as the demo: the first stages,
// then the standard and user second stages, each with the answers that pass
// its questions), killed with SIGKILL at random moments.
//
// Once, uninterrupted, from a fresh copy: the databases are dumped before,
// after the first run and after the second (canonical JSON, as zqdb dump),
// and a third run on the upgraded installation must change nothing. Then
// for each kill, on a fresh copy: the runs start as before and the program
// is killed at a random moment of their time. After the kill, on a copy of
// the installation (opening a database rolls back the journal a killed run
// left; the next run must meet it as a user's would):
//   - every database must open (else "unreadable");
//   - each must hold one of the three states (else "half-upgraded"), as
//     crash_checks.h allows for the update log, the update-data database
//     and the work database.
// Then, on the installation itself: full runs go on (at most three) until
// the versions are those of the uninterrupted runs, and one more follows
// (a kill after the last commit leaves a compaction to the next run). They
// back up into the killed run's backup folder, as a user who reruns would,
// and keep a backup found there (answers_for). The databases must then
// equal those of the uninterrupted runs (the update log aside), the run
// that reached the versions must exit as the uninterrupted second one did
// and the one after as the third (else a "second-run failure"); no
// journal, pending mark, partial copy, temporary file or other file of the
// work folder may be left ("files left"), every backup must hold what its database held
// before the run that upgraded it ("unsound backups"), and the update log
// must hold every record of the uninterrupted runs, compared on their
// texts, a record of every backup file, no record of a backup that is not
// there, no closing record, nor steps without a record under way, of an
// upgrade that did not stand, and no record saying that an upgrade did not
// stand ("…は確定しませんでした。") unless its file stood, as the kill left
// it, at the version it names and below the version the upgrade was going
// to ("log faults"; crash_checks.h: a step's record may be there twice, as
// when a kill came between a compaction's record and the deletion of its
// mark, but none may be missing and none may be of a kind they never
// write; a record that a kill left under way, a closing record of an
// upgrade being committed or the record of a copy being made, is counted
// apart). A kill "inside a transaction" is one after which a rollback
// journal was left (the program died with a write transaction open).
//
//   crash_upgrade --mkdemo build-rel/mkdemo --program build-rel/zqvup
//       [--scale 10000] [--kills 100] [--seed N] [--version KIND=N]
//       [--near-compactions] [--fixtures tools/demo/fixtures] [--work DIR] [--keep]
//
// With --near-compactions the moments are drawn only from the compactions
// of the uninterrupted runs (from the line that shows a compaction, "…
// 最適化中", to the run's next line: the rewrite of the file in place, its record and
// the deletion of its mark), each compaction as likely as another.
//
// Prints one line per kill and the counts; exits 0 when no kill had a fault
// of any of those kinds and the uninterrupted runs left nothing behind (and
// the log of a run after them compares with theirs). The
// work folder (default: a new one in the temporary folder, removed after a
// sound test) keeps the installation of each faulty kill as fault-N/ (after
// the further runs), as the kill left it in fault-N/after-kill/, and the
// dumps taken right after the kill in fault-N/dumps-after-kill/.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash_checks.h"
#include "install_runs.h"

namespace {

namespace fs = std::filesystem;
namespace zb = zq::bench;
namespace zc = zq::bench::crash;

struct Options {
  std::string mkdemo;
  std::string program;
  std::string fixtures = "tools/demo/fixtures";
  std::string work;
  long scale = 10000;
  int kills = 100;
  unsigned seed = std::random_device{}();
  std::vector<std::string> versions;  // KIND=N for mkdemo
  bool near_compactions = false;
  bool keep = false;
};

// A stretch of an uninterrupted run's time, in seconds from its start.
struct Stretch {
  int run = 1;
  double from = 0;
  double to = 0;
};

// The compactions of the uninterrupted run `run` whose output copy_timed_lines
// wrote to `log`: from each line that shows one to the next line (or the
// run's end).
std::vector<Stretch> compactions(const fs::path& log, int run, double seconds) {
  static constexpr std::string_view kCompacting = "最適化中";
  std::vector<Stretch> out;
  const std::vector<zb::TimedLine> lines = zb::read_timed_lines(log);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text.find(kCompacting) == std::string::npos) continue;
    const double to = i + 1 < lines.size() ? lines[i + 1].seconds : seconds;
    out.push_back({run, lines[i].seconds, std::max(to, lines[i].seconds)});
  }
  return out;
}

struct Counts {
  int kills = 0;
  int missed = 0;  // the program had ended before the moment
  int in_transaction = 0;
  int unreadable = 0;
  int half_upgraded = 0;
  int second_run_failures = 0;
  int left_files = 0;       // kills after which the further runs left transient files
  int unsound_backups = 0;  // kills after which a backup did not hold what it copied
  int log_faults = 0;       // kills after which the update log lacked a record or held a foreign one
  int under_way = 0;        // kills that left a closing or backup record under way (its work's usual text not given)
  std::map<std::string, int> left;  // kind of leftover -> kills that left one
};

int exit_code(const zb::Run& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

std::string join(const std::vector<std::string>& v, const char* separator = " ") {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : separator) + s;
  return out;
}

// "c" and the number of a further run (appended: GCC 12 warns wrongly of
// overlapping copies for "c" + std::to_string(n)).
std::string further_run_tag(int n) {
  std::string tag = "c";
  tag += std::to_string(n);
  return tag;
}

std::vector<std::string> describe(const std::vector<zc::Leftover>& left) {
  std::vector<std::string> out;
  for (const auto& l : left) out.push_back(l.what + " " + l.path);
  return out;
}

// The log's findings for a line: the first few, then how many more.
std::string describe(const zc::LogFindings& log) {
  constexpr std::size_t kShown = 3;
  std::vector<std::string> all = log.describe();
  const std::size_t more = all.size() > kShown ? all.size() - kShown : 0;
  all.resize(std::min(all.size(), kShown));
  std::string text = join(all, ", ");
  if (more > 0) text += " (and " + std::to_string(more) + " more)";
  return text;
}

int crash_test(const Options& o) {
  const fs::path work = o.work.empty() ? fs::temp_directory_path() / ("zq_crash_" + std::to_string(::getpid()))
                                       : fs::path(o.work);
  fs::create_directories(work);
  const fs::path inst = fs::absolute(work / "inst");
  const fs::path pristine = work / "pristine";
  // Copies of the installation: as the kill left it, and one to look at.
  const fs::path killed = work / "killed";
  const fs::path look = work / "look";
  fs::remove_all(inst);
  fs::remove_all(pristine);
  std::vector<std::string> mk = {o.mkdemo,      inst.string(), "--program", o.program, "--fixtures",
                                 o.fixtures,    "--scale",     std::to_string(o.scale)};
  for (const auto& v : o.versions) mk.insert(mk.end(), {"--version", v});
  zb::run_checked(mk, {}, (work / "mkdemo.log").string());
  fs::rename(inst, pristine);

  zb::Passwords passwords(pristine);
  // Looks at the installation on a copy: opening a database rolls back the
  // journal a killed run left, which the next run must meet itself.
  auto copy_to_look = [&] { zb::restore(inst, look); };

  // The uninterrupted runs, and one more on the upgraded installation.
  zc::States states;
  states.files = {pristine, work / "state1-files", work / "state2-files"};
  states.dumps = {work / "state0", work / "state1", work / "state2"};
  zb::restore(pristine, inst);
  zb::dump_installation(passwords, inst, states.dumps[0]);
  const zb::Versions versions0 = zb::read_versions(passwords, inst);
  const zb::FullRun first = zb::full_run(versions0, inst, "ref1", work, {.timed_lines = o.near_compactions});
  zb::dump_installation(passwords, inst, states.dumps[1]);
  zb::restore(inst, states.files[1]);
  const zb::Versions versions1 = zb::read_versions(passwords, inst);
  const zb::FullRun second = zb::full_run(versions1, inst, "ref2", work, {.timed_lines = o.near_compactions});
  zb::dump_installation(passwords, inst, states.dumps[2]);
  zb::restore(inst, states.files[2]);
  const zb::Versions target = zb::read_versions(passwords, inst);
  if (target == versions0) throw std::runtime_error("the uninterrupted runs upgraded nothing");
  // A run on the upgraded installation changes nothing and leaves nothing.
  const zb::FullRun again = zb::full_run(target, inst, "ref3", work);
  const zc::RunFindings ref = zc::look_after_runs(passwords, inst, look, work / "state3", states);
  if (!ref.differs.empty()) throw std::runtime_error("a run on the upgraded installation changed " + join(ref.differs));
  const double t1 = first.run.seconds;
  const double total = first.run.seconds + second.run.seconds;
  std::printf("scale %ld, seed %u: uninterrupted runs %.2f s + %.2f s, exit %d, %d (then %d)\n", o.scale, o.seed,
              first.run.seconds, second.run.seconds, exit_code(first.run), exit_code(second.run),
              exit_code(again.run));
  if (!ref.sound()) {
    std::printf("the uninterrupted runs left: %s%s%s%s%s\n", join(describe(ref.left), ", ").c_str(),
                ref.left.empty() || ref.backups.empty() ? "" : "; ", join(ref.backups, ", ").c_str(),
                ref.log.sound() ? "" : "; log: ", describe(ref.log).c_str());
  }
  std::fflush(stdout);

  std::vector<Stretch> near;
  if (o.near_compactions) {
    near = compactions(work / "run-ref1.log", 1, first.run.seconds);
    for (const Stretch& s : compactions(work / "run-ref2.log", 2, second.run.seconds)) near.push_back(s);
    if (near.empty()) throw std::runtime_error("the uninterrupted runs showed no compaction");
    std::printf("kills near %zu compactions:", near.size());
    for (const Stretch& s : near) std::printf(" run %d %.3f-%.3f s", s.run, s.from, s.to);
    std::printf("\n");
    std::fflush(stdout);
  }

  std::mt19937 rng(o.seed);
  // The kills spread over both runs' time and a little after each start, so
  // that the start-up is hit as well as the end.
  std::uniform_real_distribution<double> moment(0, total);
  std::uniform_int_distribution<std::size_t> pick(0, near.empty() ? 0 : near.size() - 1);
  Counts c;
  for (int i = 1; i <= o.kills; ++i) {
    zb::restore(pristine, inst);
    int run_no = 1;
    double into = 0;  // seconds into the killed run
    if (near.empty()) {
      const double at = moment(rng);
      run_no = at < t1 ? 1 : 2;
      into = run_no == 1 ? at : at - t1;
    } else {
      const Stretch& s = near[pick(rng)];
      run_no = s.run;
      into = std::uniform_real_distribution<double>(s.from, s.to)(rng);
    }
    const std::string killed_tag = run_no == 1 ? "k1" : "k2";
    if (run_no == 2) zb::full_run(versions0, inst, "k1", work);
    const zb::Versions& start = run_no == 1 ? versions0 : versions1;
    const bool killed_run = zb::full_run(start, inst, killed_tag, work, {.kill_after = into}).killed;
    ++c.kills;
    if (!killed_run) ++c.missed;
    // Every database opens and holds one of the reference states.
    const fs::path now = work / "now";
    const zc::KillFindings k = zc::look_after_kill(passwords, inst, killed, look, now, states);
    if (!k.journals.empty()) ++c.in_transaction;
    if (!k.unreadable.empty()) ++c.unreadable;
    if (!k.half_upgraded.empty()) ++c.half_upgraded;

    // Full runs until the versions of the uninterrupted runs, then one more:
    // a kill after the last commit leaves the rest of the run (a
    // compaction) to the next one. They back up into the killed run's
    // folder, as a user reruns: the next copy into that folder removes the
    // partial copy a killed backup left there.
    std::string failure;
    auto fail = [&failure](const std::string& why) { failure += (failure.empty() ? "" : "; ") + why; };
    zb::FullRun last;
    int runs = 0;
    zb::Versions versions = zb::read_versions(passwords, look);
    while (runs < 3 && versions != target) {
      last = zb::full_run(versions, inst, further_run_tag(++runs), work, {.backups = killed_tag});
      copy_to_look();
      versions = zb::read_versions(passwords, look);
    }
    zc::RunFindings r;
    if (versions != target) {
      fail("versions not reached");
    } else {
      // Without a further run the last one is the killed run's own end: it
      // reached the targets but was cut before its exit.
      if (runs > 0 && exit_code(last.run) != exit_code(second.run)) fail("exit " + std::to_string(exit_code(last.run)));
      const zb::FullRun after_run =
          zb::full_run(versions, inst, further_run_tag(++runs), work, {.backups = killed_tag});
      if (exit_code(after_run.run) != exit_code(again.run)) {
        fail("run after the upgrade: exit " + std::to_string(exit_code(after_run.run)));
      }
      // A record that an upgrade of the killed run did not stand is judged
      // by the dumps taken right after the kill.
      const zc::AtKill at_kill{now, static_cast<std::size_t>(run_no)};
      r = zc::look_after_runs(passwords, inst, look, work / "after", states, &at_kill);
      if (!r.differs.empty()) fail("differs: " + join(r.differs));
    }
    if (!failure.empty()) ++c.second_run_failures;
    if (!r.left.empty()) {
      ++c.left_files;
      std::set<std::string> kinds;
      for (const auto& l : r.left) kinds.insert(l.what);
      for (const auto& what : kinds) ++c.left[what];
    }
    if (!r.backups.empty()) ++c.unsound_backups;
    if (!r.log.sound()) ++c.log_faults;
    if (!r.log.under_way.empty()) ++c.under_way;

    std::printf("kill %3d: run %d at %.3f s%s%s, then %d run(s)%s%s%s%s%s%s%s%s%s%s%s%s%s%s\n", i, run_no,
                into, killed_run ? "" : " (had ended)",
                k.journals.empty() ? "" : ", in a transaction", runs,
                k.unreadable.empty() ? "" : "; UNREADABLE: ", join(k.unreadable).c_str(),
                k.half_upgraded.empty() ? "" : "; HALF-UPGRADED: ", join(k.half_upgraded).c_str(),
                failure.empty() ? "" : "; SECOND RUN: ", failure.c_str(),
                r.left.empty() ? "" : "; LEFT: ", join(describe(r.left), ", ").c_str(),
                r.backups.empty() ? "" : "; BACKUPS: ", join(r.backups, ", ").c_str(),
                r.log.sound() ? "" : "; LOG: ", describe(r.log).c_str(),
                r.log.under_way.empty() ? "" : "; under way: ", join(r.log.under_way, ", ").c_str());
    std::fflush(stdout);
    if (!failure.empty() || !k.half_upgraded.empty() || !k.unreadable.empty() || !r.left.empty() ||
        !r.backups.empty() || !r.log.sound()) {
      // The installation of the fault (after the further runs), as the kill
      // left it, and the dumps taken right after the kill, for a look.
      const fs::path keep = work / ("fault-" + std::to_string(i));
      fs::remove_all(keep);
      fs::rename(inst, keep);
      fs::rename(killed, keep / "after-kill");
      fs::rename(now, keep / "dumps-after-kill");
    }
  }
  std::string left_kinds;
  for (const auto& [what, n] : c.left) left_kinds += (left_kinds.empty() ? " (" : ", ") + what + " " + std::to_string(n);
  if (!left_kinds.empty()) left_kinds += ")";
  std::printf("kills %d (%d after the program had ended), inside a transaction %d, unreadable %d, "
              "half-upgraded %d, second-run failures %d, files left %d%s, unsound backups %d, log faults %d, "
              "records left under way %d\n",
              c.kills, c.missed, c.in_transaction, c.unreadable, c.half_upgraded, c.second_run_failures,
              c.left_files, left_kinds.c_str(), c.unsound_backups, c.log_faults, c.under_way);
  const bool sound =
      c.unreadable + c.half_upgraded + c.second_run_failures + c.left_files + c.unsound_backups + c.log_faults == 0 &&
      ref.sound();
  if (o.keep || !sound) {
    std::printf("work folder (kept): %s\n", work.c_str());
  } else if (o.work.empty()) {
    fs::remove_all(work);
  } else {
    for (const fs::path& p : {inst, pristine, killed, look, states.files[1], states.files[2]}) fs::remove_all(p);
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
      } else if (a == "--near-compactions") {
        o.near_compactions = true;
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
                 "[--kills N] [--seed N] [--version KIND=N] [--near-compactions] [--fixtures DIR] [--work DIR] "
                 "[--keep]\n",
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
