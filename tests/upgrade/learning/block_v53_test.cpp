// Step 53: update numbers coded with the update date of their header row.
#include <gtest/gtest.h>

#include "learning_rows_fixture.h"
#include "upgrade/learning/learning_table_step.h"

namespace zq::learning::testing {
namespace {

// The expected keys read as yymmddnnn, that is yy·10^7 + mm·10^5 + dd·1000 + number: 240401005
// splits into 24, 04, 01 and 005, and a year 00 with month 01 and day 01 leaves 101000 once the
// leading zeros drop.
TEST(UpdateKey, DateAndNumberToKey) {
  struct Case {
    double date;
    int number;
    std::int32_t key;
  };
  // The number fills the last three digits, so 999 is the largest these cases use; the time of day
  // and the century make no difference to the key.
  const Case cases[] = {
      {db::date_serial(2024, 4, 1), 5, 240401005},
      {db::date_serial(2005, 3, 9), 12, 50309012},
      {db::date_serial(2024, 4, 1, 23, 59, 59), 5, 240401005},  // the day alone counts
      {db::date_serial(1999, 12, 31), 999, 991231999},
      {db::date_serial(2000, 1, 1), 0, 101000},
      // Two digits of the year, whatever the century.
      {db::date_serial(2031, 1, 1), 7, 310101007},
      {db::date_serial(1931, 1, 1), 7, 310101007},
      {db::date_serial(2099, 12, 31), 1, 991231001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update_key(c.date, c.number), c.key) << c.key;
    // Every key built this way must be recognised as carrying a date, 101000 with its dropped
    // zeros included.
    EXPECT_TRUE(carries_update_date(c.key)) << c.key;
  }
}

constexpr const char* kDup = "は更新番号の同じものがあります。";

// Adds only the builders of the expected records to the learning-rows fixture.
class Step53 : public LearningRows {
 protected:
  // dup("T362", 5, "C") gives 更新=53|zq学習.mdb T362 更新番号=5|C followed by kDup.
  std::string dup(const char* table, int n, const char* code) {
    return std::string("更新=53|zq学習.mdb ") + table + " 更新番号=" + std::to_string(n) + "|" + code + kDup;
  }
  // The step's own record, written after any duplicate records.
  std::string step_record() { return "更新=53|" + std::string(kLearningUpdated) + "|"; }
};

// hrow's fourth argument is the header's update date and the fifth a validity date; two rows that
// differ in the fifth count as two matches for one code and number. The user table is searched
// first: one match gives the key, two are reported as a duplicate and the standard table is tried.
TEST_F(Step53, GroupsGetTheirUpdateKeys) {
  struct Case {
    const char* name;
    Json rows;           // T362
    Json standard_rows;  // T164
    Json user_rows;      // T264
    Rows expected;       // [L000, A000, I000, A001, A011, A010]
    std::vector<int> duplicates;  // update numbers reported for code "C"
  };
  // Traced for the third case: two user rows match C with number 5, so a duplicate for 5 is
  // recorded and the standard row's date gives 23·10^7 + 1·10^5 + 2·1000 + 5 = 230102005. In the
  // fourth case both tables report, so two records come first and the group keeps 7.
  const Case cases[] = {
      {"the standard database's only header row; rows under the key before are gone",
       Json::array({lrow(5, "C", 0, "a", "", "keep"), lrow(5, "C", 1, "b"), lrow(240401005, "C", 0, "old")}),
       Json::array({hrow("K0A", "C", 5, "2024/04/01 13:30:00")}), Json::array(),
       {{"240401005", "C", "0", "a", "", "keep"}, {"240401005", "C", "1", "b", "", ""}}, {}},
      {"the user database's row wins; the standard database is not searched",
       Json::array({lrow(5, "C", 0, "a")}), Json::array({hrow("K0A", "C", 5, "2023/01/02")}),
       Json::array({hrow("KZA", "C", 5, "2024/04/01")}), {{"240401005", "C", "0", "a", "", ""}}, {}},
      {"two user rows: reported, then the standard database's date",
       Json::array({lrow(5, "C", 0, "a")}), Json::array({hrow("K0A", "C", 5, "2023/01/02")}),
       Json::array({hrow("KZA", "C", 5, "2024/04/01", "2020/01/01"), hrow("KZB", "C", 5, "2024/05/01", "2021/01/01")}),
       {{"230102005", "C", "0", "a", "", ""}}, {5}},
      {"duplicates in both databases: two reports, the group keeps its number",
       Json::array({lrow(7, "C", 0, "a")}),
       Json::array({hrow("K0A", "C", 7, "2023/01/02", "2020/01/01"), hrow("K0B", "C", 7, "2023/01/03", "2021/01/01")}),
       Json::array({hrow("KZA", "C", 7, "2024/04/01", "2020/01/01"), hrow("KZB", "C", 7, "2024/05/01", "2021/01/01")}),
       {{"7", "C", "0", "a", "", ""}}, {7, 7}},
      {"neighbouring groups each take the date of their own number; 0 is a number too",
       Json::array({lrow(0, "C", 0, "z"), lrow(3, "C", 0, "a"), lrow(4, "C", 0, "b")}),
       Json::array({hrow("K0A", "C", 3, "2024/03/03", "2020/01/01"), hrow("K0B", "C", 4, "2024/04/04", "2021/01/01"),
                    hrow("K0C", "C", 0, "2024/01/01", "2022/01/01")}),
       Json::array(),
       {{"240101000", "C", "0", "z", "", ""}, {"240303003", "C", "0", "a", "", ""}, {"240404004", "C", "0", "b", "", ""}},
       {}},
      {"no header row, or only a zero date: the number stays",
       Json::array({lrow(5, "C", 0, "a"), lrow(6, "C", 0, "b")}),
       Json::array({hrow("K0A", "C", 6, "1899/12/30")}), Json::array(),
       {{"5", "C", "0", "a", "", ""}, {"6", "C", "0", "b", "", ""}}, {}},
      {"a zero date then a real one is no duplicate",
       Json::array({lrow(6, "C", 0, "b")}),
       Json::array({hrow("K0A", "C", 6, "1899/12/30", "2020/01/01"), hrow("K0B", "C", 6, "2024/06/06", "2021/01/01")}),
       Json::array(), {{"240606006", "C", "0", "b", "", ""}}, {}},
      {"a code equal but for case to the one coded went with it: its own group is not looked up",
       Json::array({lrow(5, "c", 0, "a"), lrow(5, "C", 1, "b")}), Json::array({hrow("K0A", "c", 5, "2024/04/01")}),
       Json::array({hrow("KZA", "C", 5, "2024/05/01", "2020/01/01"), hrow("KZB", "C", 5, "2024/06/01", "2021/01/01")}),
       {{"240401005", "c", "0", "a", "", ""}, {"240401005", "c", "1", "b", "", ""}}, {}},
      {"coded keys are passed over",
       Json::array({lrow(1000, "C", 0, "a"), lrow(240401005, "C", 0, "b")}),
       Json::array({hrow("K0A", "C", 5, "2023/01/02")}), Json::array(),
       {{"1000", "C", "0", "a", "", ""}, {"240401005", "C", "0", "b", "", ""}}, {}},
      {"the header of the next code has Null dates: the walk stops before reading them",
       Json::array({lrow(5, "C", 0, "a")}),
       Json::array({hrow("K0A", "C", 5, "2023/01/02"), Json::array({0, "K0B", "D", 5, nullptr, nullptr, nullptr})}),
       Json::array(), {{"230102005", "C", "0", "a", "", ""}}, {}},
      {"a second header row with the same validity dates is not seen",
       Json::array({lrow(5, "C", 0, "a")}),
       Json::array({hrow("K0A", "C", 1, "2023/01/02"), hrow("K0B", "C", 5, "2023/01/03")}), Json::array(),
       {{"5", "C", "0", "a", "", ""}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->db[0].delete_rows("T000");
    // Family '6' pairs the header tables T164 and T264 with the learning table T362.
    make_standard({{{'6', c.standard_rows}}, {}});
    make_user({{{'6', c.user_rows}}, {}});
    // Each case starts from version 52 with T362 only.
    make_learning_rows(52, {{"T362", c.rows}});
    ASSERT_TRUE(run_step(53));
    EXPECT_EQ(learning("T362"), c.expected);
    // Duplicate records come first, in the order of the walk, then the step's record and the
    // closing version record.
    std::vector<std::string> expected;
    for (int n : c.duplicates) expected.push_back(dup("T362", n, "C"));
    expected.push_back(step_record());
    expected.push_back("バージョン=69|zq学習.mdb を更新しました。|");
    EXPECT_EQ(records(), expected);
  }
}

// Held moves (the table's layout allows them) and moves made at once (a
// required field) come to the same rows and records: a group whose codes
// differ only in case, coded by its second code, takes the rows of the
// first and empties the target of both; duplicates are recorded in turn.
TEST_F(Step53, HeldMovesComeToTheSameAsMovesMadeOneByOne) {
  // Traced: c and C at level 5 form one group; user KZC gives (C, 5) the key 240501005, so both
  // rows take code C and the old row already at that key is deleted. D has two user matches, is
  // reported and takes the standard date, 230606006; E has no header, 1000 is passed over and -3
  // is never looked up.
  const Json rows = Json::array({lrow(5, "c", 0, "a"), lrow(5, "C", 1, "b"), lrow(240501005, "c", 2, "old"),
                                 lrow(6, "D", 0, "x"), lrow(7, "E", 0, "y"), lrow(1000, "F", 0, "z"),
                                 lrow(-3, "G", 0, "n")});
  const Json standard_rows = Json::array({hrow("K0D", "D", 6, "2023/06/06")});
  const Json user_rows = Json::array({hrow("KZC", "C", 5, "2024/05/01"), hrow("KZD", "D", 6, "2024/06/01", "2020/01/01"),
                                      hrow("KZE", "D", 6, "2024/06/02", "2021/01/01")});
  // learning() returns rows by L000, so the coded groups follow the small levels.
  const Rows expected = {{"-3", "G", "0", "n", "", ""},
                         {"7", "E", "0", "y", "", ""},
                         {"1000", "F", "0", "z", "", ""},
                         {"230606006", "D", "0", "x", "", ""},
                         {"240501005", "C", "0", "a", "", ""},
                         {"240501005", "C", "1", "b", "", ""}};
  for (bool one_by_one : {false, true}) {
    SCOPED_TRACE(one_by_one ? "one by one" : "held");
    ctx->db[0].delete_rows("T000");
    // Set before the learning database is built, so T352's layout decides between held moves and
    // moves made at once.
    layout.required_a010 = one_by_one;
    // Family '5' here, since the rows sit in T352.
    make_standard({{{'5', standard_rows}}, {}});
    make_user({{{'5', user_rows}}, {}});
    make_learning_rows(52, {{"T352", rows}});
    ASSERT_TRUE(run_step(53));
    EXPECT_EQ(learning(), expected);
    // Only D, with two user rows for number 6, is reported.
    EXPECT_EQ(records(), (std::vector<std::string>{dup("T352", 6, "D"), step_record(),
                                                   "バージョン=69|zq学習.mdb を更新しました。|"}));
  }
}

// Step 51 followed by steps 52 and 53 hands its moves on to step 53, which
// makes both steps' moves together: the rows and records come out as with
// step 51's moves made before step 53 walks (steps 51 and 53 alone), for
// groups moved and coded at once, moved and left uncoded, coded where they
// stood, targets of step 51 that held rows, two codes to one target, a move
// within level 0, codes that differ only in case (also spelled in turn within
// one group of level 0, each run a group of the walk) and duplicates recorded in
// the order of the walk; with held moves and with moves made at once.
TEST_F(Step53, MovesHandedOnFromStep51ComeToTheSameAsMovesMadeFirst) {
  // No expected rows: each case is checked against the same case run without step 52.
  struct Case {
    const char* name;
    Json rows;      // T352
    Json standard;  // T154
    Json user;      // T254
  };
  // Step 51 moves the level-0 groups to targets such as L1 and L2, and step 53 then codes the
  // groups at their new levels from the dates of the same header tables, so one header row can
  // serve both steps.
  const Case cases[] = {
      {"moved and coded, moved only, coded where they stood",
       Json::array({lrow(-1, "K0A", 0, "neg"), lrow(0, "K0A", 0, "a"), lrow(0, "k0a", 1, "b"), lrow(0, "K0B", 0, "c"),
                    lrow(0, "K0C", 0, "d"), lrow(0, "K0D", 0, "e"), lrow(0, "kza", 0, "p"), lrow(0, "KZA", 1, "q"),
                    lrow(3, "L1", 0, "x"), lrow(5, "L0", 0, "y"), lrow(5, "L2", 0, "z"), lrow(1000, "L1", 0, "k")}),
       Json::array({hrow("K0A", "L1", 5, "2024/04/01", "2020/01/01"), hrow("K0B", "L2", 6, "2024/05/01", "2020/01/01"),
                    hrow("K0D", "L3", 8, "2024/06/01", "2020/01/01"), hrow("K0X", "L1", 3, "2023/03/03", "2021/01/01"),
                    hrow("K0Y", "L0", 5, "2022/02/02", "2020/01/01")}),
       Json::array({hrow("KZA", "u1", 2, "2024/07/01", "2020/01/01"), hrow("KZB", "U1", 2, "2024/07/02", "2021/01/01"),
                    hrow("KZC", "L2", 5, "2024/08/01", "2020/01/01")})},
      {"a target of step 51 that held rows",
       Json::array({lrow(0, "K0A", 0, "a"), lrow(5, "l1", 0, "old"), lrow(5, "l1", 1, "old2"), lrow(5, "L1", 2, "o")}),
       Json::array({hrow("K0A", "L1", 5, "2024/04/01")}), Json::array()},
      {"a target of step 51 beyond the levels step 53 reads that held rows",
       Json::array({lrow(0, "K0A", 0, "a"), lrow(1200, "L1", 0, "old"), lrow(7, "M", 0, "m")}),
       Json::array({hrow("K0A", "L1", 1200, "2024/04/01"), hrow("K0M", "M", 7, "2024/04/02", "2021/01/01")}),
       Json::array()},
      {"two codes to one target",
       Json::array({lrow(0, "K0A", 0, "a"), lrow(0, "K0B", 0, "b"), lrow(0, "K0C", 0, "c")}),
       Json::array({hrow("K0A", "L1", 5, "2024/04/01", "2020/01/01"), hrow("K0B", "L1", 5, "2024/04/02", "2021/01/01"),
                    hrow("K0C", "L2", 5, "2024/04/03", "2022/01/01")}),
       Json::array()},
      {"a move within level 0",
       Json::array({lrow(0, "K0A", 0, "a"), lrow(0, "K0F", 0, "r")}),
       Json::array({hrow("K0A", "L1", 5, "2024/04/01", "2020/01/01"), hrow("K0F", "K0G", 0, "2024/04/02", "2021/01/01"),
                    hrow("K0G", "L9", 7, "2024/04/03", "2022/01/01")}),
       Json::array()},
      {"duplicates of moved and standing groups in the order of the walk",
       Json::array({lrow(0, "K0A", 0, "a"), lrow(0, "K0B", 0, "b"), lrow(4, "L1", 0, "s"), lrow(9, "L2", 0, "t")}),
       Json::array({hrow("K0A", "L1", 5, "2024/04/01", "2020/01/01"), hrow("K0B", "L2", 3, "2024/04/02", "2020/01/01")}),
       Json::array({hrow("KZA", "L1", 5, "2024/05/01", "2020/01/01"), hrow("KZB", "L1", 5, "2024/05/02", "2021/01/01"),
                    hrow("KZC", "L1", 4, "2024/05/03", "2022/01/01"), hrow("KZD", "L1", 4, "2024/05/04", "2023/01/01"),
                    hrow("KZE", "L2", 3, "2024/05/05", "2020/01/01"), hrow("KZF", "L2", 3, "2024/05/06", "2021/01/01"),
                    hrow("KZG", "L2", 9, "2024/05/07", "2022/01/01"), hrow("KZH", "L2", 9, "2024/05/08", "2023/01/01")})},
      {"groups of level 0 that stay, one spelled two ways in turn, each run reported; groups above level 0",
       Json::array({lrow(0, "K0Q", 0, "a"), lrow(0, "k0q", 1, "b"), lrow(0, "K0Q", 2, "c"), lrow(0, "K0A", 0, "d"),
                    lrow(0, "K0R", 0, "e"), lrow(2, "K0Q", 0, "f"), lrow(3, "L1", 0, "g")}),
       Json::array({hrow("K0A", "L1", 3, "2024/04/01", "2020/01/01")}),
       Json::array({hrow("KZA", "K0Q", 0, "2024/01/01", "2020/01/01"), hrow("KZB", "K0Q", 0, "2024/01/02", "2021/01/01"),
                    hrow("KZC", "K0Q", 2, "2024/02/02", "2020/01/01")})},
  };
  ctx->gintkub = 3;  // step 52 leaves the settings as they are
  for (const Case& c : cases) {
    for (bool one_by_one : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (one_by_one ? ", one by one" : ", held"));
      layout.required_a010 = one_by_one;
      std::vector<std::pair<Rows, std::vector<std::string>>> outcomes;
      // The first pass runs steps 51 and 53 only; the second adds step 52, which hands step 51's
      // moves on to step 53.
      for (bool handed_on : {false, true}) {
        // The log is cleared on each pass so each outcome holds the records of one run.
        ctx->db[0].delete_rows("T000");
        make_standard({{{'5', c.standard}}, {}});
        make_user({{{'5', c.user}}, {}});
        make_learning_rows(50, {{"T352", c.rows}});
        ASSERT_TRUE(handed_on ? run_steps({51, 52, 53}) : run_steps({51, 53}));
        std::vector<std::string> kept;
        for (const std::string& r : records()) {
          // rfind at position 0 tests for a prefix: only step 52's records are dropped, since the
          // first pass has none.
          if (r.rfind("更新=52|", 0) != 0) kept.push_back(r);
        }
        outcomes.emplace_back(learning(), kept);
      }
      // The handed-on run must match the first pass in the rows and in the remaining records,
      // order included.
      EXPECT_EQ(outcomes[1].first, outcomes[0].first);
      EXPECT_EQ(outcomes[1].second, outcomes[0].second);
    }
  }
}

TEST_F(Step53, ANullUpdateDateOfAMatchingHeaderRowFails) {
  // The last field, the update date, is Null while code C and number 5 match the learning group.
  make_standard({{{'5', Json::array({Json::array({0, "K0A", "C", 5, "2020/01/01", "2030/12/31", nullptr})})}}, {}});
  make_user({});
  make_learning_rows(52, {{"T352", Json::array({lrow(5, "C", 0, "a")})}});
  EXPECT_FALSE(run_step(53));
  EXPECT_EQ(ctx->run, -1);
  // The failure leaves the group at its old number.
  EXPECT_EQ(learning(), (Rows{{"5", "C", "0", "a", "", ""}}));
}

TEST_F(Step53, ANullKeyFieldInTheRowAfterAGroupFails) {
  make_standard({});
  make_user({});
  // A following row at level 5 and one at 1000, a level already passed over, both fail: the row
  // after the group is read whole either way.
  for (int next : {5, 1000}) {
    SCOPED_TRACE(next);
    // run is set back each pass because a failure leaves it at -1.
    ctx->run = 7;
    make_learning_rows(52, {{"T352", Json::array({lrow(5, "C", 0, "a"), Json::array({next, "D", 0, nullptr, "", "", "", ""})})}});
    EXPECT_FALSE(run_step(53));
    EXPECT_EQ(ctx->run, -1);
  }
}

}  // namespace
}  // namespace zq::learning::testing
