// The user second stage's blocks run on their own, with tables and templates
// stated in the tests.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "user_fixture.h"

namespace zq::user::testing {

// A table description: fields as "Name:Type" (Text is 50 long and may be
// empty), Key00 primary and unique on `key`, rows in field order.
inline Json table_json(const std::string& name, const std::string& fields,
                       const std::vector<std::string>& key, const Json& rows = Json::array()) {
  Json out{{"name", name}, {"fields", Json::array()}, {"rows", rows}};
  std::istringstream in(fields);
  for (std::string spec; in >> spec;) {
    const auto colon = spec.find(':');
    Json f{{"name", spec.substr(0, colon)}, {"type", spec.substr(colon + 1)}};
    if (f["type"] == "Text") f["size"] = 50;
    if (f["type"] == "Text" || f["type"] == "Memo") f["allow_zero_length"] = true;
    out["fields"].push_back(f);
  }
  if (!key.empty()) {
    out["indexes"] = Json::array({{{"name", "Key00"}, {"fields", key}, {"primary", true}, {"unique", true}}});
  }
  return out;
}

class SecondStageBlocksTest : public UserTest {
 protected:
  // ZQW.mdb of the fixture with `tables` added; a table of the same name
  // takes the place of the fixture's.
  void update_db_with(const std::vector<Json>& tables) {
    Json update = demo_fixture("zqw_codes.json");
    const Json templates = demo_fixture("zqw_user.json");
    for (const Json& t : templates["tables"]) update["tables"].push_back(t);
    Json& ts = update["tables"];
    for (const Json& t : tables) {
      ts.erase(std::remove_if(ts.begin(), ts.end(), [&](const Json& o) { return o["name"] == t["name"]; }),
               ts.end());
      ts.push_back(t);
    }
    make(sys + "ZQW.mdb", update);
  }
  // A table of the user database added or replaced.
  void user_table(const Json& t) {
    drop_table(t["name"]);
    user["tables"].push_back(t);
  }
  // The work database with these caches.
  void caches(std::initializer_list<const char*> names) {
    Json tables = Json::array();
    for (const char* n : names) {
      tables.push_back({{"name", n}, {"fields", {{{"name", "L000"}, {"type", "Long"}}}}});
    }
    make(work, Json{{"tables", tables}});
  }

  // The second-stage blocks of these thresholds, on the user database made
  // at `version`, in a full run (with the work database) or without.
  bool run_blocks(int version, std::initializer_list<int> thresholds, bool full_run = true) {
    make_user(version);
    std::vector<rc::Block> blocks;
    for (const rc::Block& b : second_stage_blocks()) {
      if (std::find(thresholds.begin(), thresholds.end(), b.threshold) != thresholds.end()) blocks.push_back(b);
    }
    EXPECT_EQ(blocks.size(), thresholds.size());
    rc::FrameArgs args;
    args.path = path;
    args.name = "T254";
    args.label = kUserLabel;
    args.work_path = full_run ? work : "";
    return rc::run_upgrade_frame(*ctx, second_stage_kind(), args, blocks);
  }

  // M011 of the last record (the error of a failed run).
  std::string last_error() {
    const auto records = log();
    return records.empty() ? std::string() : records.back().m011;
  }

  std::vector<std::string> field_names(const std::string& t) {
    db::Workspace ws;
    std::vector<std::string> out;
    for (const db::Field& f : ws.open_database(path).table_def(t).fields) out.push_back(f.name);
    return out;
  }
  // The M010 of the information records (I001 0) other than the version's.
  std::vector<std::string> notes() {
    std::vector<std::string> out;
    for (const auto& r : log()) {
      if (r.i001 == 0 && r.a012 != "バージョン=37") out.push_back(r.a012 + "|" + r.m010);
    }
    return out;
  }
};

}  // namespace zq::user::testing
