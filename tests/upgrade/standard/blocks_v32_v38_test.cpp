// The gate before step 32 and steps 32 to 38 of the third step procedure:
// the code fields of the six code tables, the product rows of T176 and
// T146, the code map of T180 and the fields E010 to E013 of T182.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/db/database.h"
#include "blocks_v23_v38_fixture.h"
#include "upgrade/standard/blocks_v23_v38.h"

namespace zq::standard::testing {
namespace {

using Names = std::vector<std::string>;

bool has(const Names& names, const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); }

class Steps32To38 : public StepsTest {
 protected:
  // One row in each code table: the codes "3", "10", "11", "12", "15".
  void code_rows() {
    for (const char* t : {"T114", "T124", "T144", "T154", "T164", "T174"}) {
      Json row = {1, "k", "c3", "c10", "c11", "c12", "c15", "five"};
      if (std::string(t) == "T154") row.push_back(nullptr);
      set_rows(t, Json::array({row}));
    }
  }
};

// The whole procedure from 22, the gate answered by a run that is not
// continuous: every record in order, both "更新=36", version 38, compaction.
TEST_F(Steps32To38, TheWholeProcedureFrom22) {
  ctx->command = "u";
  ASSERT_TRUE(run_steps(22)) << last_error();
  EXPECT_EQ(steps_logged(),
            (Names{"更新=23", "更新=24", "更新=25", "更新=26", "更新=27", "更新=28", "更新=29", "更新=30",
                   "更新=32", "更新=33", "更新=34", "更新=35", "更新=36", "更新=36", "更新=37", "更新=38"}));
  Names texts;
  for (const test::LogRecord& r : log()) texts.push_back(r.m010);
  EXPECT_TRUE(has(texts, "zq標準.mdb T176 を更新しました。"));
  EXPECT_TRUE(has(texts, "zq標準.mdb T182 を更新しました。"));
  EXPECT_TRUE(has(texts, "zq標準.mdb T146 を更新しました。"));
  EXPECT_EQ(log().back().m010, "zq標準.mdb  最適化をしました。");  // step 32 asked for it
  // Steps 32 and 33 show no caption of their own.
  const Names captions = ui.step_texts();
  ASSERT_EQ(captions.size(), 14u);
  EXPECT_EQ(Names(captions.begin() + 8, captions.end()),
            (Names{"標準(T176) 更新中", "標準(T180,T181) 更新中", "標準(T176) 更新中", "標準(T182) 更新中",
                   "標準(T176) 更新中", "標準(T146) 更新中"}));
  EXPECT_EQ(version_of(path), "38");
  EXPECT_EQ(ctx->run, 7);
}

// The gate: a continuous run records why and declines the stage, whose
// changes are undone; any other command line goes on without a question.
TEST_F(Steps32To38, GateDeclinesAContinuousRun) {
  set_rows("T156", Json::array());
  set_update_rows("T156_0", Json::parse(R"([[0, 111, "1997/01/01", "2099/12/31", "new 111"]])"));
  ctx->command = "U";
  EXPECT_FALSE(run_steps(25));
  EXPECT_EQ(version_of(path), "25");
  EXPECT_EQ(ctx->run, 7);
  EXPECT_TRUE(rows("T156", {"L001"}).empty());  // step 26's row undone
  const std::vector<test::LogRecord> records = log();
  ASSERT_FALSE(records.empty());
  const test::LogRecord& gate = records.back();
  EXPECT_EQ(gate.a012, "");
  EXPECT_EQ(gate.i001, 1);
  EXPECT_EQ(gate.m010, "zq標準mdb （Version = 31）は、連続実行からﾊﾞｰｼﾞｮﾝｱｯﾌﾟをしません。");
  EXPECT_EQ(gate.a010, path);
  EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.i001 == 1; }), 1);
  EXPECT_FALSE(has(steps_logged(), "更新=32"));
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_TRUE(slots_free());

  for (const char* command : {"u", "M/x/", ""}) {
    SCOPED_TRACE(command);
    ctx->command = command;
    test::open_new_log(*ctx, sys + "ZQS-" + std::to_string(std::string(command).size()) + ".MDB");
    ASSERT_TRUE(run_steps(31)) << last_error();
    EXPECT_EQ(steps_logged().front(), "更新=32");
    EXPECT_TRUE(ui.boxes().empty());
  }
  // At 32 a continuous run passes: no gate, no step 32, step 33 runs.
  ctx->command = "U";
  test::open_new_log(*ctx, sys + "ZQS-32.MDB");
  ASSERT_TRUE(run_steps(32)) << last_error();
  EXPECT_EQ(steps_logged().front(), "更新=33");
}

// Step 32: values kept under the template's definitions; T174 keeps its
// A003 and its twin goes in step 33; Key03 and Key04 of the four from the
// template.
TEST_F(Steps32To38, Step32RetypesTheCodeFieldsKeepingTheirValues) {
  code_rows();
  set_rows("T164", Json::array());  // an empty table takes the definitions too
  make_work();
  ASSERT_TRUE(run_steps(31, {32, 33}, work)) << last_error();
  const Names moved{"A003", "A010", "A011", "A012", "A015"};
  for (const char* t : {"T114", "T124", "T144", "T154", "T164"}) {
    SCOPED_TRACE(t);
    const Names fields = field_names(t);
    EXPECT_EQ(Names(fields.end() - 5, fields.end()), moved);
    for (const std::string& f : moved) EXPECT_EQ(def(t).find_field(f)->size, 30) << f;
  }
  for (const char* t : {"T114", "T124", "T144", "T154"}) {
    EXPECT_EQ(rows(t, {"A003", "A010", "A011", "A012", "A015", "A005"}),
              (Rows{{"c3", "c10", "c11", "c12", "c15", "five"}}))
        << t;
  }
  EXPECT_TRUE(rows("T164", {"A003"}).empty());
  // T174: A003 as it was, the others retyped, no twin left.
  EXPECT_EQ(field_names("T174"), (Names{"L000", "A000", "A003", "A005", "A010", "A011", "A012", "A015"}));
  EXPECT_EQ(def("T174").find_field("A003")->size, 10);
  EXPECT_EQ(def("T174").find_field("A010")->size, 30);
  EXPECT_EQ(rows("T174", {"A003", "A010", "A015"}), (Rows{{"c3", "c10", "c15"}}));
  // Indexes: Key03 from the template, Key04 only where the template has it;
  // Key05 and the indexes of T164 and T174 untouched.
  EXPECT_EQ(indexes("T114"), (Names{"Key05: A005", "Key03: L000 A003"}));
  EXPECT_EQ(indexes("T154"), (Names{"Key03: L000 A003", "Key04: A010"}));
  EXPECT_EQ(indexes("T164"), (Names{"Key01: A005"}));
  EXPECT_EQ(indexes("T174"), (Names{"Key03: A005"}));
  const Names caches = work_tables();
  for (const char* c : {"U114", "C114", "U174", "C174"}) EXPECT_FALSE(has(caches, c)) << c;
  EXPECT_EQ(steps_logged(), (Names{"更新=32", "更新=33"}));
}

// Step 32 on tables that an earlier run without a transaction left with
// code values in their "W" fields alone (the old fields deleted, some or
// none renamed yet): the retype finishes from them, no "W" field stays,
// and the stage reaches its version.
TEST_F(Steps32To38, Step32FinishesTablesLeftHalfRetyped) {
  code_rows();
  const std::vector<std::pair<const char*, Names>> cases = {
      {"T114", {"A003", "A010", "A011", "A012", "A015"}},
      {"T124", {"A010"}},
      {"T144", {"A011", "A015"}},
      {"T154", {"A003", "A012"}},
      {"T164", {"A010", "A011", "A012", "A015"}},
      {"T174", {"A010", "A011", "A012", "A015"}},  // its A003 keeps its name
  };
  for (const auto& [name, half_done] : cases) test::leave_half_retyped(table_in(standard, name), half_done);
  ASSERT_TRUE(run_steps(31, {32, 33})) << last_error();
  EXPECT_EQ(version_of(path), "38");
  for (const auto& [name, half_done] : cases) {
    SCOPED_TRACE(name);
    for (const std::string& f : field_names(name)) EXPECT_NE(f.back(), 'W') << f;
    EXPECT_EQ(def(name).find_field("A010")->size, 30);
    EXPECT_EQ(rows(name, {"A003", "A010", "A011", "A012", "A015", "A005"}),
              (Rows{{"c3", "c10", "c11", "c12", "c15", "five"}}));
  }
  EXPECT_EQ(indexes("T114"), (Names{"Key05: A005", "Key03: L000 A003"}));
  EXPECT_EQ(indexes("T154"), (Names{"Key03: L000 A003", "Key04: A010"}));
}

// Step 33 alone (stored 32): the twin A003W of T174 goes when the template
// has A003; without it nothing goes, and the record is written all the same.
TEST_F(Steps32To38, Step33RemovesTheTwinOfA003) {
  Json& t174 = table_in(standard, "T174");
  t174["fields"].push_back(text_field("A003W", 30));
  ASSERT_TRUE(run_steps(32, {32, 33})) << last_error();
  EXPECT_FALSE(has(field_names("T174"), "A003W"));
  EXPECT_EQ(steps_logged(), (Names{"更新=33"}));
  EXPECT_EQ(log().back().m010, "zq標準.mdb  最適化をしました。");

  test::open_new_log(*ctx, sys + "ZQS2.MDB");
  Json& templ = table_in(update, "T174");
  Json fields = Json::array();
  for (const Json& f : templ["fields"]) {
    if (f["name"] != "A003") fields.push_back(f);
  }
  templ["fields"] = fields;
  ASSERT_TRUE(run_steps(32, {32, 33})) << last_error();
  EXPECT_TRUE(has(field_names("T174"), "A003W"));
  EXPECT_EQ(steps_logged(), (Names{"更新=33"}));
  EXPECT_NE(log().back().m010, "zq標準.mdb  最適化をしました。");  // nothing asked for compaction

  // Step 32 with that template: T174 gets no twin at all.
  test::open_new_log(*ctx, sys + "ZQS3.MDB");
  t174["fields"].erase(t174["fields"].end() - 1);
  ASSERT_TRUE(run_steps(31, {32, 33})) << last_error();
  EXPECT_FALSE(has(field_names("T174"), "A003W"));
}

// Step 32 fails where a code field is missing from a table or its template.
TEST_F(Steps32To38, Step32NeedsEveryCodeField) {
  code_rows();
  Json& templ = table_in(update, "T124");
  Json fields = Json::array();
  for (const Json& f : templ["fields"]) {
    if (f["name"] != "A012") fields.push_back(f);
  }
  templ["fields"] = fields;
  EXPECT_FALSE(run_steps(31, {32}));
  EXPECT_NE(last_error().find("T124 に A012 がありません"), std::string::npos) << last_error();
  EXPECT_EQ(field_names("T114").back(), "A005");  // undone
  EXPECT_EQ(ctx->run, -1);

  test::open_new_log(*ctx, sys + "ZQS2.MDB");
  ctx->run = 7;
  update = Json{{"tables", update_tables()}};
  drop_table(update, "T164");
  EXPECT_FALSE(run_steps(31, {32}));
  EXPECT_EQ(ctx->run, -1);
}

// Steps 34, 36 and 37 on T176, and 38 on T146.
TEST_F(Steps32To38, ProductRowsOfT176AndT146) {
  set_rows("T176", Json::parse(R"([
    [0, 1, "1997/01/01", "2099/12/31", "old 0-1"], [0, 10001, "1997/01/01", "2099/12/31", "user 0"],
    [1, 4, "1997/01/01", "2099/12/31", "old 1-4"], [2, 7, "1997/01/01", "2099/12/31", "old 2-7"],
    [3, 9, "1997/01/01", "2099/12/31", "old 3-9"]])"));
  set_update_rows("T176_0", Json::parse(R"([
    [0, 2, "1997/01/01", "2099/12/31", "new 0-2"], [2, 8, "1997/01/01", "2099/12/31", "new 2-8"],
    [3, 9, "1997/01/01", "2099/12/31", "new 3-9"]])"));
  // Step 34 alone: group 2 only.
  ASSERT_TRUE(run_steps(33, {34})) << last_error();
  EXPECT_EQ(rows("T176", {"L000", "L001", "A000"}),
            (Rows{{"0", "1", "old 0-1"}, {"0", "10001", "user 0"}, {"1", "4", "old 1-4"},
                  {"2", "8", "new 2-8"}, {"3", "9", "old 3-9"}}));
  // Step 36 alone: groups 0 to 2 emptied of product rows, the whole
  // variant copied; its row of group 3 replaces the product row there.
  test::open_new_log(*ctx, sys + "ZQS2.MDB");
  ASSERT_TRUE(run_steps(35, {36})) << last_error();
  EXPECT_EQ(rows("T176", {"L000", "L001", "A000"}),
            (Rows{{"0", "2", "new 0-2"}, {"0", "10001", "user 0"}, {"2", "8", "new 2-8"}, {"3", "9", "new 3-9"}}));
  // Step 37 alone: group 0 only.
  test::open_new_log(*ctx, sys + "ZQS3.MDB");
  ASSERT_TRUE(run_steps(36, {37})) << last_error();
  EXPECT_EQ(rows("T176", {"L000", "L001", "A000"}),
            (Rows{{"0", "2", "new 0-2"}, {"0", "10001", "user 0"}, {"1", "4", "old 1-4"},
                  {"2", "7", "old 2-7"}, {"3", "9", "old 3-9"}}));
  // 34 to 37 in turn from 33 end with the variant's rows.
  test::open_new_log(*ctx, sys + "ZQS4.MDB");
  ASSERT_TRUE(run_steps(33, {34, 36, 37})) << last_error();
  EXPECT_EQ(rows("T176", {"L000", "L001", "A000"}),
            (Rows{{"0", "2", "new 0-2"}, {"0", "10001", "user 0"}, {"2", "8", "new 2-8"}, {"3", "9", "new 3-9"}}));

  // Step 38: group 2 of T146; a user row holding a template key fails it.
  test::open_new_log(*ctx, sys + "ZQS5.MDB");
  set_rows("T146", Json::parse(R"([[1, 1, "one"], [2, 1, "old"], [2, 10000, "user"]])"));
  set_update_rows("T146", Json::parse(R"([[2, 2, "new"], [3, 1, "other group"]])"));
  ASSERT_TRUE(run_steps(37, {38})) << last_error();
  EXPECT_EQ(rows("T146", {"L000", "L001", "A000"}), (Rows{{"1", "1", "one"}, {"2", "2", "new"}, {"2", "10000", "user"}}));
  EXPECT_EQ(steps_logged(), (Names{"更新=38"}));
  EXPECT_EQ(log().at(0).m010, "zq標準.mdb T146 を更新しました。");

  test::open_new_log(*ctx, sys + "ZQS6.MDB");
  drop_table(update, "T146");
  EXPECT_FALSE(run_steps(37, {38}));
  EXPECT_EQ(ctx->run, -1);
}

// Step 35: each code of group 1 once through the map, to its first new code.
TEST_F(Steps32To38, Step35RecodesThroughTheMapOnce) {
  set_rows("T180", Json::parse(R"([
    [0, "1997/01/01", "2099/12/31", "A", 0, "B"], [0, "1997/01/01", "2099/12/31", "B", 0, "C"],
    [0, "1998/01/01", "2099/12/31", "D", 0, "E"],
    [1, "1997/01/01", "2099/12/31", "A", 1, null], [1, "1997/01/01", "2099/12/31", "B", 2, null],
    [1, "1997/01/01", "2099/12/31", "A", 0, null], [1, "1997/01/01", "2099/12/31", "A", null, null],
    [1, "1997/01/01", "2099/12/31", "D", 3, null], [2, "1997/01/01", "2099/12/31", "A", 1, null]])"));
  set_rows("T181", Json::parse(R"([[1, 1, "A", null, null], [1, 2, "B", null, null], [1, 3, "X", null, null],
                                   [2, 1, "A", null, null]])"));
  ASSERT_TRUE(run_steps(34, {35})) << last_error();
  std::vector<std::string> t180;
  for (const auto& r : rows("T180", {"L000", "A001", "L003"})) t180.push_back(r[0] + r[1] + r[2]);
  std::sort(t180.begin(), t180.end());
  EXPECT_EQ(t180, (Names{"0A0", "0B0", "0D0", "1A0", "1A<null>", "1B1", "1C2", "1D3", "2A1"}));
  EXPECT_EQ(rows("T181", {"L000", "A001"}), (Rows{{"1", "B"}, {"1", "C"}, {"1", "X"}, {"2", "A"}}));
  EXPECT_EQ(steps_logged(), (Names{"更新=35"}));

  // A Null code of group 1 fails the step; so does T181 without T180.
  test::open_new_log(*ctx, sys + "ZQS2.MDB");
  set_rows("T181", Json::parse(R"([[1, 1, null, null, null]])"));
  EXPECT_FALSE(run_steps(34, {35}));
  EXPECT_NE(last_error().find("A001 が空です"), std::string::npos) << last_error();
  test::open_new_log(*ctx, sys + "ZQS3.MDB");
  ctx->run = 7;
  set_rows("T181", Json::parse(R"([[1, 1, "A", null, null]])"));
  drop_table(standard, "T180");
  EXPECT_FALSE(run_steps(34, {35}));
  EXPECT_EQ(ctx->run, -1);
}

// Step 36's second block: E010 to E013 of T182 made anew from the template
// (values lost); at 36 neither block of step 36 runs.
TEST_F(Steps32To38, Step36RecreatesTheEFieldsOfT182) {
  set_rows("T182", Json::parse(R"([[1, 5, 6, "m"]])"));
  make_work();
  ASSERT_TRUE(run_steps(35, {36}, work)) << last_error();
  EXPECT_EQ(field_names("T182"), (Names{"L000", "M010", "E010", "E011", "E012", "E013"}));
  EXPECT_EQ(def("T182").find_field("E010")->type, db::DataType::Text);
  EXPECT_EQ(rows("T182", {"E010", "E011", "M010"}), (Rows{{"<null>", "<null>", "m"}}));
  EXPECT_FALSE(has(work_tables(), "U182"));
  EXPECT_EQ(steps_logged(), (Names{"更新=36", "更新=36"}));

  test::open_new_log(*ctx, sys + "ZQS2.MDB");
  ASSERT_TRUE(run_steps(36, {36})) << last_error();
  EXPECT_EQ(field_names("T182"), (Names{"L000", "E010", "E011", "M010"}));
  EXPECT_TRUE(steps_logged().empty());
}

}  // namespace
}  // namespace zq::standard::testing
