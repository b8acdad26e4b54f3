// Properties of tables and fields, and document permissions and owners:
// stored in the file and read back exactly, through schema changes.
#include <gtest/gtest.h>

#include "db_test_util.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::text_field;
using testing::typed_field;

// Fixture: each test gets a fresh file whose table T020 has a Long L000 and a Text A000, and both
// the table and A000 carry a Description property.
class CatalogTest : public testing::DbTest {
 protected:
  CatalogTest() : DbTest("cat.mdb") {}
  // The base SetUp must run first because it creates db_; the properties are put on the
  // definitions, so create_table stores them with the table.
  void SetUp() override {
    DbTest::SetUp();
    Field a = text_field("A000", 10);
    a.properties = {{"Description", DataType::Text, Value("code")}};
    TableDef t = testing::table_def("T020", {typed_field("L000", DataType::Long), a});
    t.properties = {{"Description", DataType::Text, Value("設計書の階層")}};
    db_.create_table(t);
  }
  // Closes the database before its workspace and then opens the same path again, so the checks
  // that follow read what was stored in the file.
  Database reopen() {
    db_.close();
    ws_.close();
    return ws_.open_database(path_);
  }
};

TEST_F(CatalogTest, DescriptionsRoundTripAndSurviveSchemaChanges) {
  // The properties are set before the renames and the field and index changes, so the checks after
  // reopening show they survive each of these changes.
  db_.set_field_property("T020", "L000", {"Description", DataType::Text, Value("group")});
  db_.set_table_property("T020", {"Flags", DataType::Long, Value(7)});
  db_.rename_table("T020", "T021");
  db_.rename_field("T021", "A000", "A001");
  db_.append_field("T021", typed_field("I000", DataType::Integer));
  db_.append_index("T021", index_on("Key00", {"L000"}));
  db_.delete_field("T021", "I000");

  Database db = reopen();
  EXPECT_EQ(db.table_property("T021", "Description"), Value("設計書の階層"));
  // Property names are matched without case: "description" finds "Description".
  EXPECT_EQ(db.table_property("T021", "description"), Value("設計書の階層"));
  EXPECT_EQ(db.table_property("T021", "Flags"), Value(7));
  EXPECT_EQ(db.field_property("T021", "A001", "Description"), Value("code"));
  EXPECT_EQ(db.field_property("T021", "L000", "Description"), Value("group"));
  const TableDef t = db.table_def("T021");
  ASSERT_EQ(t.properties.size(), 2u);
  EXPECT_EQ(t.properties[0].name, "Description");
  // I000 was appended and then deleted, which leaves L000 at index 0 and the renamed A001 at index
  // 1.
  EXPECT_EQ(t.fields[1].properties.at(0).value, Value("code"));

  // Setting a name the table already has replaces its value rather than adding a second entry.
  db.set_table_property("T021", {"Description", DataType::Text, Value("replaced")});
  EXPECT_EQ(db.table_property("T021", "Description"), Value("replaced"));
  EXPECT_EQ(error_number([&] { db.table_property("T021", "Missing"); }), err::kPropertyNotFound);
  EXPECT_EQ(error_number([&] { db.field_property("T021", "L000", "Caption"); }), err::kPropertyNotFound);
  // A missing property gives kPropertyNotFound, while a missing field gives kItemNotFound.
  EXPECT_EQ(error_number([&] { db.field_property("T021", "Q", "Description"); }), err::kItemNotFound);

  // A deleted and re-made table starts without the old properties.
  db.delete_table("T021");
  // A table made under the deleted table's name, with no properties of its own.
  TableDef fresh;
  fresh.name = "T021";
  fresh.fields = {typed_field("L000", DataType::Long)};
  db.create_table(fresh);
  EXPECT_EQ(error_number([&] { db.table_property("T021", "Description"); }), err::kPropertyNotFound);
}

TEST_F(CatalogTest, PermissionsAndOwnersRoundTrip) {
  // Container names come back in sorted order; Forms exists but holds no documents.
  EXPECT_EQ(db_.container_names(),
            (std::vector<std::string>{"Databases", "Forms", "Modules", "Relationships", "Reports", "Scripts",
                                      "SysRel", "Tables"}));
  EXPECT_EQ(db_.document_names("Databases"), (std::vector<std::string>{"MSysDb"}));
  EXPECT_EQ(db_.document_names("Tables"), (std::vector<std::string>{"T020"}));
  EXPECT_TRUE(db_.document_names("Forms").empty());

  // The two passes of the upgrades, on every table document.
  const char* user = "ZQ\xEF\xBE\x95\xEF\xBD\xB0\xEF\xBD\xBB\xEF\xBE\x9E";  // "ZQﾕｰｻﾞｰ" without the last mark
  // At this point T020 is the only table document.
  for (const auto& doc : db_.document_names("Tables")) {
    db_.set_permissions("Tables", doc, "Users", 0);
    db_.set_permissions("Tables", doc, "Admins", perm::kFullAccess);
    db_.set_owner("Tables", doc, "Admins");
    db_.set_permissions("Tables", doc, "Admin", 0);
    db_.set_permissions("Tables", doc, user, 0);
  }
  db_.set_permissions("Databases", "MSysDb", "Users", 6);
  db_.set_permissions("Tables", "T020", "Users", 1048575);  // a later setting replaces the earlier
  db_.rename_table("T020", "U030");

  Database db = reopen();
  EXPECT_EQ(db.permissions("Tables", "U030", "Users"), 1048575);
  // Container, document and user names all match without case.
  EXPECT_EQ(db.permissions("tables", "u030", "admins"), perm::kFullAccess);
  EXPECT_EQ(db.permissions("Tables", "U030", "Admin"), 0);
  EXPECT_EQ(db.permissions("Tables", "U030", user), 0);
  EXPECT_EQ(db.permissions("Tables", "U030", "Nobody"), perm::kNoPermissions);
  EXPECT_EQ(db.permissions("Databases", "MSysDb", "Users"), 6);
  EXPECT_EQ(db.owner("Tables", "U030"), "Admins");
  EXPECT_EQ(db.owner("Databases", "MSysDb"), "admin");  // the maker of the file
  // After the rename, the old document name no longer resolves.
  EXPECT_EQ(error_number([&] { db.permissions("Tables", "T020", "Users"); }), err::kItemNotFound);
  // An unknown container and a missing document in a known container both give kItemNotFound.
  EXPECT_EQ(error_number([&] { db.set_permissions("Cabinets", "X", "Users", 0); }), err::kItemNotFound);
  EXPECT_EQ(error_number([&] { db.set_owner("Forms", "F", "Admins"); }), err::kItemNotFound);

  // Recreating the table under the same name shows that the deleted document's rights do not carry
  // over.
  db.delete_table("U030");
  TableDef again;
  again.name = "U030";
  again.fields = {typed_field("K", DataType::Long)};
  db.create_table(again);
  EXPECT_EQ(db.permissions("Tables", "U030", "Users"), 0);  // a new document starts without rights
}

}  // namespace
}  // namespace zq::db
