// The conversion table is read into memory when a conversion begins:
// lookups compare codes as the table's Key00 does (Jet's order, ASCII
// letters without case).
#include <gtest/gtest.h>

#include "codeconv/conversion_run.h"
#include "conversion_fixture.h"

namespace zq::codeconv {
namespace {

using namespace testing;  // the conversion fixture and its table builders

constexpr ProcedureInfo kProbe{"probe", 99, "probe done"};

TEST_F(ConversionTest, LookupsUseTheConversionTableReadWhenTheConversionBegan) {
  make_update_db({{0, {{"b1", "B2"}, {"B5", "B6"}}}});
  make_target({{{"name", "T154"},
                {"fields", {text_field("A000"), text_field("A001")}},
                {"indexes", {index("Key00", {"A000"}, true)}}}});
  std::string table_name;
  ASSERT_TRUE(run_conversion(*ctx, kProbe, target, table_name, 0, [](ConversionRun& run) {
    EXPECT_EQ(run.lookup("B1"), std::optional<std::string>("B2"));
    EXPECT_EQ(run.lookup("b5"), std::optional<std::string>("B6"));
    EXPECT_EQ(run.lookup("B9"), std::nullopt);
    EXPECT_EQ(run.lookup("B1 "), std::nullopt);
    // A row added to the table during the conversion is not seen by it.
    db::Recordset h = run.ctx().db[kConversionSlot].open_recordset("H000");
    h.add_new();
    h.set("A000", db::Value("B9"));
    h.set("A004", db::Value("B10"));
    h.update();
    EXPECT_EQ(run.lookup("B9"), std::nullopt);
  }));
  ASSERT_TRUE(run_conversion(*ctx, kProbe, target, table_name, 0, [](ConversionRun& run) {
    EXPECT_EQ(run.lookup("B9"), std::optional<std::string>("B10"));
  }));
}

}  // namespace
}  // namespace zq::codeconv
