// The walks over the formula texts: which rows and fields each rewrite
// visits. The rewrite here marks the field it is given.
#include <gtest/gtest.h>

#include "first_stage_fixture.h"
#include "platform/db/recordset.h"
#include "upgrade/standard/formula_walks.h"

namespace zq::standard::testing {
namespace {

void mark(rc::RunContext& ctx, int mode, int slot, std::string_view field, std::string_view,
          std::string_view) {
  db::Recordset& rs = ctx.rs[slot];
  const db::Value v = rs.get(field);
  rs.edit();
  rs.set(field, db::Value((v.is_null() ? std::string() : v.to_text()) + "|" + std::to_string(mode)));
  rs.update();
}
void price_formulas_mode_1(rc::UpgradeContext& u) { rewrite_price_formulas(u, 1, mark); }
void kind6_formulas_mode_2(rc::UpgradeContext& u) { rewrite_kind6_formulas(u, 2, mark); }

Json table_of(const char* name, const char* fields_json, const char* key_json, const char* rows_json) {
  Json t{{"name", name}, {"fields", Json::parse(fields_json)}, {"rows", Json::parse(rows_json)}};
  t["indexes"] = Json::array({{{"name", "Key00"}, {"fields", Json::parse(key_json)}, {"unique", true}}});
  return t;
}

class FormulaWalks : public FirstStageTest {
 protected:
  rc::FrameOutcome run(rc::Block block, const Json& tables) {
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
  ASSERT_EQ(run({10, price_formulas_mode_1, "price_formulas_mode_1"}, tables), rc::FrameOutcome::upgraded);
  EXPECT_EQ(rows("T181", {"M020"}), (Rows{{"a|1"}, {"b|1"}, {"c"}, {"d"}, {"|1"}}));
  EXPECT_EQ(rows("T182", {"M010", "M011"}), (Rows{{"x|1", "y|1"}}));
  EXPECT_EQ(rows("T184", {"M040", "M050", "M060"}), (Rows{{"p|1", "q|1", "r|1"}, {"|1", "|1", "|1"}}));
  EXPECT_FALSE(ctx->rs[2].is_open());
}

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
  EXPECT_EQ(run({10, kind6_formulas_mode_2, "kind6_formulas_mode_2"}, null_kind), rc::FrameOutcome::failed);
  EXPECT_NE(log().back().m011.find("T162 (L000=2) の I011"), std::string::npos) << log().back().m011;
  EXPECT_EQ(rows("T162", {"M010"}), (Rows{{"f"}, {"f"}}));
}

}  // namespace
}  // namespace zq::standard::testing
