// rewrite_rows and map_text_fields over most rows of a larger table: the
// indexes that hold a written field are rebuilt after the write. The results, failures included,
// are those of a write through the indexes: the same rows, the same indexes
// in the file, and nothing changed when a row cannot take its values.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db_test_util.h"
#include "platform/db/connection.h"

namespace zq::db {
namespace {

using testing::index_on;
using testing::text_field;
using testing::typed_field;

constexpr int kRows = 3000;

using Rewrite = Database::RowRewrite;

class RewriteManyRowsTest : public testing::DbTest {
 protected:
  RewriteManyRowsTest() : DbTest("many.mdb") {}
  void SetUp() override {
    DbTest::SetUp();
    Field req = typed_field("R", DataType::Long);
    req.required = true;
    db_.create_table(testing::table_def(
        "L",
        {typed_field("G", DataType::Long), text_field("A", 6), text_field("B", 10), typed_field("N", DataType::Long),
         req},
        {index_on("PK", {"G", "A"}, true), index_on("ByA", {"A", "-N"}), index_on("ByB", {"B"}, false, true)}));
    db_.begin();
    Recordset rs = db_.open_recordset("L");
    for (int i = 0; i < kRows; ++i) {
      rs.add_new();
      rs.set("G", i % 3);
      rs.set("A", "a" + std::to_string(i));
      rs.set("B", "b" + std::to_string(i));
      rs.set("N", i);
      rs.set("R", 1);
      rs.update();
    }
    rs.close();
    db_.commit();
  }

  // Every row, in the order rows were added, as text.
  std::string rows() { return query("SELECT * FROM L ORDER BY __zq_id"); }
  // The file's indexes as SQLite holds them: name, table and SQL.
  std::string indexes() {
    return query("SELECT name, tbl_name, sql FROM sqlite_schema WHERE type = 'index' ORDER BY name");
  }

  // The SQL of the statements `run` has the engine run that begin with
  // `start`.
  std::vector<std::string> statements(const std::string& start, const std::function<void()>& run) {
    struct Seen {
      std::string start;
      std::vector<std::string> sql;
    } seen{start, {}};
    sqlite3_trace_v2(
        db_.connection()->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* out, void* stmt, void*) {
          auto* s = static_cast<Seen*>(out);
          const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
          if (sql != nullptr && std::string(sql).rfind(s->start, 0) == 0) s->sql.push_back(sql);
          return 0;
        },
        &seen);
    run();
    sqlite3_trace_v2(db_.connection()->handle(), 0, nullptr, nullptr);
    return seen.sql;
  }

  std::string query(const std::string& sql) {
    sqlite3* h = db_.connection()->handle();
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    std::string out;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        out += v ? v : "<null>";
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(s);
    return out;
  }

  // A rewrite of A and N: row i gets `a(i)` and N + 1.
  template <typename F>
  std::optional<long> rewrite_a(F a) {
    return db_.rewrite_rows("L", {"N", "A"}, {"A", "N"},
                            [&](const std::vector<Value>& row) -> std::optional<std::vector<Value>> {
                              const long long i = row[0].to_int();
                              return std::vector<Value>{a(i), Value(i + 1)};
                            });
  }
};

TEST_F(RewriteManyRowsTest, WritesEveryRowAndLeavesTheIndexesAsTheyWere) {
  const std::string before = indexes();
  const std::string rows_before = rows();
  EXPECT_EQ(db_.rewrite_rows("L", {"N"}, {"A"}, [](const std::vector<Value>&) { return std::optional<std::vector<Value>>(); }),
            0);
  EXPECT_EQ(rows(), rows_before);
  // A walk in progress on an index that is not rebuilt.
  Recordset walk = db_.open_recordset("L");
  walk.set_index("ByB");
  walk.move_first();
  walk.move_next();
  ASSERT_EQ(walk.get("B"), Value("b1"));
  // A recordset that sought on an index about to be rebuilt.
  Recordset sought = db_.open_recordset("L");
  sought.set_index("PK");
  sought.seek("=", {Value(2), Value("a5")});
  ASSERT_FALSE(sought.no_match());

  // The statements run: the indexes that hold A are dropped and made again.
  std::vector<std::string> run;
  sqlite3_trace_v2(
      db_.connection()->handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void* stmt, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (sql != nullptr && std::string(sql).find("INDEX") != std::string::npos) {
          static_cast<std::vector<std::string>*>(out)->push_back(sql);
        }
        return 0;
      },
      &run);
  EXPECT_EQ(rewrite_a([](long long i) { return Value("x" + std::to_string(i)); }), kRows);
  sqlite3_trace_v2(db_.connection()->handle(), 0, nullptr, nullptr);
  int dropped = 0;
  for (const std::string& sql : run) dropped += sql.rfind("DROP INDEX", 0) == 0 ? 1 : 0;
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(indexes(), before);
  EXPECT_EQ(query("SELECT count(*) FROM L WHERE A = 'x' || (N - 1)"), std::to_string(kRows) + "|\n");

  walk.move_next();
  EXPECT_EQ(walk.get("B"), Value("b10"));
  // It goes on from the key it stood on: the first of group 2 after "a5".
  sought.move_next();
  EXPECT_EQ(sought.get("A"), Value("x1001"));
  sought.seek(">", {Value(2), Value("x50")});
  ASSERT_FALSE(sought.no_match());
  EXPECT_EQ(sought.get("A"), Value("x500"));
  // Seeks find the new keys through the rebuilt indexes, in Jet's order.
  Recordset rs = db_.open_recordset("L");
  rs.set_index("PK");
  rs.seek("=", {Value(1), Value("X4")});
  ASSERT_FALSE(rs.no_match());
  EXPECT_EQ(rs.get("N"), Value(5LL));
  rs.seek("=", {Value(1), Value("a4")});
  EXPECT_TRUE(rs.no_match());
  rs.set_index("ByA");
  rs.move_first();
  EXPECT_EQ(rs.get("A"), Value("x0"));
  rs.move_next();
  EXPECT_EQ(rs.get("A"), Value("x1"));
  rs.move_next();
  EXPECT_EQ(rs.get("A"), Value("x10"));
  EXPECT_EQ(query("PRAGMA integrity_check"), "ok|\n");

  // A duplicate made later is still refused by the rebuilt unique index.
  rs.add_new();
  rs.set("G", 1);
  rs.set("A", "x4");
  rs.set("R", 1);
  EXPECT_EQ(testing::error_number([&] { rs.update(); }), err::kDuplicateKey);
}

TEST_F(RewriteManyRowsTest, ChangesNothingWhenSomeRowCannotTakeItsValues) {
  struct GiveUp {};
  struct Case {
    const char* name;
    std::function<Value(long long)> a;
    const char* raw = nullptr;  // applied before the rewrite
    bool throws = false;
  };
  const std::vector<Case> cases = {
      {"two rows take one key", [](long long i) { return Value(i == 4 || i == 2998 ? "dup" : "x" + std::to_string(i)); }},
      {"two rows take one key told apart by case", [](long long i) {
         return Value(i == 1 ? "Dup" : i == 2995 ? "dUP" : "x" + std::to_string(i));
       }},
      {"a key held by a row not changed",
       [](long long i) -> Value {
         if (i == 7) return Value("a10");
         if (i == 10) return Value();  // row 10 keeps its key
         return Value("x" + std::to_string(i));
       }},
      {"a text too long for its field", [](long long i) { return Value(i == 2999 ? "abcdefg" : "x" + std::to_string(i)); }},
      {"a changed row breaks a rule in another field", [](long long i) { return Value("x" + std::to_string(i)); },
       "UPDATE L SET R = NULL WHERE N = 2990"},
      {"the rewrite gives up",
       [](long long i) -> Value {
         if (i == 2900) throw GiveUp{};
         return Value("x" + std::to_string(i));
       },
       nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.begin();
    if (c.raw != nullptr) {
      ASSERT_EQ(sqlite3_exec(db_.connection()->handle(), c.raw, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const std::string rows_before = rows();
    const std::string indexes_before = indexes();
    const auto run = [&] {
      return db_.rewrite_rows("L", {"N", "A"}, {"A", "N"},
                              [&](const std::vector<Value>& row) -> std::optional<std::vector<Value>> {
                                const long long i = row[0].to_int();
                                Value a = c.a(i);
                                if (a.is_null()) return std::nullopt;
                                return std::vector<Value>{a, Value(i + 1)};
                              });
    };
    if (c.throws) {
      EXPECT_THROW(run(), GiveUp);
    } else {
      EXPECT_EQ(run(), std::nullopt);
    }
    EXPECT_EQ(rows(), rows_before);
    EXPECT_EQ(indexes(), indexes_before);
    EXPECT_EQ(query("PRAGMA integrity_check"), "ok|\n");
    db_.rollback();
  }
  // The table still takes a rewrite that keeps to the rules.
  EXPECT_EQ(rewrite_a([](long long i) { return Value("y" + std::to_string(i)); }), kRows);
}

// map_text_fields over most rows: the indexes of the mapped fields are built
// anew, and a row that cannot take its value leaves rows and indexes as
// they were.
TEST_F(RewriteManyRowsTest, MapTextFieldsOverMostRowsKeepsRowsAndIndexes) {
  Field req = typed_field("R", DataType::Long);
  req.required = true;
  db_.create_table(testing::table_def("M", {typed_field("N", DataType::Long), text_field("C", 4), text_field("D", 4), req},
                                      {index_on("ByC", {"C", "N"}), index_on("ByD", {"D"}), index_on("ByN", {"N"})}));
  db_.begin();
  {
    Recordset rs = db_.open_recordset("M");
    for (int i = 0; i < kRows; ++i) {
      rs.add_new();
      rs.set("N", i);
      rs.set("C", "c" + std::to_string(i % 3));
      rs.set("D", i % 2 == 0 ? "d" : "e");
      rs.set("R", 1);
      rs.update();
    }
  }
  db_.commit();
  const std::string indexes_before = indexes();
  const auto m_rows = [&] { return query("SELECT N, C, D FROM M ORDER BY N"); };
  const std::string rows_before = m_rows();

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Value>> map;
    const char* raw = nullptr;  // applied before the write
  };
  const std::vector<Case> refused = {
      {"a value too long for its field", {{"c0", Value("c0")}, {"c1", Value("toolong")}}},
      {"a changed row breaks a rule in another field", {{"c0", Value("c0")}, {"c1", Value("x")}}, "UPDATE M SET R = NULL WHERE N = 2998"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    db_.begin();
    if (c.raw != nullptr) {
      ASSERT_EQ(sqlite3_exec(db_.connection()->handle(), c.raw, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const std::string rows_now = m_rows();
    EXPECT_EQ(db_.map_text_fields("M", {"C", "D"}, c.map), std::nullopt);
    EXPECT_EQ(m_rows(), rows_now);
    EXPECT_EQ(indexes(), indexes_before);
    EXPECT_EQ(query("PRAGMA integrity_check"), "ok|\n");
    db_.rollback();
  }
  EXPECT_EQ(m_rows(), rows_before);

  // "C0" and "c0" are one key: the first counts. "d" changes only in its case.
  const std::vector<std::string> dropped = statements("DROP INDEX", [&] {
    EXPECT_EQ(db_.map_text_fields("M", {"C", "D"},
                                  {{"C0", Value("k")}, {"c0", Value("z")}, {"c1", Value("C2")}, {"d", Value("D")}},
                                  {{"R", "==", Value(1)}}),
              kRows - kRows / 6);
  });
  // ByC and ByD hold a mapped field; ByN does not.
  EXPECT_EQ(dropped.size(), 2U);
  EXPECT_EQ(indexes(), indexes_before);
  EXPECT_EQ(query("PRAGMA integrity_check"), "ok|\n");
  EXPECT_EQ(query("SELECT C COLLATE BINARY, D COLLATE BINARY, count(*) FROM M GROUP BY 1, 2 ORDER BY 1, 2"),
            "C2|D|500|\nC2|e|500|\nc2|D|500|\nc2|e|500|\nk|D|500|\nk|e|500|\n");
  // Seeks find the new keys through the rebuilt indexes.
  Recordset rs = db_.open_recordset("M");
  rs.set_index("ByC");
  rs.seek("=", {Value("K"), Value(3)});
  ASSERT_FALSE(rs.no_match());
  EXPECT_EQ(rs.get("C"), Value("k"));
  rs.seek(">", {Value("c2"), Value(kRows)});
  ASSERT_FALSE(rs.no_match());
  EXPECT_EQ(rs.get("C"), Value("k"));
  rs.set_index("ByD");
  rs.seek("=", {Value("D")});
  ASSERT_FALSE(rs.no_match());
  EXPECT_EQ(rs.get("D"), Value("D"));
}

TEST_F(RewriteManyRowsTest, RollingBackTheTransactionRestoresRowsAndIndexes) {
  const std::string rows_before = rows();
  const std::string indexes_before = indexes();
  db_.begin();
  EXPECT_EQ(rewrite_a([](long long i) { return Value("z" + std::to_string(i)); }), kRows);
  db_.rollback();
  EXPECT_EQ(rows(), rows_before);
  EXPECT_EQ(indexes(), indexes_before);
  Recordset rs = db_.open_recordset("L");
  rs.set_index("PK");
  rs.seek("=", {Value(2), Value("a5")});
  ASSERT_FALSE(rs.no_match());
  EXPECT_EQ(rs.get("N"), Value(5LL));
}

}  // namespace
}  // namespace zq::db
