#include <gtest/gtest.h>

#include "codeconv/code_update.h"
#include "price_fixture.h"

namespace zq::codeconv {
namespace {

using namespace testing;  // the price conversion fixture and its helpers

// The main user database in generation 3, as the user upgrade's second
// stage converts it: its own tables only, user reference tables first.
TEST_F(PriceConversionTest, MainUserDatabaseGenerationThree) {
  use_all_tables();
  use_copy("");
  std::string table_name;

  ASSERT_TRUE(code_update_c(*ctx, target, table_name, "", 3));

  Steps expected;
  for (const char* t : {"T214", "T224", "T254"}) expected.push_back(std::string(t) + " 参照規準コード更新中");
  for (const char* t : {"T250", "T270", "T251", "T271", "T252", "T272", "T253", "T273", "T256", "T216",
                        "T226", "T246", "T256", "T276"}) {
    expected.push_back(std::string(t) + " コード更新中");
  }
  EXPECT_EQ(ui.step_texts(), expected);
  EXPECT_EQ(changed_tables(), (Tables{"T214", "T216", "T224", "T226", "T246", "T250", "T251", "T252",
                                      "T253", "T254", "T256", "T270", "T271", "T272", "T273", "T276"}));
  // Group 1 of T254 by pass 1 with A007 "0"; A004 untouched (no pass 2).
  EXPECT_EQ(rows("T254", "Key00", {"L000", "A000", "A004", "A005", "A007"}),
            (Rows{{"0", "a", "B1", "A1", "1"},
                  {"0", "b", "B2", "B1", "1"},
                  {"0", "c", "B5", "B1", "1"},
                  {"0", "d", "X", "B2", "1"},
                  {"0", "e", "S1", "C1", "1"},
                  {"0", "f", "S2", "S1", "1"},
                  {"0", "g", "\rB9", "S2", "1"},
                  {"1", "a", "B1", "B5", "1"},
                  {"1", "b", "B1", "N1", "0"}}));
  EXPECT_EQ(table_name, "T276");
  const auto log = log_rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].a011, "T276");
  EXPECT_EQ(log[0].m010, "zqユーザー.mdb  新単価表コードを更新しました。");
  EXPECT_EQ(ctx->run, 5);
}

}  // namespace
}  // namespace zq::codeconv
