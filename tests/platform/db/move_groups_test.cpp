// move_groups: groups of rows moved from one key to another in one pass,
// their targets emptied first, keys compared as the index compares them; a
// move that cannot be made changes nothing, also where most rows of a large
// table move and the indexes of the key are built anew.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db_test_util.h"
#include "platform/db/connection.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::text_field;
using testing::typed_field;

class MoveGroupsTest : public testing::DbTest {
 protected:
  MoveGroupsTest() : DbTest("groups.mdb") {}

  // Table G: the group (L, A), the row's place I in it and a value V.
  void make(const std::vector<Index>& more_indexes = {}) {
    const std::vector<Field> fields = {typed_field("L", DataType::Long), text_field("A", 6),
                                       typed_field("I", DataType::Integer), text_field("V", 10)};
    std::vector<Index> indexes = {index_on("Key", {"L", "A", "I"}, false, true)};
    indexes.insert(indexes.end(), more_indexes.begin(), more_indexes.end());
    db_.create_table(testing::table_def("G", fields, indexes));
  }
  void add(const Value& l, const Value& a, int i, const std::string& v) {
    Recordset rs = db_.open_recordset("G");
    rs.add_new();
    rs.set("L", l);
    rs.set("A", a);
    rs.set("I", i);
    rs.set("V", v);
    rs.update();
  }
  // Every row as "L A I V", in Key order (exact texts).
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    Recordset rs = db_.open_recordset("G");
    rs.set_index("Key");
    for (; !rs.eof(); rs.move_next()) {
      auto text = [&](const char* f) {
        const Value v = rs.get(f);
        return v.is_null() ? std::string("-") : v.to_text();
      };
      out.push_back(text("L") + " " + text("A") + " " + text("I") + " " + text("V"));
    }
    return out;
  }
  long move(const std::vector<GroupMove>& moves) { return db_.move_groups("G", {"L", "A"}, moves); }
};

GroupMove group_move(const Value& from_l, const Value& from_a, const Value& to_l, const Value& to_a) {
  return {{from_l, from_a}, {to_l, to_a}};
}

TEST_F(MoveGroupsTest, MovesGroupsAsTheIndexComparesTheirKeys) {
  make();
  add(0, "ab", 1, "x");
  add(0, "AB", 2, "y");
  add(0, "cd", 1, "z");
  add(5, "Ef", 1, "old");
  add(5, "eF", 2, "old");
  add(7, "gh", 1, "keep");
  add(0, Value(), 1, "null");
  add(Value(), "ab", 3, "null");
  EXPECT_EQ(move({
                // Both cases of the group go; the target is emptied of both
                // of its cases and takes the new code as given.
                group_move(Value(0.0), "Ab", 5, "EF"),
                // To its own key but for case: only the code changes.
                group_move(Value("0"), "cd", 0, "CD"),
                // A Null names no group: nothing moves, and the target is
                // emptied all the same.
                group_move(0, Value(), 7, "gh"),
                group_move(9, "none", 9, "nope"),
            }),
            3);
  EXPECT_EQ(rows(), (std::vector<std::string>{"- ab 3 null", "0 - 1 null", "0 CD 1 z", "5 EF 1 x", "5 EF 2 y"}));
  EXPECT_EQ(move({}), 0);
}

// Rows stand in the table in the order they were added, so each row below
// is asked about right after one whose key values are nearly its own: the
// same code in another case, a longer or shorter code, another level, a
// level written as another text. Each row moves exactly when its own key
// names the group.
TEST_F(MoveGroupsTest, EachRowIsJudgedByItsOwnKeyWhateverTheRowBefore) {
  make();
  const std::vector<std::pair<int, const char*>> added = {{0, "ab"}, {0, "ac"}, {0, "abc"}, {0, "ab"},  {1, "ab"},
                                                          {0, "AB"}, {0, "ab"}, {0, "a"},   {0, "ab"},  {0, "Ab"},
                                                          {0, "ab "}, {0, "ab"}};
  for (std::size_t i = 0; i < added.size(); ++i) {
    add(added[i].first, added[i].second, static_cast<int>(i + 1), std::to_string(i + 1));
  }
  // The second move, of no rows, has the rows of level 1 asked about too.
  EXPECT_EQ(move({group_move(0, "ab", 3, "x"), group_move(2, "zz", 4, "z")}), 7);
  EXPECT_EQ(rows(), (std::vector<std::string>{"0 a 8 8", "0 ab  11 11", "0 abc 3 3", "0 ac 2 2", "1 ab 5 5", "3 x 1 1",
                                             "3 x 4 4", "3 x 6 6", "3 x 7 7", "3 x 9 9", "3 x 10 10", "3 x 12 12"}));

  // Levels held as texts: "1", "0 " and "00" are other keys than "0".
  db_.create_table(testing::table_def("H", {text_field("L", 6), text_field("A", 6), typed_field("I", DataType::Integer)},
                                      {index_on("Key", {"L", "A", "I"}, false, true)}));
  Recordset rs = db_.open_recordset("H");
  int i = 0;
  for (const char* l : {"0", "1", "0", "00", "0 ", "0"}) {
    rs.add_new();
    rs.set("L", Value(l));
    rs.set("A", Value("ab"));
    rs.set("I", ++i);
    rs.update();
  }
  rs.close();
  EXPECT_EQ(db_.move_groups("H", {"L", "A"}, {group_move(Value("0"), "ab", Value("9"), "y")}), 3);
  std::vector<std::string> h;
  Recordset read = db_.open_recordset("H");
  read.set_index("Key");
  for (; !read.eof(); read.move_next()) h.push_back(read.get("L").to_text() + "|" + read.get("A").to_text());
  EXPECT_EQ(h, (std::vector<std::string>{"0 |ab", "00|ab", "1|ab", "9|y", "9|y", "9|y"}));
}

TEST_F(MoveGroupsTest, AMoveThatCannotBeMadeChangesNothing) {
  make({index_on("ByAI", {"A", "I"}, false, true)});
  add(0, "ab", 1, "x");
  add(0, "cd", 1, "x");
  add(9, "zz", 1, "x");
  add(0, "nq", 1, "x");
  // A required field added to a table with rows leaves them Null.
  Field q = typed_field("Q", DataType::Long);
  q.required = true;
  db_.append_field("G", q);
  db_.update_rows("G", {{"Q", Value(1)}}, {{"A", "<>", Value("nq")}});
  const std::vector<std::string> before = rows();
  struct Case {
    const char* name;
    std::vector<GroupMove> moves;
    int error;
  };
  const Case cases[] = {
      {"a target that another move leaves", {group_move(0, "ab", 1, "x"), group_move(0, "cd", 0, "AB")},
       err::kInvalidArgument},
      {"two moves to one target", {group_move(0, "ab", 1, "x"), group_move(0, "cd", 1, "X")}, err::kInvalidArgument},
      {"one group moved twice", {group_move(0, "ab", 1, "x"), group_move(0, "AB", 2, "x")}, err::kInvalidArgument},
      {"a value too long for its field", {group_move(0, "ab", 1, "abcdefg")}, err::kFieldTooSmall},
      {"a value that does not convert", {group_move(0, "ab", "one", "x")}, err::kDataTypeConversion},
      {"a moved row whose other field breaks its rule", {group_move(0, "nq", 1, "x")}, err::kNullInRequired},
      {"a key another unique index holds", {group_move(0, "ab", 1, "x"), group_move(0, "cd", 5, "zz")},
       err::kDuplicateKey},
      {"no such field", {}, err::kItemNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.moves.empty()) {
      EXPECT_EQ(error_number([&] { db_.move_groups("G", {"L", "Nope"}, {}); }), c.error);
    } else {
      EXPECT_EQ(error_number([&] { move(c.moves); }), c.error);
    }
    EXPECT_EQ(rows(), before);
  }
  EXPECT_EQ(error_number([&] { db_.move_groups("G", {"L", "L"}, {}); }), err::kInvalidArgument);
}

// Most rows of a large table move: the indexes that hold the key are
// dropped and built again, with the same result and the same indexes in the
// file, or, when the rows as they end break one, nothing changed.
TEST_F(MoveGroupsTest, ManyRowsMoveWithTheirIndexesBuiltAgain) {
  constexpr int kGroups = 300;
  constexpr int kPerGroup = 10;
  make({index_on("ByAI", {"A", "I"}, false, true)});
  db_.begin();
  Recordset rs = db_.open_recordset("G");
  for (int g = 0; g < kGroups; ++g) {
    for (int i = 0; i < kPerGroup; ++i) {
      rs.add_new();
      rs.set("L", 0);
      rs.set("A", "g" + std::to_string(g));
      rs.set("I", i);
      rs.set("V", "v" + std::to_string(g * kPerGroup + i));
      rs.update();
    }
  }
  rs.close();
  db_.commit();
  auto index_sql = [&] {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_.connection()->handle(),
                       "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_schema WHERE type = 'index' "
                       "ORDER BY name)",
                       -1, &s, nullptr);
    const auto* text = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_text(s, 0) : nullptr;
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    sqlite3_finalize(s);
    return out;
  };
  const std::string indexes = index_sql();
  const std::vector<std::string> before = rows();

  // Every group to a level of its own with one code: ByAI cannot be built.
  std::vector<GroupMove> moves;
  for (int g = 0; g < kGroups; ++g) moves.push_back(group_move(0, "G" + std::to_string(g), 1 + g, "x"));
  EXPECT_EQ(error_number([&] { move(moves); }), err::kDuplicateKey);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(index_sql(), indexes);

  // Every group but the last to a level of its own, in reverse order.
  moves.clear();
  for (int g = 0; g + 1 < kGroups; ++g) {
    moves.push_back(group_move(0, "G" + std::to_string(g), kGroups - g, "n" + std::to_string(g)));
  }
  EXPECT_EQ(move(moves), (kGroups - 1) * kPerGroup);
  EXPECT_EQ(index_sql(), indexes);
  const std::vector<std::string> after = rows();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.front(), "0 g299 0 v2990");
  EXPECT_EQ(after[kPerGroup], "2 n298 0 v2980");
  EXPECT_EQ(after.back(), "300 n0 9 v9");
  // The indexes find the moved rows.
  Recordset sought = db_.open_recordset("G");
  sought.set_index("Key");
  sought.seek("=", {Value(300), Value("N0"), Value(3)});
  ASSERT_FALSE(sought.no_match());
  EXPECT_EQ(sought.get("V"), Value("v3"));
  sought.set_index("ByAI");
  sought.seek("=", {Value("n5"), Value(4)});
  ASSERT_FALSE(sought.no_match());
  EXPECT_EQ(sought.get("L"), Value(295LL));
}

}  // namespace
}  // namespace zq::db
