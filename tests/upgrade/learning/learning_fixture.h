// A small installation for the learning upgrade: program and system folder
// with the update log, the learning database (T330 in its old or its keyed
// layout, T352 for the code conversion), the update-data database (the T330
// template, its defaults tables, the conversion tables H000 to H003), an
// in-memory registry, and readers for the results. The files carry no
// passwords, so that the tests spend no time on key derivation.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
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
#include "support/db_fixture.h"
#include "support/log_fixture.h"
#include "support/temp_dir.h"
#include "upgrade/learning/learning_upgrade.h"
#include "upgrade/learning/settings_table.h"

namespace zq::learning::testing {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

inline Json field(const char* name, const char* type, int size = 0) {
  Json f{{"name", name}, {"type", type}};
  if (size > 0) f["size"] = size;
  if (std::string(type) == "Text" || std::string(type) == "Memo") f["allow_zero_length"] = true;
  return f;
}

// T330 in the keyed layout (also the template and the defaults tables):
// rows as [L000, A000, I000, A001, M010, M900, B000].
inline Json settings_table(const std::string& name, Json rows = Json::array()) {
  return {{"name", name},
          {"description", "設定"},
          {"fields",
           {field("L000", "Long"), field("A000", "Text", 50), field("I000", "Integer"),
            field("A001", "Text", 50), field("M010", "Text", 255), field("M900", "Text", 100),
            field("B000", "Boolean")}},
          {"indexes",
           {{{"name", "Key00"}, {"fields", {"L000", "A000", "I000", "A001"}}, {"unique", true},
             {"primary", true}}}},
          {"rows", std::move(rows)}};
}

// T330 in the old layout: rows as [A000, I000, L000, L010, M900, B000].
inline Json old_settings_table(Json rows = Json::array()) {
  return {{"name", "T330"},
          {"fields",
           {field("A000", "Text", 50), field("I000", "Integer"), field("L000", "Long"),
            field("L010", "Long"), field("M900", "Text", 100), field("B000", "Boolean")}},
          {"indexes",
           {{{"name", "Key00"}, {"fields", {"A000", "I000", "L000"}}, {"unique", true},
             {"primary", true}}}},
          {"rows", std::move(rows)}};
}

inline Json learning_rows_table() {
  auto text = [](const char* n) { return field(n, "Text", 50); };
  return {{"name", "T352"},
          {"fields",
           {field("L000", "Long"), text("A000"), field("I000", "Integer"), text("A001"), text("A002"),
            text("A003"), text("A010")}},
          {"indexes", {{{"name", "Key00"}, {"fields", {"L000", "A000", "I000", "A001", "A002", "A003"}},
                        {"unique", true}}}},
          {"rows", Json::array()}};
}

inline Json conversion_table(const std::string& name) {
  return {{"name", name},
          {"fields", {field("A000", "Text", 20), field("A004", "Text", 20)}},
          {"indexes", {{{"name", "Key00"}, {"fields", {"A000"}}, {"unique", true}, {"primary", true}}}},
          {"rows", Json::array()}};
}

// The template of the keyword table T340 (re-created by step 30).
inline Json keyword_template() {
  Json word = field("A000", "Text", 50);
  word["description"] = "キーワード";
  return {{"name", "T340"},
          {"description", "学習ｷｰﾜｰﾄﾞ"},
          {"fields", {field("L000", "Long"), word, field("I000", "Integer")}},
          {"indexes", {{{"name", "Key00"}, {"fields", {"L000", "A000"}}, {"unique", true}, {"primary", true}}}},
          {"rows", Json::array()}};
}

inline Json version_table(int version, const std::string& label = "学習") {
  return {{"name", "data"},
          {"fields", {field("A000", "Text", 50), field("I000", "Integer")}},
          {"indexes", {{{"name", "Key00"}, {"fields", {"A000"}}, {"unique", true}, {"primary", true}}}},
          {"rows", Json::array({Json::array({label, version})})}};
}

using test::text_of;

class LearningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir_.path() + "/";
    std::filesystem::create_directories(root + "sys");
    std::filesystem::create_directories(root + "data");
    sys = root + "sys/";
    path = root + "data/zq学習.mdb";
    env.set_program_folder(sys);
    ctx = std::make_unique<rc::RunContext>(env, ui);
    ctx->settings = &settings;
    ctx->gstrapp = sys;
    ctx->gstrsys = sys;
    ctx->run = 7;
    ctx->command = "M";  // no backup
    test::open_new_log(*ctx, sys + "ZQS.MDB");
  }
  void TearDown() override { ctx.reset(); }

  void make(const std::string& file, const Json& description) {
    std::filesystem::remove(file);
    db::Workspace ws;
    db::create_database_from_json(ws, file, description);
  }
  // The learning database at `version` with the given tables besides data
  // and T352.
  void make_learning(int version, Json tables = Json::array(), const std::string& label = "学習") {
    tables.push_back(version_table(version, label));
    tables.push_back(learning_rows_table());
    make(path, Json{{"tables", tables}});
  }
  // ZQW.mdb: the conversion tables, the T330 template and defaults tables
  // (each given as its rows; "T330_0" etc.).
  void make_update(const std::vector<std::pair<std::string, Json>>& defaults = {}) {
    Json tables = Json::array();
    for (const char* h : {"H000", "H001", "H002", "H003"}) tables.push_back(conversion_table(h));
    tables.push_back(settings_table("T330"));
    tables.push_back(keyword_template());
    for (const auto& [name, rows] : defaults) tables.push_back(settings_table(name, rows));
    make(sys + "ZQW.mdb", Json{{"tables", tables}});
  }

  bool run_frame(std::span<const StepProcedure> procedures, const std::string& label = "学習") {
    rc::FrameArgs args;
    args.path = path;
    args.name = "T330";
    args.label = label;
    return run_learning_frame(*ctx, args, procedures);
  }

  Rows rows(const std::string& table, const std::vector<std::string>& fields,
            const std::string& file = {}) {
    return test::read_rows(file.empty() ? path : file, table, fields);
  }
  // T330 in Key00 order as [L000, A000, I000, A001, M010].
  Rows t330(const std::string& file = {}) {
    return rows("T330", {"L000", "A000", "I000", "A001", "M010"}, file);
  }
  int version() { return std::stoi(rows("data", {"I000"}).at(0).at(0)); }

  std::vector<test::LogRecord> log() {
    std::vector<test::LogRecord> out = test::read_log(ctx->db[0]);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
    return out;
  }
  std::vector<std::string> log_a012() {
    std::vector<std::string> out;
    for (const auto& r : log()) out.push_back(r.i001 == 1 ? "error: " + r.m011 : r.a012);
    return out;
  }

  test::TempDir dir_;
  std::string root, sys, path;
  env::FakeEnv env;
  ui::ScriptedUi ui;
  env::InstallSettings settings;
  std::unique_ptr<rc::RunContext> ctx;
};

// Primitive tests: T330 and a defaults table in one file, opened into the
// run's slots 2 and 3 as a step holds them.
class SettingsTableTest : public LearningTest {
 protected:
  void open(Json t330_rows, Json default_rows = Json::array()) {
    // The run shares one connection per file: let go of the last case's.
    table.reset();
    ctx->rs[2] = db::Recordset();
    ctx->rs[3] = db::Recordset();
    ctx->db[2] = db::Database();
    make(path, Json{{"tables", {settings_table("T330", std::move(t330_rows)),
                                settings_table("T330_0", std::move(default_rows))}}});
    ctx->db[2] = ctx->ws.open_database(path);
    ctx->rs[2] = ctx->db[2].open_recordset("T330");
    ctx->rs[2].set_index("Key00");
    ctx->rs[3] = ctx->db[2].open_recordset("T330_0");
    ctx->rs[3].set_index("Key00");
    table = std::make_unique<SettingsTable>(*ctx, ctx->rs[2], &ctx->rs[3]);
  }
  Rows now() {
    Rows out;
    db::Recordset& rs = ctx->rs[2];
    if (rs.record_count() == 0) return out;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      out.push_back({text_of(rs.get("L000")), text_of(rs.get("A000")), text_of(rs.get("I000")),
                     text_of(rs.get("A001")), text_of(rs.get("M010"))});
    }
    return out;
  }
  std::unique_ptr<SettingsTable> table;
};

}  // namespace zq::learning::testing
