// The walks over the formula texts: which rows and fields each rewrite
// visits. The rewrite here marks the field it is given.
#include <gtest/gtest.h>

#include "first_stage_fixture.h"
#include "platform/db/recordset.h"
#include "upgrade/standard/formula_text.h"
#include "upgrade/standard/formula_walks.h"

namespace zq::standard::testing {
namespace {

// Appends "|" and the mode to `field` on the slot's current row, ignoring the find and replacement
// texts. A field holding "a" that is visited in mode 1 becomes "a|1", and a Null becomes "|1".
// Every visit writes, so the marks in a test show which rows and fields a walk reached and which
// mode it passed.
void mark(rc::RunContext& ctx, int mode, int slot, std::string_view field, std::string_view,
          std::string_view) {
  db::Recordset& rs = ctx.rs[slot];
  const db::Value v = rs.get(field);
  rs.edit();
  // Null is read as empty text, which is why the Null M020 of T181 row 5 ends as "|1" rather than
  // staying Null.
  rs.set(field, db::Value((v.is_null() ? std::string() : v.to_text()) + "|" + std::to_string(mode)));
  rs.update();
}
// Each of these fixes a mode into a function of the block's shape, so the walk can be entered as
// an rc::Block. The digit in each mark then shows the mode the walk handed on.
void price_formulas_mode_1(rc::UpgradeContext& u) { rewrite_price_formulas(u, 1, mark); }
void kind6_formulas_mode_2(rc::UpgradeContext& u) { rewrite_kind6_formulas(u, 2, mark); }

// data_update_cal itself, and the same rewrite through another function,
// which the walks can only call row by row: the two must give one result.
void walked_cal(rc::RunContext& ctx, int mode, int slot, std::string_view field, std::string_view find,
                std::string_view replacement) {
  // It gives the same result as data_update_cal, but it is a different function, so the walk can
  // only call it one row at a time.
  data_update_cal(ctx, mode, slot, field, find, replacement);
}
// The rewrite is a template argument, so each walk can be built once with data_update_cal and once
// with walked_cal. The two blocks then differ in nothing else.
template <FormulaRewrite R>
void price_formulas_0(rc::UpgradeContext& u) { rewrite_price_formulas(u, kCalRemarksToSpare, R); }
template <FormulaRewrite R>
void kind6_formulas_2(rc::UpgradeContext& u) { rewrite_kind6_formulas(u, kCalExpenseTotal, R); }
template <FormulaRewrite R>
void level_captions(rc::UpgradeContext& u) {
  // Only M040 and M050 of T184 are passed, with the free mode and the level find and replace
  // texts; any other field of T184 is not handed to the rewrite.
  rewrite_table_formulas(u, "T184", {"M040", "M050"}, kCalFree, kCalLevelFind, kCalLevelReplace, R);
}

// Rows are arrays in field order. The index Key00 is unique but carries no primary flag.
Json table_of(const char* name, const char* fields_json, const char* key_json, const char* rows_json) {
  Json t{{"name", name}, {"fields", Json::parse(fields_json)}, {"rows", Json::parse(rows_json)}};
  t["indexes"] = Json::array({{{"name", "Key00"}, {"fields", Json::parse(key_json)}, {"unique", true}}});
  return t;
}

// Runs a single first-stage block on a standard database built at version 9 from the tables given.
class FormulaWalks : public FirstStageTest {
 protected:
  rc::FrameOutcome run(rc::Block block, const Json& tables) {
    // The file is rebuilt on every call. Each run of a case therefore starts from the same rows,
    // even after an earlier run wrote to them.
    make_standard(path, 9, tables);
    const rc::Block blocks[] = {block};
    rc::FrameArgs args;
    args.path = path;
    args.name = "T154";
    args.label = kStandardLabel;
    return data_update_b_v10(*ctx, args, StandardBlocks{blocks, {}, {}, {}});
  }
};

TEST_F(FormulaWalks, PriceFormulasByTableAndKind) {
  const Json tables = Json::array(
      {table_of("T181", R"([{"name": "L000", "type": "Long"}, {"name": "A010", "type": "Text", "size": 4},
                            {"name": "M020", "type": "Memo"}])",
                R"(["L000"])", R"([[1, "1", "a"], [2, "2 ", "b"], [3, "3", "c"], [4, " 1", "d"], [5, "0", null]])"),
       table_of("T182", R"([{"name": "L000", "type": "Long"}, {"name": "M010", "type": "Memo"},
                            {"name": "M011", "type": "Memo"}])",
                R"(["L000"])", R"([[1, "x", "y"]])"),
       table_of("T184", R"([{"name": "L000", "type": "Long"}, {"name": "M040", "type": "Memo"},
                            {"name": "M050", "type": "Memo"}, {"name": "M060", "type": "Memo"}])",
                R"(["L000"])", R"([[1, "p", "q", "r"], [2, null, null, null]])")});
  // The block's threshold is 10, and the marks checked below show that it runs on this version 9
  // file.
  ASSERT_EQ(run({10, price_formulas_mode_1, "price_formulas_mode_1"}, tables), rc::FrameOutcome::upgraded);
  // Kinds "1", "2 " and "0" are visited; "3" and " 1" are not. A trailing blank still matches the
  // kind, but a leading blank does not.
  EXPECT_EQ(rows("T181", {"M020"}), (Rows{{"a|1"}, {"b|1"}, {"c"}, {"d"}, {"|1"}}));
  EXPECT_EQ(rows("T182", {"M010", "M011"}), (Rows{{"x|1", "y|1"}}));
  EXPECT_EQ(rows("T184", {"M040", "M050", "M060"}), (Rows{{"p|1", "q|1", "r|1"}, {"|1", "|1", "|1"}}));
  // After the block, rs slot 2 is left closed.
  EXPECT_FALSE(ctx->rs[2].is_open());
}

// Rows 2 to 4 each differ from row 1 in one number: L003 is 0, I010 is -1 or I011 is 7, and none
// of them is marked. Row 5 has different L003 and I010 but the same I011 of 6, and it is marked.
TEST_F(FormulaWalks, Kind6FormulasOnly) {
  const char* fields = R"([{"name": "L000", "type": "Long"}, {"name": "L003", "type": "Long"},
                           {"name": "I010", "type": "Integer"}, {"name": "I011", "type": "Integer"},
                           {"name": "M010", "type": "Memo"}])";
  const Json ok = Json::array({table_of("T162", fields, R"(["L000"])",
                                        R"([[1, 5, 0, 6, "f"], [2, 0, 0, 6, "f"], [3, 5, -1, 6, "f"],
                                            [4, 5, 0, 7, "f"], [5, 1, 3, 6, "f"]])")});
  ASSERT_EQ(run({10, kind6_formulas_mode_2, "kind6_formulas_mode_2"}, ok), rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T162", {"M010"}), (Rows{{"f|2"}, {"f"}, {"f"}, {"f"}, {"f|2"}}));

  const Json null_kind =
      Json::array({table_of("T162", fields, R"(["L000"])", R"([[1, 5, 0, 6, "f"], [2, 5, 0, null, "f"]])")});
  // A Null I011 makes the whole frame fail. The log's last message names the table, the key of the
  // row and the field.
  EXPECT_EQ(run({10, kind6_formulas_mode_2, "kind6_formulas_mode_2"}, null_kind), rc::FrameOutcome::failed);
  EXPECT_NE(log().back().m011.find("T162 (L000=2) の I011"), std::string::npos) << log().back().m011;
  // Row 1 would have been marked, yet it ends as "f": nothing the block wrote before the failure
  // stays in the file.
  EXPECT_EQ(rows("T162", {"M010"}), (Rows{{"f"}, {"f"}}));
}

// Every case once with data_update_cal (written in one statement where it
// can be) and once through walked_cal (the row walk): outcome, rows and the
// last log record agree, failures included.
TEST_F(FormulaWalks, OneStatementGivesTheWalksResult) {
  const std::string ref1 = "取り出し(明細備考1, 'ｺｰﾄﾞ')";
  const std::string level = std::string(kCalLevelFind) + ">2";
  const std::string total = "明細ﾕｰｻﾞｰ集計(1)";
  const char* price = R"([{"name": "L000", "type": "Long"}, {"name": "A010", "type": "Text", "size": 4},
                          {"name": "M020", "type": "Memo"}])";
  const char* pair = R"([{"name": "L000", "type": "Long"}, {"name": "M040", "type": "Memo"},
                         {"name": "M050", "type": "Memo"}, {"name": "A001", "type": "Text", "size": 4}])";
  const char* pair182 = R"([{"name": "L000", "type": "Long"}, {"name": "M010", "type": "Memo"},
                            {"name": "M011", "type": "Memo"}])";
  // M010 holds a reference, but not the longer text it becomes.
  const char* short182 = R"([{"name": "L000", "type": "Long"}, {"name": "M010", "type": "Text", "size": 28},
                             {"name": "M011", "type": "Memo"}])";
  const char* kind6 = R"([{"name": "L000", "type": "Long"}, {"name": "L003", "type": "Long"},
                          {"name": "I010", "type": "Integer"}, {"name": "I011", "type": "Integer"},
                          {"name": "M010", "type": "Memo"}])";
  struct Case {
    const char* name;
    // fast and walked are the same walk with data_update_cal and walked_cal as the rewrite, so any
    // difference in the results comes from how data_update_cal is applied.
    rc::Block fast, walked;
    Json tables;
    rc::FrameOutcome outcome;
  };
  const rc::Block price_fast{10, price_formulas_0<data_update_cal>, "price"};
  const rc::Block price_walk{10, price_formulas_0<walked_cal>, "price"};
  const rc::Block level_fast{10, level_captions<data_update_cal>, "level"};
  const rc::Block level_walk{10, level_captions<walked_cal>, "level"};
  const rc::Block kind6_fast{10, kind6_formulas_2<data_update_cal>, "kind6"};
  const rc::Block kind6_walk{10, kind6_formulas_2<walked_cal>, "kind6"};
  // Rows 1 and 3 hold references, row 2 holds plain text, and row 4 has kind "0" with a Null
  // formula.
  const Json price_rows = Json::array({{1, "1", ref1 + "+" + ref1}, {2, "2 ", "x"}, {3, "3", ref1}, {4, "0", nullptr}});
  const std::vector<Case> cases = {
      {"price tables by kind", price_fast, price_walk,
       Json::array({table_of("T181", price, R"(["L000"])", price_rows.dump().c_str()),
                    table_of("T182", pair182, R"(["L000"])",
                             Json::array({{1, ref1, nullptr}, {2, "y", ref1}}).dump().c_str())}),
       rc::FrameOutcome::upgraded},
      {"a Null kind fails at its row", price_fast, price_walk,
       Json::array({table_of("T181", price, R"(["L000"])",
                             Json::array({{1, "1", ref1}, {2, nullptr, ref1}}).dump().c_str())}),
       rc::FrameOutcome::failed},
      {"free rewrite of two fields", level_fast, level_walk,
       Json::array({table_of("T184", pair, R"(["L000"])",
                             Json::array({{1, level, level + level, "a"}, {2, "z", nullptr, "b"}}).dump().c_str())}),
       rc::FrameOutcome::upgraded},
      {"a changed text too long for its field", price_fast, price_walk,
       Json::array({table_of("T182", short182, R"(["L000"])",
                             Json::array({{1, "x", ref1}, {2, ref1, nullptr}}).dump().c_str())}),
       rc::FrameOutcome::failed},
      {"kind 6 rows", kind6_fast, kind6_walk,
       Json::array({table_of("T162", kind6, R"(["L000"])",
                             Json::array({{1, 5, 0, 6, total}, {2, 0, 0, 6, total}, {3, 5, 0, 7, total}})
                                 .dump()
                                 .c_str())}),
       rc::FrameOutcome::upgraded},
      {"kind 6 with a Null number", kind6_fast, kind6_walk,
       Json::array({table_of("T162", kind6, R"(["L000"])",
                             Json::array({{1, 5, 0, 6, total}, {2, nullptr, 0, 6, total}}).dump().c_str())}),
       rc::FrameOutcome::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rows> contents[2];
    std::string last[2];
    for (int k = 0; k < 2; ++k) {
      // Both runs must reach the case's outcome. On a mismatch, the last log message is printed to
      // show why.
      ASSERT_EQ(run(k == 0 ? c.fast : c.walked, c.tables), c.outcome) << (log().empty() ? "" : log().back().m011);
      for (const Json& t : c.tables) {
        std::vector<std::string> fields;
        // Every field of every table is read back, not just the formula fields, so a write outside
        // them would also show up.
        for (const Json& f : t["fields"]) fields.push_back(f["name"].get<std::string>());
        contents[k].push_back(rows(t["name"].get<std::string>(), fields));
      }
      // Comparing the last log message means a failing case must also report the same text by both
      // routes.
      last[k] = log().empty() ? std::string() : log().back().m011;
      EXPECT_FALSE(ctx->rs[2].is_open());
    }
    EXPECT_EQ(contents[0], contents[1]);
    EXPECT_EQ(last[0], last[1]);
  }
}

}  // namespace
}  // namespace zq::standard::testing
