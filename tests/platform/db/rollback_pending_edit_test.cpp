// A recordset holding an unsaved row when a rollback takes the table back to
// another shape: the pending row is gone, and update says so instead of
// writing through the old shape.
#include <gtest/gtest.h>

#include "db_test_util.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::typed_field;

class RollbackPendingEditTest : public testing::DbTest {
 protected:
  RollbackPendingEditTest() : DbTest("pending.mdb") {}
  void SetUp() override {
    DbTest::SetUp();
    db_.create_table(testing::table_def("T050", {typed_field("L000", DataType::Long)},
                                        {index_on("Key00", {"L000"}, true)}));
    Recordset rs = db_.open_recordset("T050");
    rs.add_new();
    rs.set("L000", 1);
    rs.update();
  }
};

TEST_F(RollbackPendingEditTest, UpdateAfterRollbackDroppedAFieldRaisesUpdateWithoutEdit) {
  for (const bool adding : {true, false}) {
    SCOPED_TRACE(adding ? "add_new" : "edit");
    db_.begin();
    db_.append_field("T050", typed_field("I000", DataType::Integer));
    Recordset rs = db_.open_recordset("T050");
    if (adding) {
      rs.add_new();
      rs.set("L000", 2);
    } else {
      rs.edit();
    }
    rs.set("I000", 7);
    db_.rollback();
    EXPECT_EQ(error_number([&] { rs.update(); }), err::kUpdateWithoutEdit);
    EXPECT_EQ(rs.record_count(), 1);
    rs.move_first();
    EXPECT_EQ(rs.get("L000").to_int(), 1);
    EXPECT_EQ(rs.fields().size(), 1u);
  }
}

}  // namespace
}  // namespace zq::db
