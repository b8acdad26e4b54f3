#include <gtest/gtest.h>

#include <filesystem>

#include "codeconv/code_update.h"
#include "conversion_fixture.h"

namespace zq::codeconv {
namespace {

using namespace testing;  // the conversion fixture and its table builders

// Key00 is the primary key, or (primary false) a unique index that lets a
// Null in.
Json learning_table(Json rows, bool primary = true) {
  Json key = index("Key00", {"L000", "A000", "I000", "A001", "A002", "A003"}, primary);
  key["unique"] = true;
  return {{"name", "T352"},
          {"fields",
           {typed_field("L000", "Long"), text_field("A000"), typed_field("I000", "Integer"), text_field("A001"),
            text_field("A002"), text_field("A003"), text_field("A010")}},
          {"indexes", {key}},
          {"rows", std::move(rows)}};
}

class CodeUpdateD : public ConversionTest {
 protected:
  bool convert(int generation) {
    table_name.clear();
    return code_update_d(*ctx, target, table_name, "学習", generation);
  }
  Rows learning() { return rows("T352", "Key00", {"L000", "A000", "I000", "A001", "A002", "A010"}); }
  std::string table_name;
};

TEST_F(CodeUpdateD, ConvertsTypeOneRowsOfLevelZeroOnce) {
  // X1 -> X2 -> X3: the row holding X1 moves onto X2's place in the index
  // and on; each row is converted exactly once. Any first character counts.
  make_update_db({{2, {{"X1", "X2"}, {"X2", "X3"}, {"712", "C3"}, {"B5", "B6"}}}});
  make_target({learning_table({
      {0, "g1", 0, "a", "KLMNPQX1", "x", "XYZX1"},   // type 0: passed
      {0, "g1", 1, "a", "KLMNPQX1", "x", "XYZ712"},
      {0, "g1", 1, "b", "KLMNPQX2", "x", "XYZQ"},    // A010 not in the table
      {0, "g1", 2, "a", "KLMNPQX1", "x", "XYZX1"},   // type 2: passed
      {0, "g2", 1, "a", "KLMNPQB5", "x", "XYZB5"},   // a group starting at type 1
      {0, "g3", 3, "a", "KLMNPQB5", "x", "XYZB5"},   // only types above 1
      {1, "g1", 1, "a", "KLMNPQB5", "x", "XYZB5"},   // level 1: never visited
  })});

  ASSERT_TRUE(convert(2));

  EXPECT_EQ(learning(), (Rows{{"0", "g1", "0", "a", "KLMNPQX1", "XYZX1"},
                              {"0", "g1", "1", "a", "KLMNPQX2", "XYZC3"},
                              {"0", "g1", "1", "b", "KLMNPQX3", "XYZQ"},
                              {"0", "g1", "2", "a", "KLMNPQX1", "XYZX1"},
                              {"0", "g2", "1", "a", "KLMNPQB6", "XYZB6"},
                              {"0", "g3", "3", "a", "KLMNPQB5", "XYZB5"},
                              {"1", "g1", "1", "a", "KLMNPQB5", "XYZB5"}}));
  EXPECT_EQ(table_name, "T352");
  EXPECT_TRUE(ui.step_texts().empty());
  const auto log = log_rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].a011, "T352");
  EXPECT_EQ(log[0].i001, 0);
  EXPECT_EQ(log[0].m010, "zq学習.mdb  新単価表コードを更新しました。");
}

TEST_F(CodeUpdateD, GenerationThreeZeroesTheHeads) {
  make_update_db({{3, {{"S123", "N77"}, {"S12", "N5"}}}});
  make_target({learning_table({{0, "g", 1, "a", "KLMNPQS123", "x", "XYZS12"}})});

  ASSERT_TRUE(convert(3));

  EXPECT_EQ(learning(), (Rows{{"0", "g", "1", "a", "KLMN0QN77", "X0ZN5"}}));
}

TEST_F(CodeUpdateD, NothingAtLevelZeroStillWritesTheClosingRecord) {
  make_update_db({{0, {{"B5", "B6"}}}});
  make_target({learning_table({{1, "g", 1, "a", "KLMNPQB5", "x", "XYZB5"}})});

  ASSERT_TRUE(convert(0));

  EXPECT_EQ(learning(), (Rows{{"1", "g", "1", "a", "KLMNPQB5", "XYZB5"}}));
  const auto log = log_rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].a011, "T352");
}

TEST_F(CodeUpdateD, MissingConversionTableFailsNamingIt) {
  db::create_database_from_json(ctx->ws, folder + "ZQW.mdb", Json{{"password", "upw"}, {"tables", Json::array()}});
  make_target({learning_table({{0, "g", 1, "a", "KLMNPQB5", "x", "XYZB5"}})});

  EXPECT_FALSE(convert(1));

  EXPECT_EQ(ctx->run, -1);
  const auto log = log_rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].a011, "H001");
  EXPECT_EQ(log[0].i001, 1);
}

// What a set-based write cannot do as the walk does it, the walk still does
// row by row: warn, fail on a Null, fail on a key a later row still holds.
TEST_F(CodeUpdateD, RowsThatNeedTheWalkStillMeetIt) {
  make_update_db({{2, {{"X1", "X2"}, {"X2", "X3"}, {"B5", "B6"}}}});
  struct Case {
    const char* what;
    Json rows;
    bool converted;
    Rows after;  // when converted
    std::size_t warnings;
  };
  const Case cases[] = {
      {"a Null type starting a group warns, and the group is converted",
       {{0, "f", 1, "a", "KLMNPQB5", "x", "XYZB5"},
        {0, "g", nullptr, "a", "KLMNPQB5", "x", "XYZB5"},
        {0, "g", 1, "a", "KLMNPQB5", "x", "XYZB5"}},
       true,
       {{"0", "f", "1", "a", "KLMNPQB6", "XYZB6"},
        {"0", "g", "<null>", "a", "KLMNPQB5", "XYZB5"},
        {"0", "g", "1", "a", "KLMNPQB6", "XYZB6"}},
       1},
      // Written in the order the rows were added, X2 would leave its key
      // before X1 takes it; the walk meets X1 first and fails.
      {"a new key that a row converted later still holds",
       {{0, "g", 1, "a", "KLMNPQX2", "x", "XYZ"}, {0, "g", 1, "a", "KLMNPQX1", "x", "XYZ"}},
       false,
       {},
       0},
      {"a Null code", {{0, "g", 1, "a", "KLMNPQB5", "x", nullptr}}, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->db[2].close();
    std::filesystem::remove(target);
    make_target({learning_table(c.rows, false)});
    const std::size_t boxes = ui.boxes().size();
    ctx->run = 5;
    EXPECT_EQ(convert(2), c.converted);
    ASSERT_EQ(ui.boxes().size(), boxes + c.warnings);
    if (c.warnings > 0) {
      EXPECT_EQ(ui.boxes().back().text, "予期しない select 文です。[zqwmodu] 12 (code_update_d) rs(2)(*i000*) = ");
    }
    if (c.converted) {
      EXPECT_EQ(learning(), c.after);
    } else {
      EXPECT_EQ(ctx->run, -1);
      EXPECT_EQ(log_rows().back().i001, 1);
      EXPECT_EQ(log_rows().back().a011, "T352");
    }
  }
}

// Without a code in the conversion table nothing converts, but a Null the
// walk stops or warns at still counts, at the walked level only.
TEST_F(CodeUpdateD, AnEmptyConversionTableStillMeetsTheWalksNulls) {
  make_update_db({{1, {{"B5", "B6"}}}});
  struct Case {
    const char* what;
    Json rows;
    bool converted;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"no Null", {{0, "g", 1, "a", "KLMNPQB5", "x", "XYZB5"}}, true, 0},
      {"a Null code at another level", {{1, "g", 1, "a", "KLMNPQB5", "x", nullptr}}, true, 0},
      {"a Null code of a row of another type", {{0, "g", 0, "a", "KLMNPQB5", "x", nullptr}}, true, 0},
      {"a Null type starting a group",
       {{0, "f", 1, "a", "KLMNPQB5", "x", "XYZB5"}, {0, "g", nullptr, "a", "KLMNPQB5", "x", "XYZB5"}},
       true,
       1},
      {"a Null code", {{0, "g", 1, "a", "KLMNPQB5", "x", nullptr}}, false, 0},
      {"a Null key field after the type", {{0, "g", 1, nullptr, "KLMNPQB5", "x", "XYZB5"}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->db[2].close();
    std::filesystem::remove(target);
    make_target({learning_table(c.rows, false)});
    const Rows before = learning();
    const std::size_t boxes = ui.boxes().size();
    ctx->run = 5;
    EXPECT_EQ(convert(0), c.converted);
    EXPECT_EQ(ui.boxes().size(), boxes + c.warnings);
    if (c.converted) {
      EXPECT_EQ(learning(), before);
      EXPECT_EQ(log_rows().back().i001, 0);
    } else {
      EXPECT_EQ(ctx->run, -1);
      EXPECT_EQ(log_rows().back().i001, 1);
    }
  }
}

}  // namespace
}  // namespace zq::codeconv
