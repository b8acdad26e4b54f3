// The journals' buffered layer keeps what the journal promises: a database
// whose transaction dies (a kill, a rollback, a failing statement) comes
// back exactly as it was, even where the engine had already written some of
// its pages into the file.
#include "platform/db/files/file_layer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "journal_faults.h"
#include "platform/db/database.h"
#include "support/temp_dir.h"

namespace zq::db {
namespace {

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;

// A connection as the program's are set up, with a page cache of a few
// pages, so that a long write spills pages into the file before its commit.
Handle open_small_cache(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Handle db(raw);
  if (rc != SQLITE_OK) throw std::runtime_error("open " + path);
  sqlite3_exec(db.get(), "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=8", nullptr,
               nullptr, nullptr);
  return db;
}

int exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

// Runs `pragma` and then `write` in a transaction on `file` (opened with a
// small cache) in a child process, which is killed before the transaction
// ends.
void killed_in_transaction(const std::string& file, const std::string& pragma, const std::string& write) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Handle db = open_small_cache(file);
    if (exec(db.get(), pragma) != SQLITE_OK) _exit(2);
    if (exec(db.get(), "BEGIN") != SQLITE_OK || exec(db.get(), write) != SQLITE_OK) _exit(3);
    ::raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
}

std::string text_of(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return "prepare failed";
  while (sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(s, 0);
    out += t ? reinterpret_cast<const char*>(t) : "NULL";
    out += '\n';
  }
  sqlite3_finalize(s);
  return out;
}

// A digest of the rows: their keys, sizes, and the first and sixth
// character of each text, weighed by its key.
std::string content(sqlite3* db) {
  return text_of(db, "SELECT count(*) || ' ' || total(n) || ' ' || total(length(t)) || ' ' || "
                     "total(unicode(t) * n) || ' ' || total(unicode(substr(t, 6)) * n) FROM r");
}

class BufferedJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(install_file_layer(), SQLITE_OK);
    // A test run before in the same process may have left a layer of its
    // own as the default.
    testing::JournalFaults::restore_default();
    ASSERT_EQ(std::string_view(sqlite3_vfs_find(nullptr)->zName), "zq-files");
    path = dir.file("j.db");
    Handle db = open_small_cache(path);
    // ~1.2 MB of rows: their journal runs past many buffers.
    ASSERT_EQ(exec(db.get(), "CREATE TABLE r (n INTEGER PRIMARY KEY, t TEXT UNIQUE);"
                             "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3000) "
                             "INSERT INTO r SELECT i, printf('%05d', i) || hex(randomblob(190)) FROM k;"),
              SQLITE_OK);
    before = content(db.get());
  }

  test::TempDir dir;
  std::string path;
  std::string before;
};

// The kinds of writes a transaction is killed in: rows rewritten, rows
// moved to the end of the table, rows deleted; by a connection that syncs,
// and by one that does not (whose journal the layer writes unbuffered: it
// writes pages of the file without a sync of the journal first).
TEST_F(BufferedJournalTest, AKilledTransactionLeavesTheFileAsItWas) {
  const char* const writes[] = {
      "UPDATE r SET t = 'x' || t",
      "UPDATE r SET n = n + 100000 WHERE n % 2 = 0",
      "DELETE FROM r WHERE n % 3 <> 0",
  };
  for (const char* synchronous : {"FULL", "OFF"}) {
    for (const char* write : writes) {
      SCOPED_TRACE(std::string(write) + ", synchronous=" + synchronous);
      // The engine has written pages of the file by the kill: the cache is
      // far smaller than the write.
      killed_in_transaction(path, std::string("PRAGMA synchronous=") + synchronous, write);
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_TRUE(std::filesystem::exists(path + "-journal"));
      Handle db = open_small_cache(path);
      EXPECT_EQ(text_of(db.get(), "PRAGMA integrity_check"), "ok\n");
      EXPECT_EQ(content(db.get()), before);
      EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    }
  }
}

// A writer killed before its journal's first sync leaves a journal whose
// header is blank: a large one (the buffer wrote its records out, behind
// the blank header), or an empty one (the buffer held them all). The engine
// finds nothing to roll back in it and would leave it until the file's next
// write; the next opening of the file removes it, and the file is as it
// was. A live writer's journal stays: its transaction commits as it would.
TEST_F(BufferedJournalTest, OpeningAFileRemovesTheBlankJournalOfAKilledWriter) {
  // A file of the program's own format, holding the rows.
  const std::string file = dir.file("program.mdb");
  {
    Workspace ws;
    ws.create_database(file).close();
  }
  {
    Handle db = open_small_cache(file);
    ASSERT_EQ(exec(db.get(), "ATTACH '" + path + "' AS j; CREATE TABLE main.r AS SELECT * FROM j.r; DETACH j"),
              SQLITE_OK);
  }
  const std::string journal = file + "-journal";
  struct Case {
    const char* write;
    bool records_written;  // the buffer wrote records out
  };
  for (const Case& c : {Case{"UPDATE r SET t = 'x' || t", true}, Case{"UPDATE r SET t = 'x' || t WHERE n = 1", false}}) {
    const char* write = c.write;
    SCOPED_TRACE(write);
    // A cache that holds the whole write: nothing is spilled, so nothing
    // syncs the journal.
    killed_in_transaction(file, "PRAGMA cache_size=-65536", write);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(std::filesystem::exists(journal));
    {
      std::ifstream in(journal, std::ios::binary);
      // The magic number and the count of records, which the sync fills in.
      std::string head(12, '\1');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      EXPECT_EQ(in.gcount() > 0, c.records_written);
      if (c.records_written) {
        EXPECT_EQ(head, std::string(12, '\0'));
      }
    }
    {
      // The engine alone leaves it.
      Handle db = open_small_cache(file);
      EXPECT_EQ(content(db.get()), before);
    }
    ASSERT_TRUE(std::filesystem::exists(journal));
    Workspace ws;
    ws.open_database(file).close();
    EXPECT_FALSE(std::filesystem::exists(journal));
    Handle db = open_small_cache(file);
    EXPECT_EQ(text_of(db.get(), "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(content(db.get()), before);
  }

  // A writer of this process that has written its journal, blank, and not
  // yet committed: another opening leaves the journal alone.
  Handle writer = open_small_cache(file);
  ASSERT_EQ(exec(writer.get(), "PRAGMA cache_size=-65536"), SQLITE_OK);
  ASSERT_EQ(exec(writer.get(), "BEGIN"), SQLITE_OK);
  ASSERT_EQ(exec(writer.get(), "UPDATE r SET t = 'y' || t"), SQLITE_OK);
  ASSERT_TRUE(std::filesystem::exists(journal));
  {
    Workspace ws;
    ws.open_database(file).close();
  }
  EXPECT_TRUE(std::filesystem::exists(journal));
  ASSERT_EQ(exec(writer.get(), "COMMIT"), SQLITE_OK);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(text_of(writer.get(), "SELECT count(*) FROM r WHERE t LIKE 'y%'"), "3000\n");
}

// A rollback, and a statement that fails after changing many rows, read
// the journals back while part of them is still gathered.
TEST_F(BufferedJournalTest, RollbacksReadBackEveryGatheredRecord) {
  Handle db = open_small_cache(path);
  ASSERT_EQ(exec(db.get(), "BEGIN"), SQLITE_OK);
  ASSERT_EQ(exec(db.get(), "UPDATE r SET t = 'a' || t"), SQLITE_OK);
  ASSERT_EQ(exec(db.get(), "ROLLBACK"), SQLITE_OK);
  EXPECT_EQ(content(db.get()), before);

  ASSERT_EQ(exec(db.get(), "BEGIN"), SQLITE_OK);
  ASSERT_EQ(exec(db.get(), "UPDATE r SET t = 'b' || t WHERE n <= 10"), SQLITE_OK);
  const std::string after_first = content(db.get());
  // The last row's new text is the first row's: the statement fails at the
  // end, after rewriting every other row.
  EXPECT_EQ(exec(db.get(), "UPDATE r SET t = CASE WHEN n = 3000 THEN (SELECT t FROM r WHERE n = 1) "
                           "ELSE 'c' || t END"),
            SQLITE_CONSTRAINT);
  EXPECT_EQ(content(db.get()), after_first);
  ASSERT_EQ(exec(db.get(), "COMMIT"), SQLITE_OK);
  EXPECT_EQ(text_of(db.get(), "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(text_of(db.get(), "SELECT count(*) FROM r WHERE t LIKE 'b%'"), "10\n");
}

// A transaction that goes on after a statement failed on its journal, as
// the set-based writes' fallbacks go on, and is then rolled back, or cut off
// by a crash: the failed write of the journal's buffer must not leave the
// journal with a hole that a rollback stops at. Each case fails one write
// of the buffer (the K-th of the transaction's journal writes), with a full
// disk or an I/O error.
class JournalWriteFailureTest : public ::testing::Test {
 protected:
  // Rows of about 200 bytes: some 19 to a page.
  static constexpr int kRowsPerPage = 19;

  void SetUp() override {
    ASSERT_EQ(install_file_layer(), SQLITE_OK);
    testing::JournalFaults::install(false);
    committed_path_ = dir_.file("committed.db");
    Handle db = open(committed_path_);
    ASSERT_EQ(exec(db.get(), "CREATE TABLE r (n INTEGER PRIMARY KEY, t TEXT UNIQUE, v TEXT);"
                             "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 4000) "
                             "INSERT INTO r SELECT i, printf('k%05d', i), hex(randomblob(90)) FROM k;"),
              SQLITE_OK);
    committed_ = rows(db.get());
  }
  void TearDown() override { testing::JournalFaults::disarm(); }

  static Handle open(const std::string& path, const char* vfs = nullptr) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
    Handle db(raw);
    if (rc != SQLITE_OK) throw std::runtime_error("open " + path);
    exec(db.get(), "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    return db;
  }

  // Every row, in key order.
  static std::string rows(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT n, t, v FROM r ORDER BY n", -1, &s, nullptr) != SQLITE_OK) return "unreadable";
    std::string out;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      for (int c = 0; c < 3; ++c) {
        const unsigned char* t = sqlite3_column_text(s, c);
        out += t ? reinterpret_cast<const char*>(t) : "NULL";
        out += c < 2 ? ' ' : '\n';
      }
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? out : "unreadable";
  }

  // The rows of `pages` pages from row `first` on.
  static std::string range(int first, int pages) {
    return "n BETWEEN " + std::to_string(first) + " AND " + std::to_string(first + pages * kRowsPerPage - 1);
  }

  struct Outcome {
    int journal_writes = 0;
    bool fired = false;
    std::string after_rollback;  // empty when the file reads as committed
    std::string after_crash;
  };

  // S0 and S1 change rows of 12 and `s1_pages` pages; S2, a multi-row
  // UPDATE of `s2_pages` pages that changes the unique column (so it has a
  // statement journal); S3, with a cache of 5 pages, 60 pages, so that the
  // cache spills and the journal is synced while the transaction goes on.
  // A statement that fails leaves the transaction to the next, unless the
  // engine ended it. Then a copy of the file and its journal as a crash
  // would leave them, and the ROLLBACK.
  Outcome run(int s1_pages, int s2_pages, int fail_at, int error) {
    const std::string path = dir_.file("work.db");
    const std::string crash = dir_.file("crash.db");
    for (const std::string& p : {path, path + "-journal", crash, crash + "-journal"}) std::filesystem::remove(p);
    std::filesystem::copy_file(committed_path_, path);
    Outcome out;
    {
      Handle db = open(path, testing::kFaultyVfs);
      testing::JournalFaults::arm(fail_at, error);
      const std::vector<std::string> statements = {
          "UPDATE r SET v = lower(v) WHERE " + range(1, 12),
          "UPDATE r SET v = lower(v) WHERE " + range(1000, s1_pages),
          "UPDATE r SET t = 'u' || substr(t, 2) WHERE " + range(1600, s2_pages),
          "PRAGMA cache_size=5",
          "UPDATE r SET v = lower(v) WHERE " + range(2500, 60),
      };
      exec(db.get(), "BEGIN");
      for (const std::string& sql : statements) {
        exec(db.get(), sql);
        if (sqlite3_get_autocommit(db.get())) break;
      }
      out.journal_writes = testing::JournalFaults::writes();
      out.fired = testing::JournalFaults::fired();
      std::filesystem::copy_file(path, crash);
      if (std::filesystem::exists(path + "-journal")) std::filesystem::copy_file(path + "-journal", crash + "-journal");
      if (!sqlite3_get_autocommit(db.get())) exec(db.get(), "ROLLBACK");
      testing::JournalFaults::disarm();
      // What the connection's rollback does after the engine's: it finishes
      // where the engine could not, and leaves no journal.
      if (settle_failed_rollback(db.get()) != SQLITE_OK) out.after_rollback = "not settled";
      if (rows(db.get()) != committed_) out.after_rollback += " rows differ";
      if (text_of(db.get(), "PRAGMA integrity_check") != "ok\n") out.after_rollback += " not intact";
      if (std::filesystem::exists(path + "-journal")) out.after_rollback += " journal left";
    }
    Handle db = open(crash);
    if (rows(db.get()) != committed_) out.after_crash = "rows differ";
    if (text_of(db.get(), "PRAGMA integrity_check") != "ok\n") out.after_crash += " not intact";
    return out;
  }

  test::TempDir dir_;
  std::string committed_path_;
  std::string committed_;
};

TEST_F(JournalWriteFailureTest, EveryFailedJournalWriteRollsBackToTheCommittedRows) {
  for (const int error : {SQLITE_FULL, SQLITE_IOERR_WRITE}) {
    // S1 of 1 to 3 pages moves the buffer's first write to S2's first
    // record in one of them: S2 alone is then rolled back, and the
    // transaction goes on over the lost records.
    for (const int s1_pages : {1, 2, 3, 16}) {
      for (const int s2_pages : {1, 24}) {
        // The writes of the case without a failure: every one is failed in turn.
        const Outcome whole = run(s1_pages, s2_pages, 0, error);
        ASSERT_TRUE(whole.after_crash.empty()) << whole.after_crash;
        // Some 300 write calls of the engine (three a page), gathered.
        ASSERT_GT(whole.journal_writes, 3);
        ASSERT_LT(whole.journal_writes, 30);
        for (int k = 1; k <= whole.journal_writes; ++k) {
          SCOPED_TRACE("error " + std::to_string(error) + ", S1 " + std::to_string(s1_pages) + " pages, S2 " +
                       std::to_string(s2_pages) + " pages, write " + std::to_string(k) + " of " +
                       std::to_string(whole.journal_writes));
          const Outcome o = run(s1_pages, s2_pages, k, error);
          EXPECT_TRUE(o.fired);
          EXPECT_EQ(o.after_rollback, "");
          EXPECT_EQ(o.after_crash, "");
        }
      }
    }
  }
}

// A statement outside any transaction whose journal fails: the engine ends
// its own transaction and closes the journal, and a journal whose header no
// write put on the disk holds nothing to roll back. Such a journal goes
// with its closing (SQLite would leave it until the file's next write
// transaction): a run whose last write fails leaves no file behind.
TEST_F(JournalWriteFailureTest, AFailedStatementOutsideATransactionLeavesNoInertJournal) {
  const std::string path = dir_.file("work.db");
  const auto attempt = [&](int fail_at, int error) {
    for (const std::string& p : {path, path + "-journal"}) std::filesystem::remove(p);
    std::filesystem::copy_file(committed_path_, path);
    Handle db = open(path, testing::kFaultyVfs);
    testing::JournalFaults::arm(fail_at, error);
    const int rc = exec(db.get(), "UPDATE r SET v = lower(v) WHERE " + range(100, 30));
    const int writes = testing::JournalFaults::writes();
    testing::JournalFaults::disarm();
    if (fail_at > 0) {
      EXPECT_NE(rc, SQLITE_OK);
      EXPECT_TRUE(sqlite3_get_autocommit(db.get()));
      EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
      EXPECT_TRUE(rows(db.get()) == committed_);
      EXPECT_EQ(text_of(db.get(), "PRAGMA integrity_check"), "ok\n");
    } else {
      EXPECT_EQ(rc, SQLITE_OK);
    }
    return writes;
  };
  for (const int error : {SQLITE_FULL, SQLITE_IOERR_WRITE}) {
    // The buffer's writes of the records, then the header's after the first sync.
    const int whole = attempt(0, error);
    ASSERT_GT(whole, 2);
    for (int k = 1; k <= whole; ++k) {
      SCOPED_TRACE("error " + std::to_string(error) + ", write " + std::to_string(k) + " of " + std::to_string(whole));
      attempt(k, error);
    }
  }
}

// Small statements with statement journals, one after another: where the
// failed write is a statement's first record, the engine rolls back that
// statement alone and the transaction goes on, as a fallback would take it
// on. A commit over the lost bytes would leave a journal whose synced part
// has a hole, which a crash during the commit would roll back partly: the
// commit fails instead, and the file stays as it was.
TEST_F(JournalWriteFailureTest, ATransactionThatGoesOnAfterItsJournalFailedNeverCommits) {
  const std::string path = dir_.file("work.db");
  // The statements' writes, until one fails and the transaction goes on;
  // the number of journal writes; whether the transaction went on.
  const auto attempt = [&](int fail_at, int& writes) {
    for (const std::string& p : {path, path + "-journal"}) std::filesystem::remove(p);
    std::filesystem::copy_file(committed_path_, path);
    Handle db = open(path, testing::kFaultyVfs);
    testing::JournalFaults::arm(fail_at, SQLITE_FULL);
    bool went_on = false;
    exec(db.get(), "BEGIN");
    for (int i = 0; i < 40 && !sqlite3_get_autocommit(db.get()); ++i) {
      const int rc = exec(db.get(), "UPDATE r SET t = 'u' || substr(t, 2) WHERE " + range(i * 100 + 1, 1));
      went_on = went_on || (rc != SQLITE_OK && !sqlite3_get_autocommit(db.get()));
    }
    const int committed = sqlite3_get_autocommit(db.get()) ? SQLITE_ABORT : exec(db.get(), "COMMIT");
    writes = testing::JournalFaults::writes();
    const bool fired = testing::JournalFaults::fired();
    testing::JournalFaults::disarm();
    if (fired) {
      EXPECT_NE(committed, SQLITE_OK);
      EXPECT_EQ(settle_failed_rollback(db.get()), SQLITE_OK);
      EXPECT_TRUE(rows(db.get()) == committed_);
      EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    } else {
      EXPECT_EQ(committed, SQLITE_OK);
    }
    return went_on;
  };
  int whole = 0;
  attempt(0, whole);
  int went_on = 0;
  for (int k = 1; k <= whole; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(whole));
    int writes = 0;
    if (attempt(k, writes)) ++went_on;
  }
  EXPECT_GT(went_on, 0);
}

}  // namespace
}  // namespace zq::db
