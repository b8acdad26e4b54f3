// The journals' buffered layer keeps what the journal promises: a database
// whose transaction dies (a kill, a rollback, a failing statement) comes
// back exactly as it was, even where the engine had already written some of
// its pages into the file.
#include "platform/db/journal_vfs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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

class JournalVfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(install_journal_vfs(), SQLITE_OK);
    ASSERT_EQ(std::string_view(sqlite3_vfs_find(nullptr)->zName), "zq-journal");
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
// moved to the end of the table, rows deleted.
TEST_F(JournalVfsTest, AKilledTransactionLeavesTheFileAsItWas) {
  const char* const writes[] = {
      "UPDATE r SET t = 'x' || t",
      "UPDATE r SET n = n + 100000 WHERE n % 2 = 0",
      "DELETE FROM r WHERE n % 3 <> 0",
  };
  for (const char* write : writes) {
    SCOPED_TRACE(write);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Handle db = open_small_cache(path);
      if (exec(db.get(), "BEGIN") != SQLITE_OK || exec(db.get(), write) != SQLITE_OK) _exit(3);
      // The engine has written pages of the file by now: the cache is far
      // smaller than the write.
      ::raise(SIGKILL);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
    ASSERT_TRUE(std::filesystem::exists(path + "-journal"));
    Handle db = open_small_cache(path);
    EXPECT_EQ(text_of(db.get(), "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(content(db.get()), before);
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  }
}

// A rollback, and a statement that fails after changing many rows, read
// the journals back while part of them is still gathered.
TEST_F(JournalVfsTest, RollbacksReadBackEveryGatheredRecord) {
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

}  // namespace
}  // namespace zq::db
