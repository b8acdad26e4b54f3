// Re-creating a table from its template: each way of deleting the old table,
// with the table present and absent, and a template of another name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/error.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/frame/frame_fixture.h"

namespace zq::rc::testing {
namespace {

// T099 is always present, so after a re-creation the target holds exactly two tables; with_table
// adds U500 with two rows and an OLD field that the template lacks.
nlohmann::json target_json(bool with_table) {
  nlohmann::json d = nlohmann::json::parse(R"({"tables": [
    {"name": "T099", "fields": [{"name": "A", "type": "Long"}]}]})");
  if (with_table) {
    d["tables"].push_back(nlohmann::json::parse(R"(
      {"name": "U500", "fields": [{"name": "L000", "type": "Long"}, {"name": "OLD", "type": "Text", "size": 5}],
       "rows": [[1, "a"], [2, "b"]]})"));
  }
  return d;
}

// The template holds U500 and the variant U500_1, which differ in their second field and their
// description, so the result shows which one was copied.
nlohmann::json template_json() {
  return nlohmann::json::parse(R"({"tables": [
    {"name": "U500", "description": "work rows",
     "fields": [{"name": "L000", "type": "Long"}, {"name": "A010", "type": "Text", "size": 20}],
     "indexes": [{"name": "Key00", "fields": ["L000"], "primary": true, "unique": true}]},
    {"name": "U500_1", "description": "work rows, variant",
     "fields": [{"name": "L000", "type": "Long"}, {"name": "B020", "type": "Double"}],
     "indexes": [{"name": "Key00", "fields": ["L000"], "primary": true, "unique": true}]}]})");
}

class RecreateTableCases : public FrameFixture {};

TEST_F(RecreateTableCases, DeleteVariantsWithTheTablePresentAndAbsent) {
  struct Case {
    TableDelete how;
    bool present;
    long error;  // 0: re-created empty from the template
  };
  // Only two combinations fail: an unconditional delete of an absent table raises kItemNotFound,
  // and no delete of a present table raises kTableExists when the new one is created.
  const Case cases[] = {
      {TableDelete::unconditional, true, 0},
      {TableDelete::unconditional, false, db::err::kItemNotFound},
      {TableDelete::if_present, true, 0},
      {TableDelete::if_present, false, 0},
      {TableDelete::repeatedly, true, 0},
      {TableDelete::repeatedly, false, 0},
      {TableDelete::none, true, db::err::kTableExists},
      {TableDelete::none, false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n << " present " << c.present);
    // Each case uses its own pair of files, numbered by n, so no case sees what an earlier one
    // left.
    const std::string path = root + "t" + std::to_string(n) + ".mdb";
    const std::string tpath = root + "u" + std::to_string(n++) + ".mdb";
    make_db(path, target_json(c.present));
    make_db(tpath, template_json());
    // The dump taken before the call lets a failing case prove the target file was left unchanged.
    const std::string before = dump(path);
    {
      db::Workspace ws;
      db::Database target = ws.open_database(path, false, false, kPw);
      db::Database templ = ws.open_database(tpath, false, false, kPw);
      if (c.error != 0) {
        try {
          recreate_table_from_template(target, templ, "U500", c.how);
          ADD_FAILURE() << "no error";
        } catch (const db::Error& e) {
          EXPECT_EQ(e.number(), c.error);
        }
      } else {
        recreate_table_from_template(target, templ, "U500", c.how);
      }
    }
    if (c.error != 0) {
      EXPECT_EQ(dump(path), before);  // nothing deleted or created
      continue;
    }
    const nlohmann::json d = nlohmann::json::parse(dump(path));
    // T099 comes first and the re-created U500 second; its second field A010 comes from the
    // template, not the old OLD field.
    ASSERT_EQ(d["tables"].size(), 2u);
    const nlohmann::json& t = d["tables"][1];
    EXPECT_EQ(t["name"], "U500");
    EXPECT_EQ(t["fields"][1]["name"], "A010");
    // The old rows are gone and the template's primary index is the only index.
    EXPECT_TRUE(!t.contains("rows") || t["rows"].empty());
    EXPECT_EQ(t["indexes"].size(), 1u);
    db::Workspace ws;
    // The Description property is carried over from the template table.
    EXPECT_EQ(ws.open_database(path, false, false, kPw).table_property("U500", "Description").to_text(),
              "work rows");
  }
}

TEST_F(RecreateTableCases, TemplateOfAnotherName) {
  make_db(root + "t.mdb", target_json(true));
  make_db(root + "u.mdb", template_json());
  {
    db::Workspace ws;
    db::Database target = ws.open_database(root + "t.mdb", false, false, kPw);
    db::Database templ = ws.open_database(root + "u.mdb", false, false, kPw);
    // The target's U500 is built from the template's U500_1, so it takes the variant's B020 field
    // and description.
    recreate_table_from_template(target, templ, "U500", TableDelete::if_present, false, "U500_1");
    const db::TableDef def = target.table_def("U500");
    ASSERT_EQ(def.fields.size(), 2u);
    EXPECT_EQ(def.fields[1].name, "B020");
    EXPECT_EQ(target.table_property("U500", "Description").to_text(), "work rows, variant");
    // The template table's own name is not created in the target.
    EXPECT_FALSE(target.has_table("U500_1"));
  }
}

}  // namespace
}  // namespace zq::rc::testing
