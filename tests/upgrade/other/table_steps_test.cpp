// The third step procedure: the word and unit table T410, the field A021 of
// T440, and T430 and T436 re-created and refreshed from the update-data
// database.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "other_fixture.h"
#include "runcontrol/ops/access_rights.h"
#include "upgrade/other/other_upgrade.h"

namespace zq::other::testing {
namespace {

using Words = std::vector<std::pair<int, std::optional<std::string>>>;
using ProductRows = std::vector<std::tuple<std::string, int, std::string>>;

// Template words keyed by L000. In the cases below, 180, 183 (empty), 184 (a second m) and 207
// never reach an upgraded table.
const Words kTemplateWords = {{180, "外"},  {181, "m"},   {182, "㎡"},   {183, ""},    {184, "m"},
                              {190, "t"},   {191, "本"},  {201, "台"},   {202, "組"},  {204, "式"},
                              {205, "箇所"}, {206, "人"}, {207, "外2"}};

class TableSteps : public OtherFixture {
 protected:
  void SetUp() override {
    OtherFixture::SetUp();
    ctx->command = "M" + root;
  }

  // Builds the update-data database: an empty T400_0, a T410 carrying Key01, T440 with A021 of
  // `a021_size`, and T430 and T436 described as 表示設定 and 帳票設定. T430 and T436 use the new layout,
  // which has A020, when `new_layout` is set.
  void make_templates(const ProductRows& t430 = {}, bool new_layout = false, const ProductRows& t436 = {},
                      int a021_size = 0) {
    make_update({{"_0", {}}}, 100,
                json::array({unit_table(kTemplateWords, /*key01=*/true), t440_table(a021_size),
                             product_table("T430", t430, "表示設定", new_layout),
                             product_table("T436", t436, "帳票設定", new_layout)}));
  }

  // Upgrades a database of the given tables at a version.
  void upgrade(int version, json tables) {
    reset_log();
    make_other(version, std::nullopt, "その他", std::move(tables));
    data_update_e_sub(*ctx, other_path, "T400", "その他");
  }

  Words words() {
    Words out;
    db::Workspace ws;
    db::Database d = ws.open_database(other_path, false, false, kPw);
    db::Recordset rs = d.open_recordset("T410");
    rs.set_index("Key00");
    // An empty table returns here, before move_first is called.
    if (rs.record_count() == 0) return out;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      const db::Value v = rs.get("A010");
      out.push_back({static_cast<int>(rs.get("L000").to_int()),
                     v.is_null() ? std::nullopt : std::optional<std::string>(v.to_text())});
    }
    return out;
  }

  db::TableDef table_def(const std::string& name) {
    db::Workspace ws;
    return ws.open_database(other_path, false, false, kPw).table_def(name);
  }

  ProductRows product_rows(const std::string& table) {
    ProductRows out;
    db::Workspace ws;
    db::Database d = ws.open_database(other_path, false, false, kPw);
    db::Recordset rs = d.open_recordset(table);
    rs.set_index("Key00");
    if (rs.record_count() == 0) return out;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      // Joins A010, A011 and M010 with "/", so one string shows which of the three columns a fix
      // touched.
      out.emplace_back(rs.get("A000").to_text(), static_cast<int>(rs.get("L003").to_int()),
                       rs.get("A010").to_text() + "/" + rs.get("A011").to_text() + "/" + rs.get("M010").to_text());
    }
    return out;
  }
};

// From an empty T410 at 13, the words go in at keys 1 to 10, with 路線 after t. With keys 2, 5 and
// 500 present, 路線 takes the free key 1, m is skipped because it is already at 2, and the other
// words follow 500. "M" does not block "m". At 18 only the words from 本 on come, and from 26 on
// nothing comes.
TEST_F(TableSteps, WordsAppendedFromTheTemplateRanges) {
  make_templates();
  struct Case {
    const char* name;
    int version;
    Words before;
    Words after;
  };
  const Case cases[] = {
      {"empty table", 13, {},
       {{1, "m"}, {2, "㎡"}, {3, "t"}, {4, "路線"}, {5, "本"}, {6, "台"}, {7, "組"}, {8, "式"}, {9, "箇所"},
        {10, "人"}}},
      {"gaps below 500", 13, {{2, "m"}, {5, std::nullopt}, {500, "x"}},
       {{1, "路線"}, {2, "m"}, {5, std::nullopt}, {500, "x"}, {501, "㎡"}, {502, "t"}, {503, "本"}, {504, "台"},
        {505, "組"}, {506, "式"}, {507, "箇所"}, {508, "人"}}},
      {"route present", 18, {{3, "路線"}},
       {{3, "路線"}, {4, "本"}, {5, "台"}, {6, "組"}, {7, "式"}, {8, "箇所"}, {9, "人"}}},
      {"another case is another word", 13, {{1, "M"}},
       {{1, "M"}, {2, "m"}, {3, "㎡"}, {4, "t"}, {5, "路線"}, {6, "本"}, {7, "台"}, {8, "組"}, {9, "式"},
        {10, "箇所"}, {11, "人"}}},
      {"from 26 on", 26, {{1, "m"}}, {{1, "m"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upgrade(c.version, json::array({unit_table(c.before)}));
    ASSERT_EQ(ctx->run, 7);
    EXPECT_EQ(words(), c.after);
  }
}

// At 35 only row 1's ㎏ becomes kg and only row 8's l becomes L; ㎏/m and row 9 stay. Key01 on A010
// is added, and each change writes one T410 record, 更新=51 and 更新=70.
TEST_F(TableSteps, UnitFixesAndTheWordIndex) {
  make_templates();
  upgrade(35, json::array({unit_table({{1, "㎏"}, {2, "㎏/m"}, {3, "kg"}, {8, "l"}, {9, "l"}})}));
  ASSERT_EQ(ctx->run, 7);
  EXPECT_EQ(words(), (Words{{1, "kg"}, {2, "㎏/m"}, {3, "kg"}, {8, "L"}, {9, "l"}}));
  ASSERT_NE(table_def("T410").find_index("Key01"), nullptr);
  EXPECT_EQ(table_def("T410").find_index("Key01")->fields.at(0).name, "A010");
  const std::vector<LogRow> records = log();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].a012, "更新=51");
  EXPECT_EQ(records[0].m010, "zqその他.mdb T410 Key01 を作成しました。");
  EXPECT_EQ(records[1].a012, "更新=70");
  EXPECT_EQ(records[1].m010, "zqその他.mdb T410 単位を修正しました。");
  for (const LogRow& r : records) EXPECT_EQ(r.a011, "T410");

  // Key01 present, row 8 not "l": no change, the records still come.
  upgrade(50, json::array({unit_table({{1, "㎏"}, {8, "l "}}, /*key01=*/true)}));
  // At 50, with Key01 present and row 8 holding "l ", nothing changes, yet both records still
  // come. At 70 neither place runs and the log stays empty.
  ASSERT_EQ(ctx->run, 7);
  EXPECT_EQ(words(), (Words{{1, "㎏"}, {8, "l "}}));
  EXPECT_EQ(a012_of_log(), (std::vector<std::string>{"更新=51", "更新=70"}));
  upgrade(70, json::array({unit_table({{8, "l"}})}));
  EXPECT_EQ(words(), (Words{{8, "l"}}));
  EXPECT_TRUE(log().empty());
}

// A Null template word at key 181 fails the word step at 13; the version stays and the last record
// names T410.
TEST_F(TableSteps, NullTemplateWordFails) {
  make_update({{"_0", {}}}, 100, json::array({unit_table({{181, std::nullopt}})}));
  upgrade(13, json::array({unit_table({{1, "m"}})}));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 13);
  EXPECT_EQ(log().back().a011, "T410");
}

// At 14, A021 is rebuilt as a Long, last in the field list, and the work column A021W is gone; at
// 15 it stays Text. In both cases the text "12" reads as 12 and the Null stays Null.
TEST_F(TableSteps, FieldA021RetypedBelowFifteenOnly) {
  make_templates({}, false, {}, /*a021_size=*/0);
  for (int version : {14, 15}) {
    SCOPED_TRACE(version);
    upgrade(version, json::array({t440_table(10, {{1, "12"}, {2, nullptr}})}));
    ASSERT_EQ(ctx->run, 7);
    const db::TableDef def = table_def("T440");
    if (version == 14) {
      EXPECT_EQ(def.fields.back().name, "A021");
      EXPECT_EQ(def.fields.back().type, db::DataType::Long);
      EXPECT_EQ(def.find_field("A021W"), nullptr);
    } else {
      EXPECT_EQ(def.find_field("A021")->type, db::DataType::Text);
    }
    db::Workspace ws;
    db::Database d = ws.open_database(other_path, false, false, kPw);
    db::Recordset rs = d.open_recordset("T440");
    rs.set_index("Key00");
    rs.move_first();
    EXPECT_EQ(rs.get("A021").to_int(), 12);
    rs.move_next();
    EXPECT_TRUE(rs.get("A021").is_null());
  }
}

// At 16 both tables are rebuilt from the templates in every category: they get the new layout and
// the template's description, and Admins get full access and Users none on T430, T436 and data.
TEST_F(TableSteps, ProductTablesRecreatedBelowSeventeen) {
  const ProductRows t430 = {{"ｴｲﾘｱｽ関数", 101, "数"}, {"印刷", 9, "名前"}, {"出力帳票表紙", 37, "表紙"},
                            {"出力帳票表紙", 38, "表紙2"}};
  const ProductRows t436 = {{"x", 1, "a"}};
  make_templates(t430, /*new_layout=*/true, t436);
  for (int category : {0, 1, 4, 3}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    upgrade(16, json::array({product_table("T430", {{"old", 1, "o"}}), product_table("T436", {{"y", 5, "b"}})}));
    ASSERT_EQ(ctx->run, 7);
    // The new layout, the template's description and rows.
    EXPECT_NE(table_def("T430").find_field("A020"), nullptr);
    EXPECT_NE(table_def("T436").find_field("A020"), nullptr);
    db::Workspace ws;
    {
      db::Database d = ws.open_database(other_path, false, false, kPw);
      EXPECT_EQ(d.table_property("T430", "Description").to_text(), "表示設定");
      EXPECT_EQ(d.table_property("T436", "Description").to_text(), "帳票設定");
      for (const char* t : {"T430", "T436", "data"}) {
        EXPECT_EQ(d.permissions("Tables", t, "Admins"), rc::kFullAccess) << t;
        EXPECT_EQ(d.permissions("Tables", t, "Users"), 0) << t;
      }
    }
    // Key00 order: 出 (U+51FA), 印 (U+5370), ｴ (U+FF74).
    const bool fixed = category == 1 || category == 4;
    // Categories 1 and 4 drop item 37 of 出力帳票表紙, set A010 and A011 of 印刷 item 9 to ﾕｰｻﾞｰ名, and set
    // M010 of ｴｲﾘｱｽ関数 item 101 to 数値. Categories 0 and 3 copy the template rows unchanged.
    const ProductRows want =
        fixed ? ProductRows{{"出力帳票表紙", 38, "表紙2/表紙2/表紙2"}, {"印刷", 9, "ﾕｰｻﾞｰ名/ﾕｰｻﾞｰ名/名前"},
                            {"ｴｲﾘｱｽ関数", 101, "数/数/数値"}}
              : ProductRows{{"出力帳票表紙", 37, "表紙/表紙/表紙"}, {"出力帳票表紙", 38, "表紙2/表紙2/表紙2"},
                            {"印刷", 9, "名前/名前/名前"}, {"ｴｲﾘｱｽ関数", 101, "数/数/数"}};
    EXPECT_EQ(product_rows("T430"), want);
    EXPECT_EQ(product_rows("T436"), (ProductRows{{"x", 1, "a/a/a"}}));
    const std::vector<LogRow> records = log();
    // One record per table, both under 更新=282 and sharing one text.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].a011, "T430");
    EXPECT_EQ(records[1].a011, "T436");
    for (const LogRow& r : records) {
      EXPECT_EQ(r.a012, "更新=282");
      EXPECT_EQ(r.m010, "zqその他.mdb T430 T436 を更新しました。");
    }
  }
  // The last progress caption of the run names the whole step.
  EXPECT_EQ(ui.step_texts().back(), "その他 更新中");
}

// From 17 the layout is kept: T430's rows are replaced by the template's and its missing
// description is filled in. T436 is absent, so only T430's record comes.
TEST_F(TableSteps, ProductRowsOnlyFromSeventeen) {
  make_templates({{"a", 1, "new"}}, /*new_layout=*/false, {});
  // T430 without a description takes the template's; T436 is absent.
  upgrade(17, json::array({product_table("T430", {{"old", 1, "o"}, {"a", 1, "o"}})}));
  ASSERT_EQ(ctx->run, 7);
  EXPECT_EQ(product_rows("T430"), (ProductRows{{"a", 1, "new/new/new"}}));
  db::Workspace ws;
  EXPECT_EQ(ws.open_database(other_path, false, false, kPw).table_property("T430", "Description").to_text(),
            "表示設定");
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].a011, "T430");

  // An empty update-data table leaves the table empty; the record comes.
  make_templates({}, false, {});
  upgrade(281, json::array({product_table("T430", {{"old", 1, "o"}}, "旧")}));
  ASSERT_EQ(ctx->run, 7);
  EXPECT_TRUE(product_rows("T430").empty());
  EXPECT_EQ(a012_of_log(), std::vector<std::string>{"更新=282"});

  // A template field the table lacks fails the upgrade; the file stays.
  make_templates({{"a", 1, "new"}}, /*new_layout=*/true, {});
  upgrade(100, json::array({product_table("T430", {{"old", 1, "o"}})}));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 100);
  EXPECT_EQ(product_rows("T430"), (ProductRows{{"old", 1, "o/o/o"}}));
  EXPECT_EQ(log().back().a011, "T430");
}

}  // namespace
}  // namespace zq::other::testing
