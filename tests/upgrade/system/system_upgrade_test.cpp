// The system database upgrade from the demo installation's old list: layout
// of S000 afterwards, the steps each start version runs, the modes and the
// failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "system_fixture.h"
#include "upgrade/system/system_upgrade.h"

namespace zq::upgrade::testing {
namespace {

constexpr const char* kN57 = "2014年度基礎単価_201406_土木部_57青浪県.mdb";
constexpr const char* kN5710 = "2014年度基礎単価_201406_土木部_5710青浪県土木部.mdb";

class SystemUpgrade : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    make_file(update_path, fixture("zqw_system.json"));
    for (const char* f : {kN57, kN5710, "other.mdb", "ﾕｰｻﾞｰ基礎単価.mdb"}) {
      touch(std::string("base/") + f);
    }
  }

  void make_system(int version) {
    nlohmann::json d = fixture("zqsys.json");
    set_version(d, version);
    make_file(system_path, d);
  }

  bool has_field(const std::string& table, const std::string& field) {
    db::Workspace ws;
    db::Database d = ws.open_database(system_path, false, false, kPw);
    return d.table_def(table).find_field(field) != nullptr;
  }
};

TEST_F(SystemUpgrade, VersionTwoEndsInTheVersionTenLayout) {
  make_system(2);
  data_update_sys(*ctx);
  EXPECT_EQ(ctx->run, 7);
  EXPECT_EQ(version_of(system_path, "ｼｽﾃﾑ"), 10);

  // Key00 order: "\LINK" first, slot rows and table rows by their digits,
  // then the "V" rows of every slot and the registrations.
  std::vector<std::string> expected = {"\\LINK", "T000", "T11000", "T11001", "T12004", "T154",
                                       "T161",   "T21000", "T254", "T261", "T330", "T340",
                                       "T400",   "T446",   "T447"};
  for (const auto& [family, slots] :
       std::vector<std::pair<std::string, int>>{{"V110", 50}, {"V120", 5}, {"V210", 50}, {"V220", 5}}) {
    for (int s = 0; s < slots; ++s) expected.push_back(family + (s < 10 ? "0" : "") + std::to_string(s));
  }
  for (const char* x : {"X11000000", "X11000001", "X11000002", "X21000000", "X21000001"}) {
    expected.push_back(x);
  }
  EXPECT_EQ(codes(), expected);

  auto rows = list_by_code();
  const std::string base = root + "base/";
  struct Numbers {
    const char* code;
    int i000, i010, i011;
  };
  // Order numbers from 1, running numbers from 10; the T110 family shares
  // one order number (its last slot is missing, so T12004 takes it too);
  // T340 is numbered after T330; T447 keeps its old numbers.
  for (const Numbers& n : std::initializer_list<Numbers>{{"\\LINK", 1, 1, -1},
                                                          {"T000", 2, 2, 10},
                                                          {"T11000", 3, 50, 11},
                                                          {"T11001", 3, 51, 12},
                                                          {"T12004", 3, 24, 13},
                                                          {"T154", 4, 3, 14},
                                                          {"T161", 5, 3, 15},
                                                          {"T21000", 6, 100, 16},
                                                          {"T254", 6, 4, 17},
                                                          {"T261", 7, 4, 18},
                                                          {"T330", 8, 5, 19},
                                                          {"T340", 9, 5, 20},
                                                          {"T400", 10, 9, 21},
                                                          {"T446", 11, 0, 22},
                                                          {"T447", 13, 0, 21}}) {
    SCOPED_TRACE(n.code);
    EXPECT_EQ(rows[n.code].i000, n.i000);
    EXPECT_EQ(rows[n.code].i010, n.i010);
    EXPECT_EQ(rows[n.code].i011, n.i011);
  }

  // Table rows take their database's file at their creation.
  EXPECT_EQ(rows["T161"].a010, "標準経費区分ﾌﾟﾛﾊﾟﾃｨ");
  EXPECT_EQ(rows["T161"].a011, root + "data/zq標準.mdb");
  EXPECT_EQ(rows["T161"].a012, "T161");
  EXPECT_EQ(rows["T161"].a013, "B");
  EXPECT_EQ(rows["T261"].a011, root + "data/zqﾕｰｻﾞｰ.mdb");
  EXPECT_EQ(rows["T261"].a013, "C");
  EXPECT_EQ(rows["T340"].a010, "学習ｷｰﾜｰﾄﾞ");
  EXPECT_EQ(rows["T340"].a011, root + "data/zq学習.mdb");
  EXPECT_EQ(rows["T340"].a012, "T340");
  EXPECT_EQ(rows["T340"].a013, "D");

  // Slot rows are emptied; "V" rows keep what they held (also half a
  // registration, which gives no "X" row); whole ones became "X" rows.
  for (const char* slot : {"T11000", "T11001", "T21000", "T12004"}) {
    EXPECT_EQ(rows[slot].a011, "") << slot;
    EXPECT_EQ(rows[slot].a012, "") << slot;
  }
  EXPECT_EQ(rows["V11000"].a011, base + kN57);
  EXPECT_EQ(rows["V11000"].a012, "K01");
  EXPECT_EQ(rows["V11001"].a011, base + "other.mdb");
  EXPECT_EQ(rows["V11001"].a012, "");
  EXPECT_EQ(rows["V11002"].a011, "");
  EXPECT_TRUE(rows["V11002"].a010_null);
  EXPECT_EQ(rows["V21000"].a012, "U01");

  // Standard base prices: the N57 copy of K01 and the dead K02 are gone;
  // the registration on an unreachable drive stays; numbered without gaps.
  struct Reg {
    const char* code;
    std::string a010, a011, a012;
  };
  for (const Reg& r : std::initializer_list<Reg>{
           {"X11000000", "標準基礎単価00000", base + kN5710, "K01"},
           {"X11000001", "標準基礎単価00001", "/mnt/zq-offline/基礎単価.mdb", "K03"},
           {"X11000002", "標準基礎単価00002", base + "other.mdb", "K04"},
           {"X21000000", "", base + "ﾕｰｻﾞｰ基礎単価.mdb", "U02"},
           {"X21000001", "", base + "ﾕｰｻﾞｰ基礎単価.mdb", "U01"}}) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(rows[r.code].a010, r.a010);
    EXPECT_EQ(rows[r.code].a011, r.a011);
    EXPECT_EQ(rows[r.code].a012, r.a012);
  }

  // Fields and indexes of the template; an index the list had stays as it was.
  for (const char* f : {"A101", "I100", "M100", "M110", "M900"}) EXPECT_TRUE(has_field("S000", f)) << f;
  {
    db::Workspace ws;
    db::TableDef def = ws.open_database(system_path, false, false, kPw).table_def("S000");
    ASSERT_NE(def.find_index("Key02"), nullptr);
    ASSERT_NE(def.find_index("Key01"), nullptr);
    ASSERT_EQ(def.find_index("Key01")->fields.size(), 1u);
    EXPECT_EQ(def.find_index("Key01")->fields[0].name, "I011");
  }

  const std::vector<LogRow> records = log();
  ASSERT_EQ(records.size(), 6u);
  struct Rec {
    const char* a012;
    std::string m010;
  };
  const Rec want[] = {
      {"更新=7", "zqsys.mdb を更新しました。"},
      {"更新=8", "zqsys.mdb を更新しました。"},
      // The registration kept for its unreachable folder, under the code the
      // numbering gave it.
      {"X11000001", "zqsys.mdb  標準基礎単価 フォルダに接続できないため登録を残しました。"},
      {"更新=9", "zqsys.mdb  標準基礎単価 重複を更新しました。"},
      {"更新=10", "zqsys.mdb  S000 インデックスを追加しました。"},
      {"バージョン=10", "zqsys.mdb システムを更新しました。"},
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].a010, system_path);
    EXPECT_EQ(records[i].a011, "S000");
    EXPECT_EQ(records[i].a012, want[i].a012);
    EXPECT_EQ(records[i].m010, want[i].m010);
    EXPECT_EQ(records[i].i001, 0);
  }
  EXPECT_EQ(records[2].m011, "/mnt/zq-offline/基礎単価.mdb");
  EXPECT_EQ(ui.step_texts(), (std::vector<std::string>{"sys(S000) 更新中",
                                                       "sys(S000 標準基礎単価 重複) 更新中",
                                                       "sys(S000 インデックス追加) 更新中"}));
}

// Which steps each start version runs, told by the marks they leave: step 3
// drops T12005, step 4 makes "V" rows, step 5 adds T161, steps 7 to 10 and
// the version write their records.
TEST_F(SystemUpgrade, EachStartVersionRunsTheStepsAboveIt) {
  struct Case {
    int version;
    bool step3, step4, step5;
    std::vector<std::string> records;
  };
  const std::vector<std::string> from7 = {"更新=7", "更新=8", "更新=9", "更新=10", "バージョン=10"};
  const Case cases[] = {
      {2, true, true, true, {"更新=7", "更新=8", "X11000001", "更新=9", "更新=10", "バージョン=10"}},
      {3, false, true, true, {"更新=7", "更新=8", "X11000001", "更新=9", "更新=10", "バージョン=10"}},
      // Below 4 the registrations still carry "U" codes, which step 9 leaves.
      {4, false, false, true, from7},
      {6, false, false, false, from7},
      {7, false, false, false, {"更新=8", "更新=9", "更新=10", "バージョン=10"}},
      {9, false, false, false, {"更新=10", "バージョン=10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::filesystem::remove(system_path);
    reset_log();
    make_system(c.version);

    data_update_sys(*ctx);
    EXPECT_EQ(version_of(system_path, "ｼｽﾃﾑ"), 10);
    const std::vector<std::string> all = codes();
    auto has = [&](const char* code) { return std::find(all.begin(), all.end(), code) != all.end(); };
    EXPECT_EQ(!has("T12005"), c.step3);
    EXPECT_EQ(has("V11000"), c.step4);
    EXPECT_EQ(has("T161"), c.step5);
    EXPECT_EQ(has("T340"), c.version < 7);
    EXPECT_EQ(has("T355"), c.version >= 7);
    EXPECT_EQ(a012_of_log(), c.records);
  }
}

TEST_F(SystemUpgrade, CurrentMissingOrSecondRunChangesNothing) {
  make_system(2);
  data_update_sys(*ctx);
  const std::size_t first = log().size();
  const std::string after_first = dump(system_path);
  data_update_sys(*ctx);
  EXPECT_EQ(log().size(), first);
  EXPECT_EQ(dump(system_path), after_first);

  std::filesystem::remove(system_path);
  data_update_sys(*ctx);
  EXPECT_EQ(log().size(), first);
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(SystemUpgrade, SingleDatabaseModeTakesTheNamedFile) {
  const std::string other = root + "elsewhere.mdb";
  nlohmann::json d = fixture("zqsys.json");
  set_version(d, 9);
  make_file(other, d);
  ctx->strkub = "sys";
  ctx->gstrfile = other;
  ctx->gstrname = "";  // the label falls back to "ｼｽﾃﾑ"
  data_update_sys(*ctx);
  EXPECT_EQ(version_of(other, "ｼｽﾃﾑ"), 10);
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().back().a010, other);
  EXPECT_FALSE(std::filesystem::exists(system_path));
}

// A failure in a late step leaves the file exactly as it was: the earlier
// steps' rows are rolled back with it, and the next run starts afresh.
TEST_F(SystemUpgrade, FailureLeavesTheListAsItWas) {
  make_system(2);
  // A template without S000 fails step 8, after steps 3 to 7 changed rows.
  nlohmann::json upd = fixture("zqw_system.json");
  auto& tables = upd["tables"];
  tables.erase(tables.begin());
  std::filesystem::remove(update_path);
  make_file(update_path, upd);
  const std::string before = dump(system_path);

  data_update_sys(*ctx);
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(dump(system_path), before);
  const std::vector<LogRow> records = log();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].a012, "更新=7");
  EXPECT_EQ(records[1].i001, 1);
  EXPECT_EQ(records[1].a010, system_path);
  EXPECT_EQ(records[1].a011, "S000");
  EXPECT_EQ(records[1].a012, "");
  EXPECT_FALSE(records[1].m011.empty());

  // With the template back, the next run repeats every step on the old rows.
  std::filesystem::remove(update_path);
  make_file(update_path, fixture("zqw_system.json"));
  ctx->run = 8;
  data_update_sys(*ctx);
  EXPECT_EQ(ctx->run, 8);
  EXPECT_EQ(version_of(system_path, "ｼｽﾃﾑ"), 10);
  EXPECT_EQ(list_by_code()["X11000000"].a012, "K01");
}

TEST_F(SystemUpgrade, TableRowsWithoutTheirDatabaseRows) {
  nlohmann::json d = fixture("zqsys.json");
  set_version(d, 4);
  auto& rows = table(d, "S000")["rows"];
  nlohmann::json kept = nlohmann::json::array();
  for (auto& r : rows) {
    if (r["A000"] == "T154" || r["A000"] == "T330") continue;
    if (r["A000"] == "T254") r["A011"] = nullptr;
    kept.push_back(r);
  }
  rows = kept;
  make_file(system_path, d);
  data_update_sys(*ctx);
  auto list = list_by_code();
  EXPECT_EQ(list["T161"].a011, "");
  EXPECT_EQ(list["T161"].a012, "");
  EXPECT_EQ(list["T161"].i010, 6);
  EXPECT_EQ(list["T261"].a011, "");
  EXPECT_EQ(list["T261"].a012, "");
  EXPECT_EQ(list["T261"].i010, 4);  // the group of T254, whose file is unknown
  EXPECT_EQ(list["T340"].a011, "");
  EXPECT_EQ(list["T340"].a012, "T340");
  EXPECT_EQ(list["T340"].i010, 8);
}

TEST_F(SystemUpgrade, SlotFamilySharesOneOrderNumber) {
  nlohmann::json d = fixture("zqsys.json");
  set_version(d, 4);
  auto& rows = table(d, "S000")["rows"];
  for (int s = 2; s < 50; ++s) {
    rows.push_back({{"A000", "T110" + std::string(s < 10 ? "0" : "") + std::to_string(s)}});
  }
  make_file(system_path, d);
  data_update_sys(*ctx);
  auto list = list_by_code();
  for (int s = 0; s < 50; ++s) {
    const std::string code = "T110" + std::string(s < 10 ? "0" : "") + std::to_string(s);
    EXPECT_EQ(list[code].i000, 3) << code;
    EXPECT_EQ(list[code].i011, 11 + s) << code;
  }
  // T11049 raised the number; T12004 is the next ordinary row.
  EXPECT_EQ(list["T12004"].i000, 4);
  EXPECT_EQ(list["T12004"].i011, 61);
}

TEST_F(SystemUpgrade, TemplateFieldReplacesAnExistingOne) {
  nlohmann::json d = fixture("zqsys.json");
  set_version(d, 7);
  auto& s000 = table(d, "S000");
  s000["fields"].push_back({{"name", "M900"}, {"type", "Text"}, {"size", 10}});
  for (auto& r : s000["rows"]) r["M900"] = "old";
  make_file(system_path, d);
  data_update_sys(*ctx);
  db::Workspace ws;
  db::Database db = ws.open_database(system_path, false, false, kPw);
  const db::TableDef def = db.table_def("S000");
  const db::Field* f = def.find_field("M900");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, db::DataType::Memo);
  db::Recordset rs = db.open_recordset("S000");
  rs.set_index("Key00");
  rs.seek("=", {db::Value("T000")});
  ASSERT_FALSE(rs.no_match());
  EXPECT_TRUE(rs.get("M900").is_null());
}

}  // namespace
}  // namespace zq::upgrade::testing
