// A small installation for the design-document upgrade: program and system
// folder with the update log, the update-data database built from the demo
// fixtures (templates and conversion tables), a design-document database
// from the demo fixture (tests change its version and rows first), a work
// database holding caches, and readers for the results. The files carry no
// passwords, so that the tests spend no time on key derivation.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/json_fixture.h"
#include "platform/env/fake_env.h"
#include "platform/env/install_settings.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/frame.h"
#include "runcontrol/run_context.h"
#include "upgrade/design/design_upgrade.h"

namespace zq::design::testing {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

struct LogRow {
  long long run = 0;
  std::string a010, a011, a012;
  long long i001 = 0;
  std::string m010, m011;
};

inline Json demo_fixture(const std::string& name) {
  std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/tools/demo/fixtures/" + name);
  return Json::parse(in);
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of a value as the tests compare it: "<null>" for Null.
inline std::string text_of(const db::Value& v) { return v.is_null() ? "<null>" : v.to_text(); }

class DesignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Memory-backed when the system has it: the engine writes synchronously.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    root_ = base / ("zq_design_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "sys");
    std::filesystem::create_directories(root_ / "data");
    root = root_.string() + "/";
    sys = root + "sys/";
    path = root + "data/zq設計書.mdb";
    work = root + "data/zq作業.mdb";
    env.set_program_folder(sys);
    ctx = std::make_unique<rc::RunContext>(env, ui);
    ctx->settings = &settings;
    ctx->gstrapp = sys;
    ctx->gstrsys = sys;
    ctx->run = 7;
    // The folder mode's command line: no backup, so that tests see only the
    // boxes of the blocks.
    ctx->command = "M";
    make(sys + "ZQS.MDB", log_json());
    ctx->db[0] = ctx->ws.open_database(sys + "ZQS.MDB");
    ctx->rs[0] = ctx->db[0].open_recordset("T000");
    ctx->rs[0].set_index("Key00");

    Json update = demo_fixture("zqw_design.json");
    const Json codes = demo_fixture("zqw_codes.json");
    for (const Json& t : codes["tables"]) update["tables"].push_back(t);
    make(sys + "ZQW.mdb", update);
    design = demo_fixture("design.json");
  }

  void TearDown() override {
    ctx.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  static Json log_json() {
    return Json::parse(R"({"tables": [{"name": "T000",
      "fields": [{"name": "L000", "type": "Long"}, {"name": "L001", "type": "Long"},
                 {"name": "I000", "type": "Boolean"}, {"name": "D000", "type": "Date"},
                 {"name": "A010", "type": "Text", "size": 255, "allow_zero_length": true},
                 {"name": "A011", "type": "Text", "size": 255, "allow_zero_length": true},
                 {"name": "A012", "type": "Text", "size": 255, "allow_zero_length": true},
                 {"name": "I001", "type": "Integer"},
                 {"name": "M010", "type": "Memo", "allow_zero_length": true},
                 {"name": "M011", "type": "Memo", "allow_zero_length": true}],
      "indexes": [{"name": "Key00", "fields": ["L000", "L001"], "primary": true, "unique": true}]}]})");
  }

  void make(const std::string& file, const Json& description) {
    std::filesystem::remove(file);
    db::Workspace ws;
    db::create_database_from_json(ws, file, description);
  }

  // The description of `name` in the design fixture.
  Json& table(const std::string& name) {
    for (Json& t : design["tables"]) {
      if (t["name"] == name) return t;
    }
    throw std::runtime_error("no table " + name);
  }
  void set_version(const Json& version) { table("data")["rows"] = Json::array({{"設計書", version}}); }
  // Replaces the rows of `name` by objects with the given fields.
  void set_rows(const std::string& name, const std::vector<std::string>& fields, const Json& rows) {
    Json out = Json::array();
    for (const Json& r : rows) {
      Json o = Json::object();
      for (std::size_t i = 0; i < fields.size(); ++i) o[fields[i]] = r[i];
      out.push_back(o);
    }
    table(name)["rows"] = out;
  }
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

  void run_sub(const std::string& work_path = {}) {
    data_update_a_sub(*ctx, path, "T000", "設計書", work_path);
  }
  // The design frame with other blocks (a part of the list, or an injected
  // failure).
  bool run_blocks(std::span<const rc::Block> blocks, const std::string& work_path = {}) {
    rc::FrameArgs args;
    args.path = path;
    args.name = "T000";
    args.label = "設計書";
    args.work_path = work_path;
    return rc::run_upgrade_frame(*ctx, design_kind(), args, blocks);
  }
  // Runs only the block of `threshold` from the design list.
  bool run_block(int threshold) {
    for (const rc::Block& b : design_blocks()) {
      if (b.threshold == threshold) return run_blocks(std::span<const rc::Block>(&b, 1));
    }
    ADD_FAILURE() << "no block v<" << threshold;
    return false;
  }

  // Rows of `name` in Key00 order, as texts of the named fields.
  Rows rows(const std::string& name, const std::vector<std::string>& fields) {
    db::Workspace ws;
    db::Database d = ws.open_database(path);
    db::Recordset rs = d.open_recordset(name);
    rs.set_index("Key00");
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
  int version() {
    const Rows r = rows("data", {"I000"});
    return r.empty() ? -1 : std::stoi(r[0][0]);
  }

  std::vector<LogRow> log() {
    std::vector<std::pair<long long, LogRow>> out;
    db::Recordset rs = ctx->db[0].open_recordset("T000");
    rs.set_index("Key00");
    if (rs.record_count() == 0) return {};
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      auto text = [&](const char* f) {
        const db::Value v = rs.get(f);
        return v.is_null() ? std::string() : v.to_text();
      };
      LogRow r{rs.get("L000").to_int(), text("A010"), text("A011"), text("A012"),
               rs.get("I001").to_int(), text("M010"), text("M011")};
      out.emplace_back(rs.get("L001").to_int(), r);
    }
    // The run number -1 sorts first; order by sequence number instead.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LogRow> sorted;
    for (auto& [seq, r] : out) sorted.push_back(r);
    return sorted;
  }
  std::vector<std::string> log_a012() {
    std::vector<std::string> out;
    for (const LogRow& r : log()) out.push_back(r.a012);
    return out;
  }

  std::filesystem::path root_;
  std::string root, sys, path, work;
  env::FakeEnv env;
  ui::ScriptedUi ui;
  env::InstallSettings settings;
  std::unique_ptr<rc::RunContext> ctx;
  Json design;
};

}  // namespace zq::design::testing
