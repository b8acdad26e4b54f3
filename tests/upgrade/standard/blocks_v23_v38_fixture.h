// The third step procedure of the second stage on a small standard database
// and update data of its own: each test sets the rows it needs, picks the
// steps by threshold and runs them through the second-stage frame.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "standard_fixture.h"
#include "support/db_fixture.h"

namespace zq::standard::testing {

using Rows = std::vector<std::vector<std::string>>;

// Text fields allow zero-length values, and `size` is the field's width, so the same helper can
// give a code field 10 wide in the standard data and 30 wide in a template.
inline Json text_field(const char* name, int size) {
  return Json{{"name", name}, {"type", "Text"}, {"size", size}, {"allow_zero_length", true}};
}
inline Json typed_field(const char* name, const char* type) { return Json{{"name", name}, {"type", type}}; }
// The index is unique exactly when it is primary, so every secondary index built here allows
// duplicate values.
inline Json index(const char* name, std::initializer_list<const char*> fields, bool primary = false) {
  Json f = Json::array();
  for (const char* n : fields) f.push_back(n);
  return Json{{"name", name}, {"fields", f}, {"primary", primary}, {"unique", primary}};
}

// A code table (T114 ... T174): the code fields sized `size`, Key00 and the
// indexes given.
inline Json code_table(const char* name, int size, Json indexes) {
  // Every code table has the same layout: L000, A000 20 wide, the five code fields at `size`, and
  // then A005.
  Json fields = Json::array({typed_field("L000", "Long"), text_field("A000", 20)});
  for (const char* f : {"A003", "A010", "A011", "A012", "A015"}) fields.push_back(text_field(f, size));
  fields.push_back(text_field("A005", 20));
  // Key00 is appended after the given indexes, so it comes last in the table's index list, after
  // Key03, Key04 and so on.
  indexes.push_back(index("Key00", {"L000", "A000"}, true));
  return Json{{"name", name}, {"fields", fields}, {"indexes", indexes}, {"rows", Json::array()}};
}

// A dated product-row table (T156, T176 and their variants).
inline Json dated_table(const char* name, bool extra_field) {
  // Key00 is a primary key over group, number and both dates, so two rows with the same group and
  // number can only coexist under different date ranges.
  Json fields = Json::array({typed_field("L000", "Integer"), typed_field("L001", "Integer"),
                             typed_field("D000", "Date"), typed_field("D001", "Date"),
                             text_field("A000", 40)});
  // Only the standard T156 gets A010, so the tests can check that a column the variants lack keeps
  // its value through the steps.
  if (extra_field) fields.push_back(text_field("A010", 20));
  return Json{{"name", name},
              {"fields", fields},
              {"indexes", {index("Key00", {"L000", "L001", "D000", "D001"}, true)}},
              {"rows", Json::array()}};
}

// The standard code tables are 10 wide with no Key03 on L000, so step 23 has indexes to rebuild.
// T154 has I000 but no A001 until step 24 adds it.
inline Json standard_tables() {
  Json t = Json::array();
  // T114 starts with Key03 on A003 alone, plus Key04 and Key05. After step 23 the template's Key03
  // on L000 A003 and its Key05 remain, and Key04 is gone.
  t.push_back(code_table("T114", 10, {index("Key03", {"A003"}), index("Key04", {"A010"}),
                                      index("Key05", {"A005"})}));
  t.push_back(code_table("T124", 10, Json::array()));
  t.push_back(code_table("T144", 10, {index("Key05", {"A005"})}));
  Json t154 = code_table("T154", 10, Json::array());
  t154["fields"].push_back(typed_field("I000", "Integer"));
  t.push_back(t154);
  // T164 and T174 also have indexes, and T164's Key01 must survive step 23 unchanged.
  t.push_back(code_table("T164", 10, {index("Key01", {"A005"})}));
  t.push_back(code_table("T174", 10, {index("Key03", {"A005"})}));
  t.push_back(Json{{"name", "T130"},
                   {"fields", {typed_field("L000", "Long"), text_field("A008", 20), text_field("A020", 20)}},
                   {"indexes", {index("Key00", {"L000"}, true)}},
                   {"rows", Json::array()}});
  // T131's Key00 is neither primary nor unique, so rows with a null or repeated L000 can be
  // stored.
  t.push_back(Json{{"name", "T131"},
                   {"fields", {typed_field("L000", "Long"), typed_field("I065", "Integer"), text_field("M014", 50)}},
                   {"indexes", {index("Key00", {"L000"})}},
                   {"rows", Json::array()}});
  t.push_back(Json{{"name", "T146"},
                   {"fields", {typed_field("L000", "Long"), typed_field("L001", "Long"), text_field("A000", 20)}},
                   {"indexes", {index("Key00", {"L000", "L001"}, true)}},
                   {"rows", Json::array()}});
  t.push_back(dated_table("T156", true));
  t.push_back(dated_table("T176", false));
  t.push_back(Json{{"name", "T180"},
                   {"fields", {typed_field("L000", "Integer"), typed_field("D000", "Date"), typed_field("D001", "Date"),
                               text_field("A001", 20), typed_field("L003", "Long"), text_field("A011", 20)}},
                   {"indexes", {index("Key00", {"L000", "D000", "D001", "A001", "L003"})}},
                   {"rows", Json::array()}});
  t.push_back(Json{{"name", "T181"},
                   {"fields", {typed_field("L000", "Long"), typed_field("L001", "Long"), text_field("A001", 20),
                               typed_field("M020", "Memo"), typed_field("M021", "Memo")}},
                   {"indexes", {index("Key00", {"L000", "L001"}, true)}},
                   {"rows", Json::array()}});
  t.push_back(Json{{"name", "T182"},
                   {"fields", {typed_field("L000", "Long"), typed_field("E010", "Integer"), typed_field("E011", "Integer"),
                               typed_field("M010", "Memo")}},
                   {"indexes", {index("Key00", {"L000"}, true)}},
                   {"rows", Json::array()}});
  return t;
}

// Update data: index templates for the code tables, T130's row source, and the T156 and T176
// variants, one per category.
inline Json update_tables() {
  Json t = Json::array();
  // Templates of the code tables: wider code fields, Key03 on two fields,
  // no Key04, Key05 only on T114.
  t.push_back(code_table("T114", 30, {index("Key03", {"L000", "A003"}), index("Key05", {"A005"})}));
  t.push_back(code_table("T124", 30, {index("Key03", {"L000", "A003"})}));
  t.push_back(code_table("T144", 30, {index("Key03", {"L000", "A003"})}));
  // Only the T154 template carries A001, 64 characters wide, which is the width step 24 gives that
  // field.
  Json t154 = code_table("T154", 30, {index("Key03", {"L000", "A003"}), index("Key04", {"A010"})});
  t154["fields"].push_back(text_field("A001", 64));
  t.push_back(t154);
  t.push_back(code_table("T164", 30, {index("Key03", {"L000", "A003"})}));
  t.push_back(code_table("T174", 30, Json::array()));
  t.push_back(Json{{"name", "T130"},
                   {"fields", {typed_field("L000", "Long"), text_field("A008", 20), text_field("A020", 20)}},
                   {"indexes", {index("Key00", {"L000"}, true)}},
                   {"rows", Json::array()}});
  t.push_back(Json{{"name", "T146"},
                   {"fields", {typed_field("L000", "Long"), typed_field("L001", "Long"), text_field("A000", 20)}},
                   {"indexes", {index("Key00", {"L000", "L001"}, true)}},
                   {"rows", Json::array()}});
  // The variants have no A010, so a step that copies their rows has nothing to put there.
  for (const char* v : {"T156_0", "T156_1", "T156_3", "T156_4", "T176_0", "T176_1"}) {
    t.push_back(dated_table(v, false));
  }
  t.push_back(Json{{"name", "T182"},
                   {"fields", {typed_field("L000", "Long"), text_field("E010", 10), text_field("E011", 10),
                               text_field("E012", 10), typed_field("E013", "Boolean")}},
                   {"indexes", {index("Key00", {"L000"}, true)}},
                   {"rows", Json::array()}});
  return t;
}

class StepsTest : public StandardTest {
 protected:
  // Category 0 is the default, and the version table starts empty because run_steps writes its
  // single row on every run.
  void SetUp() override {
    StandardTest::SetUp();
    ctx->gintkub = 0;
    path = root + "data/zq標準.mdb";
    work = root + "data/zq作業.mdb";
    standard = Json{{"tables", standard_tables()}};
    standard["tables"].push_back(version_table(Json::array()));
    update = Json{{"tables", update_tables()}};
  }

  // Returns a reference into the description, so any edit changes what the next make writes. A
  // name not present throws.
  static Json& table_in(Json& description, const std::string& name) {
    for (Json& t : description["tables"]) {
      if (t["name"] == name) return t;
    }
    throw std::runtime_error("no table " + name);
  }
  // Only the first table with that name is removed. A name not present throws rather than silently
  // doing nothing.
  static void drop_table(Json& description, const std::string& name) {
    Json& tables = description["tables"];
    for (auto it = tables.begin(); it != tables.end(); ++it) {
      if ((*it)["name"] == name) {
        tables.erase(it);
        return;
      }
    }
    throw std::runtime_error("no table " + name);
  }
  // The rows are replaced as a whole and reach the database only when run_steps rebuilds it.
  void set_rows(const std::string& name, const Json& rows) { table_in(standard, name)["rows"] = rows; }
  void set_update_rows(const std::string& name, const Json& rows) { table_in(update, name)["rows"] = rows; }

  // The work database with the caches the steps drop and one they keep.
  void make_work() {
    // Eleven cache tables, each holding just a Long L000 field. The tests check which of them the
    // steps drop.
    Json tables = Json::array();
    for (const char* n : {"U154", "C154", "U181", "C181", "U114", "C114", "U174", "C174", "U182", "C182", "U999"}) {
      tables.push_back({{"name", n}, {"fields", {{{"name", "L000"}, {"type", "Long"}}}}});
    }
    make(work, Json{{"tables", tables}});
  }
  // Opens the work database anew on each call, so the result reflects what the last run left on
  // disk.
  std::vector<std::string> work_tables() {
    db::Workspace ws;
    return ws.open_database(work).table_names();
  }

  // Makes both databases, the standard one at `version`, and runs the
  // third step procedure's blocks of `thresholds` (all of them when empty).
  bool run_steps(int version, std::initializer_list<int> thresholds = {}, const std::string& work_path = {}) {
    // Both databases are rebuilt from their descriptions on every call, so set_rows and drop_table
    // edits made since the last run take effect here.
    make(sys + "ZQW.mdb", update);
    // The single version row pairs kStandardLabel with `version`. For example, 22 makes every
    // block from 23 up eligible to run.
    table_in(standard, "data")["rows"] = Json::array({{kStandardLabel, version}});
    make(path, standard);
    picked.clear();
    // Blocks keep their sub03 order. Thresholds {24, 25} picks only the blocks whose threshold is
    // 24 or 25, and an empty list picks all of them.
    for (const rc::Block& b : standard_blocks().sub03) {
      bool take = thresholds.size() == 0;
      for (int t : thresholds) take = take || b.threshold == t;
      if (take) picked.push_back(b);
    }
    rc::FrameArgs args;
    args.path = path;
    // The log records carry this name in A011, which the first test checks.
    args.name = "T154";
    args.label = kStandardLabel;
    args.work_path = work_path;
    // The picked blocks fill the fourth slot, and the other three slots are empty.
    return second_stage(*ctx, args, StandardBlocks{{}, {}, {}, picked});
  }

  // Reads the standard database as the last run left it, with fields in the order asked.
  Rows rows(const std::string& table, const std::vector<std::string>& fields) {
    return test::read_rows(path, table, fields);
  }
  db::TableDef def(const std::string& table) {
    db::Workspace ws;
    return ws.open_database(path).table_def(table);
  }
  std::vector<std::string> field_names(const std::string& table) { return test::field_names(path, table); }
  // "name: f1,f2" of every index but Key00, in the order the table lists them.
  std::vector<std::string> indexes(const std::string& table) {
    std::vector<std::string> out;
    for (const db::Index& ix : def(table).indexes) {
      if (ix.name == "Key00") continue;
      std::string s = ix.name + ":";
      for (const auto& f : ix.fields) s += " " + f.name;
      out.push_back(s);
    }
    return out;
  }
  // A012 of the step records, in order.
  std::vector<std::string> steps_logged() {
    std::vector<std::string> out;
    for (const test::LogRecord& r : log()) {
      // rfind with position 0 tests only whether A012 starts with "更新=", so the other records are
      // skipped.
      if (r.a012.rfind("更新=", 0) == 0) out.push_back(r.a012);
    }
    return out;
  }
  std::string last_error() {
    // Returns M010 and M011 of the first record whose I001 is 1, joined by "|", or an empty string
    // when no record has it.
    for (const test::LogRecord& r : log()) {
      if (r.i001 == 1) return r.m010 + "|" + r.m011;
    }
    return "";
  }

  // `path` is the standard database and `work` the cache database; `picked` is refilled by each
  // run_steps.
  std::string path, work;
  Json standard, update;
  std::vector<rc::Block> picked;
};

}  // namespace zq::standard::testing
