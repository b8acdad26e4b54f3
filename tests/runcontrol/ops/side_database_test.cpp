// A database that a block reads while it upgrades another is read under one
// read transaction: held from the opening to the end of the scope, so that
// another program waits for the scope, not for each read, and never longer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/db/error.h"
#include "runcontrol/run_fixture.h"
#include "runcontrol/ops/side_database.h"

namespace zq::rc {
namespace {

using testing::RunFixture;

constexpr int kSlot = 4;

class SideDatabaseTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    make_settings();
    ctx->settings = &settings;
    path = sys + "side.mdb";
    db::Workspace ws;
    db::Database d = ws.create_database(path, settings.standard_password);
    db::TableDef t;
    t.name = "T154";
    db::Field f;
    f.name = "L000";
    f.type = db::DataType::Long;
    t.fields.push_back(f);
    d.create_table(t);
  }

  // Whether another connection can write the file at once (no waiting).
  bool another_can_write() {
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const int rc = sqlite3_exec(h, "BEGIN IMMEDIATE; CREATE TABLE probe(x); DROP TABLE probe; COMMIT", nullptr,
                                nullptr, nullptr);
    sqlite3_close_v2(h);
    return rc == SQLITE_OK;
  }

  std::string path;
};

TEST_F(SideDatabaseTest, IsReadUnderOneTransactionForTheScope) {
  {
    SideDatabase side(*ctx, kSlot, path, DbKind::standard);
    EXPECT_TRUE(ctx->db[kSlot].is_open());
    EXPECT_TRUE(side.db().in_transaction());
    db::Recordset rs = side.db().open_recordset("T154");
    EXPECT_TRUE(rs.eof());
    rs.close();
    // The read's lock stays until the scope ends.
    EXPECT_FALSE(another_can_write());
  }
  EXPECT_FALSE(ctx->db[kSlot].is_open());
  EXPECT_TRUE(another_can_write());
}

TEST_F(SideDatabaseTest, EndsItsTransactionAndSlotWhenTheBlockFails) {
  try {
    SideDatabase side(*ctx, kSlot, path, DbKind::standard);
    side.db().open_recordset("T154").close();
    side.db().open_recordset("missing");
    FAIL() << "the missing table was opened";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.number(), db::err::kTableNotFound);
  }
  EXPECT_FALSE(ctx->db[kSlot].is_open());
  EXPECT_TRUE(another_can_write());
  // A wrong password leaves the slot empty.
  settings.standard_password = "wrong";
  EXPECT_THROW(SideDatabase(*ctx, kSlot, path, DbKind::standard), db::Error);
  EXPECT_FALSE(ctx->db[kSlot].is_open());
}

}  // namespace
}  // namespace zq::rc
