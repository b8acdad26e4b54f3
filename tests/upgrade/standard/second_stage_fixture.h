// The blocks of the second stage's first two step procedures on a small
// standard database and update data stated here: each test changes the rows
// it needs and runs the blocks it names.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "standard_fixture.h"
#include "support/db_fixture.h"

namespace zq::standard::testing {

using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// Size is set only when it is positive. Text and Memo fields allow zero-length values, so tests
// can store "".
inline Json field_json(const std::string& name, const std::string& type, int size = 0) {
  Json f{{"name", name}, {"type", type}};
  if (size > 0) f["size"] = size;
  if (type == "Text" || type == "Memo") f["allow_zero_length"] = true;
  return f;
}

// Each table gets one primary, unique index Key00 over `key`, and starts with no rows.
inline Json table_json(const std::string& name, const Json& fields, const Json& key) {
  return Json{{"name", name},
              {"fields", fields},
              {"indexes", Json::array({{{"name", "Key00"}, {"fields", key}, {"primary", true}, {"unique", true}}})},
              {"rows", Json::array()}};
}

// Field names letter + three digits, first..last.
inline Names numbered(char letter, int first, int last) {
  Names out;
  for (int n = first; n <= last; ++n) {
    std::string digits = std::to_string(n);
    // Pads the number to three digits: numbered('I', 16, 19) gives I016 to I019, and numbered('A',
    // 21, 49) gives A021 to A049.
    out.push_back(std::string(1, letter) + std::string(3 - digits.size(), '0') + digits);
  }
  return out;
}

// SetUp builds two descriptions: `standard` for the standard database at version 10 and `update`
// for the update data. Tests edit either one, and run_blocks writes both to files before running
// blocks of sub01 and sub02.
class SecondStageTest : public StandardTest {
 protected:
  void SetUp() override {
    StandardTest::SetUp();
    path = root + "data/zq標準.mdb";
    work = root + "data/zq作業.mdb";
    standard = Json{{"tables", Json::array()}};
    update = Json{{"tables", Json::array()}};
    // This adds the table to `standard` only; the update data's tables come from templ further
    // down.
    auto both = [&](const std::string& name, Json fields, const Json& key) {
      standard["tables"].push_back(table_json(name, fields, key));
    };
    both("T127", Json::array({field_json("L000", "Long"), field_json("A000", "Text", 20),
                              field_json("L003", "Long"), field_json("A041", "Text", 20)}),
         Json::array({"L000"}));
    // The standard T130 has four fields. The T130 template below adds I016 to I019 and L026 to
    // L029, twelve fields in all.
    both("T130", Json::array({field_json("L000", "Long"), field_json("L014", "Long"),
                              field_json("L024", "Long"), field_json("L025", "Long")}),
         Json::array({"L000"}));
    both("T131", Json::array({field_json("L000", "Long"), field_json("L001", "Integer"),
                              field_json("M030", "Memo"), field_json("E010", "Text", 5),
                              field_json("A020", "Text", 20), field_json("I055", "Integer"),
                              field_json("I061", "Integer"), field_json("I062", "Integer"),
                              field_json("I063", "Integer"), field_json("I064", "Integer"),
                              field_json("I012", "Long")}),
         Json::array({"L000", "L001"}));
    // Here I011 is Text of size 5, while the T154 template makes it Integer. The standard and
    // update tables of the same name may differ in type as well as in fields.
    both("T154", Json::array({field_json("L000", "Long"), field_json("A000", "Text", 20),
                              field_json("I011", "Text", 5)}),
         Json::array({"L000", "A000"}));
    both("T156", name_fields(), Json::array({"L000", "L001", "D000", "D001"}));
    both("T160", Json::array({field_json("L000", "Long"), field_json("A015", "Text", 5),
                              field_json("I012", "Text", 5), field_json("I016", "Text", 5)}),
         Json::array({"L000"}));
    both("T181", Json::array({field_json("L000", "Long"), field_json("A001", "Text", 20),
                              field_json("A010", "Text", 10), field_json("M020", "Memo"),
                              field_json("M021", "Memo")}),
         Json::array({"L000"}));
    both("T182", Json::array({field_json("L000", "Long"), field_json("A000", "Text", 20),
                              field_json("I000", "Integer"), field_json("A001", "Text", 20),
                              field_json("L001", "Long"), field_json("I010", "Integer"),
                              field_json("I012", "Integer"), field_json("I060", "Integer"),
                              field_json("M010", "Memo"), field_json("M011", "Memo")}),
         Json::array({"L000", "A000", "I000", "A001", "L001"}));
    both("T184", Json::array({field_json("L000", "Long"), field_json("A000", "Text", 20),
                              field_json("A004", "Text", 20), field_json("A010", "Text", 10),
                              field_json("M040", "Memo"), field_json("M050", "Memo"),
                              field_json("M060", "Memo")}),
         Json::array({"L000", "A000", "A010"}));
    // run_blocks replaces these rows with the version it is given.
    standard["tables"].push_back(version_table(Json::array({{kStandardLabel, 10}})));

    auto templ = [&](const std::string& name, Json fields, const Json& key) {
      update["tables"].push_back(table_json(name, fields, key));
    };
    Json t130 = Json::array({field_json("L000", "Long"), field_json("L014", "Long"),
                             field_json("L024", "Long"), field_json("L025", "Long")});
    for (const std::string& f : numbered('I', 16, 19)) t130.push_back(field_json(f, "Integer"));
    for (const std::string& f : numbered('L', 26, 29)) t130.push_back(field_json(f, "Long"));
    templ("T130", t130, Json::array({"L000"}));
    // 8 fields, then I056 to I059 (4), I066 to I089 (24), L031 to L039 (9) and A021 to A049 (29):
    // 74 fields in all.
    Json t131 = Json::array({field_json("L000", "Long"), field_json("L001", "Integer"),
                             field_json("E010", "Text", 10), field_json("I012", "Integer"),
                             field_json("I013", "Integer"), field_json("L011", "Long"),
                             field_json("I017", "Integer"), field_json("I018", "Integer")});
    for (const std::string& f : numbered('I', 56, 59)) t131.push_back(field_json(f, "Integer"));
    for (const std::string& f : numbered('I', 66, 89)) t131.push_back(field_json(f, "Integer"));
    for (const std::string& f : numbered('L', 31, 39)) t131.push_back(field_json(f, "Long"));
    for (const std::string& f : numbered('A', 21, 49)) t131.push_back(field_json(f, "Text", 20));
    templ("T131", t131, Json::array({"L000", "L001"}));
    templ("T154", Json::array({field_json("L000", "Long"), field_json("A000", "Text", 20),
                               field_json("I011", "Integer")}),
          Json::array({"L000", "A000"}));
    // A015 has size 30 here against 5 in the standard T160, and several fields appear only in this
    // template.
    templ("T160", Json::array({field_json("L000", "Long"), field_json("A015", "Text", 30),
                               field_json("C011", "Currency"), field_json("C012", "Currency"),
                               field_json("I010", "Integer"), field_json("I0101", "Integer"),
                               field_json("I015", "Integer"), field_json("I016", "Integer")}),
          Json::array({"L000"}));
    // The scratch lists of block 14, as shipped with one row each.
    templ("T182", Json::array({field_json("L000", "Long"), field_json("A000", "Text", 20),
                               field_json("I000", "Integer"), field_json("A001", "Text", 20),
                               field_json("L001", "Long")}),
          Json::array({"L000", "A000", "I000", "A001", "L001"}));
    // This row is given in field order as an array, unlike the objects that set_update_rows
    // writes.
    table_in(update, "T182")["rows"] = Json::parse(R"([[9, "shipped", 0, "", 0]])");
    templ("T184", Json::array({field_json("L000", "Long"), field_json("A000", "Text", 20),
                               field_json("M043", "Memo")}),
          Json::array({"L000", "A000"}));
    table_in(update, "T184")["rows"] = Json::parse(R"([[9, "shipped", null]])");
    // The three T156 variants share T156's fields and key.
    for (const char* variant : {"T156_0", "T156_1", "T156_4"}) {
      templ(variant, name_fields(), Json::array({"L000", "L001", "D000", "D001"}));
    }
  }

  // L000 is Integer here, while the other tables in this fixture use Long.
  static Json name_fields() {
    return Json::array({field_json("L000", "Integer"), field_json("L001", "Integer"),
                        field_json("D000", "Date"), field_json("D001", "Date"),
                        field_json("M010", "Memo")});
  }

  // Returns a reference, so callers change the description in place. It throws if no table has
  // that name, which turns a misspelled table into a test error.
  static Json& table_in(Json& description, const std::string& name) {
    for (Json& t : description["tables"]) {
      if (t["name"] == name) return t;
    }
    throw std::runtime_error("no table " + name);
  }
  void drop_table(Json& description, const std::string& name) {
    Json& tables = description["tables"];
    for (auto it = tables.begin(); it != tables.end(); ++it) {
      if ((*it)["name"] == name) {
        tables.erase(it);
        return;
      }
    }
    // An unknown name throws here, so a test cannot drop a table that was never described.
    throw std::runtime_error("no table " + name);
  }
  // Rows of a standard table as objects by field name.
  void set_rows(const std::string& name, const Names& fields, const Json& rows) {
    // Each row becomes an object keyed by field name, so only the fields named need to be given,
    // in any order.
    table_in(standard, name)["rows"] = as_objects(fields, rows);
  }
  void set_update_rows(const std::string& name, const Names& fields, const Json& rows) {
    table_in(update, name)["rows"] = as_objects(fields, rows);
  }
  // Pairs r[i] with fields[i]: fields {"L000", "L014"} and rows [[1, 5]] give [{"L000": 1, "L014":
  // 5}].
  static Json as_objects(const Names& fields, const Json& rows) {
    Json out = Json::array();
    for (const Json& r : rows) {
      Json o = Json::object();
      for (std::size_t i = 0; i < fields.size(); ++i) o[fields[i]] = r[i];
      out.push_back(o);
    }
    return out;
  }

  // The work database with the caches of the tables the blocks change.
  void make_work() {
    // Every cache table has only the field L000. U999 matches none of the tables listed before it.
    Json tables = Json::array();
    for (const char* n : {"U127", "C127", "U130", "C130", "U131", "C131", "U154", "C154", "U160", "C160",
                          "U181", "C181", "U182", "C182", "U184", "C184", "U999"}) {
      tables.push_back({{"name", n}, {"fields", {{{"name", "L000"}, {"type", "Long"}}}}});
    }
    make(work, Json{{"tables", tables}});
  }
  Names work_tables() {
    db::Workspace ws;
    return ws.open_database(work).table_names();
  }

  // Makes both files with the standard database at `version` and runs the
  // second stage with the blocks named (in program order).
  rc::FrameOutcome run_blocks(const Json& version, const Names& names, const std::string& work_path = {}) {
    // The update data is written to sys + "ZQW.mdb". `version` is Json, so the data row can hold
    // something other than a number.
    make(sys + "ZQW.mdb", update);
    table_in(standard, "data")["rows"] = Json::array({{kStandardLabel, version}});
    make(path, standard);
    sub01.clear();
    sub02.clear();
    // The outer loop runs over the program's blocks, so the picked blocks keep program order
    // whatever order `names` uses.
    for (const rc::Block& b : standard_blocks().sub01) {
      for (const std::string& n : names) {
        if (n == b.name) sub01.push_back(b);
      }
    }
    for (const rc::Block& b : standard_blocks().sub02) {
      for (const std::string& n : names) {
        if (n == b.name) sub02.push_back(b);
      }
    }
    // A name that matches no block leaves the count short: names {"a", "typo"} with only "a" found
    // gives 1 against 2, and the run throws before any block runs.
    if (sub01.size() + sub02.size() != names.size()) throw std::runtime_error("unknown block name");
    rc::FrameArgs args;
    args.path = path;
    args.name = "T154";
    args.label = kStandardLabel;
    args.work_path = work_path;
    // All picked sub01 blocks run before any sub02 block, as one frame of the second-stage kind.
    std::vector<rc::Block> list = sub01;
    list.insert(list.end(), sub02.begin(), sub02.end());
    return rc::run_upgrade_frame_outcome(*ctx, second_stage_kind(), args, list);
  }

  // rows reads from the standard file and update_rows from the update data file, so tests can
  // check both after a run.
  Rows rows(const std::string& table, const Names& fields) { return test::read_rows(path, table, fields); }
  Rows update_rows(const std::string& table, const Names& fields) {
    return test::read_rows(sys + "ZQW.mdb", table, fields);
  }
  db::TableDef def(const std::string& table) {
    db::Workspace ws;
    return ws.open_database(path).table_def(table);
  }
  Names field_names(const std::string& table) { return test::field_names(path, table); }

  std::string path, work;
  Json standard, update;
  std::vector<rc::Block> sub01, sub02;
};

}  // namespace zq::standard::testing
