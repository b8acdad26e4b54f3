// A run context ready for the single-database and folder modes: the log open
// in slot 0, a distinct password for each database kind, a system database
// with its list S000, and data databases made from a label list.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/json_fixture.h"
#include "runcontrol/kind_drivers.h"
#include "runcontrol/recording_kinds.h"
#include "runcontrol/run_fixture.h"

namespace zq::rc::testing {

class ModeFixture : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    settings.system_password = kSystemPassword;
    settings.design_password = "pw-design";
    settings.standard_password = "pw-standard";
    settings.user_password = "pw-user";
    settings.learning_password = "pw-learning";
    settings.other_password = "pw-other";
    settings.work_password = "pw-work";
    settings.update_password = "pw-update";
    ctx->settings = &settings;
    open_log_in_context();
    ctx->run = 5;
    kinds.root = root;
  }

  // A data database at `path` whose table `data` holds the given labels.
  void make_data_db(const std::string& path, const std::string& password,
                    const std::vector<std::string>& labels) {
    nlohmann::json rows = nlohmann::json::array();
    for (const std::string& l : labels) rows.push_back({l, 1});
    nlohmann::json d = {
        {"password", password},
        {"tables",
         {{{"name", "data"},
           {"fields",
            {{{"name", "A000"}, {"type", "Text"}, {"size", 50}, {"required", true}},
             {{"name", "I000"}, {"type", "Integer"}}}},
           {"indexes", {{{"name", "Key00"}, {"fields", {"A000"}}, {"primary", true}, {"unique", true}}}},
           {"rows", rows}}}}};
    db::create_database_from_json(ctx->ws, path, d);
  }

  // ZQsys.mdb of the system folder with one S000 row per code.
  void make_system_db(const std::vector<std::string>& codes) {
    nlohmann::json rows = nlohmann::json::array();
    for (const std::string& c : codes) rows.push_back({c, "", "/nowhere/" + c + ".mdb", c});
    nlohmann::json d = {
        {"password", kSystemPassword},
        {"tables",
         {{{"name", "S000"},
           {"fields",
            {{{"name", "A000"}, {"type", "Text"}, {"size", 10}, {"required", true}},
             {{"name", "A010"}, {"type", "Text"}, {"size", 50}, {"allow_zero_length", true}},
             {{"name", "A011"}, {"type", "Text"}, {"size", 255}},
             {{"name", "A012"}, {"type", "Text"}, {"size", 50}}}},
           {"indexes", {{{"name", "Key00"}, {"fields", {"A000"}}, {"primary", true}, {"unique", true}}}},
           {"rows", rows}}}}};
    db::create_database_from_json(ctx->ws, sys + "ZQsys.mdb", d);
  }

  // One case of a table: `mode` run on `command` in a context of its own
  // (`shown` as its front end, the fixture's settings and log, run number 5,
  // sequence number `seq`), with the recorded calls cleared first. Returns
  // that context.
  using Mode = void (*)(RunContext&, const KindDrivers&);
  std::unique_ptr<RunContext> run_case(Mode mode, const std::string& command, ui::ScriptedUi& shown,
                                       int seq = 0) {
    kinds.calls.clear();
    auto rc = std::make_unique<RunContext>(env, shown);
    rc->settings = &settings;
    rc->gstrsys = sys;
    test::use_log(*rc, ctx->db[0]);
    rc->run = 5;
    rc->seq = seq;
    rc->command = command;
    mode(*rc, kinds.drivers());
    return rc;
  }

  // The log in Key00 order; a Null text fails the test.
  std::vector<test::LogRecord> log_records() { return test::read_log(ctx->db[0], test::LogNulls::Refused); }

  // The last record of the log, expected to be its `count`th and an error
  // record of run 5 (written before the failure set the run number to -1).
  test::LogRecord last_error_record(std::size_t count) {
    const std::vector<test::LogRecord> log = log_records();
    EXPECT_EQ(log.size(), count);
    if (log.empty()) return {};
    EXPECT_EQ(log.back().run, 5);
    EXPECT_EQ(log.back().i001, 1);
    return log.back();
  }

  // A010 of `record` names `path`, cut to the log field's size (a long
  // temporary folder does not fit).
  static void expect_names_path(const test::LogRecord& record, const std::string& path) {
    EXPECT_FALSE(record.a010.empty());
    EXPECT_TRUE(std::string_view(path).starts_with(record.a010)) << record.a010;
  }

  RecordingKinds kinds;
};

}  // namespace zq::rc::testing
