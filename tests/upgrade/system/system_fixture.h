// An installation for the system and work upgrades: the frame's temporary
// installation (log in slot 0, every password "pw") with the demo fixtures
// of tools/demo/fixtures, whose "${ROOT}" stands for the installation root.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/frame/frame_fixture.h"

namespace zq::upgrade::testing {

using rc::testing::kPw;
using rc::testing::LogRow;

// One row of S000 as read back; Null numbers read as kNull.
inline constexpr int kNull = -9999;
struct ListRow {
  std::string code, a010, a011, a012, a013;
  int i000 = kNull, i010 = kNull, i011 = kNull;
  bool a010_null = false;
};

class SystemFixture : public rc::testing::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    root_text = root.substr(0, root.size() - 1);
    system_path = sys + "ZQsys.mdb";
    update_path = sys + "ZQW.mdb";
    work_path = root + "data/zq作業.mdb";
    std::filesystem::create_directories(root + "data");
    std::filesystem::create_directories(root + "base");
  }

  // A database file from a description. The files carry no password (one
  // opens with any): checking a password verifier costs a key derivation on
  // every fresh opening, and these tests open files very often.
  void make_file(const std::string& path, nlohmann::json description) {
    description["password"] = "";
    make_db(path, std::move(description));
  }

  // An empty update log, for a test that runs several cases.
  void reset_log() {
    ctx->rs[0].close();
    ctx->db[0].close();
    std::filesystem::remove(sys + "ZQS.MDB");
    test::open_new_log(*ctx, sys + "ZQS.MDB");
  }

  // A demo fixture with "${ROOT}" replaced by the installation root.
  nlohmann::json fixture(const std::string& name) const {
    std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/tools/demo/fixtures/" + name);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t at; (at = text.find("${ROOT}")) != std::string::npos;) {
      text.replace(at, 7, root_text);
    }
    return nlohmann::json::parse(text);
  }

  // Empty files under the root (existence is all the upgrades look at).
  void touch(const std::string& relative) const {
    std::filesystem::create_directories(std::filesystem::path(root + relative).parent_path());
    std::ofstream(root + relative).put('x');
  }

  // The table `name` of a description.
  static nlohmann::json& table(nlohmann::json& d, const std::string& name) {
    for (auto& t : d["tables"]) {
      if (t["name"] == name) return t;
    }
    throw std::runtime_error("no table " + name);
  }

  static void set_version(nlohmann::json& d, int version) {
    table(d, "data")["rows"][0][1] = version;
  }

  std::optional<int> version_of(const std::string& path, const std::string& label) {
    db::Workspace ws;
    db::Database d = ws.open_database(path, false, false, kPw);
    db::Recordset rs = d.open_recordset("data");
    rs.set_index("Key00");
    rs.seek("=", {db::Value(label)});
    if (rs.no_match() || rs.get("I000").is_null()) return std::nullopt;
    return static_cast<int>(rs.get("I000").to_int());
  }

  // S000 of the system database in Key00 order.
  std::vector<ListRow> list_rows() {
    db::Workspace ws;
    db::Database d = ws.open_database(system_path, false, false, kPw);
    db::Recordset rs = d.open_recordset("S000");
    rs.set_index("Key00");
    std::vector<ListRow> out;
    if (rs.record_count() == 0) return out;
    auto text = [&](const char* f) {
      const db::Value v = rs.get(f);
      return v.is_null() ? std::string() : v.to_text();
    };
    auto number = [&](const char* f) {
      const db::Value v = rs.get(f);
      return v.is_null() ? kNull : static_cast<int>(v.to_int());
    };
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      ListRow r;
      r.code = text("A000");
      r.a010 = text("A010");
      r.a010_null = rs.get("A010").is_null();
      r.a011 = text("A011");
      r.a012 = text("A012");
      r.a013 = text("A013");
      r.i000 = number("I000");
      r.i010 = number("I010");
      r.i011 = number("I011");
      out.push_back(r);
    }
    return out;
  }

  std::map<std::string, ListRow> list_by_code() {
    std::map<std::string, ListRow> m;
    for (const ListRow& r : list_rows()) m[r.code] = r;
    return m;
  }

  std::vector<std::string> codes() {
    std::vector<std::string> out;
    for (const ListRow& r : list_rows()) out.push_back(r.code);
    return out;
  }

  std::vector<std::string> a012_of_log() {
    std::vector<std::string> out;
    for (const LogRow& r : log()) out.push_back(r.a012);
    return out;
  }

  // The description of one table in a dump, without its rows.
  nlohmann::ordered_json table_shape(const std::string& path, const std::string& name) {
    nlohmann::ordered_json d = nlohmann::ordered_json::parse(dump(path));
    for (auto& t : d["tables"]) {
      if (t["name"] == name) {
        t.erase("rows");
        return t;
      }
    }
    return nullptr;
  }

  std::string root_text;  // the root without its closing "/"
  std::string system_path;
  std::string update_path;
  std::string work_path;
};

}  // namespace zq::upgrade::testing
