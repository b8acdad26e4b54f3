// The power-cut model of changes of names (bench/durability_checks.h) on
// planted traces, and the shim's trace of the changes it is judged on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "durability_checks.h"
#include "fault_checks.h"
#include "install_runs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace zb = zq::bench;
namespace zf = zq::bench::faults;

// A trace below /x: "CALL PATH" each, numbered as the shim numbers them
// (a change of a name takes the count of calls before it); "CALL failed"
// for a call that failed.
std::vector<zf::TracedCall> trace(const std::vector<std::pair<std::string, std::string>>& lines) {
  constexpr std::string_view kFailed = " failed";
  std::vector<zf::TracedCall> calls;
  long n = 0;
  for (const auto& [line, path] : lines) {
    const bool failed = line.ends_with(kFailed);
    const std::string call = failed ? line.substr(0, line.size() - kFailed.size()) : line;
    if (!zf::is_name_change(call)) ++n;
    calls.push_back({n, call, "/x/" + path, failed});
  }
  return calls;
}

std::vector<std::string> findings(const std::vector<zf::TracedCall>& calls) {
  std::vector<std::string> out;
  for (const zf::NameNotDurable& f : zf::names_not_durable(calls)) out.push_back(zf::describe(f));
  return out;
}

TEST(DurabilityChecks, AChangeOfANameIsDurableBeforeAnyOtherFileIsWritten) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      // An upgrade's commit, then the log's record that it stood.
      {"CommitFlushedFirst",
       {{"unlink", "data/a.mdb-journal"}, {"fsync", "data"}, {"pwrite64", "sys/ZQS.MDB-journal"}},
       {}},
      {"CommitNotFlushed",
       {{"unlink", "data/a.mdb-journal"}, {"pwrite64", "sys/ZQS.MDB-journal"}, {"fsync", "data"}},
       {"0 unlink /x/data/a.mdb-journal, then 1 pwrite64 /x/sys/ZQS.MDB-journal"}},
      // Another folder's flush is a later call like any other.
      {"AnotherFoldersFlush",
       {{"unlink", "data/a.mdb-journal"}, {"fsync", "sys"}},
       {"0 unlink /x/data/a.mdb-journal, then 1 fsync /x/sys"}},
      // The journal's own database (the engine orders its writes itself).
      {"TheJournalsDatabase",
       {{"unlink", "data/a.mdb-journal"}, {"pwrite64", "data/a.mdb"}, {"fsync", "data"}, {"write", "sys/ZQS.MDB"}},
       {}},
      // A copy renamed into place, then its record.
      {"CopyFlushedFirst",
       {{"create", "backup/.a.mdb.part7.0"},
        {"write", "backup/.a.mdb.part7.0"},
        {"fsync", "backup/.a.mdb.part7.0"},
        {"rename:from", "backup/.a.mdb.part7.0"},
        {"rename:to", "backup/a.mdb"},
        {"fsync", "backup"},
        {"pwrite64", "sys/ZQS.MDB-journal"}},
       {}},
      {"CopyNotFlushed",
       {{"create", "backup/.a.mdb.part7.0"},
        {"write", "backup/.a.mdb.part7.0"},
        {"rename:from", "backup/.a.mdb.part7.0"},
        {"rename:to", "backup/a.mdb"},
        {"fsync", "backup/a.mdb"},
        {"pwrite64", "sys/ZQS.MDB-journal"}},
       {"1 rename:to /x/backup/a.mdb, then 3 pwrite64 /x/sys/ZQS.MDB-journal"}},
      // A folder made, a file put in it, then the log.
      {"FolderFlushedFirst",
       {{"mkdir", "sys/temp"}, {"fsync", "sys"}, {"create", "sys/temp/k.pending"}, {"write", "sys/ZQS.MDB"}},
       {}},
      {"FolderNotFlushed",
       {{"mkdir", "sys/temp"}, {"write", "sys/temp/.k.pending.tmp1.0"}, {"fsync", "sys/temp"}, {"write", "sys/ZQS.MDB"}},
       {"0 mkdir /x/sys/temp, then 3 write /x/sys/ZQS.MDB"}},
      // A file removed, once, however many calls follow.
      {"RemovalNotFlushed",
       {{"unlink", "sys/temp/k.pending"}, {"write", "data/a.mdb-journal"}, {"write", "sys/ZQS.MDB"}},
       {"0 unlink /x/sys/temp/k.pending, then 1 write /x/data/a.mdb-journal"}},
      // A journal made: its folder flushed (with success) before its
      // database is written; other files may be written meanwhile.
      {"JournalMadeFlushedFirst",
       {{"create", "data/a.mdb-journal"},
        {"pwrite64", "data/a.mdb-journal"},
        {"pwrite64", "sys/ZQS.MDB-journal"},
        {"fsync", "data/a.mdb-journal"},
        {"fsync", "data"},
        {"pwrite64", "data/a.mdb"}},
       {}},
      {"JournalMadeNotFlushed",
       {{"create", "data/a.mdb-journal"},
        {"pwrite64", "data/a.mdb-journal"},
        {"fsync", "data/a.mdb-journal"},
        {"pwrite64", "data/a.mdb"}},
       {"0 create /x/data/a.mdb-journal, then 3 pwrite64 /x/data/a.mdb"}},
      {"JournalMadeFlushFailed",
       {{"create", "sys/ZQS.MDB-journal"},
        {"pwrite64", "sys/ZQS.MDB-journal"},
        {"fsync", "sys/ZQS.MDB-journal"},
        {"fsync failed", "sys"},
        {"write", "sys/.registry.tmp1.0"},
        {"pwrite64", "sys/ZQS.MDB"}},
       {"0 create /x/sys/ZQS.MDB-journal, then 5 pwrite64 /x/sys/ZQS.MDB"}},
      {"JournalMadeFlushFailedThenFlushed",
       {{"create", "sys/ZQS.MDB-journal"},
        {"fsync", "sys/ZQS.MDB-journal"},
        {"fsync failed", "sys"},
        {"fsync", "sys"},
        {"pwrite64", "sys/ZQS.MDB"}},
       {}},
      // Not judged: other files made, a rename's old name.
      {"NotJudged",
       {{"create", "sys/zqvup.lock"},
        {"fsync", "data/.a.mdb.part7.0"},
        {"rename:from", "data/.a.mdb.part7.0"},
        {"rename:to", "data/a.mdb"},
        {"fsync", "data"},
        {"write", "sys/ZQS.MDB"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findings(trace(c.lines)), c.found);
  }
}

// The shim traces the changes of names below its folder only when asked,
// each with the count of calls before it, and the counted calls keep
// their numbers either way.
TEST(DurabilityChecks, TheShimTracesTheChangesOfNamesWhenAsked) {
  zq::test::TempDir tmp;
  const fs::path in = fs::canonical(fs::path(tmp.path())) / "inst";
  const fs::path out = fs::canonical(fs::path(tmp.path())) / "elsewhere";
  for (const bool names : {false, true}) {
    SCOPED_TRACE(names ? "names" : "calls only");
    fs::remove_all(in);
    fs::remove_all(out);
    fs::create_directories(in);
    fs::create_directories(out);
    const fs::path report = fs::path(tmp.path()) / "report";
    const fs::path trace_file = fs::path(tmp.path()) / "trace";
    std::vector<std::string> env =
        zf::shim_environment(ZQ_BINARY_DIR "/libio_fault_shim.so", in, 0, 0, false, report, trace_file);
    if (names) env.push_back("ZQ_FAULT_NAMES=1");
    const std::string log = tmp.file("probe.log");
    const zb::Run run = zb::run_process({ZQ_BINARY_DIR "/io_fault_probe", in.string(), out.string()}, env, log);
    ASSERT_TRUE(zb::exited_with(run, 0)) << zb::read_file(log);
    const std::vector<zf::TracedCall> all = zf::read_trace(trace_file, /*names=*/true);
    ASSERT_EQ(all.size(), names ? 8u : 7u);
    const std::size_t first = names ? 1 : 0;
    if (names) {
      EXPECT_EQ(all[0].n, 0);
      EXPECT_EQ(all[0].call, "create");
      EXPECT_EQ(all[0].path, (in / "probe").string());
    }
    for (std::size_t i = first; i < all.size(); ++i) EXPECT_EQ(all[i].n, static_cast<long>(i - first + 1));
    EXPECT_EQ(zf::read_trace(trace_file).size(), 7u);
  }
}

}  // namespace
