// The first stage's blocks on the demo standard database: the update data
// holds the demo's standard templates and conversion tables; each test sets
// the rows it needs and runs the blocks of the thresholds it names.
#pragma once

#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "standard_fixture.h"
#include "support/db_fixture.h"

namespace zq::standard::testing {

using Rows = std::vector<std::vector<std::string>>;

inline Json demo_fixture(const std::string& name) {
  std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/tools/demo/fixtures/" + name);
  return Json::parse(in);
}


class FirstStageTest : public StandardTest {
 protected:
  void SetUp() override {
    StandardTest::SetUp();
    path = root + "data/zq標準.mdb";
    work = root + "data/zq作業.mdb";
    standard = demo_fixture("standard.json");
    update = demo_fixture("zqw_standard.json");
    for (const char* more : {"zqw_codes.json", "zqw_standard_codes.json"}) {
      const Json tables = demo_fixture(more)["tables"];
      for (const Json& t : tables) update["tables"].push_back(t);
    }
  }

  static Json& table_in(Json& description, const std::string& name) {
    for (Json& t : description["tables"]) {
      if (t["name"] == name) return t;
    }
    throw std::runtime_error("no table " + name);
  }
  // Replaces the rows of the standard database's `name` (values in the
  // fixture's field order; fields after the last value given stay empty).
  void set_rows(const std::string& name, const Json& rows) {
    Json& table = table_in(standard, name);
    Json padded = rows;
    for (Json& row : padded) {
      while (row.is_array() && row.size() < table["fields"].size()) row.push_back(nullptr);
    }
    table["rows"] = padded;
  }
  void drop_table(Json& description, const std::string& name) {
    Json& tables = description["tables"];
    for (auto it = tables.begin(); it != tables.end(); ++it) {
      if ((*it)["name"] == name) {
        tables.erase(it);
        return;
      }
    }
  }

  // The work database with the caches of the standard tables and one that is
  // no cache of theirs.
  void make_work() {
    Json tables = Json::array();
    for (const char* n : {"C130", "U130", "C131", "U131", "C150", "U150", "C170", "U170", "C176", "U176",
                          "C182", "U182", "C184", "U184", "U999"}) {
      tables.push_back({{"name", n}, {"fields", {{{"name", "L000"}, {"type", "Long"}}}}});
    }
    make(work, Json{{"tables", tables}});
  }
  std::vector<std::string> work_tables() {
    db::Workspace ws;
    return ws.open_database(work).table_names();
  }

  // Makes the update data and the standard database at `version`, then runs
  // the first stage with the blocks of `thresholds` only.
  rc::FrameOutcome run_blocks(int version, std::initializer_list<int> thresholds,
                              const std::string& work_path = {}) {
    make(sys + "ZQW.mdb", update);
    table_in(standard, "data")["rows"] = Json::array({{kStandardLabel, version}});
    make(path, standard);
    picked.clear();
    for (const rc::Block& b : standard_blocks().first_stage) {
      for (int t : thresholds) {
        if (b.threshold == t) picked.push_back(b);
      }
    }
    rc::FrameArgs args;
    args.path = path;
    args.name = "T154";
    args.label = kStandardLabel;
    args.work_path = work_path;
    return data_update_b_v10(*ctx, args, StandardBlocks{picked, {}, {}, {}});
  }

  Rows rows(const std::string& name, const std::vector<std::string>& fields) {
    return test::read_rows(path, name, fields);
  }
  db::TableDef def(const std::string& name) {
    db::Workspace ws;
    return ws.open_database(path).table_def(name);
  }
  std::vector<std::string> field_names(const std::string& name) { return test::field_names(path, name); }
  std::vector<std::string> log_m010() {
    std::vector<std::string> out;
    for (const test::LogRecord& r : log()) out.push_back(r.m010);
    return out;
  }

  std::string path, work;
  Json standard, update;
  std::vector<rc::Block> picked;
};

}  // namespace zq::standard::testing
