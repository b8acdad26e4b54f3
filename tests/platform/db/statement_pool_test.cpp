// A recordset's statements outlive it: the connection keeps them prepared for
// the next recordset on the same table, which must still see the table as it
// is now, whatever changed in between.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db_test_util.h"
#include "platform/db/connection.h"

namespace zq::db {
namespace {

using testing::index_on;
using testing::table_def;
using testing::text_field;
using testing::typed_field;

class StatementPoolTest : public testing::DbTest {
 protected:
  StatementPoolTest() : DbTest("pool.mdb") {}

  void make_table(const std::vector<std::pair<long, std::string>>& rows) {
    db_.create_table(table_def("T", {typed_field("K", DataType::Long), text_field("Name", 10)},
                               {index_on("Key00", {"K"}, true), index_on("Key01", {"Name"})}));
    Recordset rs = db_.open_recordset("T");
    for (const auto& [k, name] : rows) {
      rs.add_new();
      rs.set("K", Value(k));
      rs.set("Name", Value(name));
      rs.update();
    }
  }

  // The names in the order of `index`, after a seek past `from` on it.
  std::vector<std::string> names_after(const std::string& index, const Value& from) {
    Recordset rs = db_.open_recordset("T");
    rs.set_index(index);
    rs.seek(">", {from});
    std::vector<std::string> out;
    for (; !rs.no_match() && !rs.eof(); rs.move_next()) out.push_back(rs.get("Name").to_text());
    return out;
  }

  // The statements of the connection that read the table's rows.
  std::vector<sqlite3_stmt*> row_statements() {
    std::vector<sqlite3_stmt*> out;
    sqlite3* h = db_.connection()->handle();
    for (sqlite3_stmt* s = sqlite3_next_stmt(h, nullptr); s != nullptr; s = sqlite3_next_stmt(h, s)) {
      if (std::string(sqlite3_sql(s)).find("FROM \"T\"") != std::string::npos) out.push_back(s);
    }
    return out;
  }
};

TEST_F(StatementPoolTest, ARecordsetOpenedAgainTakesTheStatementsTheLastOneLeft) {
  make_table({{1, "b"}, {2, "a"}, {3, "c"}});
  EXPECT_EQ(names_after("Key00", Value(1)), (std::vector<std::string>{"a", "c"}));
  const std::vector<sqlite3_stmt*> kept = row_statements();
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(names_after("Key00", Value(1)), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(row_statements(), kept);
}

TEST_F(StatementPoolTest, AKeptStatementSeesTheTableAsItIsNow) {
  make_table({{1, "b"}, {2, "a"}, {3, "c"}});
  EXPECT_EQ(names_after("Key00", Value(0)), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(names_after("Key01", Value("")), (std::vector<std::string>{"a", "b", "c"}));

  // Rows written through a set-based write and rolled back.
  db_.update_rows("T", {{"Name", Value("z")}}, {{"K", "=", Value(2)}});
  EXPECT_EQ(names_after("Key00", Value(0)), (std::vector<std::string>{"b", "z", "c"}));
  db_.begin();
  db_.delete_rows("T", {{"K", "=", Value(1)}});
  EXPECT_EQ(names_after("Key00", Value(0)), (std::vector<std::string>{"z", "c"}));
  db_.rollback();
  EXPECT_EQ(names_after("Key00", Value(0)), (std::vector<std::string>{"b", "z", "c"}));

  // The index of the same name now on another field.
  db_.delete_index("T", "Key01");
  db_.append_index("T", index_on("Key01", {"-K"}));
  EXPECT_EQ(names_after("Key01", Value(4)), (std::vector<std::string>{"c", "z", "b"}));

  // The table made anew under its name, with other rows.
  db_.delete_table("T");
  make_table({{5, "e"}, {4, "d"}});
  EXPECT_EQ(names_after("Key00", Value(0)), (std::vector<std::string>{"d", "e"}));
  EXPECT_EQ(names_after("Key01", Value("")), (std::vector<std::string>{"d", "e"}));

  // Edits, additions and deletions through recordsets opened one after another.
  for (int round = 0; round < 3; ++round) {
    Recordset rs = db_.open_recordset("T");
    rs.set_index("Key00");
    rs.seek("=", {Value(4)});
    ASSERT_FALSE(rs.no_match());
    rs.edit();
    rs.set("Name", Value("d" + std::to_string(round)));
    rs.update();
    rs.add_new();
    rs.set("K", Value(10 + round));
    rs.set("Name", Value("n"));
    rs.update();
    rs.seek("=", {Value(10 + round)});
    ASSERT_FALSE(rs.no_match());
    rs.del();
  }
  EXPECT_EQ(names_after("Key00", Value(0)), (std::vector<std::string>{"d2", "e"}));
  EXPECT_EQ(db_.open_recordset("SELECT * FROM T WHERE K = 5").get("Name").to_text(), "e");
}

}  // namespace
}  // namespace zq::db
