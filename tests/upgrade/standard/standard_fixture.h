// A small installation for the standard upgrade: program and system folder
// with the update log, the database list, standard databases built from
// short JSON descriptions, and readers for the results. The files carry no
// passwords, so that the tests spend no time on key derivation.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/json_fixture.h"
#include "platform/db/recordset.h"
#include "platform/env/fake_env.h"
#include "platform/env/install_settings.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/run_context.h"
#include "support/log_fixture.h"
#include "support/temp_dir.h"
#include "upgrade/standard/standard_upgrade.h"

namespace zq::standard::testing {

using Json = nlohmann::json;

// The table `data` with one version row per (label, version); a version of
// nullptr is a Null I000.
inline Json version_table(const Json& rows) {
  Json t = Json::parse(R"({"name": "data",
    "fields": [{"name": "A000", "type": "Text", "size": 50, "required": true},
               {"name": "I000", "type": "Integer"}],
    "indexes": [{"name": "Key00", "fields": ["A000"], "primary": true, "unique": true}]})");
  t["rows"] = rows;
  return t;
}

class StandardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir_.path() + "/";
    sys = root + "sys/";
    std::filesystem::create_directories(sys);
    std::filesystem::create_directories(root + "data");
    env.set_program_folder(sys);
    ctx = std::make_unique<rc::RunContext>(env, ui);
    ctx->settings = &settings;
    ctx->gstrapp = sys;
    ctx->gstrsys = sys;
    ctx->run = 7;
    ctx->gintkub = 1;
    test::open_new_log(*ctx, sys + "ZQS.MDB");
  }
  void TearDown() override { ctx.reset(); }

  void make(const std::string& file, const Json& description) {
    std::filesystem::remove(file);
    db::Workspace ws;
    db::create_database_from_json(ws, file, description);
  }
  // A standard database at `file` with the version row "基本_標準" (or the
  // given rows) and further tables.
  void make_standard(const std::string& file, const Json& version, Json tables = Json::array()) {
    tables.push_back(version_table(Json::array({{kStandardLabel, version}})));
    make(file, Json{{"tables", tables}});
  }
  // ZQsys.mdb with S000 rows (A000, A011, A012). Its Key00 is not unique, as
  // an installation's list may leave it, so a code may have several rows.
  void make_list(const Json& rows) {
    Json s000 = Json::parse(R"({"name": "S000",
      "fields": [{"name": "A000", "type": "Text", "size": 10, "required": true},
                 {"name": "A011", "type": "Text", "size": 255, "allow_zero_length": true},
                 {"name": "A012", "type": "Text", "size": 50, "allow_zero_length": true}],
      "indexes": [{"name": "Key00", "fields": ["A000"]}]})");
    s000["rows"] = rows;
    make(sys + "ZQsys.mdb", Json{{"tables", {s000}}});
  }

  // I000 of the version row of `file` as text ("<null>", "<none>" without
  // a row, "<no file>").
  std::string version_of(const std::string& file, const std::string& label = kStandardLabel) {
    if (!std::filesystem::exists(file)) return "<no file>";
    db::Workspace ws;
    db::Database d = ws.open_database(file);
    db::Recordset rs = d.open_recordset("data");
    rs.set_index("Key00");
    rs.seek("=", {db::Value(label)});
    if (rs.no_match()) return "<none>";
    const db::Value v = rs.get("I000");
    return v.is_null() ? "<null>" : v.to_text();
  }

  // The update log in the order of writing.
  std::vector<test::LogRecord> log() {
    std::vector<test::LogRecord> out = test::read_log(ctx->db[0]);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.seq < b.seq; });
    return out;
  }
  // The records about `file` as "A011|A012|I001|M010".
  std::vector<std::string> records_of(const std::string& file) {
    std::vector<std::string> out;
    for (const test::LogRecord& r : log()) {
      if (r.a010 == file) {
        out.push_back(r.a011 + "|" + r.a012 + "|" + std::to_string(r.i001) + "|" + r.m010);
      }
    }
    return out;
  }

  bool slots_free() {
    for (int i = 1; i < rc::kSlots; ++i) {
      if (ctx->db[i].is_open() || ctx->rs[i].is_open()) return false;
    }
    return true;
  }

  // Memory-backed when the system has it: the engine writes synchronously.
  test::TempDir dir_{std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : ""};
  std::string root, sys;
  env::FakeEnv env;
  ui::ScriptedUi ui;
  env::InstallSettings settings;
  std::unique_ptr<rc::RunContext> ctx;
};

}  // namespace zq::standard::testing
