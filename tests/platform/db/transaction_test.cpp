// Transactions on a file: a rolled-back transaction leaves the file exactly
// as it was, schema changes included.
#include <gtest/gtest.h>

#include "db_test_util.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::read_bytes;
using testing::text_field;
using testing::typed_field;

// Every test starts from table T040 with three rows keyed 1 to 3 whose text fields read v1 to v3,
// a table property and a zeroed permission, so each test can tell a restored state from a changed
// one.
class TransactionTest : public testing::DbTest {
 protected:
  TransactionTest() : DbTest("tx.mdb") {}
  void SetUp() override {
    DbTest::SetUp();
    TableDef t = testing::table_def("T040", {typed_field("L000", DataType::Long), text_field("A000", 10)},
                                    {index_on("Key00", {"L000"}, true)});
    t.properties = {{"Description", DataType::Text, Value("before")}};
    db_.create_table(t);
    Recordset rs = db_.open_recordset("T040");
    for (int i = 1; i <= 3; ++i) {
      rs.add_new();
      rs.set("L000", i);
      rs.set("A000", "v" + std::to_string(i));
      rs.update();
    }
    // Leaves the Users group with permission 0 on T040, the value the rollback test expects to
    // find again after granting full access inside the transaction.
    db_.set_permissions("Tables", "T040", "Users", 0);
  }

  // Lists the text field in Key00 order, so the result shows both which rows exist and whether
  // their values were restored.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    Recordset rs = db_.open_recordset("T040");
    rs.set_index("Key00");
    for (; !rs.eof(); rs.move_next()) out.push_back(rs.get("A000").to_text());
    return out;
  }
};

TEST_F(TransactionTest, RolledBackSchemaAndRowChangesLeaveTheFileIdentical) {
  // The raw bytes are taken after SetUp's writes; the rollback must bring the file back to exactly
  // these, so any trace of the schema, property, permission, row or new-table changes below fails
  // the comparison.
  const std::string before = read_bytes(path_);
  const auto defs_before = db_.table_defs();
  db_.begin();
  db_.append_field("T040", typed_field("I000", DataType::Integer, "1"));
  db_.append_index("T040", index_on("Key01", {"A000"}));
  db_.rename_field("T040", "A000", "A001");
  db_.set_table_property("T040", {"Description", DataType::Text, Value("after")});
  db_.set_permissions("Tables", "T040", "Users", perm::kFullAccess);
  TableDef n;
  n.name = "T041";
  n.fields = {typed_field("K", DataType::Long)};
  db_.create_table(n);
  db_.rename_table("T041", "T042");
  {
    Recordset rs = db_.open_recordset("T040");
    rs.set_index("Key00");
    rs.seek("=", {2});
    rs.del();
    rs.add_new();
    rs.set("L000", 9);
    rs.update();
  }
  // Removes the field added earlier in the same transaction, so the rollback has to undo a chain
  // in which one change was already undone by another.
  db_.delete_field("T040", "I000");
  EXPECT_TRUE(db_.has_table("T042"));
  db_.rollback();

  EXPECT_FALSE(db_.in_transaction());
  EXPECT_EQ(read_bytes(path_), before);
  EXPECT_FALSE(db_.has_table("T042"));
  const auto defs_after = db_.table_defs();
  ASSERT_EQ(defs_after.size(), defs_before.size());
  EXPECT_EQ(defs_after[0].fields.size(), 2u);
  // With I000 gone only L000 and A000 remain, so the second field carries the name it had before
  // the rename to A001.
  EXPECT_EQ(defs_after[0].fields[1].name, "A000");
  EXPECT_EQ(defs_after[0].indexes.size(), 1u);
  EXPECT_EQ(db_.table_property("T040", "Description"), Value("before"));
  EXPECT_EQ(db_.permissions("Tables", "T040", "Users"), 0);
  EXPECT_EQ(rows(), (std::vector<std::string>{"v1", "v2", "v3"}));
}

// The inner begin opens a second level: its rollback drops only the Inner table, the outer level
// stays open, and its commit must persist I000 across a close and reopen.
TEST_F(TransactionTest, CommitKeepsChangesAndNestedLevelsRollBackAlone) {
  db_.begin();
  db_.append_field("T040", typed_field("I000", DataType::Integer));
  db_.begin();
  TableDef n;
  n.name = "Inner";
  n.fields = {typed_field("K", DataType::Long)};
  db_.create_table(n);
  db_.rollback();  // the inner level only
  EXPECT_TRUE(db_.in_transaction());
  EXPECT_FALSE(db_.has_table("Inner"));
  db_.commit();
  EXPECT_NE(db_.table_def("T040").find_field("I000"), nullptr);
  db_.close();
  Database again = ws_.open_database(path_);
  EXPECT_NE(again.table_def("T040").find_field("I000"), nullptr);
  // A freshly opened Database has no transaction, so commit on it raises kInvalidOperation rather
  // than being ignored.
  EXPECT_EQ(error_number([&] { again.commit(); }), err::kInvalidOperation);
}

// The recordset is opened before begin and stays open through it; after the rollback the edit of
// row 1 and the deletion of row 2 are both gone, so seeking key 1 again yields v1 and the next row
// v2.
TEST_F(TransactionTest, ARecordsetOpenAcrossARollbackFollowsTheRestoredRows) {
  Recordset rs = db_.open_recordset("T040");
  rs.set_index("Key00");
  rs.seek("=", {1});
  db_.begin();
  rs.edit();
  rs.set("A000", "changed");
  rs.update();
  rs.move_next();
  rs.del();
  db_.rollback();
  rs.seek("=", {1});
  EXPECT_EQ(rs.get("A000").to_text(), "v1");
  rs.move_next();
  EXPECT_EQ(rs.get("A000").to_text(), "v2");
}

// The recordset is opened inside the transaction on an index and a field the rollback removes;
// afterwards it must keep working on the restored two-field table, with no index selected.
TEST_F(TransactionTest, ARecordsetOnAShapeThatWasRolledBackStaysUsable) {
  db_.begin();
  db_.append_field("T040", typed_field("I000", DataType::Integer));
  db_.append_index("T040", index_on("Key01", {"I000", "A000"}));
  Recordset rs = db_.open_recordset("T040");
  rs.set_index("Key01");
  rs.move_first();
  rs.move_next();
  db_.rollback();
  rs.move_next();  // its position went with the index: the walk starts over
  EXPECT_EQ(rs.get("A000").to_text(), "v1");
  EXPECT_EQ(rs.index(), "");
  EXPECT_EQ(rs.field_count(), 2);
  EXPECT_EQ(error_number([&] { rs.get("I000"); }), err::kItemNotFound);
  rs.close();

  db_.begin();
  TableDef n;
  n.name = "Gone";
  n.fields = {typed_field("K", DataType::Long)};
  db_.create_table(n);
  Recordset gone = db_.open_recordset("Gone");
  // A recordset on a table that only existed in the rolled-back transaction cannot recover, so any
  // move on it raises kObjectInvalid.
  db_.rollback();
  EXPECT_EQ(error_number([&] { gone.move_first(); }), err::kObjectInvalid);
}

TEST_F(TransactionTest, AWriteOutsideATransactionIsOnDiskAtOnce) {
  // A walk keeps its query open; a write elsewhere on the file must still
  // reach the disk before the call returns (the update log relies on it).
  Recordset walk = db_.open_recordset("T040");
  walk.set_index("Key00");
  walk.move_first();
  walk.move_next();
  Recordset rs = db_.open_recordset("T040");
  rs.add_new();
  rs.set("L000", 10);
  rs.set("A000", "logged");
  rs.update();
  // A second Workspace opens the file separately, so it sees only what reached the disk, not what
  // this connection holds in memory.
  Workspace other;
  Database reader = other.open_database(path_);
  Recordset check = reader.open_recordset("T040");
  // Three rows from SetUp plus the one just added.
  EXPECT_EQ(check.record_count(), 4);
  // The walk was on v2; continuing to v3 shows its open query survived the write from the other
  // recordset.
  walk.move_next();
  EXPECT_EQ(walk.get("A000").to_text(), "v3");
}

}  // namespace
}  // namespace zq::db
