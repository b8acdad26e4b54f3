/*
 * Checks two_phase_key_conversion on one T154 table inside run_conversion, given the pairs B1 to
 * B2, B2 to B3 and B5 to B6. Each group-0 code must move a single step, and a code with a leading
 * carriage-return mark must come back bare. The group-1 row must stay as it was.
 */
#include <gtest/gtest.h>

#include "codeconv/conversion_run.h"
#include "codeconv/sequential_walk.h"
#include "conversion_fixture.h"

namespace zq::codeconv {
namespace {

using namespace testing;  // the conversion fixture and its table builders

// The closing record's m010 takes the third field of this value, as checked below.
constexpr ProcedureInfo kProbe{"probe", 99, "probe done"};

TEST_F(ConversionTest, TwoPhaseKeyConversionConvertsGroupZeroOnceAndLeavesNoMark) {
  make_update_db({{0, {{"B1", "B2"}, {"B2", "B3"}, {"B5", "B6"}}}});
  make_target({{{"name", "T154"},
                {"fields", {typed_field("L000", "Long"), text_field("A000"), text_field("A004")}},
                {"indexes", {index("Key00", {"L000", "A000"}, true), index("Key01", {"L000", "A004", "A000"})}},
                {"rows",
                 {{0, "a", "B1"}, {0, "b", "B2"}, {0, "c", "\rB9"},  // a mark left by an interrupted run
                  {0, "d", "B4"}, {1, "a", "B5"}}}}});
  std::string table_name;

  ASSERT_TRUE(run_conversion(*ctx, kProbe, target, table_name, 0, [](ConversionRun& run) {
    run.enter_table("T154");
    two_phase_key_conversion(run, run.open_table(kTableSlot, "T154", "Key00"), TwoPhaseWalk{});
    run.close_slot(kTableSlot);
  }));

  // Row a stops at B2 instead of going on to B3. Row c loses its mark, d has no pair, and 1/a
  // keeps B5 although B5 has one.
  EXPECT_EQ(rows("T154", "Key00", {"L000", "A000", "A004"}),
            (Rows{{"0", "a", "B2"}, {"0", "b", "B3"}, {"0", "c", "B9"}, {"0", "d", "B4"}, {"1", "a", "B5"}}));
  EXPECT_EQ(log_rows().back().a011, "T154");
  EXPECT_EQ(log_rows().back().m010, "probe done");
}

}  // namespace
}  // namespace zq::codeconv
