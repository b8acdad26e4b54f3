#include "runcontrol/ops/schema_ops.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>

#include "platform/db/connection.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "support/db_fixture.h"
#include "runcontrol/frame/frame_fixture.h"

namespace zq::rc::testing {
namespace {

// Target T020 (A010 text 10 with values, C060, Key03 on A010) against a
// template T020 whose A010 is text 30 and which has more fields and indexes.
class SchemaOps : public FrameFixture {
 protected:
  static nlohmann::json target_json() {
    return nlohmann::json::parse(R"({"tables": [
      {"name": "T020",
       "fields": [{"name": "L000", "type": "Long"}, {"name": "A010", "type": "Text", "size": 10},
                  {"name": "C060", "type": "Integer"}, {"name": "I046", "type": "Long"}],
       "indexes": [{"name": "Key00", "fields": ["L000"], "primary": true, "unique": true},
                   {"name": "Key03", "fields": ["A010"]}, {"name": "Key05", "fields": ["C060"]}],
       "rows": [[1, "12", 5, 7], [2, "x", 6, null]]}]})");
  }
  void SetUp() override {
    FrameFixture::SetUp();
    make_db(root + "t.mdb", target_json());
    make_db(root + "u.mdb", nlohmann::json::parse(R"({"tables": [
      {"name": "T020", "description": "price rows",
       "fields": [{"name": "L000", "type": "Long"},
                  {"name": "A010", "type": "Text", "size": 30, "allow_zero_length": true,
                   "description": "code"},
                  {"name": "C060", "type": "Text", "size": 8, "default": "\"0\""},
                  {"name": "C0605", "type": "Double"}, {"name": "C066", "type": "Double"},
                  {"name": "I046", "type": "Long", "required": true},
                  {"name": "M010", "type": "Memo", "allow_zero_length": true}],
       "indexes": [{"name": "Key00", "fields": ["L000"], "primary": true, "unique": true},
                   {"name": "Key03", "fields": ["A010", "-L000"], "unique": true},
                   {"name": "Key04", "fields": ["C060"]}]},
      {"name": "T021", "fields": [{"name": "A000", "type": "Text", "size": 5}],
       "indexes": [{"name": "Key00", "fields": ["A000"], "primary": true, "unique": true}]}]})"));
    target = ws.open_database(root + "t.mdb", false, false, kPw);
    templ = ws.open_database(root + "u.mdb", false, false, kPw);
  }
  // The target made again from `description`.
  void remake_target(const nlohmann::json& description) {
    target.close();
    std::filesystem::remove(root + "t.mdb");
    make_db(root + "t.mdb", description);
    target = ws.open_database(root + "t.mdb", false, false, kPw);
  }
  void TearDown() override {
    target.close();
    templ.close();
    FrameFixture::TearDown();
  }

  std::vector<std::string> field_names(const std::string& table = "T020") {
    std::vector<std::string> out;
    for (const db::Field& f : target.table_def(table).fields) out.push_back(f.name);
    return out;
  }
  // Copies, so that no pointer into a temporary definition survives.
  std::optional<db::Field> field(const std::string& name) {
    const db::TableDef def = target.table_def("T020");
    const db::Field* f = def.find_field(name);
    return f ? std::optional<db::Field>(*f) : std::nullopt;
  }
  std::optional<db::Index> index(const std::string& name) {
    const db::TableDef def = target.table_def("T020");
    const db::Index* x = def.find_index(name);
    return x ? std::optional<db::Index>(*x) : std::nullopt;
  }
  nlohmann::json rows() {
    return nlohmann::json::parse(dump(root + "t.mdb"))["tables"][0]["rows"];
  }

  db::Workspace ws;
  db::Database target, templ;
};

TEST_F(SchemaOps, FieldSetNamesAndRanges) {
  FieldSet s{"A010"};
  s.range("I046", "I049");
  for (const char* in : {"A010", "I046", "I0465", "I049"}) EXPECT_TRUE(s.contains(in)) << in;
  for (const char* out : {"A01", "A0100", "I045", "I0491", "i046"}) EXPECT_FALSE(s.contains(out)) << out;
}

TEST_F(SchemaOps, CloneFieldForms) {
  // Add if missing: existing C060 (Integer) stays as it is; the range picks
  // C0605 (inside) but not C066; new fields are Null in old rows even with
  // a default; the created field carries the template's definition.
  clone_template_field(target, templ, "T020", FieldSet{}.range("C060", "C065").add("M010"),
                       FieldForm::add_if_missing);
  EXPECT_EQ(field_names(), (std::vector<std::string>{"L000", "A010", "C060", "I046", "C0605", "M010"}));
  EXPECT_EQ(field("C060")->type, db::DataType::Integer);
  EXPECT_EQ(rows()[0].dump(), R"([1,"12",5,7,null,null])");
  EXPECT_TRUE(field("M010")->allow_zero_length);

  // Replace: C060 recreated at the end, empty, with the template's type and
  // default; its index must go first, which the engine enforces.
  target.delete_index("T020", "Key05");
  clone_template_field(target, templ, "T020", FieldSet{"C060"}, FieldForm::replace);
  const std::optional<db::Field> c060 = field("C060");
  EXPECT_EQ(c060->type, db::DataType::Text);
  EXPECT_EQ(c060->size, 8);
  EXPECT_EQ(c060->default_value, "\"0\"");
  EXPECT_EQ(field_names().back(), "C060");
  EXPECT_EQ(rows()[0].back(), nullptr);
}

TEST_F(SchemaOps, CloneFieldDescriptionAndMissingTables) {
  target.delete_index("T020", "Key03");
  clone_template_field(target, templ, "T020", FieldSet{"A010"}, FieldForm::replace, true);
  EXPECT_EQ(target.field_property("T020", "A010", "Description").to_text(), "code");
  // A target table that is missing: nothing. A template that is missing: error.
  clone_template_field(target, templ, "T099", FieldSet{"A010"}, FieldForm::replace);
  templ.delete_table("T020");
  EXPECT_THROW(clone_template_field(target, templ, "T020", FieldSet{"A010"}, FieldForm::replace),
               db::Error);
}

TEST_F(SchemaOps, RetypeKeepsValuesAndRebuildsIndexes) {
  RetypeOptions o;
  o.recreate_indexes = {"Key03", "Key04"};
  retype_field_w(target, templ, "T020", FieldSet{"A010"}, o);
  const db::TableDef def = target.table_def("T020");
  EXPECT_EQ(def.find_field("A010")->size, 30);
  EXPECT_EQ(field_names(), (std::vector<std::string>{"L000", "C060", "I046", "A010"}));
  EXPECT_EQ(rows()[0].dump(), R"([1,5,7,"12"])");
  ASSERT_NE(def.find_index("Key03"), nullptr);
  EXPECT_TRUE(def.find_index("Key03")->unique);
  EXPECT_EQ(def.find_index("Key03")->fields.size(), 2u);
  EXPECT_TRUE(def.find_index("Key03")->fields[1].descending);
  ASSERT_NE(def.find_index("Key04"), nullptr);
}

TEST_F(SchemaOps, RetypeWithAValueRuleAndALeftover) {
  // A leftover "C060W" of an earlier failed run is replaced.
  db::Field leftover;
  leftover.name = "C060W";
  leftover.type = db::DataType::Long;
  target.append_field("T020", leftover);
  target.delete_index("T020", "Key05");
  RetypeOptions o;
  o.value = [](const db::Recordset& row, std::string_view f) {
    return db::Value("#" + row.get(f).to_text());
  };
  retype_field_w(target, templ, "T020", FieldSet{"C060"}, o);
  EXPECT_EQ(field("C060")->type, db::DataType::Text);
  EXPECT_EQ(rows()[1].back(), "#6");
  EXPECT_FALSE(field("C060W").has_value());
}

TEST_F(SchemaOps, RetypeEdgeCases) {
  // An indexed field without index re-creation: the engine refuses (3280).
  try {
    retype_field_w(target, templ, "T020", FieldSet{"A010"});
    ADD_FAILURE() << "deleted an indexed field";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.number(), db::err::kFieldInIndex);
  }
  // create_only leaves the W field for a later block.
  RetypeOptions o;
  o.create_only = true;
  retype_field_w(target, templ, "T020", FieldSet{"I046"}, o);
  EXPECT_TRUE(field("I046W").has_value());
  EXPECT_TRUE(field("I046").has_value());
  // An empty table is retyped without touching rows.
  target.delete_table("T020");
  recreate_table_from_template(target, templ, "T020", TableDelete::none);
  retype_field_w(target, templ, "T020", FieldSet{"I046"});
  EXPECT_EQ(field_names().back(), "I046");
}

// A retype that an earlier run stopped between deleting the old fields and
// renaming the "W" fields: the values in the "W" fields are the copy; the
// retype finishes from them (a value rule computes none of them again), and
// what it does not treat stays as it was.
TEST_F(SchemaOps, RetypeResumesFromTheWFieldsAnEarlierRunLeft) {
  const auto hash = [](const db::Recordset& row, std::string_view f) {
    return db::Value("#" + row.get(f).to_text());
  };
  struct Case {
    const char* what;
    std::vector<std::string> half_done;  // left as "W" fields
    FieldSet fields;
    bool value_rule;
    const char* rows;  // L000, C060, I046, A010 after the retype
  };
  const Case cases[] = {
      {"the one field", {"A010"}, FieldSet{"A010"}, false, R"([[1,5,7,"12"],[2,6,null,"x"]])"},
      {"a value rule spares the field taken back", {"A010"}, FieldSet{"A010", "C060"}, true,
       R"([[1,7,"12","#5"],[2,null,"x","#6"]])"},
      {"both taken back", {"A010", "C060"}, FieldSet{"A010", "C060"}, true, R"([[1,7,"12","5"],[2,null,"x","6"]])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json t = target_json();
    t["tables"][0]["indexes"].erase(2);  // Key05 on C060 would keep it from going
    test::leave_half_retyped(t["tables"][0], c.half_done);
    remake_target(t);
    RetypeOptions o;
    o.recreate_indexes = {"Key03"};
    if (c.value_rule) o.value = hash;
    retype_field_w(target, templ, "T020", c.fields, o);
    for (const db::Field& f : target.table_def("T020").fields) EXPECT_NE(f.name.back(), 'W') << f.name;
    EXPECT_EQ(field("A010")->size, 30);
    EXPECT_TRUE(field("A010")->allow_zero_length);
    EXPECT_EQ(rows().dump(), c.rows);
    ASSERT_TRUE(index("Key03").has_value());
    EXPECT_TRUE(index("Key03")->unique);
  }

  // Neither the field nor its "W" field: the copy finds no field to read.
  nlohmann::json t = target_json();
  t["tables"][0]["indexes"].erase(1);
  t["tables"][0]["fields"].erase(1);
  for (nlohmann::json& r : t["tables"][0]["rows"]) r.erase(1);
  remake_target(t);
  try {
    retype_field_w(target, templ, "T020", FieldSet{"A010"});
    ADD_FAILURE() << "retyped a field that is not there";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.number(), db::err::kItemNotFound);
  }

  // create_only takes nothing back: its "W" fields hold no copy.
  t = target_json();
  test::leave_half_retyped(t["tables"][0], {"I046"});
  remake_target(t);
  RetypeOptions o;
  o.create_only = true;
  retype_field_w(target, templ, "T020", FieldSet{"I046"}, o);
  EXPECT_FALSE(field("I046").has_value());
  EXPECT_TRUE(field("I046W")->required);
}

// Column order of the SQLite table: a retype made in the catalog leaves the
// column where it was, the copy through a "W" field puts it last.
std::vector<std::string> stored_columns(const db::Database& d, const std::string& table) {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(d.connection()->handle(), ("PRAGMA table_info(\"" + table + "\")").c_str(), -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
  sqlite3_finalize(s);
  return out;
}

TEST_F(SchemaOps, RetypeInTheCatalogEqualsTheCopyThroughWFields) {
  // The same retype on two copies: once as it comes (the catalog alone
  // suffices), once forced through the row copy by a value rule that keeps
  // the value. Definitions, order, descriptions, indexes and rows agree.
  make_db(root + "t2.mdb", nlohmann::json::parse(dump(root + "t.mdb")));
  db::Database copy = ws.open_database(root + "t2.mdb", false, false, kPw);
  for (db::Database* d : {&target, &copy}) {
    db::Field leftover;
    leftover.name = "A010W";
    leftover.type = db::DataType::Long;
    d->append_field("T020", leftover);
  }
  RetypeOptions o;
  o.recreate_indexes = {"Key03", "Key04"};
  o.copy_description = true;
  o.clone_alongside.add("M010").add("C0605");
  retype_field_w(target, templ, "T020", FieldSet{"A010"}, o);
  o.value = [](const db::Recordset& row, std::string_view f) { return row.get(f); };
  retype_field_w(copy, templ, "T020", FieldSet{"A010"}, o);
  EXPECT_EQ(field_names(), (std::vector<std::string>{"L000", "C060", "I046", "A010", "C0605", "M010"}));
  EXPECT_EQ(stored_columns(target, "T020")[2], "A010");  // not rewritten
  EXPECT_NE(stored_columns(copy, "T020")[2], "A010");  // copied into a new column
  copy.close();
  EXPECT_EQ(dump(root + "t.mdb"), dump(root + "t2.mdb"));
}

TEST_F(SchemaOps, RetypeThroughWFieldsWithManyNewFields) {
  // Two retyped fields and three cloned alongside: five fields appended in
  // the template's order, then the old fields replaced by the W fields,
  // which keep their places.
  RetypeOptions o;
  o.recreate_indexes = {"Key03", "Key04"};
  o.clone_alongside.add("M010").add("C0605").add("C066");
  o.value = [](const db::Recordset& row, std::string_view f) {
    const db::Value v = row.get(f);
    if (f == "A010") return db::Value("#" + v.to_text());
    return v.is_null() ? db::Value(9) : v;  // I046 is required now
  };
  target.delete_index("T020", "Key05");
  retype_field_w(target, templ, "T020", FieldSet{"A010", "I046"}, o);
  EXPECT_EQ(field_names(), (std::vector<std::string>{"L000", "C060", "A010", "C0605", "C066", "I046", "M010"}));
  EXPECT_EQ(field("A010")->size, 30);
  EXPECT_TRUE(field("I046")->required);
  EXPECT_EQ(rows().dump(), R"([[1,5,"#12",null,null,7,null],[2,6,"#x",null,null,9,null]])");
  ASSERT_TRUE(index("Key03").has_value());
  EXPECT_TRUE(index("Key03")->unique);
}

TEST_F(SchemaOps, RetypeFallsBackToTheCopyWhenAValueDoesNotFit) {
  // The template shrinks A010 to 1 byte (the 2-byte "12" no longer fits) and
  // makes I046 required (row 2 holds Null): each fails as the row copy
  // fails, and the target stays as it was.
  make_db(root + "v.mdb", nlohmann::json::parse(R"({"tables": [
    {"name": "T020", "fields": [{"name": "A010", "type": "Text", "size": 1},
                                {"name": "I046", "type": "Long", "required": true}]}]})"));
  db::Database small = ws.open_database(root + "v.mdb", false, false, kPw);
  target.delete_index("T020", "Key03");
  const std::string before = dump(root + "t.mdb");
  for (const char* f : {"A010", "I046"}) {
    try {
      target.begin();
      retype_field_w(target, small, "T020", FieldSet{f});
      ADD_FAILURE() << f << " retyped";
    } catch (const db::Error& e) {
      EXPECT_EQ(e.number(), std::string(f) == "A010" ? db::err::kFieldTooSmall : db::err::kNullInRequired);
    }
    target.rollback();
    EXPECT_EQ(dump(root + "t.mdb"), before);
  }
  // With the offending values gone the same retypes are made in the catalog.
  target.delete_rows("T020", {{"L000", "=", db::Value(1)}});
  target.update_rows("T020", {{"I046", db::Value(3)}});
  retype_field_w(target, small, "T020", FieldSet{"A010", "I046"});
  EXPECT_EQ(field("A010")->size, 1);
  EXPECT_TRUE(field("I046")->required);
  EXPECT_EQ(stored_columns(target, "T020"), (std::vector<std::string>{"__zq_id", "L000", "A010", "C060", "I046"}));
  EXPECT_EQ(rows()[0].dump(), R"([2,6,"x",3])");
  small.close();
}

TEST_F(SchemaOps, CloneIndexForms) {
  clone_template_index(target, templ, "T020", IndexForm::add_if_missing);
  db::TableDef def = target.table_def("T020");
  EXPECT_EQ(def.find_index("Key03")->fields.size(), 1u);  // kept, not replaced
  ASSERT_NE(def.find_index("Key04"), nullptr);

  clone_template_index(target, templ, "T020", IndexForm::replace_by_name, "Key03");
  EXPECT_EQ(index("Key03")->fields.size(), 2u);
  clone_template_index(target, templ, "T020", IndexForm::replace_by_name, "Key05");
  EXPECT_FALSE(index("Key05").has_value());
  clone_template_index(target, templ, "T020", IndexForm::add_by_name, "Key05");
  EXPECT_FALSE(index("Key05").has_value());
  EXPECT_THROW(clone_template_index(target, templ, "T020", IndexForm::add_all), db::Error);
}

TEST_F(SchemaOps, RecreateTableVariants) {
  recreate_table_from_template(target, templ, "T020", TableDelete::if_present, true);
  EXPECT_EQ(field_names(),
            (std::vector<std::string>{"L000", "A010", "C060", "C0605", "C066", "I046", "M010"}));
  EXPECT_TRUE(rows().empty() || rows().is_null());
  EXPECT_EQ(target.table_property("T020", "Description").to_text(), "price rows");
  EXPECT_EQ(target.field_property("T020", "A010", "Description").to_text(), "code");
  EXPECT_EQ(target.table_def("T020").indexes.size(), 3u);

  recreate_table_from_template(target, templ, "T020", TableDelete::repeatedly);
  recreate_table_from_template(target, templ, "T020", TableDelete::unconditional);
  EXPECT_THROW(recreate_table_from_template(target, templ, "T020", TableDelete::none), db::Error);
  target.delete_table("T020");
  EXPECT_THROW(recreate_table_from_template(target, templ, "T020", TableDelete::unconditional),
               db::Error);
  // A template without "Description" fails before anything is created.
  EXPECT_THROW(recreate_table_from_template(target, templ, "T021", TableDelete::if_present),
               db::Error);
  EXPECT_FALSE(target.has_table("T021"));
}

}  // namespace
}  // namespace zq::rc::testing
