// Row ids are never reused within a file: a recordset that selected a row
// never meets another row under its id, and a walk in the order rows were
// added sees a row added after a delete.
#include <gtest/gtest.h>

#include "db_test_util.h"

namespace zq::db {
namespace {

using testing::typed_field;

class RowIdTest : public testing::DbTest {
 protected:
  RowIdTest() : DbTest("rowid.mdb") {}
  void SetUp() override {
    DbTest::SetUp();
    db_.create_table(testing::table_def("T", {typed_field("A", DataType::Long), typed_field("N", DataType::Long)}));
  }
  void add(long long a, long long n) {
    Recordset rs = db_.open_recordset("T");
    rs.add_new();
    rs.set("A", a);
    rs.set("N", n);
    rs.update();
  }
};

TEST_F(RowIdTest, SqlRecordsetNeverVisitsARowItsConditionDidNotChoose) {
  add(1, 1);
  add(1, 2);
  Recordset sel = db_.open_recordset("SELECT T.* FROM T WHERE A = 1");
  // Elsewhere: the last selected row goes and a row with A = 2 comes.
  Recordset other = db_.open_recordset("T");
  other.move_last();
  other.del();
  other.close();
  add(2, 3);
  std::vector<long long> seen;
  for (sel.move_first(); !sel.eof(); sel.move_next()) seen.push_back(sel.get("N").to_int());
  EXPECT_EQ(seen, std::vector<long long>({1}));
}

TEST_F(RowIdTest, UnindexedWalkMeetsARowAddedAfterDeletingTheLastRow) {
  add(1, 1);
  add(1, 2);
  Recordset walk = db_.open_recordset("T");
  walk.move_last();
  walk.del();
  add(1, 3);
  walk.move_next();
  ASSERT_FALSE(walk.eof());
  EXPECT_EQ(walk.get("N").to_int(), 3);
}

TEST_F(RowIdTest, IdsOfDeletedRowsStayUsedAfterReopening) {
  add(1, 1);
  add(1, 2);
  Recordset sel = db_.open_recordset("SELECT T.* FROM T WHERE A = 1");
  {
    Workspace ws2;
    Database db2 = ws2.open_database(path_);
    Recordset rs = db2.open_recordset("T");
    rs.move_last();
    rs.del();
    rs.add_new();
    rs.set("A", 2);
    rs.set("N", 3);
    rs.update();
  }
  std::vector<long long> seen;
  for (sel.move_first(); !sel.eof(); sel.move_next()) seen.push_back(sel.get("N").to_int());
  EXPECT_EQ(seen, std::vector<long long>({1}));
}

}  // namespace
}  // namespace zq::db
