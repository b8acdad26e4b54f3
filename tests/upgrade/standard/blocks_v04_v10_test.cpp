// The first stage's blocks on the demo standard database.
#include <gtest/gtest.h>

#include <algorithm>

#include "first_stage_fixture.h"

namespace zq::standard::testing {
namespace {

using Names = std::vector<std::string>;

std::size_t count_containing(const std::vector<std::string>& texts, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
    return t.find(part) != std::string::npos;
  }));
}

class FirstStage : public FirstStageTest {};

// v<4: the code conversions by the stored version, the rates, the kind
// fields of T176 and their caches.
TEST_F(FirstStage, BelowFourConvertsCodesRatesAndKindFields) {
  struct Case {
    int version;
    std::size_t conversions;  // records of the code conversion
    bool work;
  };
  for (const Case& c : {Case{2, 2, true}, Case{3, 1, false}}) {
    SCOPED_TRACE(c.version);
    test::open_new_log(*ctx, sys + "ZQS" + std::to_string(c.version) + ".MDB");
    set_rows("T131", Json::parse(R"([[1, 0, 5, 8, null], [2, 0, 8, 5, null], [3, 0, 0, 0, null],
                                     [4, 0, null, 7, null], [5, 0, -3, 2, null]])"));
    make_work();
    ASSERT_EQ(run_blocks(c.version, {4}, c.work ? work : ""), rc::FrameOutcome::upgraded)
        << (log().empty() ? "" : log().back().m011);

    const Rows rates = rows("T131", {"S020", "S021", "S022"});
    const double expected[][2] = {{0.05, 0.03}, {0.08, 0}, {0, 0}, {0, 0}, {0, 0.05}};
    ASSERT_EQ(rates.size(), 5u);
    for (std::size_t i = 0; i < rates.size(); ++i) {
      EXPECT_NEAR(std::stod(rates[i][0]), expected[i][0], 1e-12) << i;
      EXPECT_NEAR(std::stod(rates[i][1]), expected[i][1], 1e-12) << i;
      EXPECT_EQ(rates[i][2], "1.35");
    }
    // A014 and A050 made anew from the template, last, without values.
    const Names fields = field_names("T176");
    EXPECT_EQ(Names(fields.end() - 2, fields.end()), (Names{"A014", "A050"}));
    EXPECT_EQ(def("T176").find_field("A014")->size, 40);
    EXPECT_EQ(rows("T176", {"A014", "A050"}), (Rows{{"<null>", "<null>"}, {"<null>", "<null>"}}));
    const Names caches = work_tables();
    EXPECT_EQ(std::count(caches.begin(), caches.end(), "U176"), c.work ? 0 : 1);
    EXPECT_EQ(count_containing(log_m010(), "新単価表コード"), c.conversions);
    EXPECT_EQ(ctx->run, 7);
  }
}

// A failed code conversion fails the stage: its own error record, run
// number -1, nothing of the stage left.
TEST_F(FirstStage, FailedCodeConversionFailsTheStage) {
  drop_table(update, "H001");
  set_rows("T131", Json::parse(R"([[1, 0, 5, 8, null]])"));
  EXPECT_EQ(run_blocks(3, {4}), rc::FrameOutcome::declined);
  EXPECT_EQ(version_of(path), "3");
  EXPECT_EQ(rows("T131", {"S020"}), (Rows{{"5"}}));
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].i001, 1);
  EXPECT_EQ(ctx->run, -1);
}

// v<5, fields and values, under categories 1 and 4.
TEST_F(FirstStage, BelowFiveFieldsValuesAndCodeLists) {
  for (int category : {1, 4}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    const std::string set = category == 1 ? "5" : "4";
    set_rows("T130", Json::parse(R"([
      [1, "a", null, null, null, null, "old", 3, 0, 12],
      [2, "b", null, null, null, null, "old", 0, 2, 12],
      [3, "c", null, null, null, null, "old", 1, 0, 0],
      [4, "d", null, null, null, null, "old", null, 1, 7],
      [5, "e", null, null, null, null, "old", 0, null, 3]])"));
    set_rows("T184", Json::parse(R"([[0, "1079", null, null, null], [0, "108", null, null, null],
      [0, "1080", null, null, null], [0, "1085", null, null, null], [0, "1089", null, null, null],
      [0, "1090", null, null, null]])"));
    make_work();
    ASSERT_EQ(run_blocks(4, {5}, work), rc::FrameOutcome::upgraded);

    EXPECT_EQ(rows("T130", {"L000", "A031", "D017", "I013", "L013", "D016"}),
              (Rows{{"1", "12,", "2001/04/01", set, "0", "<null>"},
                    {"2", "<null>", "<null>", "2", "0", "<null>"},
                    {"3", "0,", "2001/04/01", set, "0", "<null>"},
                    {"4", "7,", "2001/04/01", "1", "0", "<null>"},
                    {"5", "<null>", "<null>", "<null>", "0", "<null>"}}));
    EXPECT_EQ(def("T130").find_field("A031")->size, 100);
    EXPECT_EQ(def("T130").find_field("A031W"), nullptr);
    EXPECT_EQ(rows("T184", {"A010", "A040", "L051"}),
              (Rows{{"1079", "<null>", "0"}, {"108", "<null>", "0"}, {"1080", "ABCJ", "0"},
                    {"1085", "ABCJ", "0"}, {"1089", "ABCJ", "0"}, {"1090", "<null>", "0"}}));
    EXPECT_EQ(rows("T182", {"I060", "A060"}), (Rows{{"0", ""}}));
    EXPECT_EQ(rows("T150", {"I033", "I034", "I035", "A040"}), (Rows{{"0", "0", "0", "<null>"}}));
    EXPECT_EQ(field_names("T170"), (Names{"L000", "A000", "A001", "L003", "A007", "M010", "M011"}));
    EXPECT_EQ(work_tables(), (Names{"C131", "U131", "U999"}));  // the six tables' caches gone
  }
}

TEST_F(FirstStage, NullCodeOfADocumentWithCodesFailsTheStage) {
  set_rows("T130", Json::parse(R"([[7, "a", null, null, null, null, "old", 1, 0, null]])"));
  EXPECT_EQ(run_blocks(4, {5}), rc::FrameOutcome::failed);
  EXPECT_EQ(version_of(path), "4");
  ASSERT_EQ(log().size(), 1u);
  EXPECT_NE(log()[0].m011.find("T130 (L000=7)"), std::string::npos) << log()[0].m011;
  // Nothing of the block left.
  Names fixture_fields;
  for (const Json& f : table_in(standard, "T130")["fields"]) fixture_fields.push_back(f["name"]);
  EXPECT_EQ(field_names("T130"), fixture_fields);
}

// v<5, product rows: groups 0 to 2 of the name tables and T186, T176 from its
// start; user rows stay; the category picks the variant.
TEST_F(FirstStage, BelowFiveRefreshesProductRows) {
  struct Case {
    int category;
    Rows t156;
    Rows t166;
    const char* kind;
  };
  const Case cases[] = {
      {1, {{"0", "1", "名称1(1)"}, {"0", "10000", "利用者名称"}, {"2", "3", "名称3(1)"}, {"3", "7", "別グループ"}},
       {{"0", "1", "単位(1)"}, {"1", "10001", "利用者単位"}}, "漁業集落環境整備事業"},
      {4, {{"0", "1", "名称1"}, {"0", "2", "名称2"}, {"0", "10000", "利用者名称"}, {"1", "5", "名称5"},
           {"3", "7", "別グループ"}},
       {{"0", "1", "単位"}, {"0", "2", "単位2"}, {"1", "10001", "利用者単位"}}, "漁港漁場関係事業"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    ASSERT_EQ(run_blocks(4, {5}), rc::FrameOutcome::upgraded);
    EXPECT_EQ(rows("T156", {"L000", "L001", "A000"}), c.t156);
    EXPECT_EQ(rows("T166", {"L000", "L001", "A000"}), c.t166);
    EXPECT_EQ(rows("T176", {"L001", "M010"}), (Rows{{"101", c.kind}, {"10000", "利用者区分"}}));
    EXPECT_EQ(rows("T186", {"L001", "L002"}), (Rows{{"1", "1086"}, {"2", "1089"}, {"3", "1000"}, {"10000", "1088"}}));
  }
}

// A product row outside the refreshed groups that holds a key of the
// template is replaced; a user row holding one fails the stage.
TEST_F(FirstStage, ProductRowWithATemplateKeyIsReplacedAUserRowFails) {
  ctx->gintkub = 4;
  table_in(update, "T166_0")["rows"] = Json::parse(R"([[5, 1, "新単位"]])");
  set_rows("T166", Json::parse(R"([[5, 1, "旧単位"], [5, 2, "残る単位"]])"));
  ASSERT_EQ(run_blocks(4, {5}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T166", {"L000", "L001", "A000"}), (Rows{{"5", "1", "新単位"}, {"5", "2", "残る単位"}}));

  table_in(update, "T166_0")["rows"] = Json::parse(R"([[5, 10000, "新単位"]])");
  set_rows("T166", Json::parse(R"([[5, 10000, "利用者単位"]])"));
  EXPECT_EQ(run_blocks(4, {5}), rc::FrameOutcome::failed);
  EXPECT_EQ(rows("T166", {"A000"}), (Rows{{"利用者単位"}}));
}

// v<6: I013 one step lower by category; category 1 alone takes the "_1"
// name rows.
TEST_F(FirstStage, BelowSixLowersDocumentCodesByCategory) {
  struct Case {
    int category;
    Rows i013;
    std::size_t t156_rows;
  };
  for (const Case& c : {Case{1, {{"4"}, {"4"}, {"3"}, {"0"}}, 4u}, Case{4, {{"5"}, {"3"}, {"3"}, {"0"}}, 5u}}) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    set_rows("T130", Json::parse(R"([[1, null, null, null, null, null, null, 0, 5, 0],
      [2, null, null, null, null, null, null, 0, 4, 0], [3, null, null, null, null, null, null, 0, 3, 0],
      [4, null, null, null, null, null, null, 0, 0, 0]])"));
    ASSERT_EQ(run_blocks(5, {6}), rc::FrameOutcome::upgraded);
    EXPECT_EQ(rows("T130", {"I013"}), c.i013);
    EXPECT_EQ(rows("T156", {"L000"}).size(), c.t156_rows);
  }
}

TEST_F(FirstStage, BelowEightConvertsGenerationTwo) {
  ASSERT_EQ(run_blocks(7, {4, 5, 6, 8}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(count_containing(log_m010(), "新単価表コード"), 1u);
  EXPECT_EQ(rows("T131", {"S022"}), (Rows{{"<null>"}, {"<null>"}}));  // v<4 did not run
}

// v<9: the texts of T130 keep their values under the new definitions; the
// rates of T131 are made anew and six of them set.
TEST_F(FirstStage, BelowNineRetypesTextsAndAddsRates) {
  make_work();
  ASSERT_EQ(run_blocks(8, {9}, work), rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T130", {"A020", "A022", "A023"}),
            (Rows{{"R01", "道路改良工事", "第1工区"}, {"R02", "護岸工事", "<null>"}}));
  EXPECT_EQ(def("T130").find_field("A022")->size, 50);
  const Names t130 = field_names("T130");
  EXPECT_EQ(Names(t130.end() - 5, t130.end()), (Names{"A020", "A021", "A022", "A023", "A024"}));
  EXPECT_EQ(rows("T131", {"S030", "S035", "S036", "S039", "I052"}),
            (Rows{{"100", "100", "<null>", "<null>", "0"}, {"100", "100", "<null>", "<null>", "0"}}));
  const Names caches = work_tables();
  for (const char* gone : {"U130", "C130", "U131", "C131"}) {
    EXPECT_EQ(std::count(caches.begin(), caches.end(), gone), 0) << gone;
  }
  EXPECT_EQ(caches.size(), 11u);
}

// v<9 on a T130 that an earlier run without a transaction left with A020 to
// A022 in their "W" fields alone: the retype finishes from them.
TEST_F(FirstStage, BelowNineFinishesTextsLeftHalfRetyped) {
  test::leave_half_retyped(table_in(standard, "T130"), {"A020", "A021", "A022"});
  ASSERT_EQ(run_blocks(8, {9}), rc::FrameOutcome::upgraded) << log().back().m011;
  EXPECT_EQ(version_of(path), "10");
  EXPECT_EQ(rows("T130", {"A020", "A022", "A023"}),
            (Rows{{"R01", "道路改良工事", "第1工区"}, {"R02", "護岸工事", "<null>"}}));
  EXPECT_EQ(def("T130").find_field("A022")->size, 50);
  const Names t130 = field_names("T130");
  EXPECT_EQ(Names(t130.end() - 5, t130.end()), (Names{"A020", "A021", "A022", "A023", "A024"}));
}

// v<10: L041 set, item codes 1086 to 1089 up by 4 exactly once in T184 and
// T186, product rows of T186 from the template, user rows kept.
TEST_F(FirstStage, BelowTenMovesItemCodesOnce) {
  set_rows("T184", Json::parse(R"([[0, "1085", null, null, null], [0, "1086", null, null, null],
    [0, "1087.3", null, null, null], [0, "1088", null, null, null], [0, "1089", null, null, null],
    [0, "1095", null, null, null], [0, "ABC", null, null, null], [0, "", null, null, null]])"));
  set_rows("T186", Json::parse(R"([[0, 1, 1086, "旧"], [0, 7, 1087, "旧"], [0, 10000, 1088, "利用者"],
    [1, 10001, 1086, "利用者"]])"));
  ASSERT_EQ(run_blocks(9, {10}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T184", {"A010", "L041"}),
            (Rows{{"", "True"}, {"1085", "True"}, {"1090", "True"}, {"1091", "True"}, {"1092", "True"},
                  {"1093", "True"}, {"1095", "True"}, {"ABC", "True"}}));
  EXPECT_EQ(rows("T186", {"L000", "L001", "L002", "A000"}),
            (Rows{{"0", "1", "1090", "項目1086"}, {"0", "2", "1093", "項目1089"}, {"0", "3", "1000", "項目1000"},
                  {"0", "10000", "1092", "利用者"}, {"1", "10001", "1090", "利用者"}}));
}

TEST_F(FirstStage, OutOfRangeItemCodeFailsTheStage) {
  set_rows("T184", Json::parse(R"([[3, "99999", null, null, null]])"));
  EXPECT_EQ(run_blocks(9, {10}), rc::FrameOutcome::failed);
  ASSERT_EQ(log().size(), 1u);
  EXPECT_NE(log()[0].m011.find("T184 (L000=3, A010=99999)"), std::string::npos) << log()[0].m011;
}

// The demo standard database from 1 through every block to 10.
TEST_F(FirstStage, DemoDatabaseReachesTen) {
  ASSERT_EQ(run_blocks(1, {4, 5, 6, 8, 9, 10}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(version_of(path), "10");
  EXPECT_EQ(log_m010().back(), "zq標準.mdb を更新しました。");
  EXPECT_EQ(ctx->run, 7);
}

}  // namespace
}  // namespace zq::standard::testing
