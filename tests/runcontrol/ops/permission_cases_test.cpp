// Which table documents the permission passes skip: only names that begin
// with "MSys" exactly; the test is case-sensitive.
#include <gtest/gtest.h>

#include "runcontrol/ops/access_rights.h"
#include "runcontrol/frame/frame_fixture.h"

namespace zq::rc::testing {
namespace {

class PermissionCases : public FrameFixture {};

TEST_F(PermissionCases, OnlyTablesBeginningWithMSysExactlyAreSkipped) {
  struct Case {
    const char* table;
    bool skipped;
  };
  const Case cases[] = {
      {"MSysObjectsX", true}, {"MSys", true},   {"msysLower", false},
      {"MSYSUpper", false},   {"XMSys", false}, {"MSy", false},
  };
  // Each case gets a one-field table and a stored Users permission of 4 on it, so after the pass
  // the values show which tables it touched.
  nlohmann::json tables = nlohmann::json::array();
  nlohmann::json permissions = nlohmann::json::array();
  for (const Case& c : cases) {
    tables.push_back({{"name", c.table}, {"fields", {{{"name", "A"}, {"type", "Long"}}}}});
    permissions.push_back({{"container", "Tables"}, {"document", c.table}, {"user", "Users"}, {"permissions", 4}});
  }
  make_db(root + "p.mdb", {{"tables", tables}, {"permissions", permissions}});
  db::Workspace ws;
  db::Database d = ws.open_database(root + "p.mdb", false, false, kPw);
  // Pass a with false as its third argument is the pass under test here.
  set_document_permissions(d, PermissionPass::a, false);
  for (const Case& c : cases) {
    // A skipped table keeps Users at 4 and gives Admins nothing; every other table has Users
    // cleared to 0 and Admins given kFullAccess, so one case-sensitive prefix check decides both
    // results.
    EXPECT_EQ(d.permissions("Tables", c.table, "Users"), c.skipped ? 4 : 0) << c.table;
    EXPECT_EQ(d.permissions("Tables", c.table, "Admins"), c.skipped ? 0 : kFullAccess) << c.table;
  }
}

}  // namespace
}  // namespace zq::rc::testing
