// The retypes of the other-settings database (A010 of T400, A021 of T440)
// started from what a run without a transaction leaves when it stops between
// deleting the old field and renaming its "W" field: the values are kept, no
// "W" field is left, and the database reaches its version.
#include <gtest/gtest.h>

#include "other_fixture.h"
#include "support/db_fixture.h"
#include "upgrade/other/other_upgrade.h"

namespace zq::other::testing {
namespace {

class HalfRetyped : public OtherFixture {
 protected:
  void SetUp() override {
    OtherFixture::SetUp();
    ctx->command = "M" + root;
  }
  db::TableDef table_def(const std::string& name) {
    db::Workspace ws;
    return ws.open_database(other_path, false, false, kPw).table_def(name);
  }
};

TEST_F(HalfRetyped, BothRetypesFinishFromTheWFields) {
  make_update({{"_0", {}}}, /*template_a010=*/120, json::array({t440_table(0)}));
  json t400 = settings_table("T400", {{"自前", 1, "abc"}, {"自前", 2, std::nullopt}});
  json t440 = t440_table(10, {{1, "12"}, {2, nullptr}});
  test::leave_half_retyped(t400, {"A010"});
  test::leave_half_retyped(t440, {"A021"});
  make_file(other_path, {{"tables", json::array({data_table("その他", 14), t400, t440})}});
  data_update_e_sub(*ctx, other_path, "T400", "その他");
  ASSERT_EQ(ctx->run, 7) << log().back().m011;
  EXPECT_EQ(version(), 282);

  EXPECT_EQ(group("自前"), (std::vector<Row>{{"自前", 1, "abc"}, {"自前", 2, std::nullopt}}));
  const db::TableDef t400_def = table_def("T400");
  EXPECT_EQ(t400_def.find_field("A010")->size, 120);
  EXPECT_EQ(t400_def.find_field("A010W"), nullptr);

  const db::TableDef t440_def = table_def("T440");
  EXPECT_EQ(t440_def.find_field("A021")->type, db::DataType::Long);
  EXPECT_EQ(t440_def.find_field("A021W"), nullptr);
  EXPECT_EQ(test::read_rows(other_path, "T440", {"L000", "A021"}), (std::vector<std::vector<std::string>>{{"1", "12"}, {"2", "<null>"}}));
}

}  // namespace
}  // namespace zq::other::testing
