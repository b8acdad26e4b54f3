// The places of the first step procedure on T400: which places a stored
// version runs and what each writes, the category variants, and the places
// that are not plain group refreshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "other_fixture.h"
#include "upgrade/other/other_upgrade.h"

namespace zq::other::testing {
namespace {

// Groups of the plain refreshes, one row each (item 1).
const std::vector<std::string> kGroups = {
    "丸め桁", "ﾕｰｻﾞｰ集計区分", "明細ﾕｰｻﾞｰ集計区分", "帳票ｸﾞﾙｰﾌﾟ名", "処分費", "特殊製品", "スクラップ費",
    "率掛処理", "ｵｰﾌﾟﾝﾌﾞｯｸA", "規格_A", "工種", "経費工種", "諸経費", "規格_機械賃貸長期割引",
    "ポイント", "県別仕様区分", "建設物価下水道損料", "レベル0リスト", "端数処理（有効桁）A",
    "印刷関数", "印刷項目名", "印刷帳票"};

// Gives one row per group at item 1 with `marker` as its value; with the default list that is 22
// rows, so marked("_0") puts "_0" in every group of kGroups.
std::vector<Row> marked(const std::string& marker, const std::vector<std::string>& groups = kGroups) {
  std::vector<Row> out;
  for (const std::string& g : groups) out.push_back({g, 1, marker});
  return out;
}

// Calls the frame on T400 directly, never through the driver, so each test here sets the stored
// version, the category in ctx->gintkub and the label itself.
class SettingsPlaces : public OtherFixture {
 protected:
  void SetUp() override {
    OtherFixture::SetUp();
    // Folder mode, which the frame tests show raises no message box, so the scripted UI needs no
    // answers here.
    ctx->command = "M" + root;
  }

  // Variants holding every group, marked by their suffix, plus `extra`.
  void make_marked_update(const std::vector<Row>& extra = {}) {
    // Each of the three variants holds every group marked with its own suffix, so after an upgrade
    // a group's value names the variant it was copied from: "_1" means the category-1 variant was
    // read.
    std::map<std::string, std::vector<Row>> v;
    for (const char* s : {"_0", "_1", "_4"}) {
      v[s] = marked(s);
      v[s].insert(v[s].end(), extra.begin(), extra.end());
    }
    make_update(v);
  }

  // Upgrades the database and returns each group's A010 of item 1.
  std::map<std::string, std::string> upgrade(int version, std::vector<Row> rows = marked("old"),
                                             const std::string& label = "その他") {
    // Clears the log first, so a012_of_log() and log() in the caller see only the records of this
    // run.
    reset_log();
    make_other(version, rows, label);
    data_update_e_sub(*ctx, other_path, "T400", label);
    // Every call through this helper must succeed and end at 282, so a place that fails shows up
    // here and not in the returned map.
    EXPECT_EQ(ctx->run, 7);
    EXPECT_EQ(this->version(), 282);
    std::map<std::string, std::string> out;
    // Only item-1 rows count, and a Null value reads as "<null>"; a group the upgrade removed has
    // no key at all, which the callers read as an empty string.
    for (const Row& r : this->rows()) {
      if (r.item == 1) out[r.group] = r.value.value_or("<null>");
    }
    return out;
  }
};

TEST_F(SettingsPlaces, StoredVersionChoosesThePlacesAndTheirRecords) {
  make_marked_update({{"単独設定", 1, "only"}});
  // These are the 19 records that version 0 writes from places 1 to 28, in write order. The two
  // "更新=252" entries come from two separate places that share a label.
  const std::vector<std::string> all = {"更新=193", "更新=192", "更新=190", "更新=258", "更新=252",
                                        "更新=252", "更新=152", "更新=240", "更新=146", "更新=86",
                                        "更新=276", "更新=78",  "更新=100", "更新=142", "更新=120",
                                        "更新=139", "更新=281", "更新=281", "更新=157"};
  // Drops one occurrence for each entry of `drop`, so a label listed once removes only its first
  // match; without({"更新=86"}) leaves 18 records.
  auto without = [&](std::vector<std::string> drop) {
    std::vector<std::string> out;
    for (const std::string& a : all) {
      auto it = std::find(drop.begin(), drop.end(), a);
      if (it == drop.end()) {
        out.push_back(a);
      } else {
        drop.erase(it);
      }
    }
    return out;
  };
  struct Case {
    int version;
    std::vector<std::string> records;
  };
  // A record's label is not always the version from which the record stops coming: "更新=78" still
  // comes at 97 and is gone at 98, while "更新=86" is gone from 86 on.
  const Case cases[] = {
      {0, all},
      {9, all},
      {39, all},
      {85, all},
      {86, without({"更新=86"})},
      {97, without({"更新=86"})},
      {98, without({"更新=86", "更新=78"})},
      {120, {"更新=193", "更新=192", "更新=190", "更新=258", "更新=252", "更新=252", "更新=152",
             "更新=240", "更新=146", "更新=276", "更新=142", "更新=139", "更新=281", "更新=281",
             "更新=157"}},
      {139, {"更新=193", "更新=192", "更新=190", "更新=258", "更新=252", "更新=252", "更新=152",
             "更新=240", "更新=146", "更新=276", "更新=142", "更新=281", "更新=281", "更新=157"}},
      {157, {"更新=193", "更新=192", "更新=190", "更新=258", "更新=252", "更新=252", "更新=240",
             "更新=276", "更新=281", "更新=281"}},
      {192, {"更新=193", "更新=258", "更新=252", "更新=252", "更新=240", "更新=276", "更新=281",
             "更新=281"}},
      {251, {"更新=258", "更新=252", "更新=252", "更新=276", "更新=281", "更新=281"}},
      {252, {"更新=258", "更新=276", "更新=281", "更新=281"}},
      {276, {"更新=281", "更新=281"}},
  };
  // The places without records show in their groups: refreshed below their
  // thresholds, else left as they were.
  const std::pair<const char*, int> silent[] = {{"単独設定", 11},  {"帳票ｸﾞﾙｰﾌﾟ名", 17},
                                                {"率掛処理", 40},  {"ｵｰﾌﾟﾝﾌﾞｯｸA", 44},
                                                {"規格_A", 46},    {"諸経費", 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::map<std::string, std::string> groups = upgrade(c.version);
    // The records of places 1 to 28 come first (the later places' are
    // checked on their own).
    std::vector<std::string> a012 = a012_of_log();
    // The size check comes before resize, so resize only ever truncates; a shorter log fails here
    // instead of being padded with empty strings.
    ASSERT_GE(a012.size(), c.records.size());
    a012.resize(c.records.size());
    EXPECT_EQ(a012, c.records);
    // Worked case: 率掛処理 has threshold 40, so version 39 refreshes it to "_0" and 40 leaves "old".
    // 単独設定 is not in marked("old"), so below 11 it takes "only" from the extra row, and from 11 on
    // it is absent and reads as empty.
    for (const auto& [g, threshold] : silent) {
      const std::string want = c.version < threshold ? (g == std::string("単独設定") ? "only" : "_0")
                                                     : (g == std::string("単独設定") ? "" : "old");
      const auto it = groups.find(g);
      EXPECT_EQ(it == groups.end() ? std::string() : it->second, want) << g;
    }
    // Every record of a successful run is a plain success entry: flag 0, no error text, and the
    // path and table of the database at hand.
    for (const LogRow& r : log()) {
      EXPECT_EQ(r.a011, "T400");
      EXPECT_EQ(r.a010, other_path);
      EXPECT_EQ(r.i001, 0);
      EXPECT_EQ(r.m011, "");
    }
  }
}

// Runs every place at version 0 and checks the wording of the first 19 records and the first 11
// progress captions. A bracket text is not always one group name; one record lists 処分費, 特殊製品 and
// スクラップ費 together.
TEST_F(SettingsPlaces, RecordTexts) {
  make_marked_update();
  upgrade(0);
  std::vector<std::string> m010;
  for (const LogRow& r : log()) m010.push_back(r.m010);
  const std::string pre = "zqその他.mdb T400 ";
  const std::string post = "を更新しました。";
  const std::vector<std::string> brackets = {
      "[丸め桁]", "[単価の種類]", "[ﾕｰｻﾞｰ集計区分]", "[明細ﾕｰｻﾞｰ集計区分]",
      "[処分費] [特殊製品] [スクラップ費]", "[工種]", "[経費工種]", "[規格_機械賃貸長期割引]",
      "[設計書自動読込]", "[特殊製品]", "[県別仕様区分]",
      "[工種][ｵｰﾌﾟﾝﾌﾞｯｸ共通仮設費変換文字列][電力事業者]", "[建設物価下水道損料]", "[レベル0リスト]",
      "[ｴｲﾘｱｽ関数][端数処理（有効桁）]", "[ｴｲﾘｱｽ関数 ﾕｰｻﾞｰ関数]", "[印刷関数]", "[印刷項目名]",
      "[印刷帳票]"};
  ASSERT_GE(m010.size(), brackets.size());
  for (std::size_t i = 0; i < brackets.size(); ++i) EXPECT_EQ(m010[i], pre + brackets[i] + post);
  // Later places add more captions, so only the first 11 are compared.
  std::vector<std::string> captions = ui.step_texts();
  ASSERT_GE(captions.size(), 11u);
  captions.resize(11);
  EXPECT_EQ(captions,
            (std::vector<std::string>{"その他規格 更新中", "自動読込 更新中", "特殊製品 更新中",
                                      "県別仕様区分 更新中", "建設物価下水道損料 更新中",
                                      "レベル0リスト 更新中", "ｴｲﾘｱｽ関数 更新中",
                                      "ｴｲﾘｱｽ関数 ﾕｰｻﾞｰ関数 更新中", "印刷関数 更新中",
                                      "印刷項目名 更新中", "印刷帳票 更新中"}));
}

// Checks each group's final value for categories 0, 1, 3, 4 and 19 at versions 50 and 100.
// Categories 3 and 19 have no variant of their own, so they must fall back to "_0".
TEST_F(SettingsPlaces, CategoryChoosesTheVariant) {
  make_marked_update();
  // Group, its last refresh's rule at 50 and at 100 (工種: place 21 reads
  // T400_0 below 98, place 14 the category's variant above).
  enum Rule { r1_4_0, r1_0, r0 };
  struct GroupRule {
    const char* group;
    Rule at50, at100;
  };
  const GroupRule groups[] = {
      {"丸め桁", r1_4_0, r1_4_0},          {"ﾕｰｻﾞｰ集計区分", r1_0, r1_0},
      {"処分費", r1_0, r1_0},              {"県別仕様区分", r0, r0},
      {"建設物価下水道損料", r1_4_0, r1_4_0}, {"工種", r0, r1_4_0},
      {"印刷帳票", r1_4_0, r1_4_0},        {"端数処理（有効桁）A", r0, r0},
      {"レベル0リスト", r0, r0},
  };
  // r1_4_0 reads the category's own variant for 1 and 4, r1_0 does so only for 1, and r0 always
  // reads T400_0. For example, category 4 gives "_0" under r1_0 and "_4" under r1_4_0.
  auto marker = [](Rule r, int category) -> std::string {
    if (r != r0 && category == 1) return "_1";
    if (r == r1_4_0 && category == 4) return "_4";
    return "_0";
  };
  for (int category : {0, 1, 3, 4, 19}) {
    ctx->gintkub = category;
    for (int version : {50, 100}) {
      SCOPED_TRACE(::testing::Message() << "category " << category << " version " << version);
      std::map<std::string, std::string> got = upgrade(version);
      for (const GroupRule& g : groups) {
        const Rule r = version == 50 ? g.at50 : g.at100;
        // At 100 the refresh of 建設物価下水道損料 no longer runs, so that group keeps "old"; every other
        // listed group is refreshed at both versions.
        const bool runs = !(version == 100 && std::string(g.group) == "建設物価下水道損料");
        EXPECT_EQ(got[g.group], runs ? marker(r, category) : "old") << g.group;
      }
    }
  }
}

// At version 45 exact and prefix groups behave differently. 工種 loses item 2 and takes T400_0's 工種
// rows, while 工種X keeps "old". Every old row starting with 規格_ goes, 規格_Z included, and each
// template row with that start comes in. 規格, without the underscore, stays.
TEST_F(SettingsPlaces, ExactAndPrefixMatches) {
  make_update({{"_0",
                {{"規格_", 1, "v"}, {"規格_A", 1, "v"}, {"規格_A", 2, "v"}, {"規格_N", 1, "v"},
                 {"工種", 1, "v"}, {"工種X", 1, "v"}, {"規格", 1, "v"}}}});
  make_other(45, std::vector<Row>{{"規格", 1, "old"}, {"規格_", 1, "old"}, {"規格_A", 1, "old"},
                                  {"規格_A", 3, "old"}, {"規格_Z", 1, "old"}, {"工種", 1, "old"},
                                  {"工種", 2, "old"}, {"工種X", 1, "old"}, {"経費工種", 1, "old"}});
  // 経費工種 is refreshed (and emptied) by its own place; look at the others.
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  ASSERT_EQ(ctx->run, 7);
  EXPECT_EQ(rows(), (std::vector<Row>{{"工種", 1, "v"},
                                      {"工種X", 1, "old"},
                                      {"規格", 1, "old"},
                                      {"規格_", 1, "v"},
                                      {"規格_A", 1, "v"},
                                      {"規格_A", 2, "v"},
                                      {"規格_N", 1, "v"}}));
}

// Versions 9, 10 and 11 sit around two thresholds. Below 11, 新設定 is replaced by the template's
// items 1 and 2, and item 3 goes. At 10, コードフォーマット becomes T400_0's single row and item 5 is
// dropped. At 9 it is removed and nothing refills it. 利用者設定 is absent from the template and
// survives at every version.
TEST_F(SettingsPlaces, FullRefreshBelowElevenAndCodeFormatBelowTen) {
  make_update({{"_0", {{"コードフォーマット", 1, "v"}, {"新設定", 1, "v"}, {"新設定", 2, "v"}}},
               {"_1", {{"コードフォーマット", 1, "v1"}}}});
  for (int version : {9, 10, 11}) {
    SCOPED_TRACE(version);
    make_other(version, std::vector<Row>{{"コードフォーマット", 1, "old"}, {"コードフォーマット", 5, "old"},
                                         {"利用者設定", 1, "old"}, {"新設定", 3, "old"}});
    data_update_e_sub(*ctx, other_path, "T400", "その他");
    ASSERT_EQ(ctx->run, 7);
    // Key00 order: コ, 利, 新.
    std::vector<Row> want;
    if (version == 10) want.push_back({"コードフォーマット", 1, "v"});
    if (version == 11) want = {{"コードフォーマット", 1, "old"}, {"コードフォーマット", 5, "old"}};
    want.push_back({"利用者設定", 1, "old"});
    if (version < 11) {
      want.push_back({"新設定", 1, "v"});
      want.push_back({"新設定", 2, "v"});
    } else {
      want.push_back({"新設定", 3, "old"});
    }
    EXPECT_EQ(rows(), want);
  }
}

// Gives T400 at version 14 a leftover A010W column holding 7 in each row. The upgrade re-creates
// A010 at the template's size of 120 as the last of four fields and drops A010W.
TEST_F(SettingsPlaces, ValueFieldTakesTheTemplateDefinition) {
  make_update({{"_0", {}}}, /*template_a010=*/120);
  json t = settings_table("T400", {{"丸め桁", 1, "abc"}, {"丸め桁", 2, std::nullopt}});
  t["fields"].push_back({{"name", "A010W"}, {"type", "Long"}});  // left by a failed run
  for (auto& r : t["rows"]) r.push_back(7);
  make_file(other_path, {{"tables", json::array({data_table("その他", 14), t})}});
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  ASSERT_EQ(ctx->run, 7);
  db::Workspace ws;
  const db::TableDef def = ws.open_database(other_path, false, false, kPw).table_def("T400");
  ASSERT_EQ(def.fields.size(), 4u);
  EXPECT_EQ(def.fields.back().name, "A010");
  EXPECT_EQ(def.fields.back().size, 120);
  EXPECT_EQ(def.find_field("A010W"), nullptr);

  // Place 3 runs below 15 only.
  make_update({{"_0", {}}}, 120);
  make_other(15, std::vector<Row>{{"丸め桁", 1, "abc"}});
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  const db::TableDef kept = ws.open_database(other_path, false, false, kPw).table_def("T400");
  // At 15 the re-creation does not run, so A010 keeps its size of 50.
  EXPECT_EQ(kept.find_field("A010")->size, 50);
}

// The update T400 has only A000, so there is no A010 definition to copy: the run fails, the
// version stays 14 and the last record names T400.
TEST_F(SettingsPlaces, TemplateWithoutValueFieldFails) {
  make_file(update_path,
            {{"tables", json::array({{{"name", "T400"},
                                      {"fields", json::array({{{"name", "A000"}, {"type", "Text"}}})}},
                                     settings_table("T400_0", {})})}});
  make_other(14, std::vector<Row>{{"丸め桁", 1, "abc"}});
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 14);
  EXPECT_EQ(log().back().a011, "T400");
}

// At 16, category 1 removes the whole 新積算_集計区分 group, which no variant holds, while category 0
// leaves it. Both categories take 帳票ｸﾞﾙｰﾌﾟ名 from their own variant.
TEST_F(SettingsPlaces, CategoryOneDropsNewEstimateGroupBelowSeventeen) {
  make_update({{"_0", {{"帳票ｸﾞﾙｰﾌﾟ名", 1, "v0"}}}, {"_1", {{"帳票ｸﾞﾙｰﾌﾟ名", 1, "v1"}}}});
  for (int category : {0, 1}) {
    ctx->gintkub = category;
    make_other(16, std::vector<Row>{{"帳票ｸﾞﾙｰﾌﾟ名", 1, "old"}, {"新積算_集計区分", 1, "old"}});
    data_update_e_sub(*ctx, other_path, "T400", "その他");
    std::vector<Row> want = {{"帳票ｸﾞﾙｰﾌﾟ名", 1, category == 1 ? "v1" : "v0"}};
    if (category != 1) want.push_back({"新積算_集計区分", 1, "old"});
    EXPECT_EQ(rows(), want) << category;
  }
}

// At 40 only the items of 歩掛 above 3 are replaced. Old items 1 to 3 stay even where the template
// has items 1 and 3; item 5 goes, and items 4 and 6 come from T400_0. At 41 the group is left
// alone.
TEST_F(SettingsPlaces, LabourItemsAfterThree) {
  make_update({{"_0", {{"歩掛", 1, "v"}, {"歩掛", 3, "v"}, {"歩掛", 4, "v"}, {"歩掛", 6, "v"}}}});
  make_other(40, std::vector<Row>{{"歩掛", 1, "old"}, {"歩掛", 2, "old"}, {"歩掛", 3, "old"},
                                  {"歩掛", 4, "old"}, {"歩掛", 5, "old"}});
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  EXPECT_EQ(rows(), (std::vector<Row>{{"歩掛", 1, "old"}, {"歩掛", 2, "old"}, {"歩掛", 3, "old"},
                                      {"歩掛", 4, "v"}, {"歩掛", 6, "v"}}));
  make_other(41, std::vector<Row>{{"歩掛", 4, "old"}});
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  EXPECT_EQ(rows(), (std::vector<Row>{{"歩掛", 4, "old"}}));
}

// Category 4 at 191: the old 単価の種類 list names X and Y, and the variant's list names Y and Z. So
// groups X and Y are removed, Y and Z are copied from T400_4, W stays because neither list names
// it, and the list itself is replaced.
TEST_F(SettingsPlaces, PriceKindsAndTheGroupsTheyName) {
  ctx->gintkub = 4;
  make_update({{"_0", {}},
               {"_4", {{"単価の種類", 1, "Y"}, {"単価の種類", 2, "Z"}, {"Y", 1, "v"}, {"Z", 1, "v"},
                       {"Z", 2, "v"}}}});
  make_other(191, std::vector<Row>{{"X", 1, "old"}, {"Y", 1, "old"}, {"Y", 2, "old"},
                                   {"単価の種類", 1, "X"}, {"単価の種類", 2, "Y"}, {"W", 1, "old"}});
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  ASSERT_EQ(ctx->run, 7);
  EXPECT_EQ(rows(), (std::vector<Row>{{"W", 1, "old"}, {"Y", 1, "v"}, {"Z", 1, "v"}, {"Z", 2, "v"},
                                      {"単価の種類", 1, "Y"}, {"単価の種類", 2, "Z"}}));
}

// At 85, category 0 removes item 2 of 特殊製品 even though T400_0 has one, leaving only item 1.
// Category 1 ends with T400_1's item 2 alone. Both runs write a "更新=86" record.
TEST_F(SettingsPlaces, SpecialProductItemTwoGoesForCategoryZero) {
  make_update({{"_0", {{"特殊製品", 1, "v"}, {"特殊製品", 2, "v"}}}, {"_1", {{"特殊製品", 2, "v1"}}}});
  for (int category : {0, 1}) {
    ctx->gintkub = category;
    reset_log();
    make_other(85, std::vector<Row>{{"特殊製品", 2, "old"}});
    data_update_e_sub(*ctx, other_path, "T400", "その他");
    const std::vector<Row> want =
        category == 0 ? std::vector<Row>{{"特殊製品", 1, "v"}} : std::vector<Row>{{"特殊製品", 2, "v1"}};
    EXPECT_EQ(group("特殊製品"), want);
    const std::vector<std::string> a012 = a012_of_log();
    EXPECT_NE(std::find(a012.begin(), a012.end(), "更新=86"), a012.end());
  }
  // From 86 on the group ends as the variant holds it.
  ctx->gintkub = 0;
  make_other(86, std::vector<Row>{});
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  EXPECT_EQ(group("特殊製品").size(), 2u);
}

// At 119 each non-empty memo of the exact group ｴｲﾘｱｽ関数 is wrapped as 説明=…;, even one that is
// already wrapped, so "説明=x;" doubles. Null and empty memos stay, and so does ｴｲﾘｱｽ関数X. The
// 端数処理（有効桁） rows are swapped for the template's, which drops the A row.
TEST_F(SettingsPlaces, AliasDescriptionsBecomeKeyLists) {
  make_update({{"_0", {{"端数処理（有効桁）", 1, "v"}, {"端数処理（有効桁）B", 1, "v"}}}});
  const std::vector<Row> before = {{"ｴｲﾘｱｽ関数", 1, "a", "abc"},
                                   {"ｴｲﾘｱｽ関数", 2, "b", std::nullopt},
                                   {"ｴｲﾘｱｽ関数", 3, "c", ""},
                                   {"ｴｲﾘｱｽ関数", 4, "d", "説明=x;"},
                                   {"ｴｲﾘｱｽ関数X", 1, "e", "abc"},
                                   {"端数処理（有効桁）A", 1, "old"}};
  make_other(119, before);
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  ASSERT_EQ(ctx->run, 7);
  // Key00 order: 端 (U+7AEF) before ｴ (U+FF74).
  EXPECT_EQ(rows(), (std::vector<Row>{{"端数処理（有効桁）", 1, "v"},
                                      {"端数処理（有効桁）B", 1, "v"},
                                      {"ｴｲﾘｱｽ関数", 1, "a", "説明=abc;"},
                                      {"ｴｲﾘｱｽ関数", 2, "b", std::nullopt},
                                      {"ｴｲﾘｱｽ関数", 3, "c", ""},
                                      {"ｴｲﾘｱｽ関数", 4, "d", "説明=説明=x;;"},
                                      {"ｴｲﾘｱｽ関数X", 1, "e", "abc"}}));
  // From 120 on the texts stay.
  make_other(120, before);
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  EXPECT_EQ(group("ｴｲﾘｱｽ関数")[0].memo, "abc");
}

// At 138 under the export label, items 216 to 218 each move to the next item number and 219 is
// dropped. So {216, 219} becomes {217}, while 215 and 220 never move.
TEST_F(SettingsPlaces, AliasUserFunctionsMoveUp) {
  make_update({{"_0", {}}});
  const std::vector<std::vector<int>> cases = {{215, 216, 217, 218, 219, 220}, {216, 219}, {215, 220}, {}};
  const std::vector<std::vector<int>> after = {{215, 217, 218, 219, 220}, {217}, {215, 220}, {}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<Row> before;
    for (int n : cases[i]) before.push_back({"ｴｲﾘｱｽ関数", n, "item" + std::to_string(n)});
    reset_log();
    make_other(138, before, "書出_A_標準");
    data_update_e_sub(*ctx, other_path, "T400", "書出_A_標準");
    ASSERT_EQ(ctx->run, 7);
    std::vector<int> items;
    for (const Row& r : rows()) items.push_back(r.item);
    EXPECT_EQ(items, after[i]);
    // Each moved row keeps its value.
    for (const Row& r : rows()) {
      // Undoes the shift to find where each value came from; for example, item 218 should now hold
      // "item217".
      const int was = r.item >= 217 && r.item <= 219 ? r.item - 1 : r.item;
      EXPECT_EQ(r.value, "item" + std::to_string(was));
    }
    // The shift writes the first record at 138 under this label.
    EXPECT_EQ(a012_of_log().front(), "更新=139");
  }
}

// Under an export label at 100, the first four records come from places 25 to 28, and the groups
// of places 1 to 24 keep "old".
TEST_F(SettingsPlaces, ExportSetRunsPlacesFromTwentyFiveOnly) {
  make_marked_update();
  const std::map<std::string, std::string> got = upgrade(100, marked("old"), "書出_A_ﾕｰｻﾞｰ");
  std::vector<std::string> a012 = a012_of_log();
  ASSERT_GE(a012.size(), 4u);
  a012.resize(4);
  EXPECT_EQ(a012, (std::vector<std::string>{"更新=139", "更新=281", "更新=281", "更新=157"}));
  // Groups of places 26 to 28, and of later places (特殊製品 item 1, the
  // rounding groups): refreshed; those of places 1 to 24 stay.
  for (const std::string& g : kGroups) {
    const bool later = g.starts_with("印刷") || g == "特殊製品" || g == "端数処理（有効桁）A";
    EXPECT_EQ(got.at(g), later ? "_0" : "old") << g;
  }
}

}  // namespace
}  // namespace zq::other::testing
