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
#include "support/log_fixture.h"

namespace zq::rc::testing {

inline constexpr const char* kPw = "pw";

using LogRow = test::LogRecord;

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
    test::open_new_log(*ctx, sys + "ZQS.MDB");
  }

  void TearDown() override {
    ctx.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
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

  // The log in the order of its sequence numbers (Key00 sorts the run
  // number -1 first).
  std::vector<LogRow> log() {
    std::vector<LogRow> rows = test::read_log(ctx->db[0]);
    std::sort(rows.begin(), rows.end(), [](const LogRow& a, const LogRow& b) { return a.seq < b.seq; });
    return rows;
  }

  std::filesystem::path root_;
  std::string root;
  std::string sys;
  env::FakeEnv env;
  ui::ScriptedUi ui;
  env::InstallSettings settings;
  std::unique_ptr<RunContext> ctx;
};

}  // namespace zq::rc::testing
