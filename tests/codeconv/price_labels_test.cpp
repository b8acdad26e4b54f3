// Which tables the standard and user conversions walk, in which order, for
// each label of the database at hand.
#include <gtest/gtest.h>

#include "codeconv/code_update.h"
#include "price_fixture.h"

namespace zq::codeconv {
namespace {

using namespace testing;  // the price conversion fixture and its helpers

using Procedure = bool (*)(rc::RunContext&, const std::string&, std::string&, const std::string&, int);

// Step texts expected from any price-list label in either conversion: T114, T124, T154, T214, T224
// and T254 in that order, with T154 and T254 each shown twice in a row. Equality with this list
// also picks the cases whose T154 rows are checked in the test below.
const Steps kPriceListReference = {"T114", "T124", "T154", "T154", "T214", "T224", "T254", "T254"};
// Tables a price-list label changes: the same six, each once. Like every changed list here, it is
// in ascending name order, since it is compared whole with changed_tables().
const Tables kPriceListChanged = {"T114", "T124", "T154", "T214", "T224", "T254"};

// One call of a conversion procedure with one label, and what it must leave: the step texts it
// adds, the table name it hands back and records, and the tables whose rows it changes.
struct Case {
  const char* what;
  // Takes the run context, the target, the table name as an out-parameter, the label and a number.
  // These tests pass 1, 0 or 4, and 4 fails with a warning ending "i000 = 4".
  Procedure procedure;
  std::string label;
  Steps steps;           // empty: nothing converted, the closing record only
  // Expected both in the table-name out-parameter and in the a011 field of the closing record; it
  // is empty when nothing converts.
  std::string last_table;
  Tables changed;
};

// Each label is run with its own procedure, code_update_b for standard labels and code_update_c
// for user labels. A label of the other conversion, or of no known kind, expects nothing. The
// unit-price labels reach tables of both halves plus T150 to T156 (or T250 to T256), and hand back
// T156 or T256.
const Case kCases[] = {
    {"standard main by its own label", code_update_b, "基本_標準",
     steps({"T114", "T124", "T154"},
           {"T154", "T150", "T170", "T151", "T171", "T152", "T172", "T153", "T173", "T156", "T116",
            "T126", "T146", "T156", "T176"}),
     "T176",
     {"T114", "T116", "T124", "T126", "T146", "T150", "T151", "T152", "T153", "T154", "T156", "T170",
      "T171", "T172", "T173", "T176"}},
    {"standard basic prices", code_update_b, "書出_基礎単価_標準", steps(kPriceListReference), "T254",
     kPriceListChanged},
    {"standard loss prices", code_update_b, "書出_損料単価_標準", steps(kPriceListReference), "T254",
     kPriceListChanged},
    {"standard machine prices", code_update_b, "書出_機械運転単価表_標準", steps(kPriceListReference),
     "T254", kPriceListChanged},
    {"standard unit-price tables", code_update_b, "書出_単価表_標準",
     steps({"T114", "T124", "T154", "T214", "T224", "T254"},
           {"T154", "T254", "T150", "T151", "T152", "T153", "T156"}),
     "T156",
     {"T114", "T124", "T150", "T151", "T152", "T153", "T154", "T156", "T214", "T224", "T254"}},
    {"user main label in the standard conversion", code_update_b, "基本_ﾕｰｻﾞｰ", {}, "", {}},
    {"user set label in the standard conversion", code_update_b, "書出_単価表_ﾕｰｻﾞｰ", {}, "", {}},
    {"unknown label", code_update_b, "書出_その他_標準", {}, "", {}},
    {"user main by its own label", code_update_c, "基本_ﾕｰｻﾞｰ",
     steps({"T214", "T224", "T254"},
           {"T254", "T250", "T270", "T251", "T271", "T252", "T272", "T253", "T273", "T256", "T216",
            "T226", "T246", "T256", "T276"}),
     "T276",
     {"T214", "T216", "T224", "T226", "T246", "T250", "T251", "T252", "T253", "T254", "T256", "T270",
      "T271", "T272", "T273", "T276"}},
    {"user basic prices", code_update_c, "書出_基礎単価_ﾕｰｻﾞｰ", steps(kPriceListReference), "T254",
     kPriceListChanged},
    {"user loss prices", code_update_c, "書出_損料単価_ﾕｰｻﾞｰ", steps(kPriceListReference), "T254",
     kPriceListChanged},
    {"user machine prices", code_update_c, "書出_機械運転単価表_ﾕｰｻﾞｰ", steps(kPriceListReference),
     "T254", kPriceListChanged},
    {"user unit-price tables", code_update_c, "書出_単価表_ﾕｰｻﾞｰ",
     steps({"T214", "T224", "T254", "T114", "T124", "T154"},
           {"T254", "T154", "T250", "T251", "T252", "T253", "T256"}),
     "T256",
     {"T114", "T124", "T154", "T214", "T224", "T250", "T251", "T252", "T253", "T254", "T256"}},
    {"standard main label in the user conversion", code_update_c, "基本_標準", {}, "", {}},
    {"standard set label in the user conversion", code_update_c, "書出_単価表_標準", {}, "", {}},
    {"standard price-list label in the user conversion", code_update_c, "書出_基礎単価_標準", {}, "",
     {}},
};

// Runs every case in turn and compares only what each call adds: new step texts, the table name,
// exactly one new closing record and, for the price lists, the final T154 rows.
TEST_F(PriceConversionTest, EachLabelConvertsOnlyItsTables) {
  use_all_tables();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    use_copy(c.label);
    // Resets slot 3 to a closed database, so the is_open check below reflects this call alone.
    ctx->db[3] = db::Database();
    // Step texts and log rows pile up over the loop, so their sizes are taken before the call and
    // only the rows that follow are compared.
    const std::size_t steps_before = ui.step_texts().size();
    const std::size_t log_before = log_rows().size();
    std::string table_name;

    ASSERT_TRUE(c.procedure(*ctx, target, table_name, c.label, 1));

    const Steps shown(ui.step_texts().begin() + static_cast<std::ptrdiff_t>(steps_before),
                      ui.step_texts().end());
    EXPECT_EQ(shown, c.steps);
    EXPECT_EQ(changed_tables(), c.changed);
    EXPECT_EQ(table_name, c.last_table);
    const auto log = log_rows();
    // There is one closing record per call, even for labels that convert nothing.
    ASSERT_EQ(log.size(), log_before + 1);
    EXPECT_EQ(log.back().a011, c.last_table);
    // i001 is 0 after a successful run; the generation failure in the last test records 1.
    EXPECT_EQ(log.back().i001, 0);
    // The closing message depends only on which procedure ran, so foreign-label cases still get
    // their procedure's message.
    EXPECT_EQ(log.back().m010, c.procedure == code_update_b
                                   ? "zq標準.mdb  新単価表コードを更新しました。"
                                   : "zqユーザー.mdb  新単価表コードを更新しました。");
    // Without a target nothing is opened, not even the update-data database.
    EXPECT_EQ(ctx->db[3].is_open(), !c.steps.empty());
    // Rows come back in Key00 order with the four fields named.
    if (c.steps == steps(kPriceListReference)) {
      // Both groups of T154 by pass 1; A004 is not touched.
      EXPECT_EQ(rows("T154", "Key00", {"L000", "A000", "A004", "A005"}),
                (Rows{{"0", "a", "B1", "A1"},
                      {"0", "b", "B2", "B2"},
                      {"0", "c", "B5", "B1"},
                      {"0", "d", "X", "B3"},
                      {"0", "e", "S1", "C1"},
                      {"0", "f", "S2", "S1"},
                      {"0", "g", "\rB9", "S2"},
                      {"1", "a", "B1", "B6"},
                      {"1", "b", "B1", "S1"}}));
    }
  }
}

// Without a target the caller's table name and recordset slots stay as they
// were.
TEST_F(PriceConversionTest, UnknownLabelKeepsTheCallersTableNameAndSlots) {
  make_original({testing::reference_table("T114")});
  use_copy("基本_標準");
  // Slot 3 holds an open T114 recordset before the call; the check below shows the call neither
  // closes nor replaces it.
  ctx->rs[3] = ctx->db[2].open_recordset("T114");
  std::string table_name = "T000";

  // An empty label matches no case of the user conversion.
  ASSERT_TRUE(code_update_c(*ctx, target, table_name, "", 0));

  EXPECT_TRUE(ctx->rs[3].is_open());
  ctx->rs[3] = db::Recordset();
  EXPECT_EQ(table_name, "T000");
  // The closing record is still written, and it names the caller's table, T000.
  EXPECT_EQ(log_rows().back().a011, "T000");
  EXPECT_TRUE(changed_tables().empty());
}

// Unexpected values: a Null type on the first row of a group in passes 5
// and 6, which the walk passes, and a generation without a conversion table.
TEST_F(PriceConversionTest, WarningsCarryEachProceduresNumbers) {
  use_all_tables();
  // The warning numbers each procedure uses: 20 to 22 for code_update_b and 23 to 25 for
  // code_update_c. It also holds the table whose rows after the Null type are checked.
  struct Warned {
    Procedure procedure;
    const char* name;
    const char* label;
    const char* typed20;
    int generation_number, i011_number, i000_number;
  };
  const Warned cases[] = {{code_update_b, "code_update_b", "書出_単価表_標準", "T153", 20, 21, 22},
                          {code_update_c, "code_update_c", "書出_単価表_ﾕｰｻﾞｰ", "T253", 23, 24, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Expected box text: a fixed prefix, the number, the procedure name in parentheses, then the
    // rest.
    auto text = [&](int number, const std::string& rest) {
      return "予期しない select 文です。[zqwmodu] " + std::to_string(number) + " (" + c.name + ") " + rest;
    };
    std::string table_name;

    use_copy(c.label);
    const std::size_t boxes = ui.boxes().size();
    // Two warnings come out, the i011 one before the i000 one, and the call still succeeds.
    ASSERT_TRUE(c.procedure(*ctx, target, table_name, "", 0));
    ASSERT_EQ(ui.boxes().size(), boxes + 2);
    EXPECT_EQ(ui.boxes()[boxes].text, text(c.i011_number, "rs(2)(*i011*) = "));
    EXPECT_EQ(ui.boxes()[boxes + 1].text, text(c.i000_number, "rs(2)(*i000*) = "));
    // The groups after the Null type are still converted.
    EXPECT_EQ(rows(c.typed20, "Key00", {"A000", "I000", "M010"}).at(11),
              (std::vector<std::string>{"g3", "23", "XYZB2"}));

    // A second run on a fresh copy with generation 4.
    use_copy(c.label);
    table_name.clear();
    // It fails, sets run to -1, records an empty table name with i001 at 1, and changes no table.
    EXPECT_FALSE(c.procedure(*ctx, target, table_name, "", 4));
    EXPECT_EQ(ui.boxes().back().text, text(c.generation_number, "i000 = 4"));
    EXPECT_EQ(ctx->run, -1);
    EXPECT_EQ(log_rows().back().a011, "");
    EXPECT_EQ(log_rows().back().i001, 1);
    EXPECT_TRUE(changed_tables().empty());
  }
}

}  // namespace
}  // namespace zq::codeconv
