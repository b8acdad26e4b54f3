// Blocks 22 and 23 of the user second stage.
#include "blocks_v22_v27_fixture.h"

namespace zq::user::testing {
namespace {

const std::string kUpdated = "zqﾕｰｻﾞｰ.mdb を更新しました。";
const std::string kRoundAt4 = "小数第４位四捨五入";
const std::string kRoundAt3 = "小数第３位四捨五入";

// "I", 16, 19, "Integer" -> "I016:Integer I017:Integer ..."
std::string field_range(char letter, int first, int last, const std::string& type) {
  std::string out;
  for (int n = first; n <= last; ++n) {
    const std::string digits = std::to_string(n);
    out += std::string(1, letter) + std::string(3 - digits.size(), '0') + digits + ":" + type + " ";
  }
  return out;
}

// Gives the same padded names as field_range without types: names('A', 21, 28) gives the eight
// names A021 to A028.
std::vector<std::string> names(char letter, int first, int last) {
  std::vector<std::string> out;
  for (int n = first; n <= last; ++n) {
    const std::string digits = std::to_string(n);
    out.push_back(std::string(1, letter) + std::string(3 - digits.size(), '0') + digits);
  }
  return out;
}

class RoundingSettingsTest : public BlocksTest {
 protected:
  void SetUp() override {
    BlocksTest::SetUp();
    // The user's T230 already has I017, as a text: it keeps that definition.
    user_table(table_json("T230", "L000:Long L025:Long I017:Text", {"L000"},
                          {{1, 4, "x"}, {2, nullptr, "y"}}));
    user_table(table_json("T231", "L000:Long A000:Text A020:Text I055:Integer", {"L000", "A000"},
                          {{1, "a", "r", 7}, {1, "b", nullptr, nullptr}}));
    // The template T230 adds I015 to I020 and L026 to L029. The template T231 adds I056 to I059,
    // I066 to I089, L031 to L039 and A021 to A049.
    update_db_with({table_json("T230", "L000:Long " + field_range('I', 15, 20, "Integer") +
                                           field_range('L', 26, 29, "Long"),
                               {"L000"}),
                    table_json("T231",
                               "L000:Long A000:Text " + field_range('I', 56, 59, "Integer") +
                                   field_range('I', 66, 89, "Integer") + field_range('L', 31, 39, "Long") +
                                   field_range('A', 21, 49, "Text"),
                               {"L000", "A000"})});
  }
};

TEST_F(RoundingSettingsTest, T230FieldsAddedWhereMissingAndFilled) {
  ASSERT_TRUE(run_blocks(21, {22})) << last_error();
  // I015 and I020 lie outside the ranges; I017 stays a text.
  EXPECT_EQ(field_names("T230"), (std::vector<std::string>{"L000", "L025", "I017", "I016", "I018", "I019", "L026",
                                                           "L027", "L028", "L029"}));
  EXPECT_EQ(field("T230", "I017").type, db::DataType::Text);
  // L026 takes each row's L025, so the Null of row 2 stays Null. Every other added field, and the
  // text I017, is set to 0.
  EXPECT_EQ(rows("T230", {"I016", "I017", "I018", "I019", "L026", "L027", "L028", "L029"}),
            (Rows{{"0", "0", "0", "0", "4", "0", "0", "0"}, {"0", "0", "0", "0", "<null>", "0", "0", "0"}}));
}

TEST_F(RoundingSettingsTest, T230RowsMeetingInAUniqueIndexEndTheStageWithNothingChanged) {
  // Copying L025 into L026 would give rows 1 and 2 the same 4, which the unique Key01 on L026
  // rejects.
  Json t230 = table_json("T230", "L000:Long L025:Long L026:Long", {"L000"}, {{1, 4, 1}, {2, 4, 2}, {3, 5, 3}});
  t230["indexes"].push_back({{"name", "Key01"}, {"fields", {"L026"}}, {"unique", true}});
  user_table(t230);
  EXPECT_FALSE(run_blocks(21, {22}));
  EXPECT_EQ(version(), 21);
  // The duplicate key (3022).
  EXPECT_EQ(last_error(),
            "インデックス、主キー、またはリレーションシップで重複する値が生成されるため、テーブルへの変更は正常に終了しませんでした。"
            "重複する値のあるフィールドの値を変更するか、インデックスを削除してください。または重複する値を使用できるように再定義してください。"
            " (UNIQUE constraint failed: T230.L026)（変更は元に戻しました）");
  EXPECT_EQ(rows("T230", {"L000", "L025", "L026"}), (Rows{{"1", "4", "1"}, {"2", "4", "2"}, {"3", "5", "3"}}));
  // The fields the block added are also gone after the rollback: T230 again has only its three
  // fields.
  EXPECT_EQ(field_names("T230").size(), 3u);
}

TEST_F(RoundingSettingsTest, T231RowsByInstallationCategory) {
  for (const int category : {0, 1, 3, 9, 15, 18, 19}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    ASSERT_TRUE(run_blocks(21, {22})) << last_error();
    // Categories 3, 9, 15 and 18 get kRoundAt4 in A030. Every other category tried, and both rows'
    // A032 and A034, get kRoundAt3.
    const std::string first_rounding =
        category == 3 || category == 9 || category == 15 || category == 18 ? kRoundAt4 : kRoundAt3;
    const std::vector<std::string> a020{"r", "<null>"};
    const std::vector<std::string> i055{"7", "0"};
    const Rows got = rows("T231", {"I055", "A029", "A030", "A031", "A032", "A033", "A034"});
    EXPECT_EQ(got[0], (std::vector<std::string>{"0", "", first_rounding, "", kRoundAt3, "", kRoundAt3}));
    // Both rows end with the same I055 and A029 to A034 values, whatever their A020 and I055 were.
    EXPECT_EQ(got[1], got[0]);
    for (std::size_t r = 0; r < 2; ++r) {
      SCOPED_TRACE(r);
      auto all = [&](const std::vector<std::string>& f, const std::string& value) {
        const Rows values = rows("T231", f);
        EXPECT_EQ(values[r], std::vector<std::string>(f.size(), value)) << f.front();
      };
      // A021 to A028 copy A020: "r" on the first row and Null on the second.
      all(names('A', 21, 28), a020[r]);
      all(names('A', 35, 49), "");
      // I070 to I078 and I080 to I084 copy I055 as it was before the block reset it to 0: 7 on the
      // first row, and 0 where it was Null.
      all(names('I', 70, 78), i055[r]);
      all(names('I', 80, 84), i055[r]);
      // I056 to I059, I066 to I069, I079, I085 to I089 and L031 to L039 are all 0, while A035 to
      // A049 are empty texts.
      all(names('I', 56, 59), "0");
      all(names('I', 66, 69), "0");
      all({"I079"}, "0");
      all(names('I', 85, 89), "0");
      all(names('L', 31, 39), "0");
    }
  }
}

TEST_F(RoundingSettingsTest, ATextTooLongForItsNewFieldEndsTheStageWithNothingChanged) {
  const std::string long_text(60, 'x');
  // The 60-character Memo A020 of row 2 does not fit the text fields the block copies A020 into,
  // so the copy fails at that row.
  user_table(table_json("T231", "L000:Long A000:Text A020:Memo I055:Integer", {"L000", "A000"},
                        {{1, "a", "r", 7}, {2, "b", long_text, 1}}));
  EXPECT_FALSE(run_blocks(21, {22}));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 21);
  // The text too long for its field (3163), met at its row.
  const std::string kTooLong =
      "フィールドが小さすぎるため、追加しようとしたデータを格納できません。挿入するデータまたは貼り付けるデータの量を少なくしてください。（変更は元に戻しました）";
  EXPECT_EQ(last_error(), kTooLong);
  // T231 keeps only its four fields and both rows keep their values, so the fields added earlier
  // in the block are rolled back too.
  EXPECT_EQ(field_names("T231").size(), 4u);
  EXPECT_EQ(rows("T231", {"A020", "I055"}), (Rows{{"r", "7"}, {long_text, "1"}}));
}

TEST_F(RoundingSettingsTest, CachesOfEveryTableTouchedInAFullRunOnly) {
  user_table(table_json("T227", "L000:Long A000:Text L003:Long A041:Text", {"L000", "A000"}));
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full);
    // Thirteen work tables are set up for each run. A full run (third argument true) deletes all
    // but one of them, and a run that is not full leaves all thirteen.
    caches({"C227", "U227", "C230", "U230", "C231", "U231", "C281", "U281", "C282", "U282", "C284", "U284",
            "C254"});
    ASSERT_TRUE(run_blocks(21, {22}, full)) << last_error();
    EXPECT_EQ(table_names(work).size(), full ? 1u : 13u);
    EXPECT_EQ(notes().back(), "更新=22|" + kUpdated);
    // The step caption names the five tables block 22 updates.
    EXPECT_EQ(ui.step_texts().back(), "ﾕｰｻﾞｰ(T230,T231,T281,T282,T284) 更新中");
  }
}

TEST_F(RoundingSettingsTest, EmptyTablesGetTheFieldsAndNoRowIsTouched) {
  // The user's T230 loses its rows here, and T231 below is created without rows.
  table("T230")["rows"] = Json::array();
  // Without rows, no assignment is made, not even to the fields T231 lacks
  // (A020, I055).
  user_table(table_json("T231", "L000:Long A000:Text", {"L000", "A000"}));
  ASSERT_TRUE(run_blocks(21, {22})) << last_error();
  // The count is the user's 2 fields plus the 4, 24, 9 and 29 fields of the template ranges
  // I056–I059, I066–I089, L031–L039 and A021–A049.
  EXPECT_EQ(field_names("T231").size(), 2u + 4 + 24 + 9 + 29);
  EXPECT_TRUE(rows("T231", {"L000"}).empty());
}

TEST_F(RoundingSettingsTest, AtTwentyTwoNothingHappens) {
  ASSERT_TRUE(run_blocks(22, {22})) << last_error();
  // A database already at 22 is not below the threshold, so no field is added and no record is
  // written.
  EXPECT_EQ(field_names("T230"), (std::vector<std::string>{"L000", "L025", "I017"}));
  EXPECT_TRUE(notes().empty());
}

TEST_F(RoundingSettingsTest, AMissingTemplateEndsTheStageWithNothingChanged) {
  // Without the T231 template the block ends before changing T230, whose three fields stay as they
  // were.
  drop_template("T231");
  EXPECT_FALSE(run_blocks(21, {22}));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 21);
  EXPECT_EQ(field_names("T230"), (std::vector<std::string>{"L000", "L025", "I017"}));
  EXPECT_TRUE(notes().empty());
}

class PrintLevelTest : public BlocksTest {};

TEST_F(PrintLevelTest, TheLevelCaptionIsRenamedInEveryFormulaField) {
  const std::string old_caption = "階層形式表示ﾚﾍﾞﾙ";
  const std::string new_caption = "階層形式印刷ﾚﾍﾞﾙ";
  // The caption appears twice in one formula, so the test checks that every occurrence is
  // replaced, not only the first.
  const std::string twice = "IF(" + old_caption + ">1," + old_caption + ")";
  const std::string twice_new = "IF(" + new_caption + ">1," + new_caption + ")";
  user_table(table_json("T281", "L000:Long A000:Text M020:Memo M021:Memo", {"L000", "A000"},
                        {{0, "a", old_caption, nullptr}, {0, "b", "x", twice}}));
  user_table(table_json("T282", "L000:Long M010:Memo M011:Memo M020:Memo", {"L000"},
                        {{0, old_caption, twice, old_caption}}));
  user_table(table_json("T284", "L000:Long M040:Memo M041:Memo M042:Memo M043:Memo M050:Memo", {"L000"},
                        {{0, twice, old_caption, nullptr, "a" + old_caption, old_caption}}));
  // Dropping T230 and T231 shows this part of block 22 runs without them.
  for (const char* t : {"T230", "T231"}) drop_table(t);
  ASSERT_TRUE(run_blocks(21, {22})) << last_error();
  // A Null formula stays Null. Only T281 M020 and M021, T282 M010 and M011, and T284 M040 to M043
  // are rewritten.
  EXPECT_EQ(rows("T281", {"M020", "M021"}), (Rows{{new_caption, "<null>"}, {"x", twice_new}}));
  // M020 of T282 is no formula field here.
  EXPECT_EQ(rows("T282", {"M010", "M011", "M020"}), (Rows{{new_caption, twice_new, old_caption}}));
  EXPECT_EQ(rows("T284", {"M040", "M041", "M042", "M043", "M050"}),
            (Rows{{twice_new, new_caption, "<null>", "a" + new_caption, old_caption}}));
}

// Row 2 qualifies with a negative L003, and row 3 with full-width first characters, because the
// third character is counted in characters. Rows 4 (lower-case k), 5 (L003 0), 6 (Null L003), 8
// (only two characters) and 9 (X) stay Null. Row 7's empty A041 is not Null and stays empty, and
// row 10 keeps "other".
TEST_F(PrintLevelTest, KAndNClassificationRowsAreMarkedBasic) {
  // (L000, A000, L003, A041): the third character of A000, counted in
  // characters, must be "K" or "N" exactly; L003 non-zero; A041 Null.
  user_table(table_json("T227", "L000:Long A000:Text L003:Long A041:Text", {"L000", "A000"},
                        {{1, "abK", 2, nullptr},
                         {2, "abN1", -1, nullptr},
                         {3, "ａｂK", 2, nullptr},
                         {4, "abk", 2, nullptr},
                         {5, "abK", 0, nullptr},
                         {6, "abK", nullptr, nullptr},
                         {7, "abK", 2, ""},
                         {8, "aK", 2, nullptr},
                         {9, "abX", 2, nullptr},
                         {10, "abN", 3, "other"}}));
  for (const char* t : {"T230", "T231"}) drop_table(t);
  ASSERT_TRUE(run_blocks(21, {22})) << last_error();
  EXPECT_EQ(rows("T227", {"A041"}), (Rows{{"基本"},
                                          {"基本"},
                                          {"基本"},
                                          {"<null>"},
                                          {"<null>"},
                                          {"<null>"},
                                          {""},
                                          {"<null>"},
                                          {"<null>"},
                                          {"other"}}));
}

class CodeIndexesTest : public BlocksTest {
 protected:
  static Json index(const std::string& name, const std::vector<std::string>& fields, bool unique = false) {
    // A JSON index definition: a name, its fields in order and the unique flag, which defaults to
    // false.
    return {{"name", name}, {"fields", fields}, {"unique", unique}};
  }
  static Json code_table(const std::string& name, const std::vector<Json>& extra_indexes,
                         const Json& rows = Json::array()) {
    // Every code table has this same shape: L000, A000, A004 and A005, keyed on L000 and A000.
    Json t = table_json(name, "L000:Long A000:Text A004:Text A005:Text", {"L000", "A000"}, rows);
    for (const Json& ix : extra_indexes) t["indexes"].push_back(ix);
    return t;
  }
  // The indexes of a user table other than Key00, as "name:fields:unique".
  std::vector<std::string> secondary_indexes(const std::string& t) {
    db::Workspace ws;
    std::vector<std::string> out;
    // Each index is written as its name, each field followed by a comma, and "u" when unique:
    // Key03 unique on L000 and A005 gives "Key03:L000,A005,u". Sorting makes the result
    // independent of index order.
    for (const db::Index& ix : ws.open_database(path).table_def(t).indexes) {
      if (ix.name == "Key00") continue;
      std::string s = ix.name + ":";
      for (const auto& f : ix.fields) s += f.name + ",";
      out.push_back(s + (ix.unique ? "u" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(CodeIndexesTest, Key03ToKey05AreMadeAgainFromTheTemplates) {
  drop_table("T224");
  // The user's T214: Key01, Key03 and Key04; T254: none of the three.
  user_table(code_table("T214", {index("Key01", {"A004"}), index("Key03", {"A004"}), index("Key04", {"A005"})},
                        {{0, "a", "x", "y"}, {0, "b", "x", "z"}}));
  user_table(code_table("T254", {}));
  // The template T214 has another Key03, no Key04 and a Key05; T254 all
  // three; T244, which the user lacks, is not needed.
  update_db_with({code_table("T214", {index("Key03", {"L000", "A005"}, true), index("Key05", {"A004", "A000"})}),
                  code_table("T254", {index("Key03", {"A004"}), index("Key04", {"A005"}), index("Key05", {"A000"}),
                                      index("Key06", {"A004", "A005"})})});
  ASSERT_TRUE(run_blocks(22, {23})) << last_error();
  // In T214, Key01, which the block does not handle, stays. Key03 is replaced by the template's
  // unique one, Key04 is removed because the template lacks it, and Key05 is added. T254 gains
  // Key03 to Key05 but not the template's Key06.
  EXPECT_EQ(secondary_indexes("T214"),
            (std::vector<std::string>{"Key01:A004,", "Key03:L000,A005,u", "Key05:A004,A000,"}));
  EXPECT_EQ(secondary_indexes("T254"), (std::vector<std::string>{"Key03:A004,", "Key04:A005,", "Key05:A000,"}));
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=23|" + kUpdated}));
  // The caption lists all four tables, including T224, which was dropped, and T244, which the user
  // lacks.
  EXPECT_EQ(ui.step_texts().front(), "ﾕｰｻﾞｰ(T214,T224,T244,T254) 更新中");
}

TEST_F(CodeIndexesTest, AnIndexTheRowsViolateOrAMissingTemplateEndsTheStage) {
  drop_table("T224");
  drop_table("T254");
  user_table(code_table("T214", {index("Key03", {"A004"})}, {{0, "a", "x", "y"}, {0, "b", "x", "z"}}));
  struct Case {
    const char* what;
    Json templ;
  };
  const Case cases[] = {
      {"unique Key03 over equal A004", code_table("T214", {index("Key03", {"A004"}, true)})},
      {"no template T214", code_table("T999", {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    update_db_with({c.templ});
    // When the case's template is not T214, the T214 template is deleted so the block finds none.
    if (c.templ["name"] != "T214") drop_template("T214");
    EXPECT_FALSE(run_blocks(22, {23}));
    EXPECT_EQ(version(), 22);
    // After either failure, T214 has its original Key03 again and the version stays 22.
    EXPECT_EQ(secondary_indexes("T214"), (std::vector<std::string>{"Key03:A004,"}));
    EXPECT_TRUE(notes().empty());
  }
}

}  // namespace
}  // namespace zq::user::testing
