// A temporary installation for run-control tests: a program folder and a
// system folder below a fresh temporary root, a FakeEnv, a ScriptedUi, and
// builders for the workgroup file, the installation settings and the log
// database with its table T000.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/db/database.h"
#include "platform/env/fake_env.h"
#include "platform/env/install_settings.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/run_context.h"
#include "support/log_fixture.h"

namespace zq::rc::testing {

inline constexpr const char* kWorkgroupPassword = "wg-secret";
inline constexpr const char* kSystemPassword = "sys-secret";

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("zq_rc_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "sys");
    root = root_.string();
    sys = root + "/sys/";
    env.set_program_folder(sys);
    ctx = std::make_unique<RunContext>(env, ui);
    ctx->gstrapp = sys;
    ctx->gstrsys = sys;
  }
  void TearDown() override {
    ctx.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(env.write_file(path, text, 0644).ok()) << path;
  }

  void make_workgroup() {
    db::create_workgroup(sys + "ZQSYS.MDW", {"Admins", "Users"},
                         {{"ZQﾕｰｻﾞｰ", kWorkgroupPassword, {"Users"}}});
  }

  void make_settings(int category = 0) {
    settings.workgroup_password = kWorkgroupPassword;
    settings.system_password = kSystemPassword;
    for (std::string* p : {&settings.design_password, &settings.standard_password,
                           &settings.user_password, &settings.learning_password,
                           &settings.other_password, &settings.work_password,
                           &settings.update_password}) {
      *p = "pw";
    }
    settings.category = category;
    settings.zq_command = {sys + "zq", {}};
    settings.pavisto_command = {sys + "pavisto", {}};
    ASSERT_TRUE(env::save_install_settings(env, sys, settings).ok());
  }

  // The log database ZQS.MDB with an empty T000 (A010..A012 of size 50).
  db::Database make_log(db::Workspace& ws) {
    return test::make_log_db(ws, sys + "ZQS.MDB", {.a010 = 50, .a011 = 50, .a012 = 50}, kSystemPassword);
  }

  // Opens a fresh log into slot 0 of the context, as the start-up does.
  void open_log_in_context() { test::use_log(*ctx, make_log(ctx->ws)); }

  static void add_log_row(db::Database& d, int run, int seq) {
    db::Recordset rs = d.open_recordset("T000");
    rs.add_new();
    rs.set("L000", db::Value(run));
    rs.set("L001", db::Value(seq));
    rs.set("I000", db::Value(true));
    rs.set("I001", db::Value(0));
    rs.update();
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
