/*
 * Tests the row operations that bring template rows into a target table: a refresh of product rows
 * by group or from the start, a row copy with its duplicate-key failure and a row filter, template
 * rows added before the table has all their fields and completed later, a settings group replaced
 * by exact or prefix match, the dropping of work-cache tables, and the document permission passes.
 * The RowOps fixture's make builds a fresh target t.mdb and template u.mdb holding keyed T030
 * tables, and rows closes both databases and reads the target's rows back through dump, so every
 * case is made, run and then read in that order.
 */
#include "runcontrol/ops/row_ops.h"

#include <gtest/gtest.h>

#include "platform/db/error.h"
#include "runcontrol/ops/access_rights.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/work_cache.h"
#include "runcontrol/frame/frame_fixture.h"

namespace zq::rc::testing {
namespace {

// A T030-shaped table keyed by L000 and L001 together, with a text field A010; the caller gives it
// a name and its rows.
nlohmann::json keyed_table(const char* name, nlohmann::json rows) {
  nlohmann::json t = nlohmann::json::parse(R"({
     "fields": [{"name": "L000", "type": "Long"}, {"name": "L001", "type": "Long"},
                {"name": "A010", "type": "Text", "size": 20}],
     "indexes": [{"name": "Key00", "fields": ["L000", "L001"], "primary": true, "unique": true}]})");
  t["name"] = name;
  t["rows"] = std::move(rows);
  return t;
}

class RowOps : public FrameFixture {
 protected:
  // A new workspace replaces the old one and both files are removed and made again, so each case
  // starts from the given rows alone.
  void make(const nlohmann::json& target_rows, const nlohmann::json& template_rows) {
    ws = db::Workspace();
    std::filesystem::remove(root + "t.mdb");
    std::filesystem::remove(root + "u.mdb");
    make_db(root + "t.mdb", {{"tables", {keyed_table("T030", target_rows)}}});
    make_db(root + "u.mdb", {{"tables", {keyed_table("T030", template_rows)}}});
    target = ws.open_database(root + "t.mdb", false, false, kPw);
    templ = ws.open_database(root + "u.mdb", false, false, kPw);
  }
  // Both databases are closed before the dump reads the file, so the fixture needs make again
  // before any further use.
  std::string rows() {
    target.close();
    templ.close();
    return nlohmann::json::parse(dump(root + "t.mdb"))["tables"][0]["rows"].dump();
  }
  db::Workspace ws;
  db::Database target, templ;
};

TEST_F(RowOps, RefreshSystemRows) {
  // Rows whose L001 is 10000 or above are the user rows; they stay in every case below, while
  // product rows of a chosen group are replaced by the template's rows of that group.
  const auto t = nlohmann::json::parse(
      R"([[0,1,"p"],[0,10000,"user0"],[1,1,"p1"],[1,2,"p2"],[1,10001,"user1"],[2,5,"p5"]])");
  const auto u = nlohmann::json::parse(R"([[0,1,"n"],[1,1,"n1"],[1,3,"n3"],[2,5,"n5"]])");
  struct Case {
    const char* what;
    RefreshForm form;
    std::vector<int> groups;
    CopyScope scope;
    const char* expected;
  };
  const Case cases[] = {
      {"group 1, group rows", RefreshForm::per_group, {1}, CopyScope::group_product_rows,
       R"([[0,1,"p"],[0,10000,"user0"],[1,1,"n1"],[1,3,"n3"],[1,10001,"user1"],[2,5,"p5"]])"},
      {"groups 0 and 2", RefreshForm::per_group, {0, 2}, CopyScope::group_product_rows,
       R"([[0,1,"n"],[0,10000,"user0"],[1,1,"p1"],[1,2,"p2"],[1,10001,"user1"],[2,5,"n5"]])"},
      // From the start: user rows are passed over, so every product row goes
      // and every template row can be copied.
      {"from the start", RefreshForm::from_start, {}, CopyScope::all_rows,
       R"([[0,1,"n"],[0,10000,"user0"],[1,1,"n1"],[1,3,"n3"],[1,10001,"user1"],[2,5,"n5"]])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(t, u);
    refresh_system_rows(target, templ, "T030", c.form, c.groups, c.scope);
    EXPECT_EQ(rows(), c.expected);
  }
  // A table without product rows gets the template's rows.
  make(nlohmann::json::array(), u);
  // The empty table receives only group 1's template rows, n1 and n3.
  const int g[] = {1};
  refresh_system_rows(target, templ, "T030", RefreshForm::per_group, g, CopyScope::group_product_rows);
  EXPECT_EQ(rows(), R"([[1,1,"n1"],[1,3,"n3"]])");
}

TEST_F(RowOps, CopyRowsErrorsAndFilter) {
  // The target already holds key (1,1), and the template holds (0,1) then (1,1).
  make(nlohmann::json::parse(R"([[1,1,"have"]])"), nlohmann::json::parse(R"([[0,1,"a"],[1,1,"b"]])"));
  db::Recordset dst = target.open_recordset("T030");
  db::Recordset src = templ.open_recordset("T030");
  // Reading the source in Key00 order makes (0,1) arrive before the duplicate (1,1), so one row is
  // copied before the kDuplicateKey failure.
  src.set_index("Key00");
  try {
    copy_rows_from_update_db(dst, src);
    ADD_FAILURE() << "copied a duplicate key";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.number(), db::err::kDuplicateKey);
  }
  dst.close();
  src.close();
  EXPECT_EQ(rows(), R"([[0,1,"a"],[1,1,"have"]])");  // the row before the error stays (no transaction here)

  make(nlohmann::json::array(), nlohmann::json::parse(R"([[0,1,"a"],[0,2,"b"],[1,1,"c"]])"));
  dst = target.open_recordset("T030");
  src = templ.open_recordset("T030");
  src.set_index("Key00");
  // The filter skips the row with L001 equal to 2, so only (0,1) and (1,1) arrive.
  copy_rows_from_update_db(dst, src, [](const db::Recordset& r) {
    return r.get("L001").to_int() == 2 ? RowPick::skip : RowPick::copy;
  });
  dst.close();
  src.close();
  EXPECT_EQ(rows(), R"([[0,1,"a"],[1,1,"c"]])");
}

// A template row copied into a table that lacks some of the template's
// fields: the copy notes them, and each later completion gives the row the
// template's values of the fields the table has gained by then (the others
// wait). A row the table holds, or one the template lacks, is not copied.
TEST_F(RowOps, TemplateRowCopiedBeforeItsFieldsIsCompletedLater) {
  // The target holds a row keyed (1,1) and a row keyed (5,0); the template is then rebuilt wider,
  // with I011 and A012 after the keyed fields.
  make(nlohmann::json::parse(R"([[1,1,"user"],[5,0,"kept"]])"), nlohmann::json::array());
  templ.close();
  nlohmann::json wide = keyed_table("T030", nlohmann::json::parse(R"([[1,0,"rel",7,"x"],[1,1,"u",8,"y"],
                                                                      [5,0,"other",9,"z"]])"));
  wide["fields"].push_back({{"name", "I011"}, {"type", "Integer"}});
  wide["fields"].push_back({{"name", "A012"}, {"type", "Text"}, {"size", 5}});
  std::filesystem::remove(root + "u.mdb");
  make_db(root + "u.mdb", {{"tables", {wide}}});
  templ = ws.open_database(root + "u.mdb", false, false, kPw);

  std::vector<TemplateRowCopy> copies;
  // Of keys (1,0), (5,0) and (9,0), only (1,0) is in the template and not yet in the target: (5,0)
  // is already held and (9,0) is missing from the template.
  for (const int l000 : {1, 5, 9}) {
    if (auto copy = add_template_row(target, templ, "T030", {db::Value(l000), db::Value(0)})) {
      copies.push_back(std::move(*copy));
    }
  }
  ASSERT_EQ(copies.size(), 1u);
  // The copied row notes the template fields the target lacks, in the template's field order.
  EXPECT_EQ(copies[0].passed_over, (std::vector<std::string>{"I011", "A012"}));

  // Once I011 is added, completion writes the template's 7 into the copied row and only A012 still
  // waits.
  clone_template_field(target, templ, "T030", FieldSet{"I011"}, FieldForm::add_if_missing);
  complete_template_rows(target, templ, "T030", copies);
  EXPECT_EQ(copies[0].passed_over, std::vector<std::string>{"A012"});
  clone_template_field(target, templ, "T030", FieldSet{"A012"}, FieldForm::add_if_missing);
  // Copies into another table are not this table's.
  complete_template_rows(target, templ, "T031", copies);
  EXPECT_EQ(copies[0].passed_over, std::vector<std::string>{"A012"});
  complete_template_rows(target, templ, "T030", copies);
  EXPECT_TRUE(copies[0].passed_over.empty());
  // Only the copied row (1,0) receives 7 and "x"; rows the target already held get Null in the
  // added fields.
  EXPECT_EQ(rows(), R"([[1,0,"rel",7,"x"],[1,1,"user",null,null],[5,0,"kept",null,null]])");
}

TEST_F(RowOps, ReplaceGroupExactAndByPrefix) {
  // A settings table keyed by A000 and A001 with a memo field, made in the target as T400 and in
  // the template as the variant T400_1.
  const auto settings = [](const char* name, nlohmann::json rows) {
    nlohmann::json t = nlohmann::json::parse(R"({
       "fields": [{"name": "A000", "type": "Text", "size": 20}, {"name": "A001", "type": "Text", "size": 20},
                  {"name": "M010", "type": "Memo"}],
       "indexes": [{"name": "Key00", "fields": ["A000", "A001"], "primary": true, "unique": true}]})");
    t["name"] = name;
    t["rows"] = std::move(rows);
    return t;
  };
  const auto t = nlohmann::json::parse(
      R"([["AB","1","old"],["ABC","1","old"],["ABD","9","old"],["B","1","keep"]])");
  const auto v = nlohmann::json::parse(R"([["AB","2","new"],["ABC","1","new"],["C","1","new"]])");
  struct Case {
    GroupMatch match;
    const char* name;
    const char* expected;
    int deleted;
  };
  // An exact match on AB deletes only the one row whose A000 is AB and adds the variant's AB rows;
  // a prefix match also takes ABC and ABD, so 3 rows are deleted and the variant's AB and ABC rows
  // are added, leaving B and the variant's C alone.
  const Case cases[] = {
      {GroupMatch::exact, "AB", R"([["AB","2","new"],["ABC","1","old"],["ABD","9","old"],["B","1","keep"]])", 1},
      {GroupMatch::prefix, "AB", R"([["AB","2","new"],["ABC","1","new"],["B","1","keep"]])", 3},
      // A group the variant lacks is only deleted; one the table lacks is added.
      {GroupMatch::exact, "ABD", R"([["AB","1","old"],["ABC","1","old"],["B","1","keep"]])", 1},
      {GroupMatch::exact, "C", R"([["AB","1","old"],["ABC","1","old"],["ABD","9","old"],["B","1","keep"],["C","1","new"]])", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws = db::Workspace();
    std::filesystem::remove(root + "t.mdb");
    std::filesystem::remove(root + "u.mdb");
    make_db(root + "t.mdb", {{"tables", {settings("T400", t)}}});
    make_db(root + "u.mdb", {{"tables", {settings("T400_1", v)}}});
    target = ws.open_database(root + "t.mdb", false, false, kPw);
    templ = ws.open_database(root + "u.mdb", false, false, kPw);
    int deleted = 0;
    // The callback is told of each row with a flag saying whether it is being deleted, and
    // counting that flag gives the number of deletions.
    replace_group(target, templ, "T400", "T400_1", SettingsGroup{{db::Value(c.name)}, c.match},
                  [&](const db::Recordset&, bool deleting) { deleted += deleting; });
    EXPECT_EQ(rows(), c.expected);
    EXPECT_EQ(deleted, c.deleted);
  }
}

TEST_F(RowOps, DropWorkCache) {
  const std::string work = root + "work.mdb";
  nlohmann::json tables = nlohmann::json::array();
  for (const char* n : {"U040", "C040", "U041", "X040", "T040"}) {
    tables.push_back({{"name", n}, {"fields", {{{"name", "A"}, {"type", "Long"}}}}});
  }
  make_db(work, {{"tables", tables}});
  // The first and third calls change nothing: an empty work path does not even open a database,
  // and T099 has no cache tables in this file.
  drop_work_cache(*ctx, "", "T040");  // no work path: nothing, not even an open
  drop_work_cache(*ctx, work, "T040");
  drop_work_cache(*ctx, work, "T099");  // no caches: nothing
  const std::string names[] = {"U041", "Z999"};
  // A list of names drops U041 and passes over Z999, which the file does not hold.
  drop_work_cache(*ctx, work, names);
  // Slot 4 of the context is not left open once the drops are done.
  EXPECT_FALSE(ctx->db[4].is_open());
  db::Workspace w;
  // Dropping T040's caches removed U040 and C040, the list removed U041, and T040 and X040 remain.
  EXPECT_EQ(w.open_database(work, false, false, kPw).table_names(),
            (std::vector<std::string>{"T040", "X040"}));
  // A work file that does not exist raises db::Error, and even then slot 4 is left closed.
  EXPECT_THROW(drop_work_cache(*ctx, root + "absent.mdb", "T040"), db::Error);
  EXPECT_FALSE(ctx->db[4].is_open());
}

TEST_F(RowOps, DocumentPermissionPasses) {
  nlohmann::json tables = nlohmann::json::array();
  for (const char* n : {"T010", "U030", "MSysX"}) {
    tables.push_back({{"name", n}, {"fields", {{{"name", "A"}, {"type", "Long"}}}}});
  }
  make_db(root + "p.mdb", {{"tables", tables},
                           {"permissions", {{{"container", "Tables"}, {"document", "T010"},
                                             {"user", "Users"}, {"permissions", 4}}}}});
  struct Expect {
    const char* container;
    const char* doc;
    const char* user;
    long value;
  };
  // Both passes open the same file without rebuilding it, so pass b runs over what pass a left;
  // pass b alone is given true as its third argument.
  for (PermissionPass pass : {PermissionPass::a, PermissionPass::b}) {
    db::Workspace w;
    db::Database d = w.open_database(root + "p.mdb", false, false, kPw);
    set_document_permissions(d, pass, pass == PermissionPass::b);
    const bool b = pass == PermissionPass::b;
    // In both passes T010 ends with Users, Admin and ZQﾕｰｻﾞｰ at 0 and Admins at kFullAccess, while
    // U030 gives Users kFullAccess only in pass b and the MSys table is passed over.
    const Expect expected[] = {
        {"Tables", "T010", "Users", 0},          {"Tables", "T010", "Admins", kFullAccess},
        {"Tables", "T010", "Admin", 0},          {"Tables", "T010", "ZQﾕｰｻﾞｰ", 0},
        {"Tables", "U030", "Users", b ? kFullAccess : 0},
        {"Tables", "MSysX", "Admins", 0},  // passed over
    };
    for (const Expect& e : expected) {
      EXPECT_EQ(d.permissions(e.container, e.doc, e.user), e.value)
          << e.doc << " " << e.user << " pass " << (b ? "B" : "A");
    }
    if (b) {
      // Pass b also makes Admins the owner of the table document.
      EXPECT_EQ(d.owner("Tables", "T010"), "Admins");
    }
    for (const std::string& doc : d.document_names("Databases")) {
      // Every Databases document gives Users kOpenDatabase after pass b and nothing after pass a.
      EXPECT_EQ(d.permissions("Databases", doc, "Users"), b ? kOpenDatabase : 0);
    }
  }
}

}  // namespace
}  // namespace zq::rc::testing
