// Every retype of the design blocks started from what a run without a
// transaction leaves when it stops between deleting the old fields and
// renaming their "W" fields: the values are kept, no "W" field is left, and
// the database reaches its version.
#include <gtest/gtest.h>

#include "design_fixture.h"
#include "support/db_fixture.h"

namespace zq::design::testing {
namespace {

class HalfRetyped : public DemoDesignTest {};

TEST_F(HalfRetyped, EachRetypeFinishesFromTheWFields) {
  struct Case {
    int block;
    const char* table;
    std::vector<std::string> half_done;  // the rest of the retyped fields already renamed
    std::vector<std::string> fields;     // read back
    Rows rows;
    const char* widened;  // a field of the set and its template size
    int size;
    std::pair<const char*, const char*> seed{};  // a value of the first row, set beforehand
  };
  const Case cases[] = {
      // The W field holds the copy, whatever L013 holds now: A031 is not
      // made again from it.
      {4, "T030", {"A031"}, {"L000", "A031", "L013"}, {{"1", "7,", "0"}, {"2", "<null>", "0"}}, "A031", 100,
       {"A031", "7,"}},
      {7, "T030", {"A020", "A021", "A022"}, {"A020", "A021", "A022", "A023"},
       {{"R01", "市道1号線", "道路改良工事", "第1工区"}, {"R02", "河川", "護岸工事", ""}}, "A021", 50},
      {8, "T031", {"A016", "A017", "A018", "A019", "A020"}, {"A016", "A017"}, {{"本工事", "<null>"}, {"", ""}},
       "A016", 40},
      {12, "T040", {"A018", "A019"}, {"A018", "A019"}, {{"土砂", "普通"}, {"<null>", ""}, {"ﾌﾞﾛｯｸ", "<null>"}}, "A019", 60},
      {20, "T014", {"A003", "A010", "A011", "A012", "A015"}, {"A003", "A010"}, {{"<null>", "土砂掘削"}}, "A010", 60},
      {20, "T040", {"A010", "A015"}, {"A010", "A011", "A015"}, {{"c10", "0101", "<null>"}, {"<null>", "0102", "<null>"}, {"<null>", "0201", "<null>"}},
       "A015", 60, {"A010", "c10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.block) + " " + c.table);
    design = demo_fixture("design.json");
    ctx->run = 7;
    if (c.seed.first != nullptr) design_table(c.table)["rows"][0][c.seed.first] = c.seed.second;
    test::leave_half_retyped(design_table(c.table), c.half_done);
    make_design(c.block - 1);
    ASSERT_TRUE(run_block(c.block)) << log().back().m011;
    EXPECT_EQ(version(), 26);
    EXPECT_EQ(rows(c.table, c.fields), c.rows);
    for (const std::string& f : field_names(c.table)) EXPECT_NE(f.back(), 'W') << f;
    EXPECT_EQ(def(c.table).find_field(c.widened)->size, c.size);
  }
}

}  // namespace
}  // namespace zq::design::testing
