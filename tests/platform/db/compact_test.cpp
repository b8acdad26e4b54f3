// Compaction in place: the engine's VACUUM under its exclusive lock, as one
// journaled transaction of the file. Other programs that hold the file open
// (forked processes: POSIX locks belong to processes) lose nothing and stay
// on the file; a kill in the middle leaves the file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/database.h"
#include "platform/db/stmt.h"
#include "support/db_fixture.h"
#include "support/foreign_lock.h"
#include "support/hooked_vfs.h"
#include "support/neighbour_process.h"
#include "support/system_call_faults.h"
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

  // Adds a table of 200 large rows and deletes it again: the file keeps
  // their pages free.
  void grow_and_free() {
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

  TempDir dir_;
  std::string src_ = dir_.file("zq設計書.mdb");
  Workspace ws_;
};

TEST_F(CompactTest, CompactsInPlaceKeepingEverythingAndTheFileItself) {
  grow_and_free();
  ::chmod(src_.c_str(), 0640);
  const nlohmann::json before = test::dump_db(ws_, src_, kPassword);
  struct stat was {};
  ASSERT_EQ(::stat(src_.c_str(), &was), 0);

  compact_database(ws_, src_, kPassword);

  struct stat now {};
  ASSERT_EQ(::stat(src_.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);  // the same file: whoever holds it stays on it
  EXPECT_EQ(now.st_mode & 0777, 0640u);
  EXPECT_LT(now.st_size * 4, was.st_size);
  EXPECT_EQ(test::dump_db(ws_, src_, kPassword), before);
  EXPECT_EQ(error_number([&] { ws_.open_database(src_, false, false, "wrong"); }), err::kBadDatabasePassword);
  EXPECT_FALSE(std::filesystem::exists(src_ + "-journal"));
  // The connection kept for the file writes with full syncs, as every one.
  Database db = ws_.open_database(src_, false, false, kPassword);
  detail::Stmt pragma(db.connection()->handle(), "PRAGMA main.synchronous");
  ASSERT_TRUE(pragma.step());
  EXPECT_EQ(pragma.column_int(0), 3);  // EXTRA
}

TEST_F(CompactTest, RefusesAndLeavesTheFileAlone) {
  const std::string bytes = test::read_file(src_);
  EXPECT_EQ(error_number([&] { compact_database(ws_, src_, "wrong"); }), err::kBadDatabasePassword);
  EXPECT_EQ(error_number([&] { compact_database(ws_, dir_.file("none.mdb"), ""); }), err::kFileNotFound);
  {
    Database db = ws_.open_database(src_, false, true, kPassword);
    EXPECT_EQ(error_number([&] { compact_database(ws_, src_, kPassword); }), err::kDatabaseInUse);
    db.close();
  }
  {
    // A file this user may not write (as root, whom no mode stops, the
    // system's answer is made).
    test::SystemCallFaults faults;
    faults.fail(test::SystemCall::access, src_, EACCES);
    Workspace ws;
    EXPECT_EQ(error_number([&] { compact_database(ws, src_, kPassword); }), err::kNotUpdatable);
  }
  EXPECT_EQ(test::read_file(src_), bytes);
}

// Another program that held the file open before the compaction writes
// through the same connection afterwards, into the compacted file at the
// path: nobody is left on a file that was replaced. Its commits made in a
// loop all through the compaction are all there.
TEST_F(CompactTest, AnotherProgramHoldingTheFileLosesNothingAndStaysOnIt) {
  grow_and_free();
  test::NeighbourProcess holder(src_);
  ASSERT_TRUE(holder.opened()) << holder.open_error();
  test::NeighbourProcess writer(src_);
  ASSERT_TRUE(writer.opened()) << writer.open_error();
  writer.start_commits("zq_neighbour", std::chrono::milliseconds(1));
  for (int i = 0; i < 3; ++i) compact_database(ws_, src_, kPassword);
  const test::NeighbourProcess::Commits commits = writer.stop_commits();
  EXPECT_FALSE(commits.done.empty());

  std::string message;
  EXPECT_EQ(holder.exec("CREATE TABLE zq_held(x); INSERT INTO zq_held VALUES(1)", &message), SQLITE_OK) << message;
  std::string error;
  EXPECT_EQ(test::numbers_in(src_, "zq_neighbour", &error), commits.done) << error;
  EXPECT_TRUE(error.empty()) << error;
  detail::Stmt held(ws_.open_database(src_, false, false, kPassword).connection()->handle(),
                    "SELECT count(*) FROM zq_held");
  ASSERT_TRUE(held.step());
  EXPECT_EQ(held.column_int(0), 1);
}

// A read of another program that lasts past the engine's wait keeps the
// compaction from its exclusive lock: it fails with the lock's error,
// naming the file, and leaves the file as it was.
TEST_F(CompactTest, AReadHeldPastTheWaitFailsTheCompactionWithTheLockNamed) {
  const test::NoLockWait no_wait;
  const std::string bytes = test::read_file(src_);
  test::NeighbourProcess reader(src_);
  ASSERT_TRUE(reader.opened()) << reader.open_error();
  ASSERT_EQ(reader.exec("BEGIN; SELECT count(*) FROM sqlite_master"), SQLITE_OK);
  Workspace ws;
  try {
    compact_database(ws, src_, kPassword);
    ADD_FAILURE() << "compacted under another program's read";
  } catch (const Error& e) {
    EXPECT_EQ(e.engine_code() & 0xFF, SQLITE_BUSY) << e.description();
    EXPECT_NE(e.description().find(src_), std::string::npos) << e.description();
  }
  EXPECT_EQ(reader.exec("COMMIT"), SQLITE_OK);
  EXPECT_EQ(test::read_file(src_), bytes);
  compact_database(ws, src_, kPassword);
}

// The process dies at the first write of the rebuilt pages into the file:
// the journal it leaves gives the next opener the file as it was.
int kill_at_first_write(test::Change change, const test::ChangedFile& file) {
  if (change == test::Change::write && (file.open_flags & SQLITE_OPEN_MAIN_DB) != 0 && file.name != nullptr &&
      std::string(file.name).ends_with(".mdb")) {
    ::kill(::getpid(), SIGKILL);
  }
  return SQLITE_OK;
}

TEST_F(CompactTest, AKillInTheMiddleLeavesTheFileAsItWas) {
  grow_and_free();
  const nlohmann::json before = test::dump_db(ws_, src_, kPassword);
  const auto size = std::filesystem::file_size(src_);
  ws_.close();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    test::HookedVfs hooked("zq-kill-at-write", kill_at_first_write);
    hooked.register_vfs(true);
    try {
      Workspace ws;
      compact_database(ws, src_, kPassword);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(std::filesystem::exists(src_ + "-journal"));
  Workspace ws;
  EXPECT_EQ(test::dump_db(ws, src_, kPassword), before);
  EXPECT_EQ(std::filesystem::file_size(src_), size);
  EXPECT_FALSE(std::filesystem::exists(src_ + "-journal"));
}

}  // namespace
}  // namespace zq::db
