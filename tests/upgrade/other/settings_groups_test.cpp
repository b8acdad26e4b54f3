// A group's rows go as the walk over the group finds them: the walk stops at
// the first row of another name, and names that differ only in case share
// the index's key, so their rows may lie among the group's.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "support/temp_dir.h"
#include "upgrade/other/settings_groups.h"

namespace zq::other {
namespace {

using Rows = std::vector<std::pair<std::string, int>>;

// T400 (A000, L003, M900 of 12 bytes) on Key00 with the rows given, their
// M900 taken from `memos` where given.
struct Settings {
  test::TempDir dir;
  db::Workspace ws;
  db::Database d;
  db::Recordset rs;

  explicit Settings(const Rows& rows, const std::vector<std::optional<std::string>>& memos = {}) {
    d = ws.create_database(dir.file("t.mdb"));
    db::TableDef t;
    t.name = "T400";
    db::Field a000;
    a000.name = "A000";
    a000.size = 50;
    db::Field l003;
    l003.name = "L003";
    l003.type = db::DataType::Long;
    db::Field m900;
    m900.name = "M900";
    m900.size = 12;
    m900.allow_zero_length = true;
    t.fields = {a000, l003, m900};
    db::Index key;
    key.name = "Key00";
    key.fields = {{"A000", false}, {"L003", false}};
    key.primary = key.unique = true;
    t.indexes = {key};
    d.create_table(t);
    rs = d.open_recordset("T400");
    rs.set_index("Key00");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rs.add_new();
      rs.set("A000", db::Value(rows[i].first));
      rs.set("L003", db::Value(rows[i].second));
      if (i < memos.size() && memos[i]) rs.set("M900", db::Value(*memos[i]));
      rs.update();
    }
  }

  Rows rows() {
    Rows out;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      out.emplace_back(rs.get("A000").to_text(), static_cast<int>(rs.get("L003").to_int()));
    }
    return out;
  }

  // M900 of the rows in key order ("-" for a Null).
  std::vector<std::string> memos() {
    std::vector<std::string> out;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      const db::Value v = rs.get("M900");
      out.push_back(v.is_null() ? "-" : v.to_text());
    }
    return out;
  }
};

Rows after_delete(const Rows& rows, const Group& g) {
  Settings s(rows);
  delete_group(s.d, s.rs, g);
  return s.rows();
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

// The group's texts change as the walk over the group changes them: rows of
// another case among the group's rows stop it, a Null or empty text stays,
// and a row that cannot take its text fails with the rows before it changed.
TEST(RewriteGroupText, ChangesTheRowsTheWalkMeets) {
  const auto wrap = [](const db::Value& v) -> std::optional<std::string> {
    if (v.is_null() || v.to_text().empty()) return std::nullopt;
    return "<" + v.to_text() + ">";
  };
  const struct {
    const char* what;
    Rows rows;
    std::vector<std::optional<std::string>> memos;
    std::vector<std::string> after;
  } cases[] = {
      {"the group first",
       {{"A", 1}, {"Foo", 1}, {"Foo", 2}, {"Foo", 3}, {"foo", 4}, {"Fool", 1}},
       {"a", "x", std::nullopt, "", "y", "z"},
       {"a", "<x>", "-", "", "y", "z"}},
      {"another case among the group's rows", {{"Foo", 1}, {"FOO", 2}, {"Foo", 3}}, {"x", "y", "z"},
       {"<x>", "y", "z"}},
      {"another case first", {{"FOO", 1}, {"Foo", 2}}, {"x", "y"}, {"x", "y"}},
      {"no such group", {{"Bar", 1}}, {"x"}, {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s(c.rows, c.memos);
    rewrite_group_text(s.d, s.rs, Group{"Foo"}, "M900", wrap);
    EXPECT_EQ(s.memos(), c.after);
  }
  Settings s({{"Foo", 1}, {"Foo", 2}, {"Foo", 3}}, {"x", "0123456789a", "y"});
  try {
    rewrite_group_text(s.d, s.rs, Group{"Foo"}, "M900", wrap);
    ADD_FAILURE() << "no failure";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.number(), db::err::kFieldTooSmall);
  }
  EXPECT_EQ(s.memos(), (std::vector<std::string>{"<x>", "0123456789a", "y"}));
}

}  // namespace
}  // namespace zq::other
