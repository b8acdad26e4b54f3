// A small installation for the user upgrade: program and system folder with
// the update log, the update-data database (the demo's code tables and user
// templates), the database list, a work database with caches, and the user
// database from the demo fixture, which tests change before they make it.
// The files carry no passwords, so that the tests spend no time on key
// derivation.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/json_fixture.h"
#include "platform/env/fake_env.h"
#include "platform/env/install_settings.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/run_context.h"
#include "support/db_fixture.h"
#include "support/log_fixture.h"
#include "support/temp_dir.h"
#include "upgrade/user/user_upgrade.h"

namespace zq::user::testing {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

inline Json demo_fixture(const std::string& name) {
  std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/tools/demo/fixtures/" + name);
  return Json::parse(in);
}

using test::text_of;

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir_.path() + "/";
    sys = root + "sys/";
    std::filesystem::create_directories(sys);
    std::filesystem::create_directories(root + "data");
    path = root + "data/zqﾕｰｻﾞｰ.mdb";
    work = root + "data/zq作業.mdb";
    standard = root + "data/zq標準.mdb";
    env.set_program_folder(sys);
    ctx = std::make_unique<rc::RunContext>(env, ui);
    ctx->settings = &settings;
    ctx->gstrapp = sys;
    ctx->gstrsys = sys;
    ctx->run = 7;
    ctx->command = "M";  // no backup unless a test asks for one
    test::open_new_log(*ctx, sys + "ZQS.MDB");

    Json update = demo_fixture("zqw_codes.json");
    const Json templates = demo_fixture("zqw_user.json");
    for (const Json& t : templates["tables"]) update["tables"].push_back(t);
    make(sys + "ZQW.mdb", update);
    user = demo_fixture("user.json");
    Json caches = Json::array();
    for (const char* n : {"C276", "U276", "U999"}) {
      caches.push_back({{"name", n}, {"fields", {{{"name", "L000"}, {"type", "Long"}}}}});
    }
    make(work, Json{{"tables", caches}});
    make_list(Json::array({{"\\LINK", work, "LINK"}, {"T154", standard, "T154"}, {"T254", path, "T254"}}));
    make_standard(Json::array());
  }

  void TearDown() override { ctx.reset(); }

  void make(const std::string& file, const Json& description) {
    std::filesystem::remove(file);
    db::Workspace ws;
    db::create_database_from_json(ws, file, description);
  }

  // ZQsys.mdb with the list S000 of rows (A000, A011, A012).
  void make_list(const Json& rows) {
    Json s000{{"name", "S000"},
              {"fields",
               {{{"name", "A000"}, {"type", "Text"}, {"size", 50}},
                {{"name", "A011"}, {"type", "Text"}, {"size", 255}},
                {{"name", "A012"}, {"type", "Text"}, {"size", 50}}}},
              {"indexes", {{{"name", "Key00"}, {"fields", {"A000"}}, {"primary", true}, {"unique", true}}}},
              {"rows", rows}};
    make(sys + "ZQsys.mdb", Json{{"tables", {s000}}});
  }

  // The standard database the list names, with its code table T154 of
  // (L000, A000, A004) rows.
  void make_standard(const Json& codes) {
    Json t154{{"name", "T154"},
              {"fields",
               {{{"name", "L000"}, {"type", "Long"}},
                {{"name", "A000"}, {"type", "Text"}, {"size", 50}},
                {{"name", "A004"}, {"type", "Text"}, {"size", 50}}}},
              {"indexes", {{{"name", "Key00"}, {"fields", {"L000", "A000"}}, {"primary", true}, {"unique", true}}}},
              {"rows", codes}};
    make(standard, Json{{"tables", {t154}}});
  }

  Json& table(const std::string& name) {
    for (Json& t : user["tables"]) {
      if (t["name"] == name) return t;
    }
    throw std::runtime_error("no table " + name);
  }
  void drop_table(const std::string& name) {
    Json& ts = user["tables"];
    ts.erase(std::remove_if(ts.begin(), ts.end(), [&](const Json& t) { return t["name"] == name; }),
             ts.end());
  }
  // Makes the user database at `version` (Null when given a JSON null).
  // Rows that a test states as arrays shorter than their table's fields get
  // Null in the fields after them (fields the fixture gained later).
  void make_user(const Json& version, const std::string& label = kUserLabel) {
    table("data")["rows"] = Json::array({{label, version}});
    for (Json& t : user["tables"]) {
      if (!t.contains("rows")) continue;
      for (Json& r : t["rows"]) {
        while (r.is_array() && r.size() < t["fields"].size()) r.push_back(nullptr);
      }
    }
    make(path, user);
  }

  // A full run of the driver (the continuous run when `command` is "U").
  void run_driver() {
    ctx->strkub.clear();
    data_update_c(*ctx);
  }

  Rows rows(const std::string& name, const std::vector<std::string>& fields,
            const std::string& file = {}) {
    return test::read_rows(file.empty() ? path : file, name, fields);
  }
  db::Field field(const std::string& table_name, const std::string& name) {
    db::Workspace ws;
    for (const db::Field& f : ws.open_database(path).table_def(table_name).fields) {
      if (f.name == name) return f;
    }
    throw std::runtime_error("no field " + name);
  }
  std::vector<std::string> table_names(const std::string& file) {
    db::Workspace ws;
    return ws.open_database(file).table_names();
  }
  // The user database's version; -1 without a version row, -2 when Null.
  int version() {
    const Rows r = rows("data", {"I000"});
    if (r.empty()) return -1;
    return r[0][0] == "<null>" ? -2 : std::stoi(r[0][0]);
  }
  std::vector<test::LogRecord> log() {
    std::vector<test::LogRecord> out = test::read_log(ctx->db[0]);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.seq < b.seq; });
    return out;
  }

  test::TempDir dir_{std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : ""};
  std::string root, sys, path, work, standard;
  env::FakeEnv env;
  ui::ScriptedUi ui;
  env::InstallSettings settings;
  std::unique_ptr<rc::RunContext> ctx;
  Json user;
};

}  // namespace zq::user::testing
