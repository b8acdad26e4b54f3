// Input that could harm the program is refused with a Jet error: conditions
// nested too deep for the stack, and tampered password verifiers (whose
// iteration count would make the check run for hours, or is no number).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "db_test_util.h"
#include "platform/db/workgroup.h"

namespace zq::db {
namespace {

using testing::error_number;

// Runs SQL on a file as an outside tool would.
void tamper(const std::string& path, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  sqlite3_close(h);
}

TEST(DamagedInput, DeeplyNestedConditionIsASyntaxError) {
  testing::TempDir dir;
  Workspace ws;
  Database db = ws.create_database(dir.file("nest.mdb"));
  db.create_table(testing::table_def("T", {testing::typed_field("A", DataType::Long)}));
  auto nested = [](int depth, const std::string& open) {
    std::string s = "SELECT T.* FROM T WHERE ";
    for (int i = 0; i < depth; ++i) s += open;
    s += "A = 1";
    if (open == "(") s += std::string(static_cast<std::size_t>(depth), ')');
    return s;
  };
  EXPECT_EQ(error_number([&] { db.open_recordset(nested(20, "(")); }), 0);
  EXPECT_EQ(error_number([&] { db.open_recordset(nested(20, "NOT ")); }), 0);
  EXPECT_EQ(error_number([&] { db.open_recordset(nested(10000, "(")); }), err::kSyntaxError);
  EXPECT_EQ(error_number([&] { db.open_recordset(nested(10000, "NOT ")); }), err::kSyntaxError);
  EXPECT_EQ(error_number([&] { db.open_recordset(nested(100000, "( NOT ")); }), err::kSyntaxError);
}

// However a condition nests, at any depth it opens or is refused as a syntax
// error: it never reaches SQLite's own parser limit (an engine error). One
// level of "A = 1 OR A = 2 AND NOT (" holds six entries of SQLite's parser
// stack where "(" holds one.
TEST(DamagedInput, NestingStaysBelowTheEnginesOwnLimit) {
  testing::TempDir dir;
  Workspace ws;
  Database db = ws.create_database(dir.file("nest.mdb"));
  db.create_table(testing::table_def("T", {testing::typed_field("A", DataType::Long)}));
  for (const char* level : {"(", "NOT ", "NOT (", "A = 1 AND (", "A = 1 AND NOT (", "A = 1 OR A = 2 AND (",
                            "A = 1 OR A = 2 AND NOT (", "A = 1 OR A = 2 AND A = 3 OR ("}) {
    const std::string open = level;
    const std::size_t closing = static_cast<std::size_t>(std::count(open.begin(), open.end(), '('));
    for (int depth = 1; depth <= 120; ++depth) {
      std::string sql = "SELECT T.* FROM T WHERE ";
      for (int i = 0; i < depth; ++i) sql += open;
      sql += "A IS NOT NULL" + std::string(closing * static_cast<std::size_t>(depth), ')');
      std::string description;
      const int n = error_number([&] {
        try {
          db.open_recordset(sql);
        } catch (const Error& e) {
          description = e.description();
          throw;
        }
      });
      ASSERT_TRUE(n == 0 || n == err::kSyntaxError) << open << " x " << depth << ": " << description;
      if (n != 0) {
        EXPECT_NE(description.find("条件の入れ子が深すぎます"), std::string::npos) << description;
      }
    }
  }
}

TEST(DamagedInput, TamperedDatabaseVerifierIsADamagedFile) {
  for (const char* count : {"'abc'", "2147483647", "99999999999999999999", "-5", "0", "''"}) {
    testing::TempDir dir;
    const std::string path = dir.file("pw.mdb");
    {
      Workspace ws;
      ws.create_database(path, "pw").close();
    }
    tamper(path, std::string("UPDATE __zq_meta SET value = ") + count + " WHERE key = 'password_iterations'");
    Workspace ws;
    EXPECT_EQ(error_number([&] { ws.open_database(path, false, false, "pw"); }), err::kNotADatabase) << count;
  }
}

TEST(DamagedInput, TamperedWorkgroupVerifierMakesTheWorkgroupUnusable) {
  for (const char* count : {"2147483647", "'x'", "-1"}) {
    testing::TempDir dir;
    const std::string path = dir.file("system.mdw");
    create_workgroup(path, {}, {{"user1", "pw", {}}});
    tamper(path, std::string("UPDATE zq_accounts SET iterations = ") + count + " WHERE name = 'user1'");
    EXPECT_EQ(error_number([&] { verify_workgroup_login(path, "user1", "pw"); }), err::kWorkgroupUnusable) << count;
  }
}

}  // namespace
}  // namespace zq::db
