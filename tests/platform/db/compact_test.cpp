#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/database.h"
#include "platform/db/stmt.h"
#include "support/db_fixture.h"
#include "support/fault_vfs.h"
#include "support/folder_sync_fault.h"
#include "db_test_util.h"
#include "support/temp_dir.h"

namespace zq::db {
namespace {

using test::TempDir;
using testing::error_number;

constexpr const char* kPassword = "fixture-Pw1";  // the every_type fixture's

class CompactTest : public ::testing::Test {
 protected:
  void SetUp() override { test::make_db_from_json(ws_, src_, test::fixture_text("every_type.json")); }
  TempDir dir_;
  std::string src_ = dir_.file("zq設計書.mdb");
  std::string dst_ = dir_.file("temp.mdb");
  Workspace ws_;
};

TEST_F(CompactTest, CopyKeepsEverythingAndThePassword) {
  nlohmann::json before = test::dump_db(ws_, src_, kPassword);
  compact_database(ws_, src_, dst_, kPassword);
  EXPECT_EQ(test::dump_db(ws_, dst_, kPassword), before);
  EXPECT_EQ(test::dump_db(ws_, src_, kPassword), before);  // the source stays as it was
  EXPECT_EQ(error_number([&] { ws_.open_database(dst_, false, false, "wrong"); }),
            err::kBadDatabasePassword);
  EXPECT_EQ(error_number([&] { ws_.open_database(dst_, false, false, ""); }),
            err::kBadDatabasePassword);
  // The copy is a working database, not a read-only snapshot.
  Database db = ws_.open_database(dst_, false, false, kPassword);
  Recordset rs = db.open_recordset("T000");
  rs.add_new();
  rs.set("A000", Value("n"));
  rs.update();
  rs.close();
  db.close();
}

TEST_F(CompactTest, ReclaimsSpaceOfDeletedRowsAndKeepsFileMode) {
  {
    Database db = ws_.open_database(src_, false, false, kPassword);
    TableDef w;
    w.name = "W000";
    w.fields.resize(1);
    w.fields[0].name = "K000";
    w.fields[0].type = DataType::Memo;
    db.create_table(w);
    db.begin();
    Recordset rs = db.open_recordset("W000");
    for (int i = 0; i < 200; ++i) {
      rs.add_new();
      rs.set("K000", Value(std::string(4000, static_cast<char>('a' + i % 26))));
      rs.update();
    }
    rs.close();
    db.commit();
    db.delete_table("W000");
    db.close();
  }
  ::chmod(src_.c_str(), 0600);
  compact_database(ws_, src_, dst_, kPassword);
  EXPECT_LT(std::filesystem::file_size(dst_) * 4, std::filesystem::file_size(src_));
  struct stat st {};
  ASSERT_EQ(::stat(dst_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CompactTest, RefusesAndLeavesFilesAlone) {
  // Destination exists: it is neither replaced nor removed.
  test::write_file(dst_, "keep me");
  EXPECT_EQ(error_number([&] { compact_database(ws_, src_, dst_, kPassword); }), err::kFileExists);
  EXPECT_EQ(test::read_file(dst_), "keep me");
  std::filesystem::remove(dst_);

  // Wrong password, missing source, source open in the workspace: no copy.
  EXPECT_EQ(error_number([&] { compact_database(ws_, src_, dst_, "wrong"); }),
            err::kBadDatabasePassword);
  EXPECT_FALSE(std::filesystem::exists(dst_));
  EXPECT_EQ(error_number([&] { compact_database(ws_, dir_.file("none.mdb"), dst_, ""); }),
            err::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(dst_));
  {
    Database db = ws_.open_database(src_, false, true, kPassword);
    EXPECT_EQ(error_number([&] { compact_database(ws_, src_, dst_, kPassword); }),
              err::kDatabaseInUse);
    EXPECT_FALSE(std::filesystem::exists(dst_));
    db.close();
  }
  // Closed again: now it compacts.
  compact_database(ws_, src_, dst_, kPassword);
  EXPECT_TRUE(std::filesystem::exists(dst_));
}

// The copy is written without the engine's syncs, but the source's
// connection, kept for the file's next openings, writes with full syncs
// and its commits' folder flushes again after a compaction that succeeded
// and after one that failed.
TEST_F(CompactTest, TheSourceWritesWithFullSyncsAfterwards) {
  const auto synchronous = [&] {
    Database db = ws_.open_database(src_, false, false, kPassword);
    detail::Stmt pragma(db.connection()->handle(), "PRAGMA main.synchronous");
    EXPECT_TRUE(pragma.step());
    return pragma.column_int(0);
  };
  constexpr std::int64_t kExtra = 3;
  ASSERT_EQ(synchronous(), kExtra);
  compact_database(ws_, src_, dst_, kPassword);
  EXPECT_EQ(synchronous(), kExtra);
  // A folder where the copy's journal would go fails the copy midway.
  const std::string failing = dir_.file("failing.mdb");
  std::filesystem::create_directory(failing + "-journal");
  EXPECT_ANY_THROW(compact_database(ws_, src_, failing, kPassword));
  EXPECT_FALSE(std::filesystem::exists(failing));
  EXPECT_EQ(synchronous(), kExtra);
}

// A disk that fills while the copy is written: the error names the folder
// of the copy, whose disk is full, not the database that was read, and the
// folder is left as it was: neither the copy nor the journal the engine
// opened beside it stays, also when the disk is too full for the journal's
// first bytes (the engine then cannot end the journal itself). The child
// process may write files only up to `limit` bytes.
TEST_F(CompactTest, AFullDiskNamesTheCopysFolderAndLeavesNothing) {
  ASSERT_GT(std::filesystem::file_size(src_), 3 * 4096u);
  for (const rlim_t limit : {rlim_t{2 * 4096 + 100}, rlim_t{100}}) {
    SCOPED_TRACE(limit);
    const std::string folder = dir_.file("temp" + std::to_string(limit));
    std::filesystem::create_directory(folder);
    const std::string copy = folder + "/work.mdb";
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe_fds[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
      std::string out = "no error";
      try {
        Workspace ws;
        compact_database(ws, src_, copy, kPassword);
      } catch (const Error& e) {
        out = std::to_string(e.number()) + " " + e.description();
      }
      const ssize_t written = ::write(pipe_fds[1], out.data(), out.size());
      ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(out, std::to_string(err::kDiskFull) + " ディスクに空き領域がありません。 (フォルダ '" + folder + "')");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

// A disk that fails the copy's writes, or its journal's: the error names
// the copy's folder, as a full disk does, with the system's error number,
// and neither the copy nor its journal stays.
TEST_F(CompactTest, AFailingDiskNamesTheCopysFolder) {
  test::install_fault_vfs();
  // A workspace of its own: its connections go through the fault layer.
  Workspace ws;
  const std::string folder = dir_.file("temp");
  std::filesystem::create_directory(folder);
  const std::string copy = folder + "/work.mdb";
  const auto on = [&](int error, int files) {
    test::Fault f(error, test::kWrites, true);
    f.file_part = copy;
    f.files = files;
    return f;
  };
  const std::string place = " (フォルダ '" + folder + "')";
  struct Case {
    const char* what;
    test::Fault fault;
    int number;
    std::string text;
  } cases[] = {
      {"the copy, I/O error", on(EIO, SQLITE_OPEN_MAIN_DB), err::kDiskIo,
       "ディスクまたはネットワーク エラーです。" + place + " (disk I/O error: EIO)"},
      {"its journal, I/O error", on(EIO, SQLITE_OPEN_MAIN_JOURNAL), err::kDiskIo,
       "ディスクまたはネットワーク エラーです。" + place + " (disk I/O error: EIO)"},
      {"the copy, read-only file system", on(EROFS, SQLITE_OPEN_MAIN_DB), err::kNotUpdatable,
       "データベースまたはオブジェクトは読み取り専用なので、更新できません。" + place +
           " (disk I/O error: EROFS)"},
      {"the copy, quota", on(EDQUOT, SQLITE_OPEN_MAIN_DB), err::kDiskFull,
       "ディスクに空き領域がありません。" + place},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::arm_fault(c.fault);
    int number = 0;
    std::string description;
    try {
      compact_database(ws, src_, copy, kPassword);
    } catch (const Error& e) {
      number = e.number();
      description = e.description();
    }
    test::disarm_fault();
    EXPECT_GT(test::faults_made(), 0);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(description, c.text);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
}

// The copy's folder is flushed after the copy: a file system that cannot
// flush a folder (EINVAL) has nothing to flush, and the compaction goes on;
// a disk that fails the flush (EIO) fails it, naming the folder, and the
// copy goes.
TEST_F(CompactTest, TheCopysFolderIsFlushedAsFarAsItsFileSystemCan) {
  const std::string folder = dir_.file("temp");
  std::filesystem::create_directory(folder);
  const std::string copy = folder + "/work.mdb";
  struct Case {
    int error;
    int number;
    std::string text;
  } cases[] = {
      {EINVAL, 0, ""},
      {EIO, err::kDiskIo, "ディスクまたはネットワーク エラーです。 (フォルダ '" + folder + "') (fsync: EIO)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    int number = 0;
    std::string description;
    {
      const test::FolderSyncFault fault(folder, c.error);
      try {
        compact_database(ws_, src_, copy, kPassword);
      } catch (const Error& e) {
        number = e.number();
        description = e.description();
      }
      EXPECT_EQ(fault.failed(), 1);
    }
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(description, c.text);
    EXPECT_EQ(std::filesystem::exists(copy), c.number == 0);
    std::filesystem::remove(copy);
  }
}

}  // namespace
}  // namespace zq::db
