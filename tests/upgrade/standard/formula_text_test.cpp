#include "upgrade/standard/formula_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/json_fixture.h"
#include "platform/env/fake_env.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/run_context.h"
#include "support/temp_dir.h"

namespace zq::standard {
namespace {

const std::string kRef1 = "取り出し(明細備考1, 'ｺｰﾄﾞ')";
const std::string kRef2 = "取り出し(明細備考2, 'ｺｰﾄﾞ')";
const std::string kRef3 = "取り出し(明細備考3, 'ｺｰﾄﾞ')";
const std::string kRef4 = "取り出し(明細備考4, 'ｺｰﾄﾞ')";
const std::string kSpare1 = "取り出し(明細予備情報1, 'ｺｰﾄﾞ')";
const std::string kSpare2 = "取り出し(明細予備情報2, 'ｺｰﾄﾞ')";
const std::string kSpare3 = "取り出し(明細予備情報3, 'ｺｰﾄﾞ')";
const std::string kSpare4 = "取り出し(明細予備情報4, 'ｺｰﾄﾞ')";
const std::string kEdit1 = "取り出し(明細予備情報1, 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')";
const std::string kEdit2 = "取り出し(明細予備情報2, 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')";
const std::string kEdit4 = "取り出し(明細予備情報4, 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')";

TEST(RewriteFormula, TableOfModesTextsAndResults) {
  struct Case {
    int mode;
    std::string text;
    std::optional<std::string> result;  // nullopt: nothing written
    std::string find = {};
    std::string replacement = {};
  };
  const std::vector<Case> cases = {
      // mode 0: remarks fields 1 to 4 become spare-information fields
      {0, kRef1, kSpare1},
      {0, "a+" + kRef1 + "*" + kRef1, "a+" + kSpare1 + "*" + kSpare1},
      {0, kRef1 + "+" + kRef3, kSpare1 + "+" + kSpare3},
      {0, kRef4 + kRef2, kSpare4 + kSpare2},
      {0, "", std::nullopt},
      {0, "単価*1.05", std::nullopt},
      {0, kSpare1, std::nullopt},                                      // second pass
      {0, "取り出し(明細備考1,'ｺｰﾄﾞ')", std::nullopt},                  // no blank after the comma
      {0, "取り出し(明細備考1, 'コード')", std::nullopt},              // full-width code word
      {0, "取り出し(明細備考5, 'ｺｰﾄﾞ')", std::nullopt},                // only fields 1 to 4
      // mode 1: the edit-code argument goes in front of 'ｺｰﾄﾞ'
      {1, kSpare1, kEdit1},
      {1, kSpare2 + "-" + kSpare4 + "-" + kSpare2, kEdit2 + "-" + kEdit4 + "-" + kEdit2},
      {1, kEdit1, std::nullopt},                                       // second pass
      {1, kRef1, std::nullopt},                                        // old form: not this mode's
      // mode 2: 経費 in front of every call, each once
      {2, "明細ﾕｰｻﾞｰ集計(1)", "経費明細ﾕｰｻﾞｰ集計(1)"},
      {2, "明細ﾕｰｻﾞｰ集計(1)+明細ﾕｰｻﾞｰ集計(2)", "経費明細ﾕｰｻﾞｰ集計(1)+経費明細ﾕｰｻﾞｰ集計(2)"},
      {2, "明細ﾕｰｻﾞｰ集計", std::nullopt},                              // no bracket: no call
      {2, "経費明細ﾕｰｻﾞｰ集計(1)", std::nullopt},                       // already the new name
      {2, "経費明細ﾕｰｻﾞｰ集計(1)+明細ﾕｰｻﾞｰ集計(2)", "経費明細ﾕｰｻﾞｰ集計(1)+経費明細ﾕｰｻﾞｰ集計(2)"},
      {2, "", std::nullopt},
      // mode 3: the caller's texts; the fixed patterns play no part
      {3, "階層形式表示ﾚﾍﾞﾙ>2", "階層形式印刷ﾚﾍﾞﾙ>2", "階層形式表示ﾚﾍﾞﾙ", "階層形式印刷ﾚﾍﾞﾙ"},
      {3, "階層形式表示ﾚﾍﾞﾙ+階層形式表示ﾚﾍﾞﾙ", "階層形式印刷ﾚﾍﾞﾙ+階層形式印刷ﾚﾍﾞﾙ", "階層形式表示ﾚﾍﾞﾙ",
       "階層形式印刷ﾚﾍﾞﾙ"},
      {3, "階層形式印刷ﾚﾍﾞﾙ", std::nullopt, "階層形式表示ﾚﾍﾞﾙ", "階層形式印刷ﾚﾍﾞﾙ"},
      {3, kRef1, std::nullopt, "x", "y"},
      // each occurrence of the original text once, from left to right; the
      // inserted text is never searched again
      {3, "aaaa", "aa", "aa", "a"},
      {3, "ab-ab", "xabx-xabx", "ab", "xabx"},  // the replacement holds its find text
      {3, "aab", "abbaa", "ab", "bbaa"},        // it forms a new one with the text before
      {3, "abb", "aab", "ab", "aa"},            // or with the text after
      {3, "abc", std::nullopt, "", "z"},
      // modes outside 0 to 3 change nothing
      {7, kRef1, std::nullopt},
      {-1, kRef1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + ": " + c.text);
    EXPECT_EQ(rewrite_formula(c.mode, c.text, c.find, c.replacement), c.result);
  }
}

TEST(RewriteFormula, ModeZeroThenModeOneKeepsEveryFieldNumber) {
  for (int n = 1; n <= 4; ++n) {
    const std::string old_ref = "取り出し(明細備考" + std::to_string(n) + ", 'ｺｰﾄﾞ')";
    const std::string text = rewrite_formula(1, *rewrite_formula(0, old_ref, "", ""), "", "").value();
    EXPECT_EQ(text, "取り出し(明細予備情報" + std::to_string(n) + ", 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')");
  }
}

// A table of formulas in a database file; data_update_cal on rs slot 2.
class DataUpdateCal : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("f.mdb");
    db::create_database_from_json(ws_, path_, nlohmann::json::parse(R"({"tables": [{
      "name": "F",
      "fields": [{"name": "L000", "type": "Long"},
                 {"name": "M010", "type": "Memo", "allow_zero_length": true},
                 {"name": "M011", "type": "Memo", "allow_zero_length": true}],
      "indexes": [{"name": "Key00", "fields": ["L000"], "primary": true, "unique": true}],
      "rows": []}]})"));
  }

  void add(int key, const db::Value& m010, const db::Value& m011 = db::Value()) {
    db::Database d = ws_.open_database(path_);
    db::Recordset r = d.open_recordset("F");
    r.add_new();
    r.set("L000", key);
    r.set("M010", m010);
    r.set("M011", m011);
    r.update();
  }

  void open(bool read_only = false) {
    ctx_.db[2] = ctx_.ws.open_database(path_, false, read_only);
    ctx_.rs[2] = ctx_.db[2].open_recordset("F");
    ctx_.rs[2].set_index("Key00");
  }

  // Every row's (M010, M011) in key order, "<null>" for Null.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    db::Database d = ws_.open_database(path_);
    db::Recordset r = d.open_recordset("F");
    r.set_index("Key00");
    for (r.move_first(); !r.eof(); r.move_next()) {
      for (const char* f : {"M010", "M011"}) {
        const db::Value v = r.get(f);
        out.push_back(v.is_null() ? "<null>" : v.to_text());
      }
    }
    return out;
  }

  test::TempDir dir_;
  std::string path_;
  db::Workspace ws_;
  env::FakeEnv env_;
  ui::ScriptedUi ui_;
  rc::RunContext ctx_{env_, ui_};
};

TEST_F(DataUpdateCal, RewritesEachRowOfAWalkAndKeepsThePosition) {
  add(1, kRef1, kRef2 + "+" + kRef2);
  add(2, db::Value(), "x");
  add(3, "", kRef4);
  add(4, "明細ﾕｰｻﾞｰ集計(3)", "");
  open();
  int rows = 0;
  for (ctx_.rs[2].move_first(); !ctx_.rs[2].eof(); ctx_.rs[2].move_next()) {
    const db::Value key = ctx_.rs[2].get("L000");
    data_update_cal(ctx_, 0, 2, "M010");
    data_update_cal(ctx_, 0, 2, "M011");
    data_update_cal(ctx_, 2, 2, "M010");
    EXPECT_EQ(ctx_.rs[2].get("L000"), key);
    ++rows;
  }
  EXPECT_EQ(rows, 4);
  ctx_.db[2].close();
  EXPECT_EQ(texts(), (std::vector<std::string>{kSpare1, kSpare2 + "+" + kSpare2, "<null>", "x", "",
                                               kSpare4, "経費明細ﾕｰｻﾞｰ集計(3)", ""}));
  EXPECT_TRUE(ui_.boxes().empty());
}

// On a read-only file every write fails, so a call that returns quietly
// wrote nothing.
TEST_F(DataUpdateCal, WritesNothingWhenNothingChanges) {
  add(1, db::Value(), kSpare1);
  add(2, "取り出し(明細備考1,'ｺｰﾄﾞ')", kEdit1);
  open(/*read_only=*/true);
  for (ctx_.rs[2].move_first(); !ctx_.rs[2].eof(); ctx_.rs[2].move_next()) {
    EXPECT_NO_THROW(data_update_cal(ctx_, 0, 2, "M010"));
    EXPECT_NO_THROW(data_update_cal(ctx_, 0, 2, "M011"));
    EXPECT_NO_THROW(data_update_cal(ctx_, 1, 2, "M010"));
    EXPECT_NO_THROW(data_update_cal(ctx_, 2, 2, "M011"));
    EXPECT_NO_THROW(data_update_cal(ctx_, 3, 2, "M011", "階層形式表示ﾚﾍﾞﾙ", "階層形式印刷ﾚﾍﾞﾙ"));
    EXPECT_EQ(ctx_.rs[2].edit_mode(), db::Recordset::EditMode::None);
  }
  ctx_.rs[2].move_first();
  EXPECT_ANY_THROW(data_update_cal(ctx_, 1, 2, "M011"));  // a change must be written
}

TEST_F(DataUpdateCal, UnknownModeWarnsAndChangesNothing) {
  add(1, kRef1);
  open();
  ctx_.rs[2].move_first();
  data_update_cal(ctx_, 7, 2, "M010");
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.boxes()[0].text, "予期しない select 文です。[zqwmodu] 35 (data_update_cal) mode = 7");
  EXPECT_EQ(ui_.boxes()[0].title, "確認");
  EXPECT_EQ(ui_.beeps(), 1);
  ctx_.db[2].close();
  EXPECT_EQ(texts(), (std::vector<std::string>{kRef1, "<null>"}));
}

TEST_F(DataUpdateCal, EngineErrorsReachTheCaller) {
  add(1, kRef1);
  open();
  ctx_.rs[2].move_first();
  try {
    data_update_cal(ctx_, 0, 2, "M099");
    ADD_FAILURE() << "missing field";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.number(), 3265);
  }
  ctx_.rs[2].move_next();  // past the last row: no current row
  EXPECT_THROW(data_update_cal(ctx_, 0, 2, "M010"), db::Error);
  EXPECT_ANY_THROW(data_update_cal(ctx_, 0, 9, "M010"));  // an empty slot
}

}  // namespace
}  // namespace zq::standard
