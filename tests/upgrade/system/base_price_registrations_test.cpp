// The standard base-price registrations ("X110" rows) at system version 8:
// which registrations survive, and their numbering without gaps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system_fixture.h"
#include "runcontrol/ops/database_list.h"
#include "upgrade/system/system_upgrade.h"
#include "support/path_faults.h"

namespace zq::upgrade::testing {
namespace {

constexpr const char* kN57 = "2014年度基礎単価_201406_土木部_57青浪県.mdb";
constexpr const char* kN5710 = "2014年度基礎単価_201406_土木部_5710青浪県土木部.mdb";
constexpr const char* kN57Upper = "2014年度基礎単価_201406_土木部_57青浪県.MDB";
constexpr const char* kUnreachable = "/mnt/zq-offline/基礎単価.mdb";

class BasePriceRegistrations : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    make_file(update_path, fixture("zqw_system.json"));
    for (const char* f : {kN57, kN5710, kN57Upper, "other.mdb"}) touch(std::string("base/") + f);
    test::link_loop(file('l'));
  }

  // The file a case letter stands for: N57, N5710, N57 with ".MDB", another
  // name, missing (its folder exists), on an unreachable folder, one that
  // cannot be looked at in a folder that can (a loop of links), empty.
  std::string file(char kind) const {
    const std::string base = root + "base/";
    switch (kind) {
      case 'a': return base + kN57;
      case 'b': return base + kN5710;
      case 'A': return base + kN57Upper;
      case 'o': return base + "other.mdb";
      case 'm': return base + "削除済み.mdb";
      case 'u': return kUnreachable;
      case 'l': return base + "loop.mdb";
      default: return "";
    }
  }
};

struct Registration {
  char file;
  const char* table;
};

struct Case {
  const char* name;
  std::vector<Registration> registrations;  // X11000000, X11000001, ... in order
  std::vector<int> survivors;               // indexes into registrations
  int unreachable_records;
  // The code that each record of an unreachable registration names: the one
  // it has after the numbering (empty: not checked).
  std::vector<std::string> unreachable_codes = {};
};

TEST_F(BasePriceRegistrations, SurvivorsAndNumbering) {
  const Case cases[] = {
      {"N57 then N5710", {{'a', "K"}, {'b', "K"}}, {1}, 0},
      {"N5710 then N57", {{'b', "K"}, {'a', "K"}}, {0}, 0},
      {"N57, N5710, N5710", {{'a', "K"}, {'b', "K"}, {'b', "K"}}, {1}, 0},
      {"N5710, N57, N57", {{'b', "K"}, {'a', "K"}, {'a', "K"}}, {0}, 0},
      {"N57 twice", {{'a', "K"}, {'a', "K"}}, {0}, 0},
      {"N57 in upper case", {{'A', "K"}, {'b', "K"}}, {1}, 0},
      {"other file twice", {{'o', "K"}, {'o', "K"}}, {0, 1}, 0},
      {"other tables", {{'a', "K1"}, {'b', "K2"}}, {0, 1}, 0},
      {"no table name", {{'m', ""}, {'e', ""}, {'a', ""}, {'b', ""}}, {0, 1, 2, 3}, 0},
      {"missing or empty file", {{'m', "K1"}, {'e', "K2"}, {'o', "K3"}, {'m', "K3"}}, {2}, 0},
      {"unreachable folder", {{'u', "K"}, {'a', "K"}, {'b', "K"}}, {0, 2}, 1},
      // Its file may be there: it is not judged either.
      {"file that cannot be looked at", {{'l', "K"}, {'a', "K"}, {'b', "K"}}, {0, 2}, 1},
      {"unreachable after removed ones",
       {{'m', "K1"}, {'a', "K"}, {'u', "K"}, {'b', "K"}, {'u', "K2"}}, {2, 3, 4}, 2,
       {"X11000000", "X11000002"}},
      {"every file twice, all kinds",
       {{'b', "K"}, {'o', "K"}, {'a', "K"}, {'b', "K"}, {'m', "K"}, {'o', "K"}, {'A', "K"},
        {'a', "K2"}, {'e', "K2"}, {'a', "K2"}},
       {0, 1, 5, 7}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(system_path);
    reset_log();
    nlohmann::json d = fixture("zqsys.json");
    set_version(d, 8);
    nlohmann::json rows = nlohmann::json::array();
    rows.push_back({{"A000", "\\LINK"}});
    for (std::size_t i = 0; i < c.registrations.size(); ++i) {
      rows.push_back({{"A000", dblist::registration_code("X110", static_cast<int>(i))},
                      {"A011", file(c.registrations[i].file)},
                      {"A012", c.registrations[i].table},
                      {"A014", "r" + std::to_string(i)}});
    }
    // Other families are not touched, whatever their files.
    rows.push_back({{"A000", "X12000003"}, {"A011", file('m')}, {"A012", "K"}});
    rows.push_back({{"A000", "X21000007"}, {"A011", file('a')}, {"A012", "K"}});
    table(d, "S000")["rows"] = rows;
    make_file(system_path, d);

    data_update_sys(*ctx);
    EXPECT_EQ(ctx->run, 7);

    db::Workspace ws;
    db::Database db = ws.open_database(system_path, false, false, kPw);
    db::Recordset rs = db.open_recordset("S000");
    rs.set_index("Key00");
    std::vector<std::string> got;
    std::vector<std::string> want;
    for (std::size_t n = 0; n < c.survivors.size(); ++n) {
      const std::string code = dblist::registration_code("X110", static_cast<int>(n));
      want.push_back(code + " 標準基礎単価" + code.substr(4) + " r" +
                     std::to_string(c.survivors[n]));
    }
    rs.seek(">", {db::Value("X110")});
    for (; !rs.no_match() && !rs.eof() && rs.get("A000").to_text().starts_with("X110");
         rs.move_next()) {
      got.push_back(rs.get("A000").to_text() + " " + rs.get("A010").to_text() + " " +
                    rs.get("A014").to_text());
    }
    EXPECT_EQ(got, want);
    for (const char* other : {"X12000003", "X21000007"}) {
      rs.seek("=", {db::Value(other)});
      EXPECT_FALSE(rs.no_match()) << other;
    }
    int unreachable = 0;
    std::vector<std::string> codes;
    for (const LogRow& r : log()) {
      if (!r.a012.starts_with("X110")) continue;
      ++unreachable;
      codes.push_back(r.a012);
      // The record names the registration that now carries its code.
      rs.seek("=", {db::Value(r.a012)});
      ASSERT_FALSE(rs.no_match()) << r.a012;
      const std::string kept = rs.get("A011").to_text();
      EXPECT_TRUE(kept == kUnreachable || kept == file('l')) << kept;
    }
    EXPECT_EQ(unreachable, c.unreachable_records);
    if (!c.unreachable_codes.empty()) {
      EXPECT_EQ(codes, c.unreachable_codes);
    }
  }
}

}  // namespace
}  // namespace zq::upgrade::testing
