#include <gtest/gtest.h>

#include <sqlite3.h>

#include "design_fixture.h"
#include "platform/db/connection.h"
#include "upgrade/design/code_note.h"

namespace zq::design::testing {
namespace {

constexpr const char* kQuestion = "この設計書の単価表ｺｰﾄﾞ変換を実行してﾊﾞｰｼﾞｮﾝｱｯﾌﾟしますか。";
constexpr const char* kConverted = "zq設計書.mdb  新単価表コードを更新しました。";

TEST(CodeNote, SplitsTheCodePartOffTheLineText) {
  struct Case {
    const char* a016;
    const char* m900;
    const char* rest;
  };
  // Only the code part leaves the text: whatever stood around it stays.
  const Case cases[] = {
      {"ｺｰﾄﾞ=123;abc", "\r;ｺｰﾄﾞ=123;", "abc"},
      {"abc;ｺｰﾄﾞ=123;def", "\r;ｺｰﾄﾞ=123;", "abc;def"},
      {"abc;ｺｰﾄﾞ=123;", "\r;ｺｰﾄﾞ=123;", "abc"},
      {"abcｺｰﾄﾞ=123;", "\r;ｺｰﾄﾞ=123;", "abc"},
      {"abcｺｰﾄﾞ=123;def", "\r;ｺｰﾄﾞ=123;", "abcdef"},
      {"ｺｰﾄﾞ=;abc", "\r;ｺｰﾄﾞ=;", "abc"},
      {"abc   ", "\r", "abc"},
      {"", "\r", ""},
      // A code part without its closing ";" keeps the code (it runs to the
      // end of the text).
      {"ｺｰﾄﾞ=123", "\r;ｺｰﾄﾞ=123;", ""},
      {"abc;ｺｰﾄﾞ=123  ", "\r;ｺｰﾄﾞ=123;", "abc"},
      {"abcｺｰﾄﾞ=123", "\r;ｺｰﾄﾞ=123;", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a016);
    const CodeNote n = split_code_note(c.a016);
    EXPECT_EQ(n.m900, c.m900);
    EXPECT_EQ(n.a016, c.rest);
  }
}

class BlockV02 : public DemoDesignTest {};

// Yes converts generations 0 and 1 (and v<6 asks again for generation 2);
// No converts nothing and the rest of the upgrade still runs. In category 0
// v<15 converts generation 3 without asking, either way.
TEST_F(BlockV02, CodeConversionOnlyOnYes) {
  struct Case {
    int answer;
    const char* code;  // T014 A005 afterwards (H001 maps B1 to B7)
    int conversions;
  };
  for (const Case& c : {Case{ui::kYes, "B7", 4}, Case{ui::kNo, "B1", 1}}) {
    SCOPED_TRACE(c.answer);
    make_design(0);
    ctx->run = 7;
    ui.answer(c.answer).answer(c.answer);
    const std::size_t boxes_before = ui.boxes().size();
    const std::size_t log_before = log().size();

    run_sub();

    EXPECT_EQ(version(), 26);
    EXPECT_EQ(ctx->run, 7);
    EXPECT_EQ(rows("T014", {"A005"}), (Rows{{c.code}}));
    const auto& boxes = ui.boxes();
    ASSERT_EQ(boxes.size() - boxes_before, 2u);  // no correction was cleared: no list box
    for (std::size_t i = boxes_before; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].text, kQuestion);
      EXPECT_EQ(boxes[i].title, "確認");
      EXPECT_EQ(boxes[i].icon, ui::Icon::None);
      EXPECT_EQ(boxes[i].buttons, ui::Buttons::YesNo);
    }
    int conversions = 0;
    const auto records = log();
    for (std::size_t i = log_before; i < records.size(); ++i) {
      conversions += records[i].m010 == kConverted ? 1 : 0;
    }
    EXPECT_EQ(conversions, c.conversions);
  }
}

TEST_F(BlockV02, RatesBecomeFractions) {
  // S020, S021 before; S020, S021, S022 after.
  set_rows("T031", {"L000", "L001", "S020", "S021"},
           {{1, 1, 100, 135}, {1, 2, 100, 100}, {1, 3, nullptr, 50}, {1, 4, 50, nullptr},
            {1, 5, 0, 20}, {1, 6, -10, 5}});
  make_design(1);
  ASSERT_TRUE(run_block(2));
  const double expected[][3] = {{1, 0.35, 1.35}, {1, 0, 1.35}, {0, 0, 1.35},
                                {0.5, 0, 1.35},  {0, 0.2, 1.35}, {0, 0.15, 1.35}};
  const Rows got = rows("T031", {"S020", "S021", "S022"});
  ASSERT_EQ(got.size(), std::size(expected));
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(std::stod(got[i][j]), expected[i][j], 1e-6) << i << "," << j;
  }
}

// Corrections cleared line by line, each logged with its document's name;
// consecutive lines of one document share one line of the list; a document
// without a T030 row gives an empty name; document 0 is looked up too.
TEST_F(BlockV02, LabourCorrectionsClearedLoggedAndListed) {
  set_rows("T030", {"L000", "A021", "A022", "I010", "I013", "L013"},
           {{0, "零号", nullptr, 0, 0, 0}, {1, "市道", "改良", 0, 0, 0}, {2, nullptr, "護岸", 0, 0, 0}});
  const std::vector<std::string> f = {"L000", "L001", "L002", "A011", "A012", "A016", "C030", "C031", "C032", "I001"};
  set_rows("T040", f,
           {{0, 1, 1, "z", "zz", "ｺｰﾄﾞ=9;零", 1, 0, 0, 0},
            {1, 1, 1, "a", "aa", "掘削", 1.25, 0, 0, 0},
            {1, 1, 2, "b", "bb", "埋戻", 0, 0, 0, 0},
            {1, 1, 3, "c", "cc", "盛土", 0, 2, nullptr, 0},
            {1, 1, 4, "d", "dd", "運搬", 0, 0, 3, 5},
            {2, 1, 1, "e", "ee", "護岸", 4, 0, 0, 0},
            {7, 1, 1, "g", "gg", "孤立", 0, 0, 6, 0}});
  // Row (1,1,3) has a Null among its corrections: the record cannot be
  // written, so the upgrade stops; mend it first to see the happy path.
  design_table("T040")["rows"][3]["C032"] = 0;
  make_design(1);

  ASSERT_TRUE(run_block(2));

  EXPECT_EQ(rows("T040", {"L000", "L002", "I001", "C030", "C031", "C032", "A016", "M900"}),
            (Rows{{"0", "1", "1", "0", "0", "0", "零", "\r;ｺｰﾄﾞ=9;"},
                  {"1", "1", "1", "0", "0", "0", "掘削", "\r"},
                  {"1", "2", "0", "0", "0", "0", "埋戻", "\r"},
                  {"1", "3", "1", "0", "0", "0", "盛土", "\r"},
                  {"1", "4", "1", "0", "0", "0", "運搬", "\r"},
                  {"2", "1", "1", "0", "0", "0", "護岸", "\r"},
                  {"7", "1", "1", "0", "0", "0", "孤立", "\r"}}));
  std::vector<std::vector<std::string>> records;
  for (const test::LogRecord& r : log()) {
    if (r.m010 != "労務補正の設定をクリアしました。") continue;
    EXPECT_EQ(r.i001, 0);
    records.push_back({r.a010, r.a011, r.a012, r.m011});
  }
  EXPECT_EQ(records, (std::vector<std::vector<std::string>>{
                         {"VerUp前　時間外=1深夜=0休日=0", "z", "zz", "零号"},
                         {"VerUp前　時間外=1.25深夜=0休日=0", "a", "aa", "市道改良"},
                         {"VerUp前　時間外=0深夜=2休日=0", "c", "cc", "市道改良"},
                         {"VerUp前　時間外=0深夜=0休日=3", "d", "dd", "市道改良"},
                         {"VerUp前　時間外=4深夜=0休日=0", "e", "ee", "護岸"},
                         {"VerUp前　時間外=0深夜=0休日=6", "g", "gg", ""}}));
  ASSERT_EQ(ui.boxes().size(), 2u);  // the conversion question, then the list
  const auto& box = ui.boxes()[1];
  EXPECT_EQ(box.icon, ui::Icon::Exclamation);
  EXPECT_EQ(box.title, "確認");
  EXPECT_EQ(box.text,
            "労務単価補正の設定方法が変更になったため、以下の設計書において時間外補正の設定がクリアされました。\r"
            "補正の設定がクリアされた設計書はメンテナンス画面にてログを確認してください。\r"
            "※労務単価補正の再設定については、添付資料「時間外、夜間、休日作業にともなう労務単価補正について」をごらんください。\r"
            "\r零号\r市道改良\r護岸\r\r");
}

// The cleared lines are logged in Key00 order, whatever order the rows were
// added in; a line that cannot take its new values ends the upgrade there,
// after the records of the lines before it and none of those after it.
// The lines' codes that generation 1 converts (H001 maps B1 to B7; a code
// is found as a seek finds it, kind "B" alone) end as the conversion and the
// line pass write them one after the other, the records and boxes alike:
// where a converted line breaks a rule, the conversion fails at T040; where
// only a line the conversion leaves does, the conversion is made and the
// line pass fails; a unique index on a code leaves the codes to the walk.
TEST_F(BlockV02, GenerationOneCodesEndAsTheConversionAndThenTheLinePass) {
  struct Case {
    const char* what;
    int null_a012_line;  // L002 of the line with a Null in a required A012; 0: none
    bool unique_code;
    bool upgraded;
    int conversions;  // closing records of conversions
    Rows codes;       // A001, A004 afterwards
  };
  const Rows converted = {{"B7", "B7"}, {"B7", "B2"}, {"<null>", "B7"}, {"B1", "B1"}};
  const Rows unconverted = {{"B1", "B1"}, {"b1", "B2"}, {"<null>", "B1"}, {"B1", "B1"}};
  const Case cases[] = {
      {"every line written", 0, false, true, 2, converted},
      {"a converted line breaks a rule", 1, false, false, 1, unconverted},
      {"a line the conversion leaves breaks a rule", 4, false, false, 2, unconverted},
      {"a unique index on a code", 0, true, true, 2, converted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t log_before = log().size();
    const std::size_t boxes_before = ui.boxes().size();
    const std::vector<std::string> f = {"L000", "L001", "L002", "A001", "A004", "A006", "A011", "A012", "A016",
                                        "C030", "C031", "C032", "I001"};
    set_rows("T040", f,
             {{1, 1, 1, "B1", "B1", "B", "a", "aa", "ｺｰﾄﾞ=1;x", 0, 0, 0, 0},
              {1, 1, 2, "b1", "B2", "B", "b", "bb", "y", 0, 0, 0, 0},
              {1, 1, 3, nullptr, "B1", "B", "c", "cc", "z", 0, 0, 0, 0},
              {1, 1, 4, "B1", "B1", "X", "d", "dd", "w", 0, 0, 0, 0}});
    Json& lines = design_table("T040");
    for (Json& field : lines["fields"]) {
      if (field["name"] == "A012") field["required"] = c.null_a012_line != 0;
    }
    Json indexes = Json::array();
    for (const Json& ix : lines["indexes"]) {
      if (ix["name"] != "UCode") indexes.push_back(ix);
    }
    if (c.unique_code) {
      indexes.push_back(Json{{"name", "UCode"}, {"fields", {"A001", "L002"}}, {"unique", true}});
    }
    lines["indexes"] = indexes;
    make_design(0);
    if (c.null_a012_line != 0) {
      // A Null the field's rule refuses, stored past the rule.
      db::Workspace ws;
      db::Database d = ws.open_database(path);
      const std::string sql = "UPDATE T040 SET A012 = NULL WHERE L002 = " + std::to_string(c.null_a012_line);
      ASSERT_EQ(sqlite3_exec(d.connection()->handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ctx->run = 7;
    ui.answer(ui::kYes);

    EXPECT_EQ(run_block(2), c.upgraded);
    EXPECT_EQ(ctx->run, c.upgraded ? 7 : -1);
    EXPECT_EQ(rows("T040", {"A001", "A004"}), c.codes);
    if (c.upgraded) {
      EXPECT_EQ(rows("T040", {"A016"}), (Rows{{"x"}, {"y"}, {"z"}, {"w"}}));
    }
    int conversions = 0;
    std::vector<std::string> errors;
    const auto records = log();
    for (std::size_t i = log_before; i < records.size(); ++i) {
      if (records[i].m010 == kConverted) ++conversions;
      if (!records[i].m011.empty()) errors.push_back(records[i].a011);
    }
    EXPECT_EQ(conversions, c.conversions);
    EXPECT_EQ(errors.size(), c.upgraded ? 0u : 1u) << ::testing::PrintToString(errors);
    if (c.null_a012_line == 1) {
      EXPECT_EQ(errors, std::vector<std::string>{"T040"});
    }
    ASSERT_EQ(ui.boxes().size(), boxes_before + 1);
    EXPECT_EQ(ui.boxes().back().text, kQuestion);
  }
}

TEST_F(BlockV02, ClearedLinesLoggedInKeyOrderUpToALineThatCannotBeWritten) {
  struct Case {
    const char* what;
    int m900_size;  // 0: Memo
    bool c_without_a011;
    std::vector<std::string> logged;
    const char* list;  // the box's list; null: the upgrade fails
  };
  const Case cases[] = {
      {"every line written", 0, false, {"a", "b", "c", "e"}, "\r\r市道改良\r護岸\r\r"},
      {"the code part does not fit M900", 3, false, {"a", "b"}, nullptr},
      {"a cleared line without its A011", 0, true, {"a", "b"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t log_before = log().size();
    const std::size_t boxes_before = ui.boxes().size();
    set_rows("T030", {"L000", "A021", "A022", "I010", "I013", "L013"},
             {{1, "市道", "改良", 0, 0, 0}, {2, nullptr, "護岸", 0, 0, 0}});
    const std::vector<std::string> f = {"L000", "L001", "L002", "A011", "A012", "A016", "C030", "C031", "C032", "I001"};
    set_rows("T040", f,
             {{3, 1, 1, "e", "ee", "末", 0, 0, 1, 0},
              {2, 1, 1, c.c_without_a011 ? Json(nullptr) : Json("c"), "cc", "中", 0, 5, 0, 0},
              {1, 1, 2, "b", "bb", "後", 2, 0, 0, 0},
              {1, 2, 1, "x", "xx", "ｺｰﾄﾞ=12345;無", 0, 0, 0, 0},
              {1, 1, 1, "a", "aa", "前", 1, 0, 0, 0}});
    for (Json& field : design_table("T040")["fields"]) {
      if (field["name"] != "M900") continue;
      field = c.m900_size == 0 ? Json{{"name", "M900"}, {"type", "Memo"}, {"allow_zero_length", true}}
                               : Json{{"name", "M900"}, {"type", "Text"}, {"size", c.m900_size}, {"allow_zero_length", true}};
    }
    make_design(1);
    EXPECT_EQ(run_block(2), c.list != nullptr);
    std::vector<std::string> logged;
    const auto records = log();
    for (std::size_t i = log_before; i < records.size(); ++i) {
      if (records[i].m010 == "労務補正の設定をクリアしました。") logged.push_back(records[i].a011);
    }
    EXPECT_EQ(logged, c.logged);
    if (c.list == nullptr) {
      EXPECT_EQ(version(), 1);
      EXPECT_EQ(rows("T040", {"M900"}), (Rows{{"<null>"}, {"<null>"}, {"<null>"}, {"<null>"}, {"<null>"}}));
      continue;
    }
    ASSERT_EQ(ui.boxes().size(), boxes_before + 2);
    const std::string& text = ui.boxes().back().text;
    EXPECT_EQ(text.substr(text.size() - std::string(c.list).size()), c.list);
  }
}

// Where a template field of step 3 is required, every line holds a Null
// there afterwards: the code notes of step 4 stop at the first line. A line
// field that only its old definition requires does not stop them.
TEST_F(BlockV02, RequiredFieldsOfTheLineTemplate) {
  struct Case {
    const char* what;
    bool template_requires;  // the template's A050
    bool lines_require;      // the lines' own A050 (every line holds one)
    bool upgraded;
  };
  const Case cases[] = {
      {"the template requires the field", true, false, false},
      {"only the lines' old field is required", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json update = demo_fixture("zqw_design.json");
    const Json codes = demo_fixture("zqw_codes.json");
    for (const Json& t : codes["tables"]) update["tables"].push_back(t);
    for (Json& t : update["tables"]) {
      if (t["name"] != "T040") continue;
      for (Json& f : t["fields"]) {
        if (f["name"] == "A050") f["required"] = c.template_requires;
      }
    }
    make(sys + "ZQW.mdb", update);
    set_rows("T040", {"L000", "L001", "L002", "A016", "A050"}, {{1, 1, 1, "ｺｰﾄﾞ=1;a", "x"}, {1, 1, 2, "b", "y"}});
    for (Json& f : design_table("T040")["fields"]) {
      if (f["name"] == "A050") f["required"] = c.lines_require;
    }
    make_design(1);
    EXPECT_EQ(run_block(2), c.upgraded);
    if (c.upgraded) {
      EXPECT_EQ(rows("T040", {"A016", "M900", "A050"}), (Rows{{"a", "\r;ｺｰﾄﾞ=1;", "<null>"}, {"b", "\r", "<null>"}}));
      continue;
    }
    EXPECT_EQ(version(), 1);
    EXPECT_EQ(rows("T040", {"A016", "A050"}), (Rows{{"ｺｰﾄﾞ=1;a", "x"}, {"b", "y"}}));
    EXPECT_NE(log().back().m011.find("T040.A050"), std::string::npos) << log().back().m011;
  }
}

TEST_F(BlockV02, TemplateFieldsReplacedAndLineCachesDroppedInFullRun) {
  set_rows("T040", {"L000", "L001", "L002", "A016", "A018", "A050", "I045"},
           {{1, 1, 1, "x", "old", "gone", 5}});
  make_design(1);
  make_work();
  ASSERT_TRUE(run_blocks(std::span<const rc::Block>(design_blocks().data(), 1), work));
  // Replaced fields are empty and defined by the template; others keep theirs.
  EXPECT_EQ(rows("T040", {"A018", "A050", "I045"}), (Rows{{"<null>", "<null>", "5"}}));
  EXPECT_EQ(def("T040").find_field("A018")->size, 60);
  const auto names = field_names("T040");
  const std::vector<std::string> tail(names.end() - 19, names.end());
  EXPECT_EQ(tail.front(), "A018");
  EXPECT_EQ(tail.back(), "M034");
  const auto left = work_tables();
  EXPECT_EQ(std::count(left.begin(), left.end(), "U040"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "C040"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "U031"), 1);
}

}  // namespace
}  // namespace zq::design::testing
