// A temporary installation for the upgrade frame and the shared operations:
// program and system folder under a fresh temporary root, FakeEnv,
// ScriptedUi, installation settings (every database password "pw"), the log
// database in slot 0, and helpers that build database files from JSON,
// dump them and read the update log back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/db/database.h"
#include "platform/db/json_fixture.h"
#include "platform/env/fake_env.h"
#include "platform/env/install_settings.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/run_context.h"

namespace zq::rc::testing {

inline constexpr const char* kPw = "pw";

struct LogRow {
  int run = 0;
  std::string a010, a011, a012;
  int i001 = 0;
  std::string m010, m011;
};

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("zq_frame_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "sys");
    root = root_.string() + "/";
    sys = root + "sys/";
    env.set_program_folder(sys);
    for (std::string* p : {&settings.system_password, &settings.design_password,
                           &settings.standard_password, &settings.user_password,
                           &settings.learning_password, &settings.other_password,
                           &settings.work_password, &settings.update_password}) {
      *p = kPw;
    }
    ctx = std::make_unique<RunContext>(env, ui);
    ctx->settings = &settings;
    ctx->gstrapp = sys;
    ctx->gstrsys = sys;
    ctx->run = 7;
    make_db(sys + "ZQS.MDB", log_json());
    ctx->db[0] = ctx->ws.open_database(sys + "ZQS.MDB", false, false, kPw);
    ctx->rs[0] = ctx->db[0].open_recordset("T000");
    ctx->rs[0].set_index("Key00");
  }

  void TearDown() override {
    ctx.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  static nlohmann::json log_json() {
    return nlohmann::json::parse(R"({"tables": [{"name": "T000",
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

  // Builds a database file from a description. Most fixtures carry no
  // password (a file without one opens with any, and deriving a verifier is
  // slow on purpose); the tests about passwords set one.
  void make_db(const std::string& path, const nlohmann::json& description) {
    db::Workspace ws;
    db::create_database_from_json(ws, path, description);
  }

  std::string dump(const std::string& path, const std::string& password = kPw) {
    db::Workspace ws;
    db::DumpOptions o;
    o.password = password;
    return db::dump_database_json(ws, path, o).dump(1);
  }

  std::vector<LogRow> log() {
    std::vector<LogRow> out;
    db::Recordset rs = ctx->db[0].open_recordset("T000");
    rs.set_index("Key00");
    if (rs.record_count() == 0) return out;
    // The run number -1 sorts first; order by sequence number instead.
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      auto text = [&](const char* f) {
        db::Value v = rs.get(f);
        return v.is_null() ? std::string() : v.to_text();
      };
      LogRow r;
      r.run = static_cast<int>(rs.get("L000").to_int());
      r.a010 = text("A010");
      r.a011 = text("A011");
      r.a012 = text("A012");
      r.i001 = static_cast<int>(rs.get("I001").to_int());
      r.m010 = text("M010");
      r.m011 = text("M011");
      out.push_back(r);
      seqs_.push_back(static_cast<int>(rs.get("L001").to_int()));
    }
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return seqs_[a] < seqs_[b]; });
    std::vector<LogRow> sorted;
    for (auto i : order) sorted.push_back(out[i]);
    seqs_.clear();
    return sorted;
  }

  std::filesystem::path root_;
  std::string root;
  std::string sys;
  env::FakeEnv env;
  ui::ScriptedUi ui;
  env::InstallSettings settings;
  std::unique_ptr<RunContext> ctx;

 private:
  std::vector<int> seqs_;
};

}  // namespace zq::rc::testing
