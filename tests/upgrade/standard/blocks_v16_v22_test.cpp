// The second stage's second step procedure around step 20: blocks 16, 17 and
// 18, the confirmation before step 20, steps 21 and 22.
#include <gtest/gtest.h>

#include "platform/ui/scripted_ui.h"
#include "second_stage_fixture.h"
#include "upgrade/standard/second_stage_blocks.h"

namespace zq::standard::testing {
namespace {

const Names kNameKey = {"L000", "L001", "D000", "D001", "M010"};
const std::string kUpdated = "zq標準.mdb を更新しました。";

class SecondStageSub02 : public SecondStageTest {
 protected:
  static Json names(const Json& rows) {
    Json out = Json::array();
    for (const Json& r : rows) out.push_back({r[0], r[1], r.size() > 3 ? r[3] : Json("1997/01/01"), "2099/12/31", r[2]});
    return out;
  }
  Rows name_rows() { return rows("T156", {"L000", "L001", "M010"}); }
};

// Block 16: the documents below 100000 get L014 2 and L024 9, and the rate
// rows of those documents I061..I064 2; rate rows of other documents and of
// the release's documents stay.
TEST_F(SecondStageSub02, Block16SetsTheFlagsOfTheUsersDocuments) {
  set_rows("T130", {"L000"}, Json::parse("[[5], [99999], [100000]]"));
  set_rows("T131", {"L000", "L001"}, Json::parse("[[5, 0], [5, 1], [7, 0], [100000, 0]]"));
  ASSERT_EQ(run_blocks(15, {"set_document_and_rate_flags"}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T130", {"L000", "L014", "L024"}),
            (Rows{{"5", "2", "9"}, {"99999", "2", "9"}, {"100000", "<null>", "<null>"}}));
  EXPECT_EQ(rows("T131", {"L000", "I061", "I062", "I063", "I064"}),
            (Rows{{"5", "2", "2", "2", "2"},
                  {"5", "2", "2", "2", "2"},
                  {"7", "<null>", "<null>", "<null>", "<null>"},
                  {"100000", "<null>", "<null>", "<null>", "<null>"}}));

  // T131 without T130 fails.
  drop_table(standard, "T130");
  EXPECT_EQ(run_blocks(15, {"set_document_and_rate_flags"}), rc::FrameOutcome::failed);
  EXPECT_EQ(ctx->run, -1);
}

// Block 17 names the first row (0, 109) in Key00 order; block 18 replaces
// the product rows of groups 1 and 2 by T156_4's in category 4 only.
TEST_F(SecondStageSub02, Blocks17And18NameRows) {
  set_rows("T156", kNameKey,
           names(Json::parse(R"([[0, 109, "旧", "1997/01/01"], [0, 109, "後", "2001/04/01"], [1, 109, "他"],
                                  [0, 5, "0-5"], [1, 5, "1-5"], [1, 10000, "利用者"], [2, 9999, "2-9999"],
                                  [3, 5, "3-5"]])")));
  set_update_rows("T156_4", kNameKey,
                  names(Json::parse(R"([[1, 6, "新1"], [1, 10001, "テンプレ利用者"], [2, 7, "新2"], [3, 1, "新3"]])")));
  const Names blocks = {"rename_name_row_109", "category_4_name_rows"};
  ctx->gintkub = 4;
  ASSERT_EQ(run_blocks(16, blocks), rc::FrameOutcome::upgraded);
  EXPECT_EQ(name_rows(), (Rows{{"0", "5", "0-5"},
                               {"0", "109", "業務委託"},
                               {"0", "109", "後"},
                               {"1", "6", "新1"},
                               {"1", "10000", "利用者"},
                               {"2", "7", "新2"},
                               {"3", "5", "3-5"}}));

  // Category 1: block 18 leaves the rows alone, but still needs the update
  // data.
  ctx->gintkub = 1;
  ASSERT_EQ(run_blocks(17, blocks), rc::FrameOutcome::upgraded);
  EXPECT_EQ(name_rows().size(), 8u);
  EXPECT_EQ(name_rows()[3], (std::vector<std::string>{"1", "5", "1-5"}));
  std::filesystem::remove(sys + "ZQW.mdb");
  table_in(standard, "data")["rows"] = Json::array({{kStandardLabel, 17}});
  make(path, standard);
  rc::FrameArgs args;
  args.path = path;
  args.name = "T154";
  args.label = kStandardLabel;
  EXPECT_EQ(rc::run_upgrade_frame_outcome(*ctx, second_stage_kind(), args, sub02),
            rc::FrameOutcome::failed);
}

// The gate before step 20. A continuous run writes one error record and
// ends the stage; the blocks that ran before it are undone, the run number
// stays. A full run asks (no beep, No preselected); No ends the stage
// without a record, Yes goes on.
TEST_F(SecondStageSub02, GateBeforeStep20) {
  set_rows("T130", {"L000"}, Json::parse("[[1]]"));
  set_rows("T156", kNameKey, names(Json::parse(R"([[0, 108, "旧"]])")));
  const Names blocks = {"set_document_and_rate_flags", "confirm_long_step", "rename_name_rows_108"};

  ctx->command = "U";
  EXPECT_EQ(run_blocks(15, blocks), rc::FrameOutcome::declined);
  EXPECT_EQ(records_of(path), (Names{"T154||1|" + std::string(kLongStepRefusedInContinuousRun)}));
  EXPECT_EQ(ctx->run, 7);
  EXPECT_EQ(version_of(path), "15");
  EXPECT_EQ(rows("T130", {"L014"}), (Rows{{"<null>"}}));
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_TRUE(slots_free());

  ctx->command = "";
  ui.answer(ui::kNo);
  EXPECT_EQ(run_blocks(19, blocks), rc::FrameOutcome::declined);
  EXPECT_EQ(records_of(path).size(), 1u);
  EXPECT_EQ(version_of(path), "19");
  EXPECT_EQ(name_rows(), (Rows{{"0", "108", "旧"}}));
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text, kLongStepQuestion);
  EXPECT_EQ(ui.boxes()[0].title, "確認");
  EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::None);
  EXPECT_EQ(ui.boxes()[0].buttons, ui::Buttons::YesNo);
  EXPECT_EQ(ui.boxes()[0].default_answer, ui::kNo);
  EXPECT_EQ(ui.beeps(), 0);

  ui.answer(ui::kYes);
  EXPECT_EQ(run_blocks(19, blocks), rc::FrameOutcome::upgraded);
  EXPECT_EQ(name_rows(), (Rows{{"0", "108", "高速道路"}}));

  // At 20 the gate is past: no question, step 21 runs.
  ctx->command = "U";
  EXPECT_EQ(run_blocks(20, blocks), rc::FrameOutcome::upgraded);
  EXPECT_EQ(ui.boxes().size(), 2u);
  EXPECT_EQ(version_of(path), "38");
}

// Step 21: from the row (0, 108) on, every row 108 of any group is
// "高速道路"; without (0, 108) nothing changes. The step is recorded either
// way.
TEST_F(SecondStageSub02, Step21NamesRows108AcrossGroups) {
  set_rows("T156", kNameKey,
           names(Json::parse(R"([[-1, 108, "負"], [0, 107, "a"], [0, 108, "b"], [0, 109, "c"], [1, 108, "d"],
                                  [1, 109, "e"], [2, 108, "f"]])")));
  ASSERT_EQ(run_blocks(20, {"rename_name_rows_108"}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(name_rows(), (Rows{{"-1", "108", "負"},
                               {"0", "107", "a"},
                               {"0", "108", "高速道路"},
                               {"0", "109", "c"},
                               {"1", "108", "高速道路"},
                               {"1", "109", "e"},
                               {"2", "108", "高速道路"}}));
  EXPECT_EQ(records_of(path), (Names{"T154|更新=21|0|" + kUpdated, "T154|バージョン=38|0|" + kUpdated}));
  EXPECT_EQ(ui.step_texts().back(), "標準(T156) 更新中");

  set_rows("T156", kNameKey, names(Json::parse(R"([[1, 108, "d"], [2, 108, "f"]])")));
  ASSERT_EQ(run_blocks(20, {"rename_name_rows_108"}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(name_rows(), (Rows{{"1", "108", "d"}, {"2", "108", "f"}}));

  drop_table(standard, "T156");
  ASSERT_EQ(run_blocks(20, {"rename_name_rows_108"}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(records_of(path).back(), "T154|バージョン=38|0|" + kUpdated);
  EXPECT_EQ(records_of(path)[records_of(path).size() - 2], "T154|更新=21|0|" + kUpdated);

  ASSERT_EQ(run_blocks(21, {"rename_name_rows_108"}), rc::FrameOutcome::upgraded);
  EXPECT_EQ(records_of(path).size(), 7u);  // no "更新=21" this time
}

class Step22 : public SecondStageSub02 {
 protected:
  void SetUp() override {
    SecondStageSub02::SetUp();
    // T184 as block 14 leaves it.
    drop_table(standard, "T184");
    standard["tables"].push_back(table_json(
        "T184",
        Json::array({field_json("L000", "Long"), field_json("M040", "Memo"), field_json("M041", "Memo"),
                     field_json("M042", "Memo"), field_json("M043", "Memo")}),
        Json::array({"L000"})));
  }
  rc::FrameOutcome run22(const Json& version = 21, const std::string& work_path = {}) {
    return run_blocks(version, {"add_rounding_fields_and_print_level_texts"}, work_path);
  }
};

// T130: only the missing fields are made; every row gets 0 and L026 its L025.
TEST_F(Step22, DocumentFields) {
  Json& fields = table_in(standard, "T130")["fields"];
  fields.push_back(field_json("I016", "Integer"));
  fields.push_back(field_json("I017", "Integer"));
  set_rows("T130", {"L000", "L025", "I016", "I017"}, Json::parse("[[1, 5, 3, 3], [2, null, null, null]]"));
  ASSERT_EQ(run22(), rc::FrameOutcome::upgraded);
  EXPECT_EQ(field_names("T130"),
            (Names{"L000", "L014", "L024", "L025", "I016", "I017", "I018", "I019", "L026", "L027", "L028", "L029"}));
  EXPECT_EQ(rows("T130", {"I016", "I017", "I018", "I019", "L026", "L027", "L028", "L029"}),
            (Rows{{"0", "0", "0", "0", "5", "0", "0", "0"}, {"0", "0", "0", "0", "<null>", "0", "0", "0"}}));
}

// Two documents whose L025 meet in a unique index on L026 fail the step at
// the second one, with nothing changed.
TEST_F(Step22, DocumentFieldsMeetingInAUniqueIndex) {
  Json& t130 = table_in(standard, "T130");
  t130["fields"].push_back(field_json("L026", "Long"));
  t130["indexes"].push_back({{"name", "Key01"}, {"fields", {"L026"}}, {"unique", true}});
  set_rows("T130", {"L000", "L025", "L026"}, Json::parse("[[1, 5, 1], [2, 5, 2], [3, 6, 3]]"));
  EXPECT_EQ(run22(), rc::FrameOutcome::failed);
  EXPECT_EQ(ctx->run, -1);
  // The duplicate key (3022).
  EXPECT_EQ(log().back().m011,
            "インデックス、主キー、またはリレーションシップで重複する値が生成されるため、テーブルへの変更は正常に終了しませんでした。"
            "重複する値のあるフィールドの値を変更するか、インデックスを削除してください。または重複する値を使用できるように再定義してください。"
            " (UNIQUE constraint failed: T130.L026)（変更は元に戻しました）");
  EXPECT_EQ(rows("T130", {"L000", "L025", "L026"}), (Rows{{"1", "5", "1"}, {"2", "5", "2"}, {"3", "6", "3"}}));
  EXPECT_EQ(field_names("T130").size(), 5u);
}

// T131: the rows before the first row 100000 get the new values; the former
// I055 goes into I070..I078 and I080..I084 (0 when empty); A030 follows the
// category.
TEST_F(Step22, RateFields) {
  set_rows("T131", {"L000", "L001", "A020", "I055"},
           Json::parse(R"([[1, 0, "名", 5], [2, 0, null, null], [100000, 0, "r", 3], [100001, 0, "s", 4]])"));
  struct Case {
    int category;
    const char* a030;
  };
  for (const Case& c : {Case{3, "小数第４位四捨五入"}, Case{18, "小数第４位四捨五入"}, Case{0, "小数第３位四捨五入"},
                        Case{1, "小数第３位四捨五入"}, Case{4, "小数第３位四捨五入"}}) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    ASSERT_EQ(run22(), rc::FrameOutcome::upgraded);
    EXPECT_EQ(rows("T131", {"L000", "A029", "A030", "A031", "A032", "A033", "A034", "A035", "A049"}),
              (Rows{{"1", "", c.a030, "", "小数第３位四捨五入", "", "小数第３位四捨五入", "", ""},
                    {"2", "", c.a030, "", "小数第３位四捨五入", "", "小数第３位四捨五入", "", ""},
                    {"100000", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
                    {"100001", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"}}));
  }
  Names levels = {"I055"};
  for (const std::string& f : numbered('I', 56, 59)) levels.push_back(f);
  for (const std::string& f : numbered('I', 66, 89)) levels.push_back(f);
  for (const std::string& f : numbered('L', 31, 39)) levels.push_back(f);
  for (const std::string& f : numbered('A', 21, 28)) levels.push_back(f);
  auto expected = [&](const std::string& i055, const std::string& level, const std::string& text) {
    std::vector<std::string> row;
    for (const std::string& f : levels) {
      const int n = std::stoi(f.substr(1));
      if (f == "I055") {
        row.push_back(i055);
      } else if (f[0] == 'A') {
        row.push_back(text);
      } else if (f[0] == 'I' && ((n >= 70 && n <= 78) || (n >= 80 && n <= 84))) {
        row.push_back(level);
      } else {
        row.push_back(level == "<null>" ? "<null>" : "0");
      }
    }
    return row;
  };
  EXPECT_EQ(rows("T131", levels), (Rows{expected("0", "5", "名"), expected("0", "0", "<null>"),
                                        expected("3", "<null>", "<null>"), expected("4", "<null>", "<null>")}));

  // Without a row 100000 every row is written.
  set_rows("T131", {"L000", "L001", "I055"}, Json::parse(R"([[1, 0, 5], [200000, 0, 6]])"));
  ASSERT_EQ(run22(), rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T131", {"I055", "I070", "I079"}), (Rows{{"0", "5", "0"}, {"0", "6", "0"}}));
}

// A rounding text too long for A021 fails the step with nothing changed;
// one in a row from 100000 on is not copied and fails nothing.
TEST_F(Step22, RateTextTooLongForItsNewField) {
  for (Json& f : table_in(update, "T131")["fields"]) {
    if (f["name"] == "A021") f["size"] = 5;
  }
  set_rows("T131", {"L000", "L001", "A020", "I055"},
           Json::parse(R"([[1, 0, "abc", 5], [100000, 0, "abcdefg", 3]])"));
  ASSERT_EQ(run22(), rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T131", {"L000", "A021", "A028", "I070", "I055"}),
            (Rows{{"1", "abc", "abc", "5", "0"}, {"100000", "<null>", "<null>", "<null>", "3"}}));

  set_rows("T131", {"L000", "L001", "A020", "I055"},
           Json::parse(R"([[1, 0, "abc", 5], [2, 0, "abcdefg", 3], [100000, 0, "x", 3]])"));
  EXPECT_EQ(run22(), rc::FrameOutcome::failed);
  EXPECT_EQ(ctx->run, -1);
  // The text too long for its field (3163), met at its row.
  const std::string kTooLong =
      "フィールドが小さすぎるため、追加しようとしたデータを格納できません。挿入するデータまたは貼り付けるデータの量を少なくしてください。（変更は元に戻しました）";
  EXPECT_EQ(log().back().m011, kTooLong);
  EXPECT_EQ(field_names("T131").size(), 11u);
  EXPECT_EQ(rows("T131", {"L000", "A020", "I055"}),
            (Rows{{"1", "abc", "5"}, {"2", "abcdefg", "3"}, {"100000", "x", "3"}}));
}

// The print-level wording in the formulas, A041 of T127, the caches of the
// six tables, the record; at 22 nothing happens.
TEST_F(Step22, FormulasEntriesCachesAndRecord) {
  set_rows("T181", {"L000", "M020", "M021"},
           Json::parse(R"([[1, "階層形式表示ﾚﾍﾞﾙ+階層形式表示ﾚﾍﾞﾙ", "他"], [2, null, "x階層形式表示ﾚﾍﾞﾙ"]])"));
  set_rows("T182", {"L000", "A000", "I000", "A001", "L001", "M011"},
           Json::parse(R"([[1, "a", 0, "", 0, "階層形式表示ﾚﾍﾞﾙ"]])"));
  set_rows("T184", {"L000", "M040", "M043"}, Json::parse(R"j([[1, "階層形式表示ﾚﾍﾞﾙ", "(階層形式表示ﾚﾍﾞﾙ)"]])j"));
  set_rows("T127", {"L000", "A000", "L003", "A041"}, Json::parse(R"([
      [1, "ABK", 2, null], [2, "ABK", 2, ""], [3, "ABK", 0, null], [4, "ABK", null, null],
      [5, "ABk", 2, null], [6, "AB", 2, null], [7, "あいN", 2, null], [8, "ABN", 2, null]])"));
  make_work();
  ASSERT_EQ(run22(21, work), rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T181", {"M020", "M021"}),
            (Rows{{"階層形式印刷ﾚﾍﾞﾙ+階層形式印刷ﾚﾍﾞﾙ", "他"}, {"<null>", "x階層形式印刷ﾚﾍﾞﾙ"}}));
  EXPECT_EQ(rows("T182", {"M010", "M011"}), (Rows{{"<null>", "階層形式印刷ﾚﾍﾞﾙ"}}));
  EXPECT_EQ(rows("T184", {"M040", "M043"}), (Rows{{"階層形式印刷ﾚﾍﾞﾙ", "(階層形式印刷ﾚﾍﾞﾙ)"}}));
  EXPECT_EQ(rows("T127", {"A041"}), (Rows{{"基本"}, {""}, {"<null>"}, {"<null>"}, {"<null>"}, {"<null>"},
                                          {"基本"}, {"基本"}}));
  EXPECT_EQ(work_tables(), (Names{"C154", "C160", "U154", "U160", "U999"}));
  EXPECT_EQ(records_of(path), (Names{"T154|更新=22|0|" + kUpdated, "T154|バージョン=38|0|" + kUpdated}));
  EXPECT_EQ(ui.step_texts().back(), "標準(T130,T131,T181,T182,T184) 更新中");

  ASSERT_EQ(run22(22, work), rc::FrameOutcome::upgraded);
  EXPECT_EQ(records_of(path).size(), 3u);  // only the closing record
  EXPECT_EQ(rows("T181", {"M020"})[0][0], "階層形式表示ﾚﾍﾞﾙ+階層形式表示ﾚﾍﾞﾙ");
}

}  // namespace
}  // namespace zq::standard::testing
