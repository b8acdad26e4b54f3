// Steps 34 to 37 of the user second stage: the material-summary report forms
// of the product merged into the user's, the product rows of T276, the
// fields E010 to E013 of T282 and the dated row 9 of T216.
#include <array>

#include "second_stage_fixture.h"

namespace zq::user::testing {
namespace {

const std::string kUpdated = "zqﾕｰｻﾞｰ.mdb を更新しました。";
const std::string kFormsCaption = "部材集計帳票フォーム 更新中";

// A form key: prefix, the number in 20 digits, "0000".
std::string key(const std::string& number, const std::string& prefix = "BZS") {
  // For example, key(41) is "BZS", then eighteen zeros, then "41" and "0000": 27 characters.
  return prefix + std::string(20 - number.size(), '0') + number + "0000";
}
std::string key(int n) { return key(std::to_string(n)); }

// Forms are keyed by (L000, A000), with the code in A004.
const char* kFormFields = "L000:Long A000:Text A004:Text A010:Text";
// Lines are keyed by (L000, A000, L001), so a form's lines share its A000.
const char* kLineFields = "L000:Long A000:Text L001:Long M010:Memo";

class FormMergeTest : public SecondStageBlocksTest {
 protected:
  // The user's forms and lines, and the release's.
  void forms(const Json& user_forms, const Json& user_lines, const Json& release_forms, const Json& release_lines) {
    user_table(table_json("T284", kFormFields, {"L000", "A000"}, user_forms));
    user_table(table_json("T282", kLineFields, {"L000", "A000", "L001"}, user_lines));
    update_db_with({table_json("T284", kFormFields, {"L000", "A000"}, release_forms),
                    table_json("T282", kLineFields, {"L000", "A000", "L001"}, release_lines)});
  }
  Rows user_forms() { return rows("T284", {"L000", "A000", "A004", "A010"}); }
  Rows user_lines() { return rows("T282", {"L000", "A000", "L001", "M010"}); }
};

TEST_F(FormMergeTest, StepThirtyFourReplacesTheUsersFormsOfTheReleasesCodesUnderNewKeys) {
  // Only the release's forms at L000 0 count. The user's C1 at L000 0 goes; C9, the user's C3, the
  // XYZ form and the group-1 C1 stay; the release's group-1 C3 is not copied.
  forms({{0, key(41), "C1", "my C1"},
         {0, key(5), "C9", "my own"},
         {0, key(7), "C3", "my C3"},  // the release has C3 only at L000 1
         {0, key("99", "XYZ"), "C8", "other prefix"},
         {1, key(50), "C1", "other group"}},
        {{0, key(41), 1, "old C1"}, {0, key(5), 1, "own line"}, {0, key(7), 1, "C3 line"}},
        {{0, key(1), "C1", "new C1"}, {0, key(2), "C2", "new C2"}, {1, key(3), "C3", "group 1"}},
        {{0, key(1), 1, "C1 a"},
         {0, key(1), 2, "C1 b"},
         {0, key(2), 1, "C2 a"},
         {0, key(9), 1, "no form"},
         {0, key("1", "XYZ"), 1, "other prefix"},
         {1, key(3), 1, "group 1"}});
  ASSERT_TRUE(run_blocks(33, {34})) << last_error();
  // Numbered after the highest key of the prefix at L000 0 (41).
  EXPECT_EQ(user_forms(), (Rows{{"0", key(5), "C9", "my own"},
                                {"0", key(7), "C3", "my C3"},
                                {"0", key(42), "C1", "new C1"},
                                {"0", key(43), "C2", "new C2"},
                                {"0", key("99", "XYZ"), "C8", "other prefix"},
                                {"1", key(50), "C1", "other group"}}));
  // The deleted form's lines go; the release's lines follow their forms, and
  // one without a copied form keeps its key.
  EXPECT_EQ(user_lines(), (Rows{{"0", key(5), "1", "own line"},
                                {"0", key(7), "1", "C3 line"},
                                {"0", key(9), "1", "no form"},
                                {"0", key(42), "1", "C1 a"},
                                {"0", key(42), "2", "C1 b"},
                                {"0", key(43), "1", "C2 a"}}));
  const auto& steps = ui.step_texts();
  // Captions name the codes, then each form key deleted or copied.
  for (const std::string& s : {kFormsCaption, std::string("C1 削除中"), std::string("C2 更新中"), key(41) + " 削除中",
                               key(1) + " 更新中"}) {
    EXPECT_NE(std::find(steps.begin(), steps.end(), s), steps.end()) << s;
  }
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=34|" + kUpdated}));
}

TEST_F(FormMergeTest, NewKeysFollowTheHighestNumberOfThePrefix) {
  struct Case {
    std::vector<std::string> user_numbers;
    std::string first, second;
  };
  const Case cases[] = {
      {{}, "1", "2"},
      {{"41", "7"}, "42", "43"},
      {{"99"}, "100", "101"},
      {{"9999999999999999998"}, "9999999999999999999", "10000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    Json user_forms_json = Json::array();
    for (const std::string& n : c.user_numbers) user_forms_json.push_back({0, key(n), "U" + n, "mine"});
    forms(user_forms_json, Json::array(), {{0, key(1), "C1", "a"}, {0, key(2), "C2", "b"}}, Json::array());
    ASSERT_TRUE(run_blocks(33, {34})) << last_error();
    const Rows r = rows("T284", {"A000", "A004"});
    ASSERT_EQ(r.size(), c.user_numbers.size() + 2);
    EXPECT_NE(std::find(r.begin(), r.end(), std::vector<std::string>{key(c.first), "C1"}), r.end());
    EXPECT_NE(std::find(r.begin(), r.end(), std::vector<std::string>{key(c.second), "C2"}), r.end());
  }
}

TEST_F(FormMergeTest, AKeyWithoutANumberOrWithoutRoomForTheNextFailsTheStage) {
  const std::pair<std::string, std::string> cases[] = {
      {"BZS0000000000000000004X0000", "T284 のキー \"BZS0000000000000000004X0000\" の4文字目から23文字目が数字ではありません。"},
      {"BZS99999999999999999999", "T284 のキー \"BZS99999999999999999999\" の次の番号は20桁に収まりません。"},
  };
  for (const auto& [highest, error] : cases) {
    SCOPED_TRACE(highest);
    ctx->run = 7;
    forms({{0, highest, "U1", "mine"}}, Json::array(), {{0, key(1), "C1", "a"}}, Json::array());
    EXPECT_FALSE(run_blocks(33, {34}));
    EXPECT_EQ(last_error(), error + std::string(rc::kRolledBackNote));
    // After the failure, T284 holds only the user's form.
    EXPECT_EQ(rows("T284", {"A000"}), (Rows{{highest}}));
  }
}

TEST_F(FormMergeTest, ACodeTheReleaseHoldsTwiceKeepsBothFormsAndTheirLines) {
  // The release holds C1 twice; the user's C1 at key 10 and its line go, and the two release forms
  // become 11 and 12 with their own lines.
  forms({{0, key(10), "C1", "mine"}}, {{0, key(10), 1, "my line"}},
        {{0, key(1), "C1", "first"}, {0, key(2), "C1", "second"}},
        {{0, key(1), 1, "first line"}, {0, key(2), 1, "second line"}});
  ASSERT_TRUE(run_blocks(33, {34})) << last_error();
  EXPECT_EQ(user_forms(), (Rows{{"0", key(11), "C1", "first"}, {"0", key(12), "C1", "second"}}));
  EXPECT_EQ(user_lines(), (Rows{{"0", key(11), "1", "first line"}, {"0", key(12), "1", "second line"}}));
}

TEST_F(FormMergeTest, WithoutFormsTheReleasesLinesKeepTheirKeys) {
  forms(Json::array(), {{0, key(5), 1, "own line"}}, {{0, key(1), "C1", "a"}}, {{0, key(1), 1, "C1 a"}});
  // With T284 gone there is no form to renumber, so the release's line keeps key(1).
  drop_table("T284");
  ASSERT_TRUE(run_blocks(33, {34})) << last_error();
  EXPECT_EQ(user_lines(), (Rows{{"0", key(1), "1", "C1 a"}, {"0", key(5), "1", "own line"}}));
}

TEST_F(FormMergeTest, ADatabaseUpgradedByItselfAndTheCategoriesThreeNineFifteenEighteenKeepTheirForms) {
  struct Case {
    int single, category;
    bool caption;
  };
  const Case cases[] = {{1, 0, false}, {0, 3, true}, {0, 9, true}, {0, 15, true}, {0, 18, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    ctx->gintsingle = c.single;
    ctx->gintkub = c.category;
    forms({{0, key(41), "C1", "mine"}}, {{0, key(41), 1, "my line"}}, {{0, key(1), "C1", "a"}},
          {{0, key(1), 1, "C1 a"}});
    // Counted before the run, so only this run's captions are compared.
    const std::size_t captions = ui.step_texts().size();
    ASSERT_TRUE(run_blocks(33, {34})) << last_error();
    EXPECT_EQ(user_forms(), (Rows{{"0", key(41), "C1", "mine"}}));
    EXPECT_EQ(user_lines(), (Rows{{"0", key(41), "1", "my line"}}));
    const std::vector<std::string> shown(ui.step_texts().begin() + static_cast<long>(captions), ui.step_texts().end());
    const std::vector<std::string> expected =
        c.caption ? std::vector<std::string>{kFormsCaption, kFormsCaption} : std::vector<std::string>{};
    EXPECT_EQ(shown, expected);
    // The last log record still names version 37: the stage finished although step 34 left the
    // forms alone.
    EXPECT_EQ(log().back().a012, "バージョン=37");
  }
}

// T276 rows (L000, L001, A010).
class ReleaseProductRowsTest : public SecondStageBlocksTest {
 protected:
  void t276(const Json& user_rows, const Json& release_rows) {
    // T276 is keyed by (L000, L001).
    user_table(table_json("T276", "L000:Long L001:Long A010:Text", {"L000", "L001"}, user_rows));
    update_db_with({table_json("T276", "L000:Long L001:Long A010:Text", {"L000", "L001"}, release_rows)});
  }
  Rows t276_rows() { return rows("T276", {"L000", "L001", "A010"}); }
};

TEST_F(ReleaseProductRowsTest, StepsThirtyFiveAndThirtySixReplaceTheProductRowsOfTheirGroups) {
  // The release's rows of group 2 and its rows from 10000 up are not copied.
  t276({{0, 5, "u"}, {0, 10001, "mine"}, {1, 7, "u"}, {2, 3, "u"}},
       {{0, 1, "p"}, {0, 5, "p"}, {0, 10002, "p"}, {1, 2, "p"}, {2, 3, "p"}});
  const Rows expected{{"0", "1", "p"}, {"0", "5", "p"}, {"0", "10001", "mine"}, {"1", "2", "p"}, {"2", "3", "u"}};
  ASSERT_TRUE(run_blocks(34, {35, 35})) << last_error();
  EXPECT_EQ(t276_rows(), expected);
  // Adding step 36 changes nothing more here, so both runs expect the same rows.
  ASSERT_TRUE(run_blocks(34, {35, 35, 36})) << last_error();
  EXPECT_EQ(t276_rows(), expected);
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=35|zqﾕｰｻﾞｰ.mdb T276 を更新しました。",
                                               "更新=35|zqﾕｰｻﾞｰ.mdb T282 を更新しました。",
                                               "更新=35|zqﾕｰｻﾞｰ.mdb T276 を更新しました。",
                                               "更新=35|zqﾕｰｻﾞｰ.mdb T282 を更新しました。",
                                               "更新=36|zqﾕｰｻﾞｰ.mdb T276 を更新しました。"}));
  EXPECT_EQ(ui.step_texts().back(), "ﾕｰｻﾞｰ(T276) 更新中");
}

TEST_F(ReleaseProductRowsTest, StepThirtySixTakesOnlyTheReleasesGroupZero) {
  // The release has no group-0 rows: step 36 drops the user's row 5 below 10000, keeps 10001, and
  // leaves group 1 alone.
  t276({{0, 5, "u"}, {0, 10001, "mine"}, {1, 7, "u"}}, {{1, 2, "p"}, {1, 3, "p"}});
  ASSERT_TRUE(run_blocks(35, {36})) << last_error();
  EXPECT_EQ(t276_rows(), (Rows{{"0", "10001", "mine"}, {"1", "7", "u"}}));
}

TEST_F(SecondStageBlocksTest, StepThirtyFiveMakesE010ToE013OfT282AgainFromTheRelease) {
  // E010, E011 and E013 are texts here and E012 is missing; the release defines E010 Long, E011
  // Text, E012 Memo and E013 Double.
  user_table(table_json("T282", "L000:Long A000:Text L001:Long E010:Text E011:Text E013:Text M010:Memo",
                        {"L000", "A000", "L001"}, {{0, "F", 1, "a", "b", "c", "m"}}));
  update_db_with({table_json("T282", "L000:Long E010:Long E011:Text E012:Memo E013:Double", {"L000"})});
  caches({"U282", "C282", "U284"});
  ASSERT_TRUE(run_blocks(34, {35, 35})) << last_error();
  EXPECT_EQ(field_names("T282"),
            (std::vector<std::string>{"L000", "A000", "L001", "M010", "E010", "E011", "E012", "E013"}));
  EXPECT_EQ(field("T282", "E010").type, db::DataType::Long);
  EXPECT_EQ(field("T282", "E013").type, db::DataType::Double);
  // The E fields come back empty at the end of the field list, while M010 keeps its value.
  EXPECT_EQ(rows("T282", {"E010", "E011", "E012", "E013", "M010"}), (Rows{{"<null>", "<null>", "<null>", "<null>", "m"}}));
  // U282 and C282 are dropped; U284 stays.
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"U284"}));
}

TEST_F(SecondStageBlocksTest, StepThirtySevenAddsTheDatedRowNineOfT216WhenItIsMissing) {
  const char* fields = "L000:Long L001:Long D000:Date D001:Date A010:Text";
  // The dates are part of the key, so row 9 matches only with the same D000 and D001.
  const std::vector<std::string> key{"L000", "L001", "D000", "D001"};
  const Json row9 = {0, 9, "1997/01/01", "2099/12/31", "release"};
  struct Case {
    const char* what;
    Json user_rows, release_rows;
    Rows expected;
  };
  const Case cases[] = {
      {"added", {{0, 1, "1997/01/01", "2099/12/31", "one"}}, {row9}, {{"1", "one"}, {"9", "release"}}},
      {"kept", {{0, 9, "1997/01/01", "2099/12/31", "mine"}}, {row9}, {{"9", "mine"}}},
      {"not in the release", {{0, 1, "1997/01/01", "2099/12/31", "one"}}, {{0, 9, "1997/01/01", "2098/12/31", "other"}},
       {{"1", "one"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    user_table(table_json("T216", fields, key, c.user_rows));
    update_db_with({table_json("T216", fields, key, c.release_rows)});
    ASSERT_TRUE(run_blocks(36, {37})) << last_error();
    EXPECT_EQ(rows("T216", {"L001", "A010"}), c.expected);
    // The second to last record is step 37's note; the last one follows it.
    EXPECT_EQ(log()[log().size() - 2].a012 + "|" + log()[log().size() - 2].m010, "更新=37|zqﾕｰｻﾞｰ.mdb T216 を更新しました。");
  }
  EXPECT_EQ(ui.step_texts().back(), "ﾕｰｻﾞｰ(T216) 更新中");
}

// The demo's user database through every step of this part of the stage.
TEST_F(SecondStageBlocksTest, FromTwentySevenEveryStepWritesItsRecordInOrder) {
  ASSERT_TRUE(run_blocks(27, {28, 29, 30, 31, 34, 35, 35, 36, 37})) << last_error();
  EXPECT_EQ(version(), 37);
  EXPECT_EQ(notes(), (std::vector<std::string>{
                         "更新=28|" + kUpdated, "更新=29|" + kUpdated, "更新=30|" + kUpdated, "更新=31|" + kUpdated,
                         "更新=34|" + kUpdated, "更新=35|zqﾕｰｻﾞｰ.mdb T276 を更新しました。",
                         "更新=35|zqﾕｰｻﾞｰ.mdb T282 を更新しました。", "更新=36|zqﾕｰｻﾞｰ.mdb T276 を更新しました。",
                         "更新=37|zqﾕｰｻﾞｰ.mdb T216 を更新しました。", "|zqﾕｰｻﾞｰ.mdb  最適化をしました。"}));
  // Each of the demo's three T231 rows gets the term from step 29.
  EXPECT_EQ(rows("T231", {"M014"}), (Rows{{"あり_1ヶ月以上"}, {"あり_1ヶ月以上"}, {"あり_1ヶ月以上"}}));
  for (const char* t : {"T214", "T224", "T254"}) EXPECT_EQ(field(t, "A010").size, 40) << t;
}

}  // namespace
}  // namespace zq::user::testing
