// A small installation for the design-document upgrade: program and system
// folder with the update log, the design-document database, a work database
// holding caches, the database list, and readers for the results.
//
// DesignTest builds each database from a short JSON description that the
// test gives; DemoDesignTest starts from the demo fixtures instead (update
// data with templates and conversion tables, a standard database, and a
// design database that tests change before they make it). The files carry
// no passwords, so that the tests spend no time on key derivation.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/json_fixture.h"
#include "platform/env/fake_env.h"
#include "platform/env/install_settings.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/run_context.h"
#include "support/log_fixture.h"
#include "support/temp_dir.h"
#include "upgrade/design/design_upgrade.h"

namespace zq::design::testing {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

// A table description: fields as "name:Type" ("A000:Text" is a text of 50
// that allows the empty text, "A011:Text255" one of 255), indexes as (name,
// fields) with Key00 unique.
inline Json table(const std::string& name, std::initializer_list<const char*> fields,
                  std::vector<std::pair<std::string, std::vector<std::string>>> indexes,
                  Json rows = Json::array()) {
  Json t{{"name", name}, {"fields", Json::array()}, {"indexes", Json::array()}, {"rows", rows}};
  for (std::string f : fields) {
    const auto colon = f.find(':');
    std::string type = f.substr(colon + 1);
    int size = 50;
    if (type.starts_with("Text") && type.size() > 4) {
      size = std::stoi(type.substr(4));
      type = "Text";
    }
    Json field{{"name", f.substr(0, colon)}, {"type", type}};
    if (field["type"] == "Text") field["size"] = size;
    if (field["type"] == "Text" || field["type"] == "Memo") field["allow_zero_length"] = true;
    t["fields"].push_back(field);
  }
  for (auto& [iname, ifields] : indexes) {
    Json ix{{"name", iname}, {"fields", ifields}};
    if (iname == "Key00") ix["unique"] = true;
    t["indexes"].push_back(ix);
  }
  return t;
}

inline Json version_table(int version) {
  return table("data", {"A000:Text", "I000:Integer"}, {{"Key00", {"A000"}}},
               Json::array({{"設計書", version}}));
}

inline Json demo_fixture(const std::string& name) {
  std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/tools/demo/fixtures/" + name);
  return Json::parse(in);
}

// The text of a value as the tests compare it: "<null>" for Null.
inline std::string text_of(const db::Value& v) { return v.is_null() ? "<null>" : v.to_text(); }

class DesignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir_.path() + "/";
    std::filesystem::create_directories(root + "sys");
    std::filesystem::create_directories(root + "data");
    sys = root + "sys/";
    path = root + "data/zq設計書.mdb";
    standard = root + "data/zq標準.mdb";
    work = root + "data/zq作業.mdb";
    env.set_program_folder(sys);
    ctx = std::make_unique<rc::RunContext>(env, ui);
    ctx->settings = &settings;
    ctx->gstrapp = sys;
    ctx->gstrsys = sys;
    ctx->run = 7;
    ctx->command = "M";  // no backup: the tests see only the blocks' boxes
    test::open_new_log(*ctx, sys + "ZQS.MDB");
  }

  void TearDown() override { ctx.reset(); }

  void make(const std::string& file, const Json& description) {
    std::filesystem::remove(file);
    db::Workspace ws;
    db::create_database_from_json(ws, file, description);
  }
  void make_design(int version, Json tables) {
    tables.push_back(version_table(version));
    make(path, Json{{"tables", tables}});
  }
  void make_update(const Json& tables) { make(sys + "ZQW.mdb", Json{{"tables", tables}}); }
  void make_standard(const Json& tables) { make(standard, Json{{"tables", tables}}); }

  // The database list `file` (ZQsys.mdb unless given) with the given rows
  // (A000, A011), open in db 1 and rs 1 on the row `at`, as the design
  // driver leaves it.
  void open_list(const Json& rows, const std::string& at = "T000", const std::string& file = {}) {
    const std::string list = file.empty() ? sys + "ZQsys.mdb" : file;
    // The run shares one connection per file: let go of an earlier list.
    ctx->rs[1] = db::Recordset();
    ctx->db[1] = db::Database();
    const Json s000 = table("S000", {"A000:Text", "A011:Text255"}, {{"Key00", {"A000"}}}, rows);
    make(list, Json{{"tables", {s000}}});
    ctx->db[1] = ctx->ws.open_database(list);
    ctx->rs[1] = ctx->db[1].open_recordset("S000");
    ctx->rs[1].set_index("Key00");
    ctx->rs[1].seek("=", {db::Value(at)});
  }
  // A000 of the list's current row; "<eof>" past the last row.
  std::string list_position() {
    db::Recordset& list = ctx->rs[1];
    if (list.no_match() || list.eof()) return "<eof>";
    return text_of(list.get("A000"));
  }

  // The design frame with the given blocks, on the list as it is open.
  bool run_frame(std::span<const rc::Block> blocks, const std::string& work_path = {}) {
    rc::FrameArgs args;
    args.path = path;
    args.name = "T000";
    args.label = "設計書";
    args.work_path = work_path;
    return rc::run_upgrade_frame(*ctx, design_kind(), args, blocks);
  }
  // The design frame with the blocks of the given thresholds only.
  bool run_blocks(std::initializer_list<int> thresholds, const std::string& work_path = {}) {
    std::vector<rc::Block> picked;
    for (const rc::Block& b : design_blocks()) {
      if (std::find(thresholds.begin(), thresholds.end(), b.threshold) != thresholds.end()) {
        picked.push_back(b);
      }
    }
    EXPECT_EQ(picked.size(), thresholds.size());
    return run_frame(picked, work_path);
  }

  // Rows of `name` of the database `file` (the design database unless
  // given) in the order of `index`, as texts of the named fields.
  Rows rows(const std::string& name, const std::vector<std::string>& fields,
            const std::string& index = "Key00", const std::string& file = {}) {
    db::Workspace ws;
    db::Database d = ws.open_database(file.empty() ? path : file);
    db::Recordset rs = d.open_recordset(name);
    rs.set_index(index);
    Rows out;
    if (rs.record_count() == 0) return out;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      std::vector<std::string> row;
      for (const std::string& f : fields) row.push_back(text_of(rs.get(f)));
      out.push_back(row);
    }
    return out;
  }
  db::TableDef def(const std::string& name) {
    db::Workspace ws;
    return ws.open_database(path).table_def(name);
  }
  std::vector<std::string> field_names(const std::string& name) {
    std::vector<std::string> out;
    for (const db::Field& f : def(name).fields) out.push_back(f.name);
    return out;
  }
  // The design database's version; -1 without a version row.
  int version() {
    const Rows r = rows("data", {"I000"});
    return r.empty() ? -1 : std::stoi(r[0][0]);
  }

  // The update log in the order of writing (by sequence number: the run
  // number -1 of an error record would sort it first), Null texts as "".
  std::vector<test::LogRecord> log() {
    std::vector<test::LogRecord> out = test::read_log(ctx->db[0]);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.seq < b.seq; });
    return out;
  }
  std::vector<std::string> log_a012() {
    std::vector<std::string> out;
    for (const test::LogRecord& r : log()) out.push_back(r.a012);
    return out;
  }

  // Memory-backed when the system has it: the engine writes synchronously.
  test::TempDir dir_{std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : ""};
  std::string root, sys, path, standard, work;
  env::FakeEnv env;
  ui::ScriptedUi ui;
  env::InstallSettings settings;
  std::unique_ptr<rc::RunContext> ctx;
};

// The installation from the demo fixtures: update data, standard database,
// and in `design` the description of the design database.
class DemoDesignTest : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    Json update = demo_fixture("zqw_design.json");
    const Json codes = demo_fixture("zqw_codes.json");
    for (const Json& t : codes["tables"]) update["tables"].push_back(t);
    make(sys + "ZQW.mdb", update);
    design = demo_fixture("design.json");
    // The standard database that block v<14 finds through the list.
    make(standard, demo_fixture("standard.json"));
  }

  // The description of `name` in the design fixture.
  Json& design_table(const std::string& name) {
    for (Json& t : design["tables"]) {
      if (t["name"] == name) return t;
    }
    throw std::runtime_error("no table " + name);
  }
  void set_version(const Json& version) {
    design_table("data")["rows"] = Json::array({{"設計書", version}});
  }
  // Replaces the rows of `name` by objects with the given fields.
  void set_rows(const std::string& name, const std::vector<std::string>& fields, const Json& rows) {
    Json out = Json::array();
    for (const Json& r : rows) {
      Json o = Json::object();
      for (std::size_t i = 0; i < fields.size(); ++i) o[fields[i]] = r[i];
      out.push_back(o);
    }
    design_table(name)["rows"] = out;
  }
  using DesignTest::make_design;
  void make_design(int version) {
    set_version(version);
    make(path, design);
  }

  // The work database with the caches of every design table and one table
  // that is no cache of theirs.
  void make_work() {
    Json tables = Json::array();
    for (const char* n : {"C000", "C010", "C020", "C030", "C031", "C040", "U000", "U010", "U020",
                          "U030", "U031", "U040", "U999"}) {
      tables.push_back({{"name", n}, {"fields", {{{"name", "L000"}, {"type", "Long"}}}}});
    }
    make(work, Json{{"tables", tables}});
  }
  std::vector<std::string> work_tables() {
    db::Workspace ws;
    return ws.open_database(work).table_names();
  }

  // The list with the design row and the standard database, open on the
  // design row (blocks v<14 and v<17 read it). Kept in a file of its own,
  // so that a test's ZQsys.mdb is never shadowed by it.
  void open_demo_list() {
    open_list(Json::array({{"T000", ""}, {"T154", standard}}), "T000", sys + "list.mdb");
  }

  void run_sub(const std::string& work_path = {}) {
    open_demo_list();
    data_update_a_sub(*ctx, path, "T000", "設計書", work_path);
  }
  // The design frame with other blocks (a part of the list, or an injected
  // failure).
  bool run_blocks(std::span<const rc::Block> blocks, const std::string& work_path = {}) {
    open_demo_list();
    return run_frame(blocks, work_path);
  }
  // Runs only the block of `threshold` from the design list.
  bool run_block(int threshold) {
    for (const rc::Block& b : design_blocks()) {
      if (b.threshold == threshold) return run_blocks(std::span<const rc::Block>(&b, 1));
    }
    ADD_FAILURE() << "no block v<" << threshold;
    return false;
  }

  Json design;
};

}  // namespace zq::design::testing
