// Blocks 7 to 9 of the user first stage.
#include "user_fixture.h"

namespace zq::user::testing {
namespace {

// Every test starts from the same four T230 rows; the category on the context and the version
// given to run_stage choose which block acts.
class BlocksSevenToNineTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    // (L000, A031, I010, I013, L013, D017; L014, L023 to L025 set)
    const auto row = [](Json fields) {
      for (const char* f : {"L014", "L023", "L024", "L025"}) fields[f] = 1;
      return fields;
    };
    // I013 is 5, 4 and 3 on the first three rows and absent on the fourth, which every case below
    // expects to stay "<null>".
    table("T230")["rows"] =
        Json::array({row({{"L000", 1}, {"A031", "1,"}, {"I010", 1}, {"I013", 5}, {"L013", 0}}),
                     row({{"L000", 2}, {"A031", "1,"}, {"I010", 1}, {"I013", 4}, {"L013", 0}}),
                     row({{"L000", 3}, {"A031", "1,"}, {"I010", 1}, {"I013", 3}, {"L013", 0}}),
                     row({{"L000", 4}, {"A031", "1,"}, {"I010", 1}, {"L013", 0}})});
  }
  // make_user runs on each call, and the return value is data_update_c_v10's result.
  bool run_stage(int version) {
    make_user(version);
    return data_update_c_v10(*ctx, path, "T254", kUserLabel, work);
  }
};

TEST_F(BlocksSevenToNineTest, CategoryCodesGoDownByOneFromTheCategorysFirstCode) {
  struct Case {
    int category;
    Rows codes;
  };
  // Traced from the input codes 5, 4, 3: category 1 gives 4, 4, 3, and categories 0 and 4 both
  // give 5, 3, 3.
  for (const Case& c : {Case{1, {{"4"}, {"4"}, {"3"}, {"<null>"}}}, Case{0, {{"5"}, {"3"}, {"3"}, {"<null>"}}},
                        Case{4, {{"5"}, {"3"}, {"3"}, {"<null>"}}}}) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    ASSERT_TRUE(run_stage(6));
    EXPECT_EQ(rows("T230", {"I013"}), c.codes);
  }
}

TEST_F(BlocksSevenToNineTest, NameTablesTakeTheWholeDateRange) {
  // Row 2 already spans 1997/01/01 to 2099/12/31. Rows 1, 4 and 5 are widened to that span. Row 3
  // keeps its null start.
  table("T216")["rows"] = Json::array({
      {0, 1, "Z1", "B", "1", 1, "2001/04/01", "2099/12/31"},
      {0, 2, "Z2", "B", "1", 1, "1997/01/01", "2099/12/31"},
      {0, 3, "Z3", "B", "1", 1, nullptr, "2099/12/31"},  // Null start, end as it should be: stays
      {0, 4, "Z4", "B", "1", 1, nullptr, "2050/01/01"},
      {0, 5, "Z5", "B", "1", 1, "1997/01/01", "2010/03/31"},
  });
  ASSERT_TRUE(run_stage(6));
  const Rows dates = rows("T216", {"D000", "D001"});
  ASSERT_EQ(dates.size(), 5u);
  // Row 2 comes through unchanged, so it serves as the expected span for the other rows.
  const std::vector<std::string> whole = dates[1];
  EXPECT_EQ(dates[0], whole);
  EXPECT_EQ(dates[2][0], "<null>");
  EXPECT_EQ(dates[2][1], whole[1]);
  EXPECT_EQ(dates[3], whole);
  EXPECT_EQ(dates[4], whole);
}

TEST_F(BlocksSevenToNineTest, EditCodeArgumentKeepsEveryFieldNumber) {
  // The e-forms insert a second argument before the existing one. M060 has no space after the
  // comma and stays as it is.
  const std::string s1 = "取り出し(明細予備情報1, 'ｺｰﾄﾞ')";
  const std::string s3 = "取り出し(明細予備情報3, 'ｺｰﾄﾞ')";
  const std::string s4 = "取り出し(明細予備情報4, 'ｺｰﾄﾞ')";
  const std::string e1 = "取り出し(明細予備情報1, 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')";
  const std::string e3 = "取り出し(明細予備情報3, 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')";
  const std::string e4 = "取り出し(明細予備情報4, 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')";
  table("T284")["rows"] = Json::array({{0, "F1", "1000", s1 + "+" + s1 + "-" + s4, s3, "取り出し(明細予備情報1,'ｺｰﾄﾞ')", "F01"}});
  // Only the kind "1 " is rewritten. The kinds " 1" and "3" leave the formula alone.
  table("T281")["rows"] =
      Json::array({{0, "r1", "1 ", s1, nullptr}, {0, "r2", " 1", s1, nullptr}, {0, "r3", "3", s1, nullptr}});
  ASSERT_TRUE(run_stage(7));
  EXPECT_EQ(rows("T284", {"M040", "M050", "M060"}),
            (Rows{{e1 + "+" + e1 + "-" + e4, e3, "取り出し(明細予備情報1,'ｺｰﾄﾞ')"}}));
  EXPECT_EQ(rows("T281", {"M020"}), (Rows{{e1}, {s1}, {s1}}));
  // Block 9's conversion recorded itself before the closing record.
  const auto records = log();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].m010, "zqユーザー.mdb  新単価表コードを更新しました。");
}

TEST_F(BlocksSevenToNineTest, EditCodeArgumentStopsAtANullKindAndChangesNothing) {
  // The rows before the Null kind would be rewritten; the stage fails there
  // and every formula stays as it was.
  const std::string s1 = "取り出し(明細予備情報1, 'ｺｰﾄﾞ')";
  // M050 and M060 are null on this form, so only M040 holds a formula.
  table("T284")["rows"] = Json::array({{0, "F1", "1000", s1, nullptr, nullptr, "F01"}});
  table("T281")["rows"] = Json::array({{0, "r1", "1", s1, nullptr}, {0, "r2", nullptr, s1, nullptr}});
  // r1 is met before the null kind, yet both tables read back unchanged, so all edits roll back
  // together.
  EXPECT_FALSE(run_stage(7));
  EXPECT_EQ(rows("T284", {"M040"}), (Rows{{s1}}));
  EXPECT_EQ(rows("T281", {"M020"}), (Rows{{s1}, {s1}}));
  ASSERT_FALSE(log().empty());
  EXPECT_NE(log().back().m011.find("（変更は元に戻しました）"), std::string::npos) << log().back().m011;
}

}  // namespace
}  // namespace zq::user::testing
