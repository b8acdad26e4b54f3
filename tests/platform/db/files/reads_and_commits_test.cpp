// What the file layer asks of the system's layer under it: every page of a
// database is read with a read call, never through a memory map (a page
// the disk cannot read is then the disk's error, not a SIGBUS), and every
// commit flushes the journal's folder after it deletes the journal, before
// the commit returns (a power cut cannot take the commit back once a later
// write depends on it); and the layer flushes a new journal's folder at its
// first sync, before any page of the database is written in place, and
// fails the transaction when that flush fails.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal_faults.h"
#include "platform/db/connection.h"
#include "platform/db/db_test_util.h"
#include "platform/db/files/file_layer.h"
#include "platform/db/stmt.h"
#include "support/folder_sync_fault.h"
#include "support/system_call_faults.h"

namespace zq::db {
namespace {

// The system's layer with its files as they are (a memory map offered), and
// what the engine asks of it: the reads and the fetches of pages of
// database files, the deletions with their flag to flush the folder. Reads
// of a database past its first page fail as a failing disk's (EIO) while
// `fail_reads`; the flush of a folder after a deletion while
// `fail_folder_flush` (the deletion made, as the system's layer does it);
// the next release of a database's lock down to the shared one (a commit's
// last step, after its journal's deletion) with ENOLCK when
// `fail_lock_release`, as a network file system that lost the lock answers.
namespace recording {

struct Seen {
  long reads = 0;
  long fetches = 0;
  std::vector<std::pair<std::string, int>> deletions;  // name, flush the folder
  bool fail_reads = false;
  bool fail_folder_flush = false;
  bool fail_lock_release = false;
};
Seen seen;

sqlite3_vfs* system_layer = nullptr;
const sqlite3_io_methods* system_methods = nullptr;

int read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  ++seen.reads;
  if (seen.fail_reads && offset > 0) {
    errno = EIO;
    return SQLITE_IOERR_CORRUPTFS;
  }
  return system_methods->xRead(f, data, amount, offset);
}

int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  ++seen.fetches;
  return system_methods->xFetch(f, offset, amount, out);
}

int unlock(sqlite3_file* f, int level) {
  if (seen.fail_lock_release && level == SQLITE_LOCK_SHARED) {
    seen.fail_lock_release = false;
    errno = ENOLCK;
    return SQLITE_IOERR_UNLOCK;
  }
  return system_methods->xUnlock(f, level);
}

sqlite3_io_methods database_methods;

// A database file is the system's own with the reads and fetches counted.
int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  const int rc = system_layer->xOpen(system_layer, name, f, flags, out_flags);
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
    if (system_methods == nullptr) {
      system_methods = f->pMethods;
      database_methods = *system_methods;
      database_methods.xRead = read;
      database_methods.xFetch = fetch;
      database_methods.xUnlock = unlock;
    }
    f->pMethods = &database_methods;
  }
  return rc;
}

int remove(sqlite3_vfs*, const char* name, int sync_dir) {
  seen.deletions.emplace_back(name, sync_dir);
  if (!seen.fail_folder_flush || sync_dir == 0) return system_layer->xDelete(system_layer, name, sync_dir);
  if (const int rc = system_layer->xDelete(system_layer, name, 0); rc != SQLITE_OK) return rc;
  errno = EIO;
  return SQLITE_IOERR_DIR_FSYNC;
}

// The layer, registered once (not as the default).
sqlite3_vfs* layer() {
  static sqlite3_vfs vfs = [] {
    system_layer = sqlite3_vfs_find("unix");
    sqlite3_vfs v = *system_layer;
    v.zName = "zq-test-recording";
    v.xOpen = open;
    v.xDelete = remove;
    return v;
  }();
  static const int registered = sqlite3_vfs_register(&vfs, 0);
  EXPECT_EQ(registered, SQLITE_OK);
  return &vfs;
}

}  // namespace recording

// The program's file layer over the recording one, as the default while a
// test runs.
class ReadsAndCommits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(install_file_layer(), SQLITE_OK);
    ASSERT_EQ(register_file_layer("zq-test-over-recording", recording::layer(), true), SQLITE_OK);
    recording::seen = {};
    path = dir.file("r.mdb");
    Workspace ws;
    Database db = ws.create_database(path);
    db.create_table(testing::table_def("T", {testing::typed_field("N", DataType::Long), testing::text_field("S", 255)}));
    db.begin();
    Recordset rs = db.open_recordset("T");
    for (int i = 0; i < 500; ++i) {
      rs.add_new();
      rs.set("N", Value(i));
      rs.set("S", Value(std::string(200, 'x')));
      rs.update();
    }
    rs.close();
    db.commit();
  }
  void TearDown() override {
    recording::seen = {};
    testing::JournalFaults::restore_default();
  }

  testing::TempDir dir;
  std::string path;
};

// The rows of T whose N is `n`.
long rows_with(Database& db, int n) {
  return db.open_recordset("SELECT T.* FROM T WHERE N = " + std::to_string(n)).record_count();
}

// The rows of T, walked to the end.
long walk(Database& db) {
  Recordset rs = db.open_recordset("T");
  long n = 0;
  for (; !rs.eof(); rs.move_next()) ++n;
  return n;
}

TEST_F(ReadsAndCommits, EveryPageIsReadWithAReadCallNeverThroughAMap) {
  // The system's layer offers a map, and the engine takes it when a file
  // comes to it with one.
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, "zq-test-recording"), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(raw, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA mmap_size=268435456; SELECT count(*) FROM T", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_GT(recording::seen.fetches, 0);
  }

  // Through the program's layer: never, whatever the connection asks.
  recording::seen = {};
  {
    Workspace ws;
    Database db = ws.open_database(path);
    detail::exec_sql(db.connection()->handle(), "PRAGMA mmap_size=268435456");
    EXPECT_EQ(walk(db), 500);
  }
  EXPECT_EQ(recording::seen.fetches, 0);
  EXPECT_GT(recording::seen.reads, 10);

  // So a page the disk cannot read is the disk's error.
  Workspace ws;
  Database db = ws.open_database(path);
  recording::seen.fail_reads = true;
  int number = 0;
  std::string description;
  try {
    walk(db);
  } catch (const Error& e) {
    number = e.number();
    description = e.description();
  }
  recording::seen.fail_reads = false;
  EXPECT_EQ(number, err::kDiskIo);
  EXPECT_EQ(description, "ディスクまたはネットワーク エラーです。 (" + path + ") (disk I/O error: EIO)");
  EXPECT_EQ(recording::seen.fetches, 0);
}

// A commit in a transaction of our own and a statement's commit outside one
// alike: the journal is deleted with the folder's flush asked for, before
// the commit returns.
TEST_F(ReadsAndCommits, ACommitFlushesTheJournalsFolderBeforeItReturns) {
  Workspace ws;
  Database db = ws.open_database(path);
  const std::vector<std::pair<std::string, int>> flushed_deletion = {{path + "-journal", 1}};

  recording::seen = {};
  db.begin();
  db.update_rows("T", {{"N", Value(1)}});
  EXPECT_TRUE(recording::seen.deletions.empty());
  db.commit();
  EXPECT_EQ(recording::seen.deletions, flushed_deletion);

  recording::seen = {};
  db.update_rows("T", {{"N", Value(2)}});
  EXPECT_EQ(recording::seen.deletions, flushed_deletion);
}

// A commit whose journal is deleted but whose folder the disk then fails to
// flush stands in the file: the commit raises the folder's failure, and the
// transaction is over, committed, not rolled back. The same, naming the
// folder alike, for a write outside a transaction, which commits as it
// ends, and for a row saved outside one (a record of the update log).
TEST_F(ReadsAndCommits, ACommitWhoseFolderFlushFailsStandsAndSaysSo) {
  const std::string unflushed = "ディスクまたはネットワーク エラーです。 (フォルダ '" + dir.path() +
                                "') (disk I/O error: EIO)";
  struct Raised {
    int number = 0;
    int code = 0;
    std::string description;
  };
  const auto raised = [](auto&& f) {
    Raised r;
    recording::seen.fail_folder_flush = true;
    try {
      f();
    } catch (const Error& e) {
      r = {e.number(), e.engine_code(), e.description()};
    }
    recording::seen.fail_folder_flush = false;
    return r;
  };
  {
    Workspace ws;
    Database db = ws.open_database(path);
    db.begin();
    db.update_rows("T", {{"N", Value(7)}});
    const Raised committed = raised([&] { db.commit(); });
    EXPECT_EQ(committed.number, err::kDiskIo);
    EXPECT_EQ(committed.code, SQLITE_IOERR_DIR_FSYNC);
    EXPECT_EQ(committed.description, unflushed);
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(rows_with(db, 7), 500);

    const Raised written = raised([&] { db.update_rows("T", {{"N", Value(8)}}); });
    EXPECT_EQ(written.code, SQLITE_IOERR_DIR_FSYNC);
    EXPECT_EQ(written.description, unflushed);
    EXPECT_EQ(rows_with(db, 8), 500);

    Recordset rs = db.open_recordset("T");
    const Raised saved = raised([&] {
      rs.add_new();
      rs.set("N", Value(9));
      rs.update();
    });
    EXPECT_EQ(saved.code, SQLITE_IOERR_DIR_FSYNC);
    EXPECT_EQ(saved.description, unflushed);
    EXPECT_EQ(rows_with(db, 9), 1);
  }
  Workspace ws;
  Database db = ws.open_database(path);
  EXPECT_EQ(rows_with(db, 8), 500);
  EXPECT_EQ(rows_with(db, 9), 1);
}

// A commit whose journal is deleted but whose lock then cannot be released
// (a lock a network file system lost) stands in the file as well: the
// commit raises the lock's failure as one that stood, and the transaction
// is over, not rolled back. The same for a write outside a transaction.
TEST_F(ReadsAndCommits, ACommitWhoseLockReleaseFailsStandsAndSaysSo) {
  const auto raised = [](auto&& f) -> std::optional<Error> {
    recording::seen.fail_lock_release = true;
    std::optional<Error> r;
    try {
      f();
    } catch (const Error& e) {
      r = e;
    }
    EXPECT_FALSE(recording::seen.fail_lock_release) << "no lock was released";
    recording::seen.fail_lock_release = false;
    return r;
  };
  {
    Workspace ws;
    Database db = ws.open_database(path);
    db.begin();
    db.update_rows("T", {{"N", Value(7)}});
    const std::optional<Error> committed = raised([&] { db.commit(); });
    ASSERT_TRUE(committed);
    EXPECT_TRUE(committed->commit_stood()) << committed->description();
    EXPECT_EQ(committed->system_error(), ENOLCK) << committed->description();
    EXPECT_NE(committed->description().find(path), std::string::npos) << committed->description();
    EXPECT_FALSE(db.in_transaction());

    const std::optional<Error> written = raised([&] { db.update_rows("T", {{"N", Value(8)}}); });
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->commit_stood()) << written->description();
  }
  Workspace ws;
  Database db = ws.open_database(path);
  EXPECT_EQ(rows_with(db, 8), 500);
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

// A new journal's folder is flushed once, at the journal's first sync. When
// that flush fails (once, for a failing disk), the transaction fails before
// a page of the file was written in place: the file stays as it was, no
// journal is left, and the error names the folder; it is no commit that
// stood. The next commit goes through. A file system that cannot flush a
// folder at all (EINVAL) fails nothing. The same for a write outside a
// transaction.
TEST_F(ReadsAndCommits, ANewJournalsFolderFlushThatFailsFailsTheTransaction) {
  const std::string journal = path + "-journal";
  {
    Workspace ws;
    Database db = ws.open_database(path);
    test::SystemCallFaults faults;
    faults.watch(test::SystemCall::fsync, dir.path());
    db.begin();
    db.update_rows("T", {{"N", Value(1)}});
    db.commit();
    EXPECT_EQ(faults.calls(test::SystemCall::fsync, dir.path()), 1);
  }
  struct Case {
    const char* name;
    bool in_transaction;
    int error;
  };
  const Case cases[] = {
      {"CommitEIO", true, EIO},
      {"StatementEIO", false, EIO},
      {"CommitEINVAL", true, EINVAL},
  };
  int before = 1;  // N of every row
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const auto write = [&](Database& db) {
      if (!c.in_transaction) {
        db.update_rows("T", {{"N", Value(n)}});
        return;
      }
      db.begin();
      db.update_rows("T", {{"N", Value(n)}});
      db.commit();
    };
    Workspace ws;
    Database db = ws.open_database(path);
    std::optional<Error> raised;
    {
      test::SystemCallFaults faults;
      faults.fail(test::SystemCall::fsync, dir.path(), c.error, 0, 1);
      try {
        write(db);
      } catch (const Error& e) {
        raised = e;
      }
      EXPECT_EQ(faults.failed(), 1);
    }
    if (c.error == EINVAL) {
      EXPECT_FALSE(raised) << raised->description();
      EXPECT_EQ(rows_with(db, n), 500);
      before = n;
      continue;
    }
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->number(), err::kDiskIo);
    EXPECT_EQ(raised->engine_code(), SQLITE_IOERR_FSYNC);
    EXPECT_FALSE(raised->commit_stood());
    EXPECT_EQ(raised->description(),
              "ディスクまたはネットワーク エラーです。 (フォルダ '" + dir.path() + "') (disk I/O error: EIO)");
    if (c.in_transaction) db.rollback();
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(rows_with(db, n), 0);
    EXPECT_FALSE(std::filesystem::exists(journal));
    {
      Workspace other;
      Database again = other.open_database(path);
      EXPECT_EQ(rows_with(again, before), 500);
    }
    // The fault was once: the same write goes through now.
    write(db);
    EXPECT_EQ(rows_with(db, n), 500);
    before = n;
  }
}

// The engine flushes a new journal's folder too, at the journal's first
// sync, and heeds no failure; after a flush that failed, the system may let
// the next one succeed though the name never reached the disk. So the
// layer's flush, which fails the transaction, must be the first: a disk
// that fails only the first flush of the folder fails the transaction, and
// the file stays as it was.
TEST_F(ReadsAndCommits, TheFirstFlushOfANewJournalsFolderIsTheOneThatDecides) {
  Workspace ws;
  Database db = ws.open_database(path);
  std::optional<Error> raised;
  {
    const test::FolderSyncFault fault(dir.path(), EIO, 1);
    db.begin();
    db.update_rows("T", {{"N", Value(5000)}});
    try {
      db.commit();
    } catch (const Error& e) {
      raised = e;
    }
    EXPECT_EQ(fault.failed(), 1);
  }
  ASSERT_TRUE(raised) << "the commit stood on a journal whose name the disk may have lost";
  EXPECT_EQ(raised->engine_code(), SQLITE_IOERR_FSYNC);
  EXPECT_FALSE(raised->commit_stood());
  EXPECT_NE(raised->description().find("フォルダ '" + dir.path() + "'"), std::string::npos) << raised->description();
  if (db.in_transaction()) db.rollback();
  EXPECT_EQ(rows_with(db, 5000), 0);
}

}  // namespace
}  // namespace zq::db
