// Schema operations on the catalog: definitions read back as made, names in
// Jet order, and the errors Jet gives for each refused change.
#include <gtest/gtest.h>

#include "db_test_util.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::text_field;
using testing::typed_field;

// Each test works on its own file, "schema.mdb"; `make` wraps `testing::table_def` and
// `create_table`, taking the fields and indexes by value and moving them into the definition.
class SchemaTest : public testing::DbTest {
 protected:
  SchemaTest() : DbTest("schema.mdb") {}

  void make(const std::string& name, std::vector<Field> fields, std::vector<Index> indexes = {}) {
    db_.create_table(testing::table_def(name, std::move(fields), std::move(indexes)));
  }
};

TEST_F(SchemaTest, DefinitionsReadBackAsMade) {
  TableDef t;
  t.name = "T031";
  Field a = text_field("A000", 12, false);
  a.required = true;
  a.default_value = "\"x\"";
  Field l = typed_field("L000", DataType::Long, "0");
  l.attributes = field_attr::kFixedField;
  t.fields = {l, a, typed_field("M010", DataType::Memo)};
  // The leading "-" on "A000" makes that index field descending, and the third argument makes the
  // index primary; the read-back checks show it as both primary and unique.
  Index k = index_on("Key00", {"L000", "-A000"}, true);
  k.required = true;
  Index k1 = index_on("Key01", {"A000"});
  k1.ignore_nulls = true;
  // Indexes may come before the fields they use in the definition.
  t.indexes = {k, k1};
  db_.create_table(t);

  // Looking the table up as "t031" still finds it, and its name comes back as made, "T031": table
  // names match without regard to letter case, as do the field and index lookups at the end of
  // this test.
  const TableDef back = db_.table_def("t031");
  EXPECT_EQ(back.name, "T031");
  ASSERT_EQ(back.fields.size(), 3u);
  EXPECT_EQ(back.fields[0].name, "L000");
  EXPECT_EQ(back.fields[0].type, DataType::Long);
  EXPECT_EQ(back.fields[0].default_value, "0");
  EXPECT_EQ(back.fields[0].attributes, field_attr::kFixedField);
  EXPECT_EQ(back.fields[1].size, 12);
  EXPECT_TRUE(back.fields[1].required);
  EXPECT_FALSE(back.fields[1].allow_zero_length);
  // Ordinal positions count from zero, so the second field in the definition reads back as 1.
  EXPECT_EQ(back.fields[1].ordinal_position, 1);
  EXPECT_EQ(back.fields[2].type, DataType::Memo);
  ASSERT_EQ(back.indexes.size(), 2u);
  EXPECT_EQ(back.indexes[0].name, "Key00");
  EXPECT_TRUE(back.indexes[0].primary);
  EXPECT_TRUE(back.indexes[0].unique);
  EXPECT_TRUE(back.indexes[0].required);
  ASSERT_EQ(back.indexes[0].fields.size(), 2u);
  EXPECT_EQ(back.indexes[0].fields[1].name, "A000");
  EXPECT_TRUE(back.indexes[0].fields[1].descending);
  EXPECT_TRUE(back.indexes[1].ignore_nulls);
  EXPECT_FALSE(back.indexes[1].unique);
  EXPECT_NE(back.find_field("a000"), nullptr);
  EXPECT_NE(back.find_index("KEY01"), nullptr);
}

TEST_F(SchemaTest, TablesListInJetOrderAsASnapshot) {
  // Four tables are made with names chosen to show the listing order.
  for (const char* n : {"T000", "data", "\\LINK", "S000"}) make(n, {typed_field("K", DataType::Long)});
  // "\\LINK" sorts first, and "data" comes before "S000": the order ignores letter case.
  EXPECT_EQ(db_.table_names(), (std::vector<std::string>{"\\LINK", "data", "S000", "T000"}));
  // `table_defs` is a snapshot: "A000", made on the next line, is not in it, so its size stays 4,
  // while `has_table` sees the new table under either case.
  const auto defs = db_.table_defs();
  make("A000", {typed_field("K", DataType::Long)});  // made during the walk: not in the snapshot
  ASSERT_EQ(defs.size(), 4u);
  EXPECT_EQ(defs[0].name, "\\LINK");
  EXPECT_TRUE(db_.has_table("A000"));
  EXPECT_TRUE(db_.has_table("a000"));
}

TEST_F(SchemaTest, RenamesKeepPlacesAndRows) {
  make("T1", {typed_field("A", DataType::Long), typed_field("B", DataType::Long), typed_field("C", DataType::Long)},
       {index_on("Key00", {"B"})});
  {
    Recordset rs = db_.open_recordset("T1");
    rs.add_new();
    rs.set("B", 7);
    rs.update();
  }
  // Renaming B to BW also renames the field inside Key00, as the check on the index's first field
  // shows.
  db_.rename_field("T1", "B", "BW");
  db_.rename_table("T1", "T2");
  const TableDef t = db_.table_def("T2");
  EXPECT_EQ(t.fields[1].name, "BW");
  EXPECT_EQ(t.indexes[0].fields[0].name, "BW");
  EXPECT_FALSE(db_.has_table("T1"));
  Recordset rs = db_.open_recordset("T2");
  rs.set_index("Key00");
  rs.seek("=", {7});
  EXPECT_FALSE(rs.no_match());
  rs.close();
  db_.delete_field("T2", "A");
  // Key00 must go before BW can be deleted; deleting a field that an index uses is refused with
  // kFieldInIndex, as the next test checks.
  db_.delete_index("T2", "Key00");
  db_.delete_field("T2", "BW");
  EXPECT_EQ(db_.table_def("T2").fields.size(), 1u);
  // With A and BW gone, C is left alone and its ordinal position closes up to 0.
  EXPECT_EQ(db_.table_def("T2").fields[0].ordinal_position, 0);
}

TEST_F(SchemaTest, RefusedChangesRaiseJetNumbers) {
  make("T", {typed_field("A", DataType::Long), typed_field("B", DataType::Long)}, {index_on("Key00", {"A"}, true)});
  {
    Recordset rs = db_.open_recordset("T");
    for (int i = 0; i < 2; ++i) {
      rs.add_new();
      rs.set("A", i);
      rs.set("B", 1);
      rs.update();
    }
  }
  TableDef empty;
  empty.name = "E";
  TableDef bad_index;
  bad_index.name = "X";
  bad_index.fields = {typed_field("A", DataType::Long)};
  bad_index.indexes = {index_on("I", {"Nope"})};
  // Each case runs one operation that must be refused; `error_number` runs it and returns the
  // error number it raised, which must equal the expected one. "t" and "key00" clash with "T" and
  // "Key00" because names match without regard to case.
  const struct {
    const char* what;
    std::function<void()> op;
    int error;
  } cases[] = {
      {"table exists", [&] { make("t", {typed_field("Z", DataType::Long)}); }, err::kTableExists},
      {"no fields", [&] { db_.create_table(empty); }, err::kNoFieldDefined},
      {"index on a missing field", [&] { db_.create_table(bad_index); }, err::kItemNotFound},
      {"field exists", [&] { db_.append_field("T", typed_field("a", DataType::Text)); }, err::kFieldExists},
      {"field in an index", [&] { db_.delete_field("T", "A"); }, err::kFieldInIndex},
      {"index exists", [&] { db_.append_index("T", index_on("key00", {"B"})); }, err::kIndexExists},
      {"second primary key", [&] { db_.append_index("T", index_on("P2", {"B"}, true)); }, err::kPrimaryExists},
      {"unique over duplicates", [&] { db_.append_index("T", index_on("U", {"B"}, false, true)); }, err::kDuplicateKey},
      {"missing table", [&] { db_.delete_table("Q"); }, err::kItemNotFound},
      {"missing field", [&] { db_.delete_field("T", "Q"); }, err::kItemNotFound},
      {"missing index", [&] { db_.delete_index("T", "Q"); }, err::kItemNotFound},
      {"rename onto a table", [&] { make("U", {typed_field("A", DataType::Long)}); db_.rename_table("U", "T"); }, err::kTableExists},
      {"reserved name", [&] { make("__zq_x", {typed_field("A", DataType::Long)}); }, err::kInvalidName},
      {"invalid name", [&] { make("a.b", {typed_field("A", DataType::Long)}); }, err::kInvalidName},
      {"open missing table", [&] { db_.open_recordset("Q"); }, err::kTableNotFound},
      {"missing table definition", [&] { db_.table_def("Q"); }, err::kItemNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_number(c.op), c.error);
  }
  // Nothing of the refused changes stayed behind.
  const TableDef t = db_.table_def("T");
  // T keeps its two fields and one index after every refused change. U is listed because the
  // rename case made it before the rename onto T was refused, while "__zq_x" and "a.b" were never
  // made.
  EXPECT_EQ(t.fields.size(), 2u);
  EXPECT_EQ(t.indexes.size(), 1u);
  EXPECT_EQ(db_.table_names(), (std::vector<std::string>{"T", "U"}));
}

TEST_F(SchemaTest, CatalogTablesNeverShow) {
  make("T", {typed_field("A", DataType::Long)});
  // No listed name starts with the catalog prefix "__zq_", and opening the catalog table by name
  // fails as if it did not exist.
  for (const auto& n : db_.table_names()) EXPECT_EQ(n.rfind("__zq_", 0), std::string::npos) << n;
  EXPECT_EQ(error_number([&] { db_.open_recordset("__zq_tables"); }), err::kTableNotFound);
}

TEST_F(SchemaTest, RenameToALetterCaseVariantKeepsTheTable) {
  make("Tbl", {typed_field("A", DataType::Long)}, {index_on("Key00", {"A"}, true)});
  // The permission value 4 is set only so the check after the rename can show it carried over to
  // the new name.
  db_.set_permissions("Tables", "Tbl", "Users", 4);
  {
    Recordset rs = db_.open_recordset("Tbl");
    rs.add_new();
    rs.set("A", 7);
    rs.update();
  }
  // A rename that changes only letter case is allowed even though names match without case, and
  // the listing shows the new spelling.
  db_.rename_table("Tbl", "TBL");
  EXPECT_EQ(db_.table_names(), (std::vector<std::string>{"TBL"}));
  EXPECT_EQ(db_.permissions("Tables", "TBL", "Users"), 4);
  db_.rename_table("TBL", "TBL");  // the same name: nothing to do
  // Closing and reopening from `path_` shows that the new name and the index were written to the
  // file, not only held by the open database.
  db_.close();
  db_ = ws_.open_database(path_);
  EXPECT_EQ(db_.table_def("tbl").name, "TBL");
  Recordset rs = db_.open_recordset("TBL");
  rs.set_index("Key00");
  rs.seek("=", {7});
  EXPECT_FALSE(rs.no_match());
}

}  // namespace
}  // namespace zq::db
