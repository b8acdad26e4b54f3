// A group's rows go as the walk over the group finds them: the walk stops at
// the first row of another name, and names that differ only in case share
// the index's key, so their rows may lie among the group's.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "support/temp_dir.h"
#include "upgrade/other/settings_groups.h"

namespace zq::other {
namespace {

using Rows = std::vector<std::pair<std::string, int>>;

Rows after_delete(const Rows& rows, const Group& g) {
  test::TempDir dir;
  db::Workspace ws;
  db::Database d = ws.create_database(dir.file("t.mdb"));
  db::TableDef t;
  t.name = "T400";
  db::Field a000;
  a000.name = "A000";
  a000.size = 50;
  db::Field l003;
  l003.name = "L003";
  l003.type = db::DataType::Long;
  t.fields = {a000, l003};
  db::Index key;
  key.name = "Key00";
  key.fields = {{"A000", false}, {"L003", false}};
  key.primary = key.unique = true;
  t.indexes = {key};
  d.create_table(t);
  db::Recordset rs = d.open_recordset("T400");
  rs.set_index("Key00");
  for (const auto& [name, item] : rows) {
    rs.add_new();
    rs.set("A000", db::Value(name));
    rs.set("L003", db::Value(item));
    rs.update();
  }
  delete_group(d, rs, g);
  Rows out;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    out.emplace_back(rs.get("A000").to_text(), static_cast<int>(rs.get("L003").to_int()));
  }
  return out;
}

TEST(DeleteGroup, TakesTheRowsTheWalkMeets) {
  const struct {
    const char* what;
    Rows rows;
    Group group;
    Rows left;
  } cases[] = {
      {"the group first", {{"A", 1}, {"Foo", 1}, {"Foo", 2}, {"foo", 3}, {"Fool", 1}}, Group{"Foo"},
       {{"A", 1}, {"foo", 3}, {"Fool", 1}}},
      {"another case among the group's rows", {{"Foo", 1}, {"FOO", 2}, {"Foo", 3}}, Group{"Foo"},
       {{"FOO", 2}, {"Foo", 3}}},
      {"another case first", {{"FOO", 1}, {"Foo", 2}}, Group{"Foo"}, {{"FOO", 1}, {"Foo", 2}}},
      {"no such group", {{"Bar", 1}}, Group{"Foo"}, {{"Bar", 1}}},
      {"after an item", {{"Foo", 1}, {"Foo", 2}, {"Foo", 3}}, Group{"Foo", GroupMatch::exact, 1}, {{"Foo", 1}}},
      {"by prefix", {{"Foo", 1}, {"Fool", 1}, {"Fox", 1}}, Group{"Foo", GroupMatch::prefix}, {{"Fox", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(after_delete(c.rows, c.group), c.left);
  }
}

}  // namespace
}  // namespace zq::other
