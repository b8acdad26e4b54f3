// The fault-injection test's tools: the library that makes a call fail
// (bench/shim/io_fault_shim.cpp, preloaded into a probe program) and the
// checks of what a run that met the failure left (bench/fault_checks.h),
// each on planted cases.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault_checks.h"
#include "install_runs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace zb = zq::bench;
namespace zf = zq::bench::faults;

// --- the library ---------------------------------------------------------------------

struct ShimCase {
  const char* name;
  long at;
  int error;
  bool on;
  // The probe's lines: each call and "ok" or the error's number.
  std::vector<std::string> lines;
  long failed;
  const char* first;  // the first failed call
};

// Prints the case by its name, not its bytes (which change per build).
void PrintTo(const ShimCase& c, std::ostream* os) { *os << c.name; }

class IoFaultShim : public ::testing::TestWithParam<ShimCase> {
 protected:
  zq::test::TempDir tmp;
};

TEST_P(IoFaultShim, FailsTheCountedCallsBelowItsFolderOnly) {
  const ShimCase& c = GetParam();
  const fs::path in = fs::canonical(fs::path(tmp.path())) / "inst";
  const fs::path out = fs::canonical(fs::path(tmp.path())) / "elsewhere";
  fs::create_directories(in);
  fs::create_directories(out);
  const fs::path report = fs::path(tmp.path()) / "report";
  const fs::path trace = fs::path(tmp.path()) / "trace";
  const std::string log = tmp.file("probe.log");
  const std::vector<std::string> env =
      zf::shim_environment(ZQ_BINARY_DIR "/libio_fault_shim.so", in, c.at, c.error, c.on, report, trace);
  const zb::Run run = zb::run_process({ZQ_BINARY_DIR "/io_fault_probe", in.string(), out.string()}, env, log);
  ASSERT_TRUE(zb::exited_with(run, 0)) << zb::read_file(log);

  std::vector<std::string> lines;
  std::ifstream probe(log);
  for (std::string line; std::getline(probe, line);) lines.push_back(line);
  EXPECT_EQ(lines, c.lines);
  // The write of the file elsewhere is not counted.
  const zf::ShimReport r = zf::read_report(report);
  EXPECT_EQ(r.calls, 7);
  EXPECT_EQ(r.failed, c.failed);
  const std::string probe_file = (in / "probe").string();
  EXPECT_EQ(r.first, c.failed > 0 ? std::to_string(c.at) + " " + c.first + " " + probe_file : "-");
  const std::vector<zf::TracedCall> calls = zf::read_trace(trace);
  ASSERT_EQ(calls.size(), 7u);
  long failed = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].n, static_cast<long>(i + 1));
    EXPECT_EQ(calls[i].path, probe_file);
    failed += calls[i].failed ? 1 : 0;
  }
  EXPECT_EQ(failed, c.failed);
  if (c.failed > 0) {
    EXPECT_TRUE(calls[static_cast<std::size_t>(c.at - 1)].failed);
    EXPECT_EQ(calls[static_cast<std::size_t>(c.at - 1)].call, c.first);
  }
}

const std::string kNoSpace = std::to_string(ENOSPC);
const std::string kIo = std::to_string(EIO);

// The counted calls: 1 write, 2 pwrite, 3 writev, 4 ftruncate (cutting),
// 5 ftruncate (growing), 6 fdatasync, 7 fsync; "other" is not counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, IoFaultShim,
    ::testing::Values(
        ShimCase{"CountingOnly", 0, ENOSPC, false,
                 {"write ok", "other ok", "pwrite ok", "writev ok", "ftruncate ok", "grow ok", "fdatasync ok",
                  "fsync ok"},
                 0, ""},
        ShimCase{"ThirdAlone", 3, ENOSPC, false,
                 {"write ok", "other ok", "pwrite ok", "writev " + kNoSpace, "ftruncate ok", "grow ok",
                  "fdatasync ok", "fsync ok"},
                 1, "writev"},
        ShimCase{"ThirdAndAfter", 3, EIO, true,
                 {"write ok", "other ok", "pwrite ok", "writev " + kIo, "ftruncate " + kIo, "grow " + kIo,
                  "fdatasync " + kIo, "fsync " + kIo},
                 5, "writev"},
        // A truncation that makes the file longer is named apart.
        ShimCase{"GrowingTruncation", 5, ENOSPC, false,
                 {"write ok", "other ok", "pwrite ok", "writev ok", "ftruncate ok", "grow " + kNoSpace,
                  "fdatasync ok", "fsync ok"},
                 1, "ftruncate:grow"},
        ShimCase{"SyncAlone", 7, EIO, false,
                 {"write ok", "other ok", "pwrite ok", "writev ok", "ftruncate ok", "grow ok", "fdatasync ok",
                  "fsync " + kIo},
                 1, "fsync"},
        ShimCase{"BeyondTheLast", 8, EIO, true,
                 {"write ok", "other ok", "pwrite ok", "writev ok", "ftruncate ok", "grow ok", "fdatasync ok",
                  "fsync ok"},
                 0, ""}),
    [](const ::testing::TestParamInfo<ShimCase>& info) { return std::string(info.param.name); });

// --- reasons --------------------------------------------------------------------------

TEST(FaultChecks, ClearReasons) {
  struct {
    const char* reason;
    bool clear;
  } cases[] = {
      {"", false},
      {"（変更は元に戻しました）", false},
      {"予約されたエラー (10) です。このエラーに関するメッセージはありません。 (disk I/O error)（変更は元に戻しました）",
       false},
      {"予約されたエラー (1) です。このエラーに関するメッセージはありません。 (no such savepoint: zq_tx1)", false},
      {"操作が無効です。", false},
      {"操作が無効です。 (/x/sys/temp/a.mdb) (fsync)", false},
      {"ディスクに空き領域がありません。 (database or disk is full)（変更は元に戻しました）", true},
      {"'/x/data/a.mdb' の読み書き中に入出力エラーが発生しました。", true},
  };
  for (const auto& c : cases) EXPECT_EQ(zf::clear_reason(c.reason), c.clear) << c.reason;
}

zf::LogRecord error_record(std::string reason) {
  zf::LogRecord r;
  r.run = 1;
  r.error = true;
  r.file = "/x/data/zq設計書.mdb";
  r.reason = std::move(reason);
  return r;
}

TEST(FaultChecks, AFailureNamesItsReasonInTheLogOrOnTheTerminal) {
  const std::string plain_box = "[確認] (i)\n  データのバージョンを更新できませんでした。サポートに連絡してください。\n";
  // An error record with a clear reason.
  EXPECT_EQ(zf::reason_fault({error_record("ディスクに空き領域がありません。")}, plain_box), "");
  // Its reason the reserved-error text, or none.
  EXPECT_NE(zf::reason_fault({error_record("予約されたエラー (10) です。このエラーに関するメッセージはありません。")},
                             plain_box),
            "");
  EXPECT_NE(zf::reason_fault({error_record("")}, plain_box), "");
  // No record: the terminal must show a reason, and a clear one.
  EXPECT_NE(zf::reason_fault({}, plain_box), "");
  EXPECT_EQ(zf::reason_fault({}, plain_box + "  ディスクに空き領域がないため、'/x/sys/ZQS.MDB' に書き込めません。\n"), "");
  EXPECT_NE(zf::reason_fault({}, plain_box + "  操作が無効です。\n"), "");
  // A clear record does not excuse an unclear text on the terminal.
  EXPECT_NE(zf::reason_fault({error_record("ディスクに空き領域がありません。")},
                             "  予約されたエラー (10) です。このエラーに関するメッセージはありません。\n"),
            "");
}

// A record a run left under way it names: with an error record of the same
// file, copy and step that says which record stays, or on the terminal
// (where a naming record the log refused shows); a closing record under way
// of an upgrade whose commit stands unconfirmed, with the upgrade's error
// record. One it does not name is a finding.
TEST(FaultChecks, ARecordLeftUnderWayIsNamedByTheRun) {
  const std::string db = "/x/data/zq設計書.mdb";
  const std::string copy = "/x/backup/zq設計書.mdb";
  auto record = [&](bool error, const std::string& object, const std::string& step, const std::string& message,
                    const std::string& reason = "") {
    zf::LogRecord r;
    r.run = 1;
    r.error = error;
    r.file = db;
    r.object = object;
    r.step = step;
    r.message = message;
    r.reason = reason;
    return r;
  };
  const std::string committing_text = "zq設計書.mdb の更新を確定しています。";
  const zf::LogRecord committing = record(false, "T000", "バージョン=30", committing_text);
  const zf::LogRecord copying = record(false, copy, "", "バージョンアップのためファイルをバックアップしています。");
  const std::string kept_closing = std::string(zq::rc::kClosingKeptHead) + "バージョン=30" +
                                   std::string(zq::rc::kClosingKeptTail);
  const std::string kept_backup = std::string(zq::rc::kBackupKeptHead) + copy + std::string(zq::rc::kBackupKeptTail);
  const auto warning = [](const std::string& of) {
    return std::string(zq::rc::backup_detail::kUnconfirmedCopyHead) + of +
           std::string(zq::rc::backup_detail::kUnconfirmedCopyTail);
  };
  const struct {
    const char* what;
    std::vector<zf::LogRecord> records;
    std::string output;
    std::size_t unnamed;
  } cases[] = {
      {"nothing under way", {record(false, "T000", "更新=1", "zq設計書.mdb を更新しました。")}, "", 0},
      {"a closing record not named", {committing}, "", 1},
      {"a closing record named by its error record",
       {committing, record(true, "T000", "バージョン=30", kept_closing, "ディスクに空き領域がありません。")}, "", 0},
      {"a closing record not taken back, named",
       {committing, record(true, "T000", "バージョン=30",
                           std::string(zq::rc::kRecordHead) + committing_text + std::string(zq::rc::kNotTakenBackTail))},
       "", 0},
      {"an error record of another step", {committing, record(true, "T000", "バージョン=31", kept_closing)}, "", 1},
      {"an error record of the upgrade that says nothing of it",
       {committing, record(true, "T000", "", "", "ディスクに空き領域がありません。（変更は元に戻しました）")}, "", 1},
      {"a closing record of an upgrade whose commit stands unconfirmed",
       {committing, record(true, "T000", "", "", "EIO" + std::string(zq::rc::kCommitNotConfirmedNote))}, "", 0},
      {"a closing record named on the terminal only", {committing}, "  " + kept_closing + " EIO (" + db + ")\n", 0},
      {"an upgrade whose commit stands unconfirmed, named on the terminal only",
       {committing}, "EIO" + std::string(zq::rc::kCommitNotConfirmedNote) + " (" + db + ")\n", 0},
      {"another file's commit unconfirmed on the terminal",
       {committing}, "EIO" + std::string(zq::rc::kCommitNotConfirmedNote) + " (/i/data/other.mdb)\n", 1},
      {"a backup under way not named", {copying}, "", 1},
      {"a backup under way named", {copying, record(true, copy, "", kept_backup)}, "", 0},
      {"a backup under way named on the terminal only", {copying}, kept_backup + " EIO (" + db + ")", 0},
      {"a backup standing unconfirmed whose warning the log lacks",
       {copying}, "記録できなかったエラー：\n" + warning(copy) + "EIO（変更は元に戻しました） (" + db + ")", 0},
      {"another copy's warning", {copying}, warning("/x/backup/other.mdb") + "EIO (" + db + ")", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zf::unnamed_under_way(c.records, c.output).size(), c.unnamed);
  }
}

TEST(FaultChecks, LostRecordsCountEachCopy) {
  zf::LogRecord a;
  a.run = 2;
  a.step = "更新=15";
  zf::LogRecord b = a;
  b.step = "バージョン=26";
  EXPECT_TRUE(zf::lost_records({a, a, b}, {b, a, a}).empty());
  // One of two equal records gone, and the closing one.
  const auto lost = zf::lost_records({a, a, b}, {a});
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost[0].step, "バージョン=26");
  EXPECT_EQ(lost[1].step, "更新=15");
  // Records the reference lacks (an error record) lose nothing.
  EXPECT_TRUE(zf::lost_records({a}, {a, error_record("x")}).empty());
}

TEST(FaultChecks, OnlyAFailedCompactionExcusesItsMissingRecord) {
  zf::LogRecord compacted;
  compacted.run = 2;
  compacted.file = "/x/data/zq標準.mdb";
  compacted.message = "zq標準.mdb  最適化をしました。";
  zf::LogRecord version = compacted;
  version.message = "zq標準.mdb を更新しました。";
  version.step = "バージョン=38";
  zf::LogRecord failed = error_record("ディスクに空き領域がありません。");
  failed.run = 2;
  failed.file = compacted.file;
  failed.message = "zq標準.mdb  最適化ができませんでした。次回の実行で最適化します。";
  // The compaction's error record stands in for its success record.
  EXPECT_TRUE(zf::unexcused_lost_records({version, compacted}, {version, failed}).empty());
  // Not without it, not for another file, and not for another record.
  EXPECT_EQ(zf::unexcused_lost_records({version, compacted}, {version}).size(), 1u);
  zf::LogRecord other_file = failed;
  other_file.file = "/x/data/zqﾕｰｻﾞｰ.mdb";
  EXPECT_EQ(zf::unexcused_lost_records({version, compacted}, {version, other_file}).size(), 1u);
  const auto lost = zf::unexcused_lost_records({version, compacted}, {failed});
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].step, "バージョン=38");
}

// An error record that calls an upgrade rolled back is a fault when the
// database holds the state after the run, and not when it holds the state
// before it; a record without the note, or of a file below no installation,
// says nothing of it.
TEST(FaultChecks, ARolledBackUpgradeMustNotStand) {
  zq::test::TempDir dir;
  const fs::path root = dir.path();
  const fs::path inst = root / "inst";
  const fs::path now = root / "now", before = root / "before", after = root / "after";
  const std::string name = zb::dump_name(fs::path("data") / "zq設計書.mdb");
  for (const auto& [folder, text] : {std::pair{before, "{\"v\": 1}"}, std::pair{after, "{\"v\": 26}"}}) {
    fs::create_directories(folder);
    std::ofstream(folder / name) << text;
  }
  fs::create_directories(now);
  zf::LogRecord rolled_back = error_record("ディスクまたはネットワーク エラーです。（変更は元に戻しました）");
  rolled_back.file = (inst / "data" / "zq設計書.mdb").string();
  zf::LogRecord unconfirmed = rolled_back;
  unconfirmed.reason = "ディスクまたはネットワーク エラーです。（更新は確定しましたが、ディスクへの書き込みを確かめられませんでした）";
  zf::LogRecord elsewhere = rolled_back;
  elsewhere.file = "/elsewhere/data/zq設計書.mdb";

  fs::copy_file(after / name, now / name);
  EXPECT_EQ(zf::stood_though_rolled_back({rolled_back}, inst, now, before, after), std::vector<std::string>{name});
  EXPECT_TRUE(zf::stood_though_rolled_back({unconfirmed, elsewhere}, inst, now, before, after).empty());
  fs::copy_file(before / name, now / name, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(zf::stood_though_rolled_back({rolled_back}, inst, now, before, after).empty());
}

// The calls of a run as the shim traces them, abridged: each with whether
// its failure may go without an error record and with status 0, without
// and with the info record of a refused machine-wide export; a call of the
// update log (also the flush of its folder after its commit) also when
// later calls of the log follow and the run holds no record under way (the
// run settled what the log refused); so also the file layer's flush of the
// folder of the log's new journal.
TEST(FaultChecks, FailedCallsThatMayGoUnnoticed) {
  const fs::path root = "/x/inst";
  struct Call {
    const char* call;
    std::string path;  // below the root
    bool unnoticed;
    zf::RegistryWrite registry = zf::RegistryWrite::none;
  };
  using W = zf::RegistryWrite;
  const std::string pending = "sys/temp/.0123456789abcdef.pending.tmp7.3";
  const Call run[] = {
      {"pwrite64", "sys/ZQS.MDB-journal", false},
      {"fsync", "sys", false},      // the file layer's, ahead of the journal's sync
      {"fdatasync", "sys/ZQS.MDB-journal", false},
      {"fdatasync", "sys", true},  // the engine's, after its journal's
      {"pwrite64", "sys/ZQS.MDB", false},
      {"fdatasync", "sys/ZQS.MDB", false},
      {"fdatasync", "sys", false},  // the commit's, after the journal's deletion
      // A backup's copy: the kernel's first, then the program's own.
      {"copy_file_range", "backup/r1/.zqa.mdb.part7.0", true},
      {"write", "backup/r1/.zqa.mdb.part7.0", false},
      {"fsync", "backup/r1/.zqa.mdb.part7.0", false},
      {"fsync", "backup/r1", false},  // the backup folder's
      // Its record in the log, then the remembered backup folder.
      {"pwrite64", "sys/ZQS.MDB-journal", false},
      {"fsync", "sys", false},  // the file layer's flush of the new journal's folder: heeded
      {"fdatasync", "sys/ZQS.MDB-journal", false},
      {"fdatasync", "sys", true},
      {"pwrite64", "sys/ZQS.MDB", false},
      {"fdatasync", "sys/ZQS.MDB", false},
      {"fdatasync", "sys", false},
      {"write", ".registry.tmp7.1", true, W::backup_folder},
      {"fsync", ".registry.tmp7.1", true, W::backup_folder},
      {"fsync", "", true, W::backup_folder},
      // Two exports of an upgrade: one at once, one after a journal's write.
      {"write", ".registry.tmp7.2", false, W::export_value},
      {"fsync", ".registry.tmp7.2", false, W::export_value},
      {"fsync", "", false, W::export_value},
      {"pwrite64", "data/zqa.mdb-journal", false},
      {"write", ".registry.tmp7.5", false, W::export_value},
      {"fsync", ".registry.tmp7.5", false, W::export_value},
      {"fsync", "", false, W::export_value},
      // A compaction's mark, its room ahead, its work file and folders.
      {"write", pending, true},
      {"fsync", pending, true},
      {"fsync", "sys/temp", true},
      {"ftruncate64:grow", "data/zqa.mdb", true},
      {"ftruncate64", "data/zqa.mdb", false},
      {"fsync", "sys/temp/0123456789abcdef-7-fedcba9876543210.mdb", false},
      {"fsync", "sys/temp", false},
      {"fsync", "data", false},
      // The version-up flag, the run's last write of the registry.
      {"write", ".registry.tmp7.6", false, W::version_flag},
      {"fsync", ".registry.tmp7.6", false, W::version_flag},
      {"fsync", "", false, W::version_flag},
  };
  std::vector<zf::TracedCall> calls;
  for (const Call& c : run) {
    const fs::path path = c.path.empty() ? root : root / c.path;
    calls.push_back({static_cast<long>(calls.size() + 1), c.call, path.string(), false});
  }
  zf::LogRecord export_refused;
  export_refused.step = "ﾚｼﾞｽﾄﾘ";
  export_refused.message = "HKEY_LOCAL_MACHINE\\SOFTWARE\\velkarin\\ZQ\\INI の ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ(1) を書き込めませんでした。";
  zf::LogRecord under_way;
  under_way.message = "zqa.mdb の更新を確定しています。";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = run[i];
    SCOPED_TRACE(std::to_string(i + 1) + " " + c.call + " " + c.path);
    zf::ShimReport r;
    r.calls = static_cast<long>(calls.size());
    r.failed = 1;
    r.first = std::to_string(i + 1) + " " + c.call + " " + calls[i].path;
    EXPECT_EQ(zf::registry_write(calls, i), c.registry);
    // A call of the log that later calls of the log follow: the run made
    // the change again, unless a record under way stayed.
    bool log_again = false;
    for (std::size_t k = i + 1; k < calls.size(); ++k) log_again = log_again || run[k].path.starts_with("sys/ZQS.MDB");
    const bool log_call = c.path.starts_with("sys/ZQS.MDB") ||
                          (c.path == "sys" && i > 0 && run[i - 1].path == "sys/ZQS.MDB" &&
                           std::string(run[i - 1].call) == "fdatasync") ||
                          (c.path == "sys" && i > 0 && run[i - 1].path == "sys/ZQS.MDB-journal" &&
                           std::string(run[i - 1].call) == "pwrite64");
    const bool settled = log_call && log_again;
    EXPECT_EQ(zf::may_go_unreported(r, calls, {under_way}), c.unnoticed);
    EXPECT_EQ(zf::may_go_unreported(r, calls, {}), c.unnoticed || settled);
    EXPECT_EQ(zf::may_go_unreported(r, calls, {export_refused, under_way}),
              c.unnoticed || c.registry == W::export_value);
    // A trace that does not hold the call leaves nothing to excuse it.
    if (c.call != std::string("copy_file_range") && !std::string(c.call).ends_with(":grow")) {
      EXPECT_FALSE(zf::may_go_unreported(r, {}, {export_refused}));
    }
  }

  zf::ShimReport r;
  r.first = "7 pwrite64 " + (root / "sys/temp/0123456789abcdef-4242-fedcba9876543210.mdb").string();
  EXPECT_EQ(zf::call_class(r, root), "pwrite64 sys/temp/<key>-#-<key>.mdb");
  r.first = "7 write " + (root / ".registry.tmp12.3").string();
  EXPECT_EQ(zf::call_class(r, root), "write .registry.tmp#.#");
  r.first = "7 fsync " + root.string();
  EXPECT_EQ(zf::call_class(r, root), "fsync .");
}

// The flush of a folder right after a change of a name in it, told by the
// trace with its changes of names: a pending mark's removal and the making
// of the marks' folder may fail unnoticed (a mark that comes back asks for
// one more compaction; a mark lost with its folder for none); any other
// folder's flush, or one the trace does not show after such a change, may
// not.
TEST(FaultChecks, AFailedFlushOfAMarksNameMayGoUnnoticed) {
  struct Case {
    const char* change;
    const char* changed;  // below /x
    const char* flushed;  // the folder whose flush failed
    bool unnoticed;
  };
  const Case cases[] = {
      {"unlink", "sys/temp/0123456789abcdef.pending", "sys/temp", true},
      {"mkdir", "sys/temp", "sys", true},
      {"unlink", "sys/temp/0123456789abcdef.pending", "sys", false},
      {"unlink", "data/a.mdb-journal", "data", false},
      {"unlink", "backup/a.mdb", "backup", false},
      {"mkdir", "backup/r1", "backup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.change) + " " + c.changed + ", then the flush of " + c.flushed);
    const std::string flushed = std::string("/x/") + c.flushed;
    const std::vector<zf::TracedCall> named = {{1, "pwrite64", "/x/sys/ZQS.MDB", false},
                                               {1, c.change, std::string("/x/") + c.changed, false},
                                               {2, "fsync", flushed, true}};
    const std::vector<zf::TracedCall> calls = {named[0], named[2]};
    zf::ShimReport r;
    r.calls = 2;
    r.failed = 1;
    r.first = "2 fsync " + flushed;
    EXPECT_EQ(zf::may_go_unreported(r, calls, {}, named), c.unnoticed);
    EXPECT_FALSE(zf::may_go_unreported(r, calls, {}));
  }
}

// The flush of the update log's folder after the log's last commit fails:
// the run made it good only when it flushed that folder again later (it
// does so when it finds gone a record whose deletion that commit did not
// confirm); the registry's writes after it do not.
TEST(FaultChecks, TheLogsLastFolderFlushIsMadeGoodOnlyByAnotherFlushOfIt) {
  const std::vector<zf::TracedCall> log_commit = {{1, "pwrite64", "/x/sys/ZQS.MDB", false},
                                                  {2, "fdatasync", "/x/sys/ZQS.MDB", false},
                                                  {3, "fdatasync", "/x/sys", true},
                                                  {4, "write", "/x/.registry.tmp7.1", false},
                                                  {5, "fsync", "/x/.registry.tmp7.1", false},
                                                  {6, "fsync", "/x", false}};
  zf::ShimReport r;
  r.calls = 7;
  r.failed = 1;
  r.first = "3 fdatasync /x/sys";
  EXPECT_FALSE(zf::may_go_unreported(r, log_commit, {}));
  std::vector<zf::TracedCall> flushed_again = log_commit;
  flushed_again.push_back({7, "fsync", "/x/sys", false});
  EXPECT_TRUE(zf::may_go_unreported(r, flushed_again, {}));
  std::vector<zf::TracedCall> other_folder = log_commit;
  other_folder.push_back({7, "fsync", "/x/data", false});
  EXPECT_FALSE(zf::may_go_unreported(r, other_folder, {}));
}

TEST(FaultChecks, ABackupAskedAgainPutsTheAnswersOutOfStep) {
  const std::string failed = "[ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ]\n  -> /b/zq学習.mdb (answers file, line 4)\n[確認] (i)\n"
                             "  ﾊﾞｯｸｱｯﾌﾟできませんでした。\n  -> OK\n";
  EXPECT_TRUE(zf::backup_asked_again(failed + "[ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ]\n  -> /b/zqその他.mdb (answers file, line 5)\n"));
  // The failure ends the upgrade: the next box is another.
  EXPECT_FALSE(zf::backup_asked_again(failed + "[確認] (i)\n  データのバージョンを更新できませんでした。\n"));
  EXPECT_FALSE(zf::backup_asked_again(failed));
  EXPECT_FALSE(zf::backup_asked_again("[ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ]\n  -> /b/zq学習.mdb\n[ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ]\n"));
}

// --- files ------------------------------------------------------------------------------

TEST(FaultChecks, AFailedRunMayLeaveOnlyJournalsBesideTheirDatabasesAndPendingMarks) {
  zq::test::TempDir tmp;
  const fs::path inst = fs::path(tmp.path()) / "inst";
  fs::create_directories(inst / "data");
  fs::create_directories(inst / "sys" / "temp");
  auto put = [&](const std::string& rel, const std::string& text) { std::ofstream(inst / rel) << text; };
  put("data/zqa.mdb", "db");
  put("data/zqa.mdb-journal", "records");  // hot, beside its database: stays for the next opener
  put("data/zqb.mdb", "db");
  put("data/zqb.mdb-journal", "");  // empty: the next opener passes over it
  put("sys/temp/0123456789abcdef.pending", "");
  put("sys/temp/0123456789abcdef-42-0123456789abcdef.mdb-journal", "records");  // its work file is gone
  put("data/.zqa.mdb.part42.1", "copy");
  std::vector<std::string> left;
  for (const auto& l : zf::left_by_failed_run(inst)) left.push_back(l.what + " " + l.path);
  EXPECT_EQ(left, (std::vector<std::string>{"partial copy data/.zqa.mdb.part42.1",
                                            "journal sys/temp/0123456789abcdef-42-0123456789abcdef.mdb-journal"}));
  EXPECT_EQ(zf::hot_journals(inst),
            (std::vector<std::string>{"data/zqa.mdb-journal",
                                      "sys/temp/0123456789abcdef-42-0123456789abcdef.mdb-journal"}));
}

}  // namespace
