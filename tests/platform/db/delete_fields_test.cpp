// Several fields deleted in one rebuild of the table: the same file as
// deleting them one by one (definitions, properties, rows, row ids and the
// row-id counter, indexes, the columns' collation and defaults), and the same
// refusals, with nothing changed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db_test_util.h"
#include "platform/db/table_rebuild.h"
#include "platform/db/json_fixture.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::text_field;
using testing::typed_field;

// What raw SQLite says about a table: each column's declaration, the
// indexes, the rows with their ids, and the AUTOINCREMENT counter.
std::vector<std::string> physical(const std::string& path, const std::string& table) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto rows = [&](const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        line += std::string(t ? reinterpret_cast<const char*>(t) : "<null>") + "|";
      }
      out.push_back(line);
    }
    sqlite3_finalize(s);
  };
  rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo('" + table + "')");
  rows("SELECT name FROM pragma_table_xinfo('" + table + "')");
  const std::vector<std::string> names(out.end() - static_cast<long>(out.size() / 2), out.end());
  out.resize(out.size() / 2);
  for (std::string n : names) {
    n.pop_back();
    const char* type = nullptr;
    const char* coll = nullptr;
    int nn = 0, pk = 0, ai = 0;
    EXPECT_EQ(sqlite3_table_column_metadata(db, "main", table.c_str(), n.c_str(), &type, &coll, &nn, &pk, &ai),
              SQLITE_OK);
    out.push_back(n + " collate " + (coll ? coll : "") + " autoinc " + std::to_string(ai));
  }
  rows("SELECT name, \"unique\", partial FROM pragma_index_list('" + table + "') ORDER BY name");
  rows("SELECT il.name, ii.seqno, ii.name, ii.\"desc\", ii.coll FROM pragma_index_list('" + table +
       "') il, pragma_index_xinfo(il.name) ii WHERE ii.key ORDER BY il.name, ii.seqno");
  rows("SELECT * FROM \"" + table + "\" ORDER BY __zq_id");
  rows("SELECT name, seq FROM sqlite_sequence ORDER BY name");
  sqlite3_close(db);
  return out;
}

class DeleteFieldsTest : public testing::DbTest {
 protected:
  DeleteFieldsTest() : DbTest("fields.mdb") {}

  void SetUp() override {
    DbTest::SetUp();
    Field a000 = text_field("A000", 10, false);
    a000.required = true;
    db_.create_table(testing::table_def(
        "T252",
        {typed_field("L000", DataType::Long), a000, text_field("A010", 20), typed_field("I014", DataType::Integer),
         typed_field("M013", DataType::Memo), typed_field("C000", DataType::Currency),
         typed_field("D000", DataType::Date), text_field("A011", 5), typed_field("B000", DataType::Boolean)},
        {index_on("Key00", {"L000", "-A000"}, true), index_on("Key01", {"A011"}, false, true)}));
    db_.set_field_property("T252", "A010", {"Description", DataType::Text, Value("old text")});
    db_.set_field_property("T252", "A000", {"Description", DataType::Text, Value("code")});
    Recordset rs = db_.open_recordset("T252");
    const char* codes[] = {"abc", "ABD", "b", "Zz", "x-1", "last"};
    for (int i = 0; i < 6; ++i) {
      rs.add_new();
      rs.set("L000", i % 3);
      rs.set("A000", codes[i]);
      rs.set("A010", "text " + std::to_string(i));
      if (i % 2 == 0) rs.set("I014", i);
      rs.set("M013", std::string(300, static_cast<char>('a' + i)));
      rs.set("C000", Value("12.3456"));
      rs.set("D000", 45000.5 + i);
      rs.set("A011", "k" + std::to_string(i));
      rs.set("B000", i % 2 == 0);
      rs.update();
    }
    // The last row goes: the row-id counter stands above the highest id.
    rs.move_last();
    rs.del();
    rs.close();
    // A field appended with a value for the rows there: SQLite keeps it as
    // the column's default.
    db_.append_field_filled("T252", typed_field("I020", DataType::Integer, "3"), Value(7));
    db_.create_table(testing::table_def("T253", {typed_field("L000", DataType::Long)}));
  }

  // A copy of the file as it stands, open as a database of `ws`.
  Database copy(Workspace& ws, const std::string& name) {
    const std::string to = dir_.file(name);
    db_.close();
    std::filesystem::copy_file(path_, to);
    db_ = ws_.open_database(path_);
    return ws.open_database(to);
  }

  // Closes both files, then compares them: the dump through the layer and
  // the SQLite table as it stands.
  void expect_same_files(Workspace& other, Database& one_by_one) {
    const std::string other_path = one_by_one.path();
    db_.close();
    one_by_one.close();
    EXPECT_EQ(dump_database_json(ws_, path_).dump(), dump_database_json(other, other_path).dump());
    EXPECT_EQ(physical(path_, "T252"), physical(other_path, "T252"));
  }

  // Rows as the layer walks them: in the order added, and by Key00.
  static std::vector<std::string> walk(Database& d, const std::string& index) {
    std::vector<std::string> out;
    Recordset rs = d.open_recordset("T252");
    if (!index.empty()) rs.set_index(index);
    for (; !rs.eof(); rs.move_next()) {
      std::string line;
      for (const Field& f : d.table_def("T252").fields) {
        const Value v = rs.get(f.name);
        line += (v.is_null() ? "<null>" : v.to_text()) + "|";
      }
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(DeleteFieldsTest, GivesTheFileThatDeletingOneByOneGives) {
  const std::vector<std::string> fields = {"I014", "a010", "M013", "D000", "B000"};
  Workspace other;
  Database one_by_one = copy(other, "one_by_one.mdb");
  for (const std::string& f : fields) one_by_one.delete_field("T252", f);
  db_.delete_fields("T252", fields);

  EXPECT_EQ(db_.table_def("T252").fields.size(), 5u);
  EXPECT_EQ(walk(db_, ""), walk(one_by_one, ""));
  EXPECT_EQ(walk(db_, "Key00"), walk(one_by_one, "Key00"));
  // Rules of the kept fields and indexes hold as before: a key compares
  // without case, a unique index refuses a duplicate.
  for (Database* d : {&db_, &one_by_one}) {
    Recordset rs = d->open_recordset("T252");
    rs.set_index("Key00");
    rs.seek("=", {Value(1), Value("abd")});
    ASSERT_FALSE(rs.no_match());
    EXPECT_EQ(rs.get("A000").to_text(), "ABD");
    rs.add_new();
    rs.set("L000", 9);
    rs.set("A000", "new");
    rs.set("A011", "k0");
    EXPECT_EQ(error_number([&] { rs.update(); }), err::kDuplicateKey);
    rs.cancel_update();
    // A new row takes the next id after the deleted last one, and the
    // field's own default rather than the fill value.
    rs.add_new();
    rs.set("L000", 9);
    rs.set("A000", "new");
    rs.update();
  }
  EXPECT_EQ(error_number([&] { db_.field_property("T252", "A010", "Description"); }), err::kItemNotFound);
  EXPECT_EQ(db_.field_property("T252", "A000", "Description").to_text(), "code");

  expect_same_files(other, one_by_one);
}

TEST_F(DeleteFieldsTest, AFileWithAViewOfItsOwnLosesTheFieldsOneByOne) {
  // A view made outside the layer: the table is not rebuilt under it.
  db_.close();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE VIEW v AS SELECT L000 FROM T252", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  db_ = ws_.open_database(path_);
  const std::vector<std::string> fields = {"I014", "M013"};
  Workspace other;
  Database one_by_one = copy(other, "one_by_one.mdb");
  for (const std::string& f : fields) one_by_one.delete_field("T252", f);
  db_.delete_fields("T252", fields);
  EXPECT_EQ(walk(db_, "Key00"), walk(one_by_one, "Key00"));
  const std::string other_path = one_by_one.path();
  db_.close();
  one_by_one.close();
  EXPECT_EQ(physical(path_, "T252"), physical(other_path, "T252"));
}

TEST_F(DeleteFieldsTest, RefusesAsTheFirstFailingDeletionWouldWithNothingChanged) {
  const std::vector<std::string> before = physical(path_, "T252");
  const TableDef def = db_.table_def("T252");
  const struct {
    const char* what;
    std::vector<std::string> fields;
    int error;
  } cases[] = {
      {"a missing field after good ones", {"I014", "M013", "Q"}, err::kItemNotFound},
      {"a field named twice", {"I014", "M013", "i014"}, err::kItemNotFound},
      {"a field of an index", {"M013", "A011", "I014"}, err::kFieldInIndex},
      {"a field of a descending key", {"A000", "I014"}, err::kFieldInIndex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_number([&] { db_.delete_fields("T252", c.fields); }), c.error);
  }
  EXPECT_EQ(error_number([&] { db_.delete_fields("T999", {"A", "B"}); }), err::kItemNotFound);
  {
    // A recordset open on the table: the first field is checked before.
    Recordset rs = db_.open_recordset("T252");
    EXPECT_EQ(error_number([&] { db_.delete_fields("T252", {"Q", "I014"}); }), err::kItemNotFound);
    EXPECT_EQ(error_number([&] { db_.delete_fields("T252", {"I014", "Q"}); }), err::kTableInUse);
  }
  // Undone with the transaction around it.
  db_.begin();
  db_.delete_fields("T252", {"I014", "M013"});
  EXPECT_EQ(db_.table_def("T252").fields.size(), def.fields.size() - 2);
  db_.rollback();

  EXPECT_EQ(db_.table_def("T252").fields.size(), def.fields.size());
  db_.close();
  EXPECT_EQ(physical(path_, "T252"), before);
}

// Rows and fields deleted in one rebuild: the same files as delete_rows and
// then delete_fields, for a table of few rows and one of many (rebuilt
// another way). A row whose condition is Null stays; "==" compares exactly;
// the last row's going keeps the row-id counter where it stands.
TEST_F(DeleteFieldsTest, RowsAndFieldsGiveTheFilesThatDeletingRowsThenFieldsGives) {
  const struct {
    const char* what;
    std::vector<Where> rows;
    std::vector<std::string> fields;
  } cases[] = {
      {"a number", {{"L000", "=", Value(1)}}, {"I014", "M013", "D000"}},
      {"Null stays", {{"I014", "<", Value(3)}}, {"A010", "M013"}},
      {"exact text", {{"A000", "==", Value("ABC")}, {"L000", ">=", Value(0)}}, {"M013", "B000"}},
      {"text in Jet's order", {{"A000", "=", Value("ABC")}}, {"M013", "B000"}},
      {"the last row", {{"A000", "=", Value("x-1")}}, {"I014", "C000"}},
      {"every row", {}, {"I014", "M013"}},
      {"one field", {{"L000", "=", Value(2)}}, {"M013"}},
  };
  int n = 0;
  for (bool many : {false, true}) {
    if (many) {
      db_ = ws_.open_database(path_);
      Recordset rs = db_.open_recordset("T252");
      for (int i = 0; i < 2100; ++i) {
        rs.add_new();
        rs.set("L000", i % 4);
        rs.set("A000", "r" + std::to_string(i));
        if (i % 5 != 0) rs.set("I014", i % 6);
        rs.set("A011", "m" + std::to_string(i));
        rs.update();
      }
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (many ? ", many rows" : ""));
      ++n;
      Workspace ws1, ws2;
      Database both = copy(ws1, "both" + std::to_string(n) + ".mdb");
      Database one_then_other = copy(ws2, "one" + std::to_string(n) + ".mdb");
      one_then_other.delete_rows("T252", c.rows);
      one_then_other.delete_fields("T252", c.fields);
      both.delete_rows_and_fields("T252", c.rows, c.fields);
      EXPECT_EQ(walk(both, "Key00"), walk(one_then_other, "Key00"));
      const std::string both_path = both.path();
      const std::string other_path = one_then_other.path();
      both.close();
      one_then_other.close();
      EXPECT_EQ(dump_database_json(ws1, both_path).dump(), dump_database_json(ws2, other_path).dump());
      EXPECT_EQ(physical(both_path, "T252"), physical(other_path, "T252"));
    }
    db_.close();
  }
}

// Refusals come as delete_rows and then delete_fields meet them: a row
// condition that cannot be made changes nothing; a field that cannot go
// leaves the rows deleted, as delete_rows left them.
TEST_F(DeleteFieldsTest, RowsAndFieldsRefuseAsDeletingRowsThenFieldsRefuses) {
  const std::vector<Where> first_rows = {{"L000", "=", Value(0)}};
  const struct {
    const char* what;
    const char* table;
    std::vector<Where> rows;
    std::vector<std::string> fields;
    bool open;  // a recordset open on the table
  } cases[] = {
      {"a missing table", "T999", first_rows, {"I014", "M013"}, false},
      {"a missing condition field", "T252", {{"Q000", "=", Value(0)}}, {"I014", "M013"}, false},
      {"a condition that cannot compare", "T252", {{"L000", "=", Value("x")}}, {"I014", "M013"}, false},
      {"a missing field", "T252", first_rows, {"I014", "Q"}, false},
      {"a field of an index", "T252", first_rows, {"M013", "A011"}, false},
      {"the table in use", "T252", first_rows, {"I014", "M013"}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    Workspace ws1, ws2;
    Database both = copy(ws1, "both" + std::to_string(n) + ".mdb");
    Database one_then_other = copy(ws2, "one" + std::to_string(n) + ".mdb");
    int expected = 0;
    {
      std::optional<Recordset> in_use;
      if (c.open) in_use = one_then_other.open_recordset("T252");
      expected = error_number([&] {
        one_then_other.delete_rows(c.table, c.rows);
        one_then_other.delete_fields(c.table, c.fields);
      });
    }
    EXPECT_NE(expected, 0);
    {
      std::optional<Recordset> in_use;
      if (c.open) in_use = both.open_recordset("T252");
      EXPECT_EQ(error_number([&] { both.delete_rows_and_fields(c.table, c.rows, c.fields); }), expected);
    }
    const std::string both_path = both.path();
    const std::string other_path = one_then_other.path();
    both.close();
    one_then_other.close();
    EXPECT_EQ(physical(both_path, "T252"), physical(other_path, "T252"));
  }
}

// Several fields appended in one rebuild of the table: the same file as
// appending them one by one, and the same refusals, with nothing changed.
std::vector<Field> new_fields() {
  Field a030 = text_field("A030", 12, false);
  a030.properties.push_back({"Description", DataType::Text, Value("new text")});
  return {a030, typed_field("M030", DataType::Memo), typed_field("L030", DataType::Long, "5"),
          typed_field("C030", DataType::Currency), typed_field("B030", DataType::Boolean)};
}

TEST_F(DeleteFieldsTest, AppendFieldsGivesTheFileThatAppendingOneByOneGives) {
  Workspace other;
  Database one_by_one = copy(other, "one_by_one.mdb");
  for (const Field& f : new_fields()) one_by_one.append_field("T252", f);
  db_.append_fields("T252", new_fields());

  EXPECT_EQ(db_.table_def("T252").fields.size(), 15u);
  EXPECT_EQ(walk(db_, ""), walk(one_by_one, ""));
  EXPECT_EQ(walk(db_, "Key00"), walk(one_by_one, "Key00"));
  for (Database* d : {&db_, &one_by_one}) {
    // Keys and defaults hold: a duplicate is refused, a new row takes the
    // next id and the new fields' own defaults.
    Recordset rs = d->open_recordset("T252");
    rs.add_new();
    rs.set("L000", 9);
    rs.set("A000", "new");
    rs.set("A011", "k0");
    EXPECT_EQ(error_number([&] { rs.update(); }), err::kDuplicateKey);
    rs.cancel_update();
    rs.add_new();
    rs.set("L000", 9);
    rs.set("A000", "new");
    rs.set("A030", "x");
    rs.update();
  }
  EXPECT_EQ(db_.field_property("T252", "A030", "Description").to_text(), "new text");

  expect_same_files(other, one_by_one);
}

// A table of many rows is rebuilt another way (renamed into place rather
// than copied out and back): the same files again.
TEST_F(DeleteFieldsTest, ALargeTableGivesTheSameFilesAsOneByOne) {
  {
    Recordset rs = db_.open_recordset("T252");
    for (int i = 0; i < 2100; ++i) {
      rs.add_new();
      rs.set("L000", 100 + i);
      rs.set("A000", "r" + std::to_string(i));
      rs.set("A010", i % 7 == 0 ? Value() : Value("text " + std::to_string(i)));
      rs.set("A011", "m" + std::to_string(i));
      rs.update();
    }
  }
  {
    Workspace other;
    Database one_by_one = copy(other, "deleted_one_by_one.mdb");
    for (const char* f : {"I014", "M013", "D000"}) one_by_one.delete_field("T252", f);
    db_.delete_fields("T252", {"I014", "M013", "D000"});
    EXPECT_EQ(walk(db_, "Key00"), walk(one_by_one, "Key00"));
    expect_same_files(other, one_by_one);
  }
  db_ = ws_.open_database(path_);
  Workspace other;
  Database one_by_one = copy(other, "appended_one_by_one.mdb");
  for (const Field& f : new_fields()) one_by_one.append_field("T252", f);
  db_.append_fields("T252", new_fields());
  EXPECT_EQ(walk(db_, "Key00"), walk(one_by_one, "Key00"));
  expect_same_files(other, one_by_one);
}

// A table of few rows takes its field changes through rebuilds; a view in
// the file keeps them all to SQLite's ALTER TABLE. Both files come out the
// same.
TEST_F(DeleteFieldsTest, SmallTablesChangeAsAlterTableChangesThem) {
  const std::string altered_path = dir_.file("altered.mdb");
  db_.close();
  std::filesystem::copy_file(path_, altered_path);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(altered_path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE VIEW v AS SELECT L000 FROM T252", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  db_ = ws_.open_database(path_);
  Workspace other;
  Database altered = other.open_database(altered_path);
  for (Database* d : {&db_, &altered}) {
    d->append_field("T252", text_field("A040", 8));
    d->rename_field("T252", "A010", "A015");
    EXPECT_TRUE(d->replace_field_keeping_values("T252", "A015", text_field("A016", 30), false));
    d->rename_field("T252", "I014", "i014");
    d->rename_field("T252", "A011", "A012");  // a field of an index
    d->delete_field("T252", "M013");
    d->append_fields("T252", new_fields());
    d->delete_fields("T252", {"C000", "D000"});
    d->append_field_filled("T252", typed_field("L041", DataType::Long), Value(12));
    d->append_field_filled("T252", text_field("A041", 6), Value("fill"));
    d->replace_fields_filled("T252", {{typed_field("I014", DataType::Integer), Value(4)},
                                      {typed_field("A016", DataType::Long), Value(8)},
                                      {text_field("A042", 4), Value("new")},
                                      {typed_field("D042", DataType::Date), Value()}});
  }
  EXPECT_EQ(walk(db_, "Key00"), walk(altered, "Key00"));
  EXPECT_EQ(walk(db_, ""), walk(altered, ""));
  expect_same_files(other, altered);
}

// Only a table declared as the layer declares its tables is built anew: one
// with a table constraint, a foreign key, a generated column or no row ids
// keeps to ALTER TABLE, which keeps them.
TEST(DeclaredColumns, OnlyOfTablesThatTheirColumnsDescribe) {
  testing::TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("raw.db").c_str(), &db), SQLITE_OK);
  const struct {
    const char* sql;
    std::size_t columns;
  } cases[] = {
      {R"(CREATE TABLE "t" ("__zq_id" INTEGER PRIMARY KEY AUTOINCREMENT, "A" TEXT, "B" INTEGER DEFAULT 3))", 3},
      {R"(CREATE TABLE "t" ("__zq_id" INTEGER PRIMARY KEY AUTOINCREMENT, "check" TEXT DEFAULT 'unique'))", 2},
      {R"(CREATE TABLE "t" ("__zq_id" INTEGER PRIMARY KEY AUTOINCREMENT, "A" TEXT, UNIQUE ("A")))", 0},
      {R"(CREATE TABLE "t" ("__zq_id" INTEGER PRIMARY KEY AUTOINCREMENT, "A" TEXT CHECK ("A" <> '')))", 0},
      {R"(CREATE TABLE "t" ("__zq_id" INTEGER PRIMARY KEY AUTOINCREMENT, "A" INTEGER REFERENCES "u"))", 0},
      {R"(CREATE TABLE "t" ("__zq_id" INTEGER PRIMARY KEY AUTOINCREMENT, "A" INTEGER, "B" AS ("A" + 1)))", 0},
      {R"(CREATE TABLE "t" ("__zq_id" INTEGER PRIMARY KEY, "A" TEXT, CONSTRAINT "k" UNIQUE ("A")))", 0},
      {R"(CREATE TABLE "t" ("__zq_id" INTEGER, "A" TEXT, PRIMARY KEY ("A")))", 0},
      {R"(CREATE TABLE "t" ("__zq_id" INTEGER PRIMARY KEY, "A" TEXT) WITHOUT ROWID)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    EXPECT_EQ(detail::declared_columns(db, "t").size(), c.columns);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE t", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  sqlite3_close(db);
}

TEST_F(DeleteFieldsTest, AppendFieldsRefusesAsTheFirstFailingAppendWouldWithNothingChanged) {
  const std::vector<std::string> before = physical(path_, "T252");
  const std::size_t count = db_.table_def("T252").fields.size();
  auto with = [](std::size_t at, Field f) {
    std::vector<Field> fields = new_fields();
    fields.insert(fields.begin() + static_cast<long>(at), std::move(f));
    return fields;
  };
  Field too_long = text_field("A031", 300);
  const struct {
    const char* what;
    std::vector<Field> fields;
    int error;
  } cases[] = {
      {"a field the table has, after new ones", with(3, text_field("a010", 5)), err::kFieldExists},
      {"a field named twice", with(4, typed_field("m030", DataType::Long)), err::kFieldExists},
      {"a text too long to define", with(2, too_long), err::kInvalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_number([&] { db_.append_fields("T252", c.fields); }), c.error);
  }
  EXPECT_EQ(error_number([&] { db_.append_fields("T999", new_fields()); }), err::kItemNotFound);
  {
    Recordset rs = db_.open_recordset("T252");
    EXPECT_EQ(error_number([&] { db_.append_fields("T252", with(0, text_field("A010", 5))); }), err::kFieldExists);
    EXPECT_EQ(error_number([&] { db_.append_fields("T252", new_fields()); }), err::kTableInUse);
  }
  // Undone with the transaction around it.
  db_.begin();
  db_.append_fields("T252", new_fields());
  EXPECT_EQ(db_.table_def("T252").fields.size(), count + 5);
  db_.rollback();
  EXPECT_EQ(db_.table_def("T252").fields.size(), count);
  db_.close();
  EXPECT_EQ(physical(path_, "T252"), before);
}

}  // namespace
}  // namespace zq::db
