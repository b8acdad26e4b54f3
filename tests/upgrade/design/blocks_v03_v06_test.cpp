#include <gtest/gtest.h>

#include "design_fixture.h"

namespace zq::design::testing {
namespace {

class BlocksV03ToV06 : public DemoDesignTest {};

TEST_F(BlocksV03ToV06, RatesRoundHalfUpToTwoDecimals) {
  set_rows("T031", {"L000", "L001", "S020", "S021", "S022"},
           {{1, 1, 0.125, 0.124, -0.125}, {1, 2, nullptr, 1.005, 0.999}});
  make_design(2);
  ASSERT_TRUE(run_block(3));
  const Rows got = rows("T031", {"S020", "S021", "S022"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(std::stod(got[0][0]), 0.13, 1e-6);
  EXPECT_NEAR(std::stod(got[0][1]), 0.12, 1e-6);
  EXPECT_NEAR(std::stod(got[0][2]), -0.12, 1e-6);
  EXPECT_EQ(got[1][0], "<null>");
  EXPECT_NEAR(std::stod(got[1][1]), 1.0, 1e-6);  // 1.005 as a Single lies below 1.005
  EXPECT_NEAR(std::stod(got[1][2]), 1.0, 1e-6);
}

// v<4 and v<5 in one run, by installation category: unit lists from L013
// for documents with units, the price date, and the category numbers.
TEST_F(BlocksV03ToV06, UnitListsDatesAndCategoryNumbers) {
  struct Case {
    int category;
    const char* unset;  // I013 of a document that had 0
  };
  for (const Case& c : {Case{1, "4"}, Case{3, "3"}}) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    set_rows("T030", {"L000", "A031", "I010", "I013", "L013", "D017"},
             {{1, "old", 1, 0, 120, nullptr},
              {2, "old", 0, 0, 7, "1999/01/01"},
              {3, "old", nullptr, 5, 0, nullptr},
              {4, nullptr, 2, 4, 33, nullptr}});
    make_design(3);

    std::vector<rc::Block> blocks(design_blocks().begin() + 2, design_blocks().begin() + 4);
    ASSERT_TRUE(run_blocks(blocks));

    const char* five = c.category == 1 ? "4" : "5";
    const char* four = c.category == 1 ? "4" : "3";
    EXPECT_EQ(rows("T030", {"L000", "A031", "D017", "I013", "L013"}),
              (Rows{{"1", "120,", "2001/04/01", c.unset, "0"},
                    {"2", "<null>", "<null>", c.unset, "0"},
                    {"3", "0,", "2001/04/01", five, "0"},
                    {"4", "33,", "2001/04/01", four, "0"}}));
    const db::TableDef t = def("T030");
    EXPECT_EQ(t.find_field("A031")->size, 100);
    // A031 and D016-D020 are made anew in the template's order, last.
    std::vector<std::string> last;
    for (auto it = t.fields.end() - 6; it != t.fields.end(); ++it) last.push_back(it->name);
    EXPECT_EQ(last, (std::vector<std::string>{"A031", "D016", "D017", "D018", "D019", "D020"}));
    EXPECT_EQ(t.find_field("A031W"), nullptr);
  }
}

TEST_F(BlocksV03ToV06, NoteSeparatorReplacesTheFirstCarriageReturn) {
  set_rows("T040", {"L000", "L001", "L002", "A016", "M900"},
           {{1, 1, 1, "", "\r;ｺｰﾄﾞ=123;"},
            {1, 1, 2, "", "\r"},
            {1, 1, 3, "", nullptr},
            {1, 1, 4, "", "abc"},
            {1, 1, 5, "", "a\rb\rc"}});
  make_design(5);
  ui.answer(ui::kNo);
  ASSERT_TRUE(run_block(6));
  EXPECT_EQ(rows("T040", {"M900"}),
            (Rows{{";=;;ｺｰﾄﾞ=123;"}, {";=;"}, {"<null>"}, {"abc"}, {"a;=;b\rc"}}));
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].buttons, ui::Buttons::YesNo);
}

}  // namespace
}  // namespace zq::design::testing
