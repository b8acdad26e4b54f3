// Blocks 11 to 13 of the user second stage.
#include "second_stage_fixture.h"

namespace zq::user::testing {
namespace {

// The spec lists name:type pairs, and each row given with it supplies values in that order.
constexpr const char* kLines = "L000:Long A000:Text A001:Text L001:Long M010:Memo M020:Memo A100:Text";
// Line numbers are unique within a form, so shifting them can collide with an existing line.
const std::vector<std::string> kLineKey{"L000", "A000", "L001"};

// Each row carries "m<n>" in M020 and "c<n>" in A100, so after renumbering the expected rows still
// show which input line each one came from.
Json line(const char* form, const char* name, int n, const Json& m010 = nullptr) {
  return {0, form, name, n, m010, "m" + std::to_string(n), "c" + std::to_string(n)};
}

class BuzaiLineTest : public SecondStageBlocksTest {};

TEST_F(BuzaiLineTest, LinesMoveUpAndLine202IsCopiedAsTheWorkTypeLine) {
  user_table(table_json("T282", kLines, kLineKey,
                        {line("F1", "Buzai", 201), line("F1", "Buzai", 202, "A202"), line("F1", "Buzai", 203),
                         line("F1", "Buzai", 204), line("F1", "Buzai", 205),
                         // another form, a "Buzai" form without 202, one with a
                         // line already negative, and a name of another case
                         line("F2", "Other", 202), line("F2", "Other", 203), line("F3", "Buzai", 203),
                         line("F3", "Buzai", 204), line("F4", "Buzai", -205), line("F5", "BUZAI", 203)}));
  // Starts at version 10 and runs blocks 11 and 13.
  ASSERT_TRUE(run_blocks(10, {11, 13})) << last_error();
  EXPECT_EQ(rows("T282", {"A000", "L001", "M010", "M020", "A100"}),
            (Rows{{"F1", "201", "<null>", "m201", "c201"},
                  {"F1", "202", "A202", "m202", "c202"},
                  {"F1", "203", "A202", "出力対象", "工種名："},
                  {"F1", "204", "<null>", "m203", "c203"},
                  {"F1", "205", "<null>", "m204", "c204"},
                  {"F1", "206", "<null>", "m205", "c205"},
                  {"F2", "202", "<null>", "m202", "c202"},
                  {"F2", "203", "<null>", "m203", "c203"},
                  {"F3", "204", "<null>", "m203", "c203"},
                  {"F3", "205", "<null>", "m204", "c204"},
                  {"F4", "205", "<null>", "m-205", "c-205"},
                  {"F5", "203", "<null>", "m203", "c203"}}));
}

TEST_F(BuzaiLineTest, BlockElevenAloneCaptionsTheNewLineAndThirteenCorrectsIt) {
  user_table(table_json("T282", kLines, kLineKey, {line("F1", "Buzai", 202), line("F1", "Buzai", 203)}));
  ASSERT_TRUE(run_blocks(10, {11})) << last_error();
  EXPECT_EQ(rows("T282", {"L001", "A100"}), (Rows{{"202", "c202"}, {"203", "工事名："}, {"204", "c203"}}));

  // At 12 only block 13 runs: the caption of line 203 and nothing else.
  ASSERT_TRUE(run_blocks(12, {11, 13})) << last_error();
  EXPECT_EQ(rows("T282", {"L001", "A100"}), (Rows{{"202", "c202"}, {"203", "工種名："}}));
}

TEST_F(BuzaiLineTest, AFormThatHasLine206AlreadyFailsAndStaysAsItWas) {
  user_table(table_json("T282", kLines, kLineKey,
                        {line("F1", "Buzai", 202), line("F1", "Buzai", 205), line("F1", "Buzai", 206)}));
  EXPECT_FALSE(run_blocks(10, {11, 13}));
  // The version stays 10 and the rows keep their numbers, so nothing from the failed run remains.
  EXPECT_EQ(version(), 10);
  EXPECT_EQ(rows("T282", {"L001"}), (Rows{{"202"}, {"205"}, {"206"}}));
  ASSERT_EQ(log().size(), 1u);
  // A single log record holds the failure.
  EXPECT_EQ(log()[0].i001, 1);
  // The duplicate key (3022), met at the line that takes 206.
  EXPECT_EQ(last_error(),
            "インデックス、主キー、またはリレーションシップで重複する値が生成されるため、テーブルへの変更は正常に終了しませんでした。重複する値のあるフィールドの値を変更するか、インデックスを削除してください。または重複する値を使用できるように再定義してください。 (UNIQUE constraint failed: T282.L000, T282.A000, T282.L001)（変更は元に戻しました）");
}

class ExpenseBlockTest : public SecondStageBlocksTest {
 protected:
  void SetUp() override {
    SecondStageBlocksTest::SetUp();
    // These four cache tables sit in the work database and show which ones block 12 drops.
    caches({"C284", "U284", "C286", "U999"});
  }
};

const std::string kTotal = "明細ﾕｰｻﾞｰ集計(";
const std::string kExpense = "経費明細ﾕｰｻﾞｰ集計(";
// This is the 1997-01-01 date in the text form rows() returns.
const std::string k1997 = text_of(db::Value::date(db::date_serial(1997, 1, 1)));

// Only row a (I011 6, L003 1, I010 0) gets the expense prefix. Row b (I011 5), row c (L003 0) and
// row d (I010 -1) keep their formulas. Row e already uses the expense prefix and row f is null.
TEST_F(ExpenseBlockTest, ExpensePrefixItemCodesProductRowsAndDates) {
  const std::string two = kTotal + "1)+" + kTotal + "2)";
  // (A000, I011, L003, I010, M010)
  user_table(table_json("T262", "L000:Long A000:Text I011:Integer L003:Long I010:Integer M010:Memo",
                        {"L000", "A000"},
                        {{0, "a", 6, 1, 0, two},
                         {0, "b", 5, 1, 0, two},
                         {0, "c", 6, 0, 0, two},
                         {0, "d", 6, 1, -1, two},
                         {0, "e", 6, 1, 0, kExpense + "1)"},
                         {0, "f", 6, 1, 0, nullptr}}));
  Json forms = Json::array();
  int n = 0;
  // Traced: 1086 becomes 1090 and 1089 becomes 1093. 1085, 1090, "abc", "" and null stay, and
  // every row gets L041 True.
  for (Json a010 : {Json("1086"), Json("1089"), Json("1085"), Json("1090"), Json("abc"), Json(""), Json(nullptr)}) {
    forms.push_back({0, "F" + std::to_string(++n), a010, nullptr, nullptr, nullptr, nullptr});
  }
  table("T284")["rows"] = forms;
  // (L000, L001, A010, A006, A007, L004, D000, D001, L002, L003, A008): a
  // product row and a user row, both dated from 2001.
  table("T286")["rows"] =
      Json::array({{0, 1, "Q1", "B", "1", 1, "2001/04/01", "2099/12/31", 1086, nullptr, nullptr},
                   {0, 10000, "U1", "B", "1", 1, "2001/04/01", "2099/12/31", 1089, nullptr, nullptr}});
  ASSERT_TRUE(run_blocks(11, {12})) << last_error();

  EXPECT_EQ(rows("T262", {"M010"}), (Rows{{kExpense + "1)+" + kExpense + "2)"}, {two}, {two}, {two},
                                          {kExpense + "1)"}, {"<null>"}}));
  EXPECT_EQ(rows("T284", {"A010", "L041"}), (Rows{{"1090", "True"}, {"1093", "True"}, {"1085", "True"},
                                                  {"1090", "True"}, {"abc", "True"}, {"", "True"},
                                                  {"<null>", "True"}}));
  EXPECT_EQ(field("T284", "L041").type, db::DataType::Boolean);
  // The release's product rows (L002 1087 and 1085), the user's row kept;
  // all moved item codes and all dates from 1997.
  EXPECT_EQ(rows("T286", {"L001", "A010", "L002", "D000"}),
            (Rows{{"1", "P1", "1091", k1997}, {"2", "P2", "1085", k1997}, {"10000", "U1", "1093", k1997}}));
  // C284 and U284 are dropped, while C286 and U999 remain.
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"C286", "U999"}));
}

TEST_F(ExpenseBlockTest, WithoutAWorkPathNoCacheIsTouched) {
  // With false there is no work path, so all four caches stay.
  ASSERT_TRUE(run_blocks(11, {12}, false)) << last_error();
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"C284", "C286", "U284", "U999"}));
}

TEST_F(ExpenseBlockTest, ANullKindEndsTheStage) {
  user_table(table_json("T262", "L000:Long A000:Text I011:Integer L003:Long I010:Integer M010:Memo",
                        {"L000", "A000"}, {{0, "a", nullptr, 1, 0, kTotal + "1)"}}));
  // A null I011 fails the stage.
  EXPECT_FALSE(run_blocks(11, {12}));
  // The version, M010 and the caches all stay as they were.
  EXPECT_EQ(version(), 11);
  EXPECT_EQ(rows("T262", {"M010"}), (Rows{{kTotal + "1)"}}));
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"C284", "C286", "U284", "U999"}));
}

TEST_F(ExpenseBlockTest, AnItemCodeOutsideTheSixteenBitRangeEndsTheStage) {
  // 40000 is more than a signed 16-bit value can hold (32767).
  table("T284")["rows"] = Json::array({{0, "F1", "40000", nullptr, nullptr, nullptr, nullptr}});
  EXPECT_FALSE(run_blocks(11, {12}));
  // The logged error text includes the offending code.
  EXPECT_NE(log()[0].m011.find("40000"), std::string::npos);
}

}  // namespace
}  // namespace zq::user::testing
