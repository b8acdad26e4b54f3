// SQL recordsets: the plain selections the upgrades build, walked, edited and
// deleted; every other statement is refused before it reaches SQLite.
#include <gtest/gtest.h>

#include "db_test_util.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::text_field;
using testing::typed_field;

class SqlRecordsetTest : public testing::DbTest {
 protected:
  // Every test in this fixture runs against a fresh database named sql.mdb, set up by DbTest.
  SqlRecordsetTest() : DbTest("sql.mdb") {}
  void SetUp() override {
    DbTest::SetUp();
    // T153 gets four fields and a unique index Key00 on L000 with A000, so the pair (L000, A000)
    // may appear only once.
    db_.create_table(testing::table_def("T153",
                                        {typed_field("L000", DataType::Long), text_field("A000", 10),
                                         typed_field("I000", DataType::Integer), typed_field("L011", DataType::Long)},
                                        {index_on("Key00", {"L000", "A000"}, true)}));
    Recordset rs = db_.open_recordset("T153");
    const struct {
      int l0;
      const char* a0;
      int i0;
      int l11;
    } rows[] = {{1, "K01", 10, -3}, {2, "K02", 10, 4}, {3, "K03", 9, -1}, {4, "k04", 10, -7}, {5, "K05", 10, 0}};
    for (const auto& r : rows) {
      rs.add_new();
      rs.set("L000", r.l0);
      rs.set("A000", r.a0);
      rs.set("I000", r.i0);
      rs.set("L011", r.l11);
      rs.update();
    }
  }

  // Walks from the first row to eof and collects L000 in order, so the recordset is left at eof
  // afterwards.
  static std::vector<long long> keys(Recordset& rs) {
    std::vector<long long> out;
    for (rs.move_first(); !rs.eof(); rs.move_next()) out.push_back(rs.get("L000").to_int());
    return out;
  }
};

TEST_F(SqlRecordsetTest, SelectsTheRowsOfTheCondition) {
  const struct {
    const char* sql;
    std::vector<long long> expected;
  } cases[] = {
      {"SELECT T153.* From T153 WHERE (I000 = 10) AND (L011 < 0) ;", {1, 4}},
      {"SELECT T153.* From T153 WHERE (I000 = 10) ;", {1, 2, 4, 5}},
      {"select t153.* from T153", {1, 2, 3, 4, 5}},
      {"SELECT * FROM T153 WHERE A000 = 'k01' OR [L011] >= 4", {1, 2}},  // texts compare without case
      {"SELECT T153.* FROM T153 WHERE NOT (T153.L011 <> 0)", {5}},
      {"SELECT T153.* FROM T153 WHERE A000 IS NULL", {}},
      {"SELECT T153.* FROM T153 WHERE L011 > -2 AND A000 < \"K05\"", {2, 3}},
  };
  // Each case checks the walked keys and also that record_count agrees with how many rows the walk
  // found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Recordset rs = db_.open_recordset(c.sql);
    EXPECT_EQ(keys(rs), c.expected);
    EXPECT_EQ(rs.record_count(), static_cast<std::int64_t>(c.expected.size()));
  }
}

TEST_F(SqlRecordsetTest, EditsAndDeletesWhileWalking) {
  Recordset rs = db_.open_recordset("SELECT T153.* From T153 WHERE (I000 = 10) AND (L011 < 0) ;");
  ASSERT_FALSE(rs.eof());
  // The edit takes the row out of the condition; the walk still goes on.
  rs.edit();
  rs.set("L011", 3);
  rs.update();
  EXPECT_EQ(rs.get("L011").to_int(), 3);
  rs.move_next();
  EXPECT_EQ(rs.get("L000").to_int(), 4);
  // Deleting leaves no current record until the next move, and the move then runs past the last
  // selected row to eof.
  rs.del();
  EXPECT_EQ(error_number([&] { rs.get("L000"); }), err::kNoCurrentRecord);
  rs.move_next();
  EXPECT_TRUE(rs.eof());
  rs.close();

  // Reading back through the table shows the edit was stored (row 1 has L011 3), and row 4 is
  // gone, so 4 of the 5 rows remain.
  Recordset table = db_.open_recordset("T153");
  table.set_index("Key00");
  table.seek("=", {1});
  EXPECT_EQ(table.get("L011").to_int(), 3);
  table.seek("=", {4});
  EXPECT_TRUE(table.no_match());
  EXPECT_EQ(table.record_count(), 4);
}

TEST_F(SqlRecordsetTest, EnforcesTheTableRulesOnUpdate) {
  Recordset rs = db_.open_recordset("SELECT T153.* FROM T153 WHERE L000 = 2");
  rs.edit();
  // (1, "k01") collides with row 1's (1, "K01") in Key00, because texts compare without case.
  rs.set("L000", 1);
  rs.set("A000", "k01");
  EXPECT_EQ(error_number([&] { rs.update(); }), err::kDuplicateKey);
  // Drops the failed edit so that add_new starts from a clean buffer.
  rs.cancel_update();
  rs.add_new();
  rs.set("L000", 6);
  rs.set("A000", "K06");
  rs.update();
  // The added row 6 joins the recordset beside row 2, even though it does not meet L000 = 2.
  EXPECT_EQ(rs.record_count(), 2);
  rs.move_last();
  EXPECT_EQ(rs.get("L000").to_int(), 6);
}

TEST_F(SqlRecordsetTest, RefusesEveryOtherStatement) {
  const struct {
    const char* sql;
    int error;
  } cases[] = {
      {"SELECT T999.* FROM T999", err::kTableNotFoundSql},
      {"SELECT T153.* FROM T153 WHERE X999 = 1", err::kTooFewParameters},
      {"SELECT T153.* FROM T153 WHERE I000 = 'abc'", err::kCriteriaMismatch},
      {"SELECT L000 FROM T153", err::kSyntaxError},
      {"SELECT T153.* FROM T153; DROP TABLE T153", err::kSyntaxError},
      {"SELECT T153.* FROM T153 WHERE A000 = 'x' OR 1 = 1", err::kSyntaxError},
      {"SELECT T153.* FROM T153 WHERE A000 = 'x'' OR ''1''=''1'", 0},  // quotes stay inside the value
      {"SELECT T153.* FROM T153, T040", err::kSyntaxError},
      {"SELECT T153.* FROM T153 ORDER BY L000", err::kSyntaxError},
      {"SELECT T040.* FROM T153", err::kSyntaxError},
      {"SELECT T153.* FROM T153 WHERE L000 IN (1, 2)", err::kSyntaxError},
      {"SELECT T153.* FROM T153 WHERE (L000 = 1", err::kSyntaxError},
      {"SELECT T153.* FROM T153 WHERE A000 = 'open", err::kSyntaxError},
      {"SELECT T153.* FROM T153 WHERE L000 = 1 -- comment", err::kSyntaxError},
  };
  // An error of 0 means the statement opened; only the case with doubled quotes may do so.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(error_number([&] { db_.open_recordset(c.sql); }), c.error);
  }
  // The table still being there shows the DROP after the semicolon never ran.
  EXPECT_TRUE(db_.has_table("T153"));
  Recordset rs = db_.open_recordset("SELECT T153.* FROM T153 WHERE A000 = 'x'' OR ''1''=''1'");
  // The doubled quotes keep the whole text one literal value, which matches no row.
  EXPECT_TRUE(rs.eof());
  // Seek is refused on a recordset opened from SQL.
  EXPECT_EQ(error_number([&] { rs.seek("=", {1}); }), err::kInvalidOperation);
}

// selects_rows answers what an SQL recordset's first row would: whether the
// selection picks a row, also where an index holds every field tested, and
// raises what opening the recordset raises.
TEST_F(SqlRecordsetTest, SelectsRowsAsTheRecordsetWould) {
  // Key01 is non-unique and covers both I000 and L011, so several cases test fields that one index
  // holds in full.
  db_.append_index("T153", index_on("Key01", {"I000", "L011"}));
  {
    Recordset rs = db_.open_recordset("T153");
    rs.add_new();
    rs.set("L000", 6);
    rs.set("A000", "K06");
    // Only row 6 has Nulls, so the IS NULL cases pick it, while the added L000 < 6 picks nothing.
    rs.update();  // I000 and L011 stay Null
  }
  const char* cases[] = {
      "SELECT T153.* FROM T153",
      "SELECT T153.* FROM T153 WHERE I000 IS NULL OR L011 IS NULL",
      "SELECT T153.* FROM T153 WHERE (I000 IS NULL OR L011 IS NULL) AND L000 < 6",
      "SELECT T153.* FROM T153 WHERE A000 IS NULL",
      "SELECT T153.* FROM T153 WHERE A000 = 'k06'",  // without case, as the recordset compares
      "SELECT T153.* FROM T153 WHERE A000 = 'x'' OR ''1''=''1'",
      "SELECT T153.* FROM T153 WHERE L011 > -2 AND A000 < \"K05\"",
      "SELECT T999.* FROM T999",
      "SELECT T153.* FROM T153 WHERE X999 IS NULL",
      "SELECT T153.* FROM T153 WHERE I000 = 'abc'",
      "SELECT T153.* FROM T153; DROP TABLE T153",
  };
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    bool opened = false;
    // opened is true only when the recordset has a first row; when opening raises, it stays false.
    const int error = error_number([&] { opened = !db_.open_recordset(sql).eof(); });
    bool selected = false;
    // selects_rows must raise the same error number as opening and give the same answer; when both
    // raise, both flags stay false.
    EXPECT_EQ(error_number([&] { selected = db_.selects_rows(sql); }), error);
    EXPECT_EQ(selected, opened);
  }
  EXPECT_TRUE(db_.selects_rows("SELECT T153.* FROM T153 WHERE I000 IS NULL OR L011 IS NULL"));
  EXPECT_FALSE(db_.selects_rows("SELECT T153.* FROM T153 WHERE A000 IS NULL"));
  EXPECT_TRUE(db_.has_table("T153"));
}

}  // namespace
}  // namespace zq::db
