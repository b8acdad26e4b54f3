// Step 51: learning groups moved from their table code to the learning code
// and update number of the header row; the learning-table frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "learning_rows_fixture.h"
#include "upgrade/learning/learning_table_step.h"

namespace zq::learning::testing {
namespace {

using Step51 = LearningRows;

// lrow takes its fields in the order [L000, A000, I000, A001, A011, A010] that learning() returns;
// hrow gives a header row's code, target code and number. Only level-0 rows are looked up: a code
// whose second character is '0' uses the standard header table, one whose second character is 'Z'
// the user header table.
TEST_F(Step51, GroupsMoveToTheirHeaderRowsKey) {
  struct Case {
    const char* name;
    Json rows;           // T352
    Json standard_rows;  // T154
    Json user_rows;      // T254
    Rows expected;       // [L000, A000, I000, A001, A011, A010]
  };
  // Traced for the first case: K0A at level 0 finds L1 with 5 in the standard table, so its two
  // rows become level 5 under L1 with their other fields intact and the row already at (5, L1) is
  // deleted; the user table's WRONG row is never read because the second character is '0'.
  const Case cases[] = {
      {"a 0 code goes to the standard header's key; the target is emptied first",
       Json::array({lrow(0, "K0A", 0, "x", "1", "keep"), lrow(0, "K0A", 1, "y"), lrow(5, "L1", 0, "old")}),
       Json::array({hrow("K0A", "L1", 5)}), Json::array({hrow("K0A", "WRONG", 9)}),
       {{"5", "L1", "0", "x", "1", "keep"}, {"5", "L1", "1", "y", "", ""}}},
      {"the second character, not the second byte, chooses the database",
       Json::array({lrow(0, "ｶ0A", 0, "x"), lrow(0, "学ZB", 0, "y")}), Json::array({hrow("ｶ0A", "L1", 5)}),
       Json::array({hrow("学ZB", "U1", 3)}), {{"3", "U1", "0", "y", "", ""}, {"5", "L1", "0", "x", "", ""}}},
      {"a Z code goes to the user header's key",
       Json::array({lrow(0, "KZA", 0, "x")}), Json::array({hrow("KZA", "WRONG", 9)}),
       Json::array({hrow("KZA", "U1", 3)}), {{"3", "U1", "0", "x", "", ""}}},
      {"other codes, codes without header rows and short codes stay",
       Json::array({lrow(0, "K", 0, "a"), lrow(0, "K1A", 0, "b"), lrow(0, "K0B", 0, "c")}),
       Json::array({hrow("K1A", "L1", 5)}), Json::array(),
       {{"0", "K", "0", "a", "", ""}, {"0", "K0B", "0", "c", "", ""}, {"0", "K1A", "0", "b", "", ""}}},
      {"a header naming the table itself with number 0 leaves the group",
       Json::array({lrow(0, "K0A", 0, "a")}), Json::array({hrow("K0A", "K0A", 0)}), Json::array(),
       {{"0", "K0A", "0", "a", "", ""}}},
      {"a code that differs from its header's code only in case is rewritten, not lost",
       Json::array({lrow(0, "k0a", 0, "a")}), Json::array({hrow("K0A", "K0A", 0)}), Json::array(),
       {{"0", "K0A", "0", "a", "", ""}}},
      {"two codes to one target: the later code's rows replace the earlier's",
       Json::array({lrow(0, "K0A", 0, "a"), lrow(0, "K0B", 0, "b")}),
       Json::array({hrow("K0A", "L1", 5), hrow("K0B", "L1", 5)}), Json::array(),
       {{"5", "L1", "0", "b", "", ""}}},
      {"a group moved ahead at level 0 is met again and looked up by its new code",
       Json::array({lrow(0, "K0A", 0, "a")}), Json::array({hrow("K0A", "K0C", 0), hrow("K0C", "L9", 7)}),
       Json::array(), {{"7", "L9", "0", "a", "", ""}}},
      {"a code equal but for case to the one moved went with it: its own group is gone",
       Json::array({lrow(0, "k0a", 0, "a"), lrow(0, "K0A", 1, "b")}), Json::array({hrow("K0A", "L1", 5)}),
       Json::array(), {{"5", "L1", "0", "a", "", ""}, {"5", "L1", "1", "b", "", ""}}},
      {"rows keyed already are not looked up again",
       Json::array({lrow(5, "K0A", 0, "a"), lrow(240401005, "K0B", 0, "b")}),
       Json::array({hrow("K0A", "L1", 6), hrow("K0B", "L2", 6)}), Json::array(),
       {{"5", "K0A", "0", "a", "", ""}, {"240401005", "K0B", "0", "b", "", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->db[0].delete_rows("T000");
    // Family '5' ties the header tables T154 and T254 to the learning table T352.
    make_standard({{{'5', c.standard_rows}}, {}});
    make_user({{{'5', c.user_rows}}, {}});
    // Every case starts from a learning database at version 50 holding only T352, and the log is
    // cleared above so records() sees this run alone.
    make_learning_rows(50, {{"T352", c.rows}});
    ASSERT_TRUE(run_step(51));
    EXPECT_EQ(learning(), c.expected);
    // Each run ends with the step's record and then the closing version record.
    EXPECT_EQ(records(), (std::vector<std::string>{"更新=51|" + std::string(kLearningUpdated) + "|",
                                                   "バージョン=69|zq学習.mdb を更新しました。|"}));
  }
}

// The walk holds its moves and makes them at its end where the table's
// layout allows it, and makes each at once otherwise (a required field): the
// rows come out the same, among them groups whose codes differ only in case,
// a target that held rows, two groups to one target, and a move within
// level 0, which has the held walk start again.
TEST_F(Step51, HeldMovesComeToTheSameAsMovesMadeOneByOne) {
  struct Case {
    const char* name;
    Json rows;      // T352
    Json headers;   // T154 (standard)
    Json user;      // T254
    Rows expected;  // [L000, A000, I000, A001, A011, A010]
  };
  // In the first case K0A, k0a and K0A at level 0 move together to (5, L1), also deleting the row
  // spelled l1 there; K0B and K0C both aim at (6, L2) and only K0C's row is left; K0D has no
  // header; kza and KZA take the user table's (3, U1). The level -1 and level 7 rows are never
  // looked up.
  const Case cases[] = {
      {"moves out of level 0",
       Json::array({lrow(-1, "K0A", 0, "neg"), lrow(0, "K0A", 0, "a"), lrow(0, "k0a", 1, "b"), lrow(0, "K0A", 2, "c"),
                    lrow(5, "l1", 0, "old"), lrow(0, "K0B", 0, "x"), lrow(0, "K0C", 0, "y"), lrow(0, "K0D", 0, "z"),
                    lrow(0, "kza", 0, "p"), lrow(0, "KZA", 1, "q"), lrow(7, "X", 0, "w")}),
       Json::array({hrow("K0A", "L1", 5), hrow("K0B", "L2", 6), hrow("K0C", "L2", 6)}),
       Json::array({hrow("KZA", "U1", 3)}),
       {{"-1", "K0A", "0", "neg", "", ""},
        {"0", "K0D", "0", "z", "", ""},
        {"3", "U1", "0", "p", "", ""},
        {"3", "U1", "1", "q", "", ""},
        {"5", "L1", "0", "a", "", ""},
        {"5", "L1", "1", "b", "", ""},
        {"5", "L1", "2", "c", "", ""},
        {"6", "L2", "0", "y", "", ""},
        {"7", "X", "0", "w", "", ""}}},
      {"a move within level 0",
       Json::array({lrow(0, "K0A", 0, "a"), lrow(0, "K0F", 0, "r")}),
       Json::array({hrow("K0A", "L1", 5), hrow("K0F", "K0G", 0), hrow("K0G", "L9", 7)}), Json::array(),
       {{"5", "L1", "0", "a", "", ""}, {"7", "L9", "0", "r", "", ""}}},
  };
  for (const Case& c : cases) {
    for (bool one_by_one : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (one_by_one ? ", one by one" : ", held"));
      ctx->db[0].delete_rows("T000");
      // Set before the learning database is built, so the flag decides whether T352 has a required
      // A010 and so which way the walk moves groups.
      layout.required_a010 = one_by_one;
      make_standard({{{'5', c.headers}}, {}});
      make_user({{{'5', c.user}}, {}});
      make_learning_rows(50, {{"T352", c.rows}});
      ASSERT_TRUE(run_step(51));
      EXPECT_EQ(learning(), c.expected);
    }
  }
}

TEST_F(Step51, EachLearningTableUsesItsOwnFamilyAndStartsAFreshGroup) {
  // Two families hold the same code K0A with different targets; T999 belongs to neither family.
  make_standard({{{'5', Json::array({hrow("K0A", "L5", 1)})}, {'6', Json::array({hrow("K0A", "L6", 2)})}}, {}});
  make_user({});
  make_learning_rows(50, {{"T352", Json::array({lrow(0, "K0A", 0, "a")})},
                          {"T362", Json::array({lrow(0, "K0A", 0, "b")})},
                          {"T999", Json::array({lrow(0, "K0A", 0, "c")})}});
  ASSERT_TRUE(run_step(51));
  EXPECT_EQ(learning("T352"), (Rows{{"1", "L5", "0", "a", "", ""}}));
  EXPECT_EQ(learning("T362"), (Rows{{"2", "L6", "0", "b", "", ""}}));
  // T999 has no header tables of its own, so its row stays at level 0.
  EXPECT_EQ(learning("T999"), (Rows{{"0", "K0A", "0", "c", "", ""}}));
  // One caption for each learning table, one step record.
  int captions = 0;
  // Each matching caption adds 1 through the bool's conversion to int.
  for (const auto& s : ui.step_texts()) captions += s == "単価表、経費区分、階層条件 学習情報 更新中";
  EXPECT_EQ(captions, 2);
  EXPECT_EQ(records().size(), 2u);
  // Both header databases are closed again once the step is done.
  EXPECT_FALSE(ctx->db[kStandardDbSlot].is_open());
  EXPECT_FALSE(ctx->db[kUserDbSlot].is_open());
}

TEST_F(Step51, WithoutLearningTablesBothDatabasesAreStillNeeded) {
  make_learning_rows(50, {});
  make_standard({});
  make_user({});
  ASSERT_TRUE(run_step(51));
  // No caption shows without learning tables, but the step still writes its record.
  EXPECT_EQ(std::count(ui.step_texts().begin(), ui.step_texts().end(), "単価表、経費区分、階層条件 学習情報 更新中"), 0);
  EXPECT_EQ(records().at(0), "更新=51|" + std::string(kLearningUpdated) + "|");

  // A missing user database is the step's failure.
  ctx->db[0].delete_rows("T000");
  // Even with no learning table to walk, the step opens the user database, so removing its file
  // fails the step.
  std::filesystem::remove(user);
  make_learning_rows(50, {});
  EXPECT_FALSE(run_step(51));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_TRUE(records()[0].starts_with("error: ")) << records()[0];
  // A failed step leaves run at -1, and the version stays at 50.
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 50);
}

TEST_F(Step51, AMissingHeaderTableFailsAndUndoesTheStep) {
  make_standard({{{'5', Json::array({hrow("K0A", "L5", 1)})}}, {}});
  // T372 is taken up after T352, and the failure on it comes from T274, which the error record
  // must name.
  make_user({}, "T274");
  const Json rows = Json::array({lrow(0, "K0A", 0, "a")});
  make_learning_rows(50, {{"T352", rows}, {"T372", Json::array()}});
  EXPECT_FALSE(run_step(51));
  const auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].starts_with("error: ")) << r[0];
  EXPECT_NE(r[0].find("T274"), std::string::npos) << r[0];
  // T352 had been moved before T372 was taken up: the frame undid it.
  EXPECT_EQ(learning(), (Rows{{"0", "K0A", "0", "a", "", ""}}));
  EXPECT_EQ(ctx->run, -1);
}

TEST_F(Step51, ANullKeyFieldOrHeaderValueFails) {
  // The header row's target field is Null, so the step fails instead of moving the K0A group.
  make_standard({{{'5', Json::array({Json::array({0, "K0A", nullptr, 1, "2020/01/01", "2030/12/31", "2024/04/01"})})}},
                 {}});
  make_user({});
  make_learning_rows(50, {{"T352", Json::array({lrow(0, "K0A", 0, "a")})}});
  EXPECT_FALSE(run_step(51));
  EXPECT_EQ(ctx->run, -1);

  ctx->run = 7;
  // The standard database is rebuilt without header rows, so the next failure comes from the Null
  // field of the learning row itself.
  make_standard({});
  make_learning_rows(50, {{"T352", Json::array({Json::array({0, "K0A", 0, nullptr, "", "", "", ""})})}});
  EXPECT_FALSE(run_step(51));
  EXPECT_EQ(ctx->run, -1);

  // The first row after level 0 is read whole before the walk ends there.
  ctx->run = 7;
  // K is too short to be looked up, and the level-1 row after it carries the Null.
  make_learning_rows(50, {{"T352", Json::array({lrow(0, "K", 0, "a"), Json::array({1, "X", 0, nullptr, "", "", "", ""})})}});
  EXPECT_FALSE(run_step(51));
  EXPECT_EQ(ctx->run, -1);
}

}  // namespace
}  // namespace zq::learning::testing
