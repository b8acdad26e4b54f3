// Another program at work on a database file (a forked process with a
// connection of its own: POSIX locks belong to processes, so a thread
// would prove nothing):
// - a transaction that writes takes the write lock as it begins, so that
//   another program's short write is waited for, where one that read first
//   would be refused at once; a lock held longer fails the begin with the
//   lock named;
// - the bytes of a file a connection holds are read through the
//   connection's own file (DatabaseBytes): copying, archiving or comparing
//   them leaves the engine's lock in place.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/archive/lzh.h"
#include "platform/db/database.h"
#include "platform/db/database_bytes.h"
#include "platform/db/recordset.h"
#include "platform/env/posix_env.h"
#include "platform/env/registry.h"
#include "support/db_fixture.h"
#include "support/foreign_lock.h"
#include "support/neighbour_process.h"
#include "support/temp_dir.h"
#include "db_test_util.h"

namespace zq::db {
namespace {

using test::NeighbourProcess;
using test::TempDir;
using testing::typed_field;
using namespace std::chrono_literals;

class NeighbourLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    Workspace ws;
    test::make_db_from_json(ws, path_, R"({"tables": [
      {"name": "T000", "fields": [{"name": "L000", "type": "Long"}, {"name": "A010", "type": "Text", "size": 20}],
       "indexes": [{"name": "Key00", "fields": ["L000"], "primary": true, "unique": true}],
       "rows": [[1, "one"], [2, "two"]]}]})");
  }

  // Reads the rows of T000, then changes one: a read before the write, as
  // the frame reads the version row before its blocks write.
  static void read_then_write(Database& db) {
    Recordset rs = db.open_recordset("T000");
    rs.set_index("Key00");
    rs.seek("=", {Value(1)});
    ASSERT_FALSE(rs.no_match());
    rs.edit();
    rs.set("A010", Value("changed"));
    rs.update();
  }

  TempDir dir_;
  std::string path_ = dir_.file("zq設計書.mdb");
};

// The other program's write lasts a moment: the upgrade's transaction,
// begun while it held the lock, waits for it, then reads and writes.
TEST_F(NeighbourLocks, ATransactionWaitsForAnotherProgramsShortWrite) {
  NeighbourProcess neighbour(path_);
  ASSERT_TRUE(neighbour.opened()) << neighbour.open_error();
  ASSERT_EQ(neighbour.exec("CREATE TABLE zq_neighbour(n INTEGER)"), SQLITE_OK);
  Workspace ws;
  Database db = ws.open_database(path_);
  ASSERT_EQ(neighbour.hold_write_lock(300ms, "INSERT INTO zq_neighbour VALUES(1)"), SQLITE_OK);
  db.begin();
  read_then_write(db);
  db.commit();
  std::string error;
  EXPECT_EQ(test::numbers_in(path_, "zq_neighbour", &error), std::vector<long>{1}) << error;
}

// The same for a write outside a transaction: it is a transaction of its
// own, which takes the lock as it begins.
TEST_F(NeighbourLocks, AWriteOutsideATransactionWaitsForAnotherProgramsShortWrite) {
  NeighbourProcess neighbour(path_);
  ASSERT_TRUE(neighbour.opened()) << neighbour.open_error();
  Workspace ws;
  Database db = ws.open_database(path_);
  // A set-based write reads the rows it checks before it writes them.
  ASSERT_EQ(neighbour.hold_write_lock(300ms), SQLITE_OK);
  EXPECT_EQ(db.update_rows("T000", {{"A010", Value("again")}}, {{"L000", "=", Value(2)}}), 1);
  ASSERT_EQ(neighbour.hold_write_lock(300ms), SQLITE_OK);
  read_then_write(db);
  // A change of the schema reads the catalog before it writes it.
  ASSERT_EQ(neighbour.hold_write_lock(300ms), SQLITE_OK);
  db.append_field("T000", typed_field("L020", DataType::Long));
  EXPECT_TRUE(db.table_def("T000").find_field("L020") != nullptr);
}

// A write lock held past the engine's wait fails the begin, naming the
// file and the lock; nothing was read or written under it. The wait tried
// again at least every millisecond for its whole two seconds, so that it
// would have got in between the short writes of a program that commits
// every few milliseconds.
TEST_F(NeighbourLocks, AWriteHeldPastTheWaitFailsTheBeginWithTheLockNamed) {
  const test::NoLockWait no_wait;
  NeighbourProcess neighbour(path_);
  ASSERT_TRUE(neighbour.opened()) << neighbour.open_error();
  Workspace ws;
  Database db = ws.open_database(path_);
  ASSERT_EQ(neighbour.hold_write_lock(60s), SQLITE_OK);
  try {
    db.begin();
    ADD_FAILURE() << "began under another program's write lock";
  } catch (const Error& e) {
    EXPECT_EQ(e.engine_code() & 0xFF, SQLITE_BUSY) << e.description();
    EXPECT_NE(e.description().find(path_), std::string::npos) << e.description();
  }
  EXPECT_FALSE(db.in_transaction());
  EXPECT_GE(no_wait.slept_micros(), 2'000'000);
  EXPECT_GT(no_wait.longest_sleep_micros(), 0);
  EXPECT_LE(no_wait.longest_sleep_micros(), 1000);
}

// Reading beside another program's write takes no time: a read transaction
// waits for no write lock, and its end's look for a journal of its own
// left behind (the other program's is there) does not wait for that
// program's lock either, which it may hold for as long as it likes.
TEST_F(NeighbourLocks, ReadingBesideAnotherProgramsWriteWaitsForNothing) {
  NeighbourProcess neighbour(path_);
  ASSERT_TRUE(neighbour.opened()) << neighbour.open_error();
  ASSERT_EQ(neighbour.exec("CREATE TABLE zq_neighbour(n INTEGER)"), SQLITE_OK);
  ASSERT_EQ(neighbour.hold_write_lock(60s, "INSERT INTO zq_neighbour VALUES(1)"), SQLITE_OK);
  ASSERT_TRUE(std::filesystem::exists(path_ + "-journal"));
  const test::NoLockWait no_wait;
  Workspace ws;
  Database db = ws.open_database(path_);
  db.begin_reading();
  Recordset rs = db.open_recordset("T000");
  rs.set_index("Key00");
  rs.seek("=", {Value(2)});
  EXPECT_EQ(rs.get("A010").to_text(), "two");
  rs.close();
  db.rollback();
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(no_wait.sleeps(), 0);
}

// A read-only opening's transaction takes no write lock: another program
// may take its own meanwhile.
TEST_F(NeighbourLocks, AReadingTransactionTakesNoWriteLock) {
  Workspace ws;
  Database db = ws.open_database(path_, false, /*read_only=*/true);
  db.begin();
  Recordset rs = db.open_recordset("T000");
  EXPECT_FALSE(rs.eof());
  rs.close();
  NeighbourProcess neighbour(path_, /*busy_ms=*/0);
  ASSERT_TRUE(neighbour.opened()) << neighbour.open_error();
  EXPECT_EQ(neighbour.exec("BEGIN IMMEDIATE; ROLLBACK"), SQLITE_OK);
  db.commit();
}

// Every read of the bytes of a file that a connection holds in a
// transaction (a copy, an archive, a comparison) leaves the transaction's
// lock in place, seen from another process right after; the bytes are the
// file's.
TEST_F(NeighbourLocks, ReadingTheBytesOfAHeldFileKeepsItsLock) {
  env::PosixEnv env(env::new_memory_registry());
  const std::string original = test::read_file(path_);
  Workspace ws;
  Database db = ws.open_database(path_);
  db.begin();
  Recordset rs = db.open_recordset("T000");
  rs.close();
  ASSERT_TRUE(test::lock_seen_from_another_process(path_));

  const std::string copy = dir_.file("copy.mdb");
  {
    const std::unique_ptr<DatabaseBytes> held = DatabaseBytes::held(ws, path_);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(env.copy_open_file(*held, copy, true).ok());
  }
  EXPECT_TRUE(test::lock_seen_from_another_process(path_)) << "after the copy";
  EXPECT_EQ(test::read_file(copy), original);
  {
    const std::unique_ptr<DatabaseBytes> held = DatabaseBytes::held(ws, path_);
    bool same = false;
    ASSERT_TRUE(env.compare_open_file(*held, copy, &same).ok());
    EXPECT_TRUE(same);
  }
  EXPECT_TRUE(test::lock_seen_from_another_process(path_)) << "after the comparison";
  {
    const std::unique_ptr<DatabaseBytes> held = DatabaseBytes::held(ws, path_);
    env::Status why;
    EXPECT_EQ(archive::add_to_archive(dir_.file("copy.lzh"), *held, &why), archive::lzh_result::kOk) << why.message();
  }
  EXPECT_TRUE(test::lock_seen_from_another_process(path_)) << "after the archive";
  db.commit();
  EXPECT_FALSE(test::lock_seen_from_another_process(path_));
}

// A file a connection holds idle is read under a read lock of its own,
// taken for the reading and given up after it; a file no connection holds
// is none of DatabaseBytes'.
TEST_F(NeighbourLocks, AnIdleConnectionsFileIsReadUnderALockOfItsOwn) {
  Workspace ws;
  EXPECT_EQ(DatabaseBytes::held(ws, path_), nullptr);
  Database db = ws.open_database(path_);
  {
    const std::unique_ptr<DatabaseBytes> held = DatabaseBytes::held(ws, path_);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(test::lock_seen_from_another_process(path_));
    std::uint64_t size = 0;
    ASSERT_TRUE(held->size(&size).ok());
    EXPECT_EQ(size, std::filesystem::file_size(path_));
    // Another program cannot write while it reads.
    NeighbourProcess neighbour(path_, /*busy_ms=*/0);
    ASSERT_TRUE(neighbour.opened()) << neighbour.open_error();
    EXPECT_EQ(neighbour.exec("CREATE TABLE zq_neighbour(n INTEGER)") & 0xFF, SQLITE_BUSY);
  }
  EXPECT_FALSE(db.in_transaction());
  EXPECT_FALSE(test::lock_seen_from_another_process(path_));
  NeighbourProcess neighbour(path_, /*busy_ms=*/0);
  EXPECT_EQ(neighbour.exec("CREATE TABLE zq_neighbour(n INTEGER)"), SQLITE_OK);
}

}  // namespace
}  // namespace zq::db
