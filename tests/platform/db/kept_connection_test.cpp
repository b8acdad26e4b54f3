// A workspace keeps the connections of files it closed, to open them again
// without reading their schema anew. A kept connection must never show what
// an opening of the file itself would not: an uncommitted transaction, a file
// put in its place or another connection's commits.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "db_test_util.h"

namespace zq::db {
namespace {

using testing::table_def;
using testing::text_field;

// Returns the new file still open, with table T holding one Text field Name of size 10.
Database make_file(Workspace& ws, const std::string& path, const std::string& table) {
  Database db = ws.create_database(path);
  db.create_table(table_def(table, {text_field("Name", 10)}));
  return db;
}

// Counts the rows by walking the recordset to eof.
long rows_of(Database& db, const std::string& table) {
  Recordset rs = db.open_recordset(table);
  long n = 0;
  for (; !rs.eof(); rs.move_next()) ++n;
  return n;
}

void add_row(Database& db, const std::string& table, const std::string& name) {
  Recordset rs = db.open_recordset(table);
  rs.add_new();
  rs.set("Name", Value(name));
  rs.update();
}

TEST(KeptConnectionTest, ReopeningAClosedFileServesItsConnectionAgain) {
  testing::TempDir dir;
  const std::string path = dir.file("a.mdb");
  Workspace ws;
  Database db = make_file(ws, path, "T");
  const auto first = db.connection();
  db.close();
  Database again = ws.open_database(path);
  // The same connection object after close and reopen shows that the workspace kept it.
  EXPECT_EQ(again.connection(), first);
  EXPECT_EQ(rows_of(again, "T"), 0);
}

TEST(KeptConnectionTest, ATransactionLeftOpenGoesBackWhenTheLastOpeningCloses) {
  testing::TempDir dir;
  const std::string path = dir.file("a.mdb");
  Workspace ws;
  make_file(ws, path, "T").close();
  {
    Database db = ws.open_database(path);
    // A row and a new table U are added inside a transaction, and the file is then closed with the
    // transaction uncommitted.
    db.begin();
    add_row(db, "T", "x");
    db.create_table(table_def("U", {text_field("Name", 10)}));
    db.close();
  }
  // Another process can write at once: no lock is left behind.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
  // BEGIN IMMEDIATE needs the write lock, so SQLITE_OK shows the kept connection holds none.
  EXPECT_EQ(sqlite3_exec(h, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
  Database db = ws.open_database(path);
  // Reopening must find the transaction gone, with neither the row nor U left.
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(rows_of(db, "T"), 0);
  EXPECT_FALSE(db.has_table("U"));
}

TEST(KeptConnectionTest, ReopeningSeesWhatChangedTheFileMeanwhile) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& other);
  };
  const Case cases[] = {
      {"another workspace committed",
       [](const std::string& path, const std::string&) {
         // A second workspace commits table U and a row in T.
         Workspace ws2;
         Database d = ws2.open_database(path);
         d.create_table(table_def("U", {text_field("Name", 10)}));
         add_row(d, "T", "x");
       }},
      {"another file put in its place",
       [](const std::string& path, const std::string& other) { std::filesystem::rename(other, path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string path = dir.file("a.mdb");
    const std::string other = dir.file("b.mdb");
    Workspace ws;
    make_file(ws, path, "T").close();
    {
      Workspace ws2;
      Database d = make_file(ws2, other, "T");
      d.create_table(table_def("U", {text_field("Name", 10)}));
      add_row(d, "T", "x");
    }
    Database db = ws.open_database(path);
    EXPECT_EQ(rows_of(db, "T"), 0);
    // This close leaves a kept connection that has seen T empty and no U.
    db.close();
    c.change(path, other);
    Database again = ws.open_database(path);
    // Either change must show after reopening: U exists and T has one row, never the kept
    // connection's older view.
    EXPECT_TRUE(again.has_table("U"));
    EXPECT_EQ(rows_of(again, "T"), 1);
  }
}

}  // namespace
}  // namespace zq::db
