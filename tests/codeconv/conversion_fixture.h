// A small installation for code-conversion tests: a program folder holding
// the update-data database ZQW.mdb with conversion tables, a log database in
// slot 0 and the database to convert in slot 2 of a run context.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/json_fixture.h"
#include "platform/env/fake_env.h"
#include "platform/env/install_settings.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/run_context.h"
#include "support/log_fixture.h"

namespace zq::codeconv::testing {

using Json = nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Rows = std::vector<std::vector<std::string>>;

using LogRow = test::LogRecord;

inline Json text_field(const char* name) {
  return {{"name", name}, {"type", "Text"}, {"size", 50}, {"allow_zero_length", true}};
}
inline Json typed_field(const char* name, const char* type) { return {{"name", name}, {"type", type}}; }
inline Json memo_field(const char* name) {
  return {{"name", name}, {"type", "Memo"}, {"allow_zero_length", true}};
}
inline Json index(const char* name, std::vector<std::string> fields, bool primary = false) {
  return {{"name", name}, {"fields", fields}, {"primary", primary}, {"unique", primary}};
}

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("zq_cc_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    folder = root_.string() + "/";
    env.set_program_folder(folder);
    settings.update_password = "upw";
    ctx = std::make_unique<rc::RunContext>(env, ui);
    ctx->gstrapp = folder;
    ctx->gstrsys = folder;
    ctx->settings = &settings;
    ctx->run = 5;
    // A010 wide enough for temporary paths; A011 and A012 of size 50.
    test::open_new_log(*ctx, folder + "ZQS.MDB", {.a010 = 255, .a011 = 50, .a012 = 50});
  }
  void TearDown() override {
    ctx.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // ZQW.mdb with H000..H003, each mapping old codes to new ones.
  void make_update_db(const std::map<int, Pairs>& tables) {
    Json all = Json::array();
    for (int g = 0; g <= 3; ++g) {
      Json rows = Json::array();
      if (auto it = tables.find(g); it != tables.end()) {
        for (const auto& [from, to] : it->second) rows.push_back({from, to});
      }
      all.push_back({{"name", "H00" + std::to_string(g)},
                     {"fields", {text_field("A000"), text_field("A004")}},
                     {"indexes", {index("Key00", {"A000"}, true)}},
                     {"rows", rows}});
    }
    db::create_database_from_json(ctx->ws, folder + "ZQW.mdb",
                                  Json{{"password", "upw"}, {"tables", all}});
  }

  // The database to convert, opened into slot 2 as an upgrade frame holds it.
  void make_target(const std::vector<Json>& tables) {
    target = folder + "target.mdb";
    Json description = Json::object();
    description["tables"] = Json(tables);
    db::create_database_from_json(ctx->ws, target, description);
    ctx->db[2] = ctx->ws.open_database(target);
  }

  // Rows of `table` in the order of `index`, as lists of the named fields.
  std::vector<std::vector<std::string>> rows(const std::string& table, const std::string& index_name,
                                             const std::vector<std::string>& fields) {
    std::vector<std::vector<std::string>> out;
    db::Recordset rs = ctx->db[2].open_recordset(table);
    rs.set_index(index_name);
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      std::vector<std::string> row;
      for (const auto& f : fields) {
        const db::Value v = rs.get(f);
        row.push_back(v.is_null() ? "<null>" : v.to_text());
      }
      out.push_back(row);
    }
    return out;
  }

  std::vector<LogRow> log_rows() { return test::read_log(ctx->db[0]); }

  std::filesystem::path root_;
  std::string folder;
  std::string target;
  env::FakeEnv env;
  ui::ScriptedUi ui;
  env::InstallSettings settings;
  std::unique_ptr<rc::RunContext> ctx;
};

}  // namespace zq::codeconv::testing
