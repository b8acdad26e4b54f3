// A small installation for the design blocks v<14 to v<24: system folder
// with the update log, a design-document database, the update-data
// database, a standard database and the database list, each built from a
// short JSON description. Files carry no password, so no time goes into key
// derivation.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/json_fixture.h"
#include "platform/db/json_value.h"
#include "platform/env/fake_env.h"
#include "platform/env/install_settings.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/frame.h"
#include "runcontrol/run_context.h"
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

struct LogRow {
  long long run = 0;
  std::string a010, a011, a012;
  long long i001 = 0;
  std::string m010, m011;
};

inline std::string text_of(const db::Value& v) {
  if (v.is_null()) return "<null>";
  if (v.kind() == db::Value::Kind::Date) return db::format_date(v.date_serial()).substr(0, 10);
  return v.to_text();
}

class LateBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("zq_design_late_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "sys");
    std::filesystem::create_directories(root_ / "data");
    root = root_.string() + "/";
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
    make(sys + "ZQS.MDB",
         Json{{"tables",
               {table("T000",
                      {"L000:Long", "L001:Long", "I000:Boolean", "D000:Date", "A010:Text255",
                       "A011:Text255", "A012:Text255", "I001:Integer", "M010:Memo", "M011:Memo"},
                      {{"Key00", {"L000", "L001"}}})}}});
    ctx->db[0] = ctx->ws.open_database(sys + "ZQS.MDB");
    ctx->rs[0] = ctx->db[0].open_recordset("T000");
    ctx->rs[0].set_index("Key00");
  }

  void TearDown() override {
    ctx.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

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

  // The database list with the given rows (A000, A011), open in db 1 and
  // rs 1 on the row `at`, as the design driver leaves it.
  void open_list(const Json& rows, const std::string& at = "T000") {
    // The run shares one connection per file: let go of an earlier list.
    ctx->rs[1] = db::Recordset();
    ctx->db[1] = db::Database();
    make(sys + "ZQsys.mdb",
         Json{{"tables", {table("S000", {"A000:Text", "A011:Text255"}, {{"Key00", {"A000"}}}, rows)}}});
    ctx->db[1] = ctx->ws.open_database(sys + "ZQsys.mdb");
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

  // Runs the design frame with the blocks of the given thresholds only.
  bool run_blocks(std::initializer_list<int> thresholds, const std::string& work_path = {}) {
    std::vector<rc::Block> picked;
    for (const rc::Block& b : design_blocks()) {
      if (std::find(thresholds.begin(), thresholds.end(), b.threshold) != thresholds.end()) {
        picked.push_back(b);
      }
    }
    EXPECT_EQ(picked.size(), thresholds.size());
    rc::FrameArgs args;
    args.path = path;
    args.name = "T000";
    args.label = "設計書";
    args.work_path = work_path;
    return rc::run_upgrade_frame(*ctx, design_kind(), args, picked);
  }

  // Rows of `name` of the database `file` in the order of `index`.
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
  int version() { return std::stoi(rows("data", {"I000"})[0][0]); }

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
      out.emplace_back(rs.get("L001").to_int(),
                       LogRow{rs.get("L000").to_int(), text("A010"), text("A011"), text("A012"),
                              rs.get("I001").to_int(), text("M010"), text("M011")});
    }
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
  std::string root, sys, path, standard, work;
  env::FakeEnv env;
  ui::ScriptedUi ui;
  env::InstallSettings settings;
  std::unique_ptr<rc::RunContext> ctx;
};

}  // namespace zq::design::testing
