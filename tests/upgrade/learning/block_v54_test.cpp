// Step 54: learning groups judged by update date, header row and item
// references; and the later step procedure as a whole.
#include <gtest/gtest.h>

#include "learning_rows_fixture.h"
#include "platform/db/error.h"
#include "upgrade/learning/learning_table_step.h"

namespace zq::learning::testing {
namespace {

// Exercises the learning-table upgrade around step 54 through the LearningRows fixture. The
// reference-list, hex and update-date helpers are called directly. Every other test builds header
// rows (hrow) and item rows (irow) in the standard and user partner databases, seeds learning
// tables at a stored version with make_learning_rows, runs one or more steps, and compares
// learning() and records(). A group that step 54 deletes leaves one record naming its table, key,
// code and reason, followed by the step record and a version record. A failing step leaves its
// rows in place and writes an "error: " record, and ctx->run ends at -1 where this is checked. The
// last tests run steps 51, 53 and 54 together, then the whole procedure list chosen by stored
// version.
TEST(ReferenceList, EntriesOfEightCharacters) {
  struct Case {
    const char* list;
    std::vector<std::int32_t> items;
  };
  // reference_list cuts the text into entries of eight characters and also reads a shorter last
  // entry: "0000000A1F" gives 10, then 31 from hex 1F. An all-underscore entry and the short tail
  // "1_" yield no item, while "zz1F", which starts with non-hex characters, yields 0. Eight hex
  // digits are read as a signed 32-bit value, so FFFFFFFF is -1 and 80000000 is INT32_MIN.
  const Case cases[] = {
      {"", {}},
      {"0000000A________0000001F", {10, 31}},
      {"0000000A1F", {10, 31}},
      {"00000000", {0}},
      {"FFFFFFFF", {-1}},
      {"7fffffff80000000", {0x7FFFFFFF, INT32_MIN}},
      {"zz1F", {0}},
      {"0000000A1_", {10}},
      // Characters, not bytes: eight full-width characters make one entry.
      {"ＡＢＣＤＥＦＧＨ1F", {0, 31}},
  };
  for (const Case& c : cases) EXPECT_EQ(reference_list(c.list), c.items) << c.list;
}

// hex_number reads hex digits from the start and stops at the first other character, so "1F_2"
// gives 31 and the empty string gives 0.
TEST(ReferenceList, HexNumbers) {
  EXPECT_EQ(hex_number("1F"), 31);
  EXPECT_EQ(hex_number(""), 0);
  EXPECT_EQ(hex_number("1F_2"), 31);
  EXPECT_EQ(hex_number("000000000000001F"), 31);  // leading zeros are not digits that count
  // Only a db::Error carrying kOverflow passes. If the call returns, FAIL records the failure, and
  // any other exception type escapes the catch and fails the test as well.
  try {
    hex_number("123456789");
    FAIL() << "nine significant digits do not fit";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.number(), db::err::kOverflow);
  }
}

// Keys are read as YYMMDD followed by a three-digit number, and leading zeros vanish from the
// integer. So 50309012 is 05-03-09 and 101000 is 00-01-01, while 99999 is 00-00-99 and is rejected
// for month 0. 100000 is rejected for day 0 and 230229005 because 2023 has no 29 February.
// 241301005, 240400005 and 240431005 fail on month 13, day 0 and 31 April.
TEST(CarriesUpdateDate, CalendarDatesOfTwoDigitYears) {
  struct Case {
    std::int32_t key;
    bool dated;
  };
  const Case cases[] = {
      {240401005, true},  {291231000, true},  {300101000, true},  {991231999, true},
      {50309012, true},   {101000, true},     {99999, false},     {100000, false},
      {240229005, true},  {230229005, false}, {229005, true},  // 00: 2000 was a leap year
      {241301005, false}, {240400005, false}, {240431005, false},
  };
  for (const Case& c : cases) EXPECT_EQ(carries_update_date(c.key), c.dated) << c.key;
}

// Reason texts that follow the group code in a deletion record. The tests below pair kNoDate with
// keys that are no calendar date, kNoHeader with groups that no header row matches, and kBad with
// groups whose references fail against the items.
constexpr const char* kNoDate = "は更新年月日が不正です、削除しました。";
constexpr const char* kNoHeader = "は対象のデータがありません、削除しました。";
constexpr const char* kBad = "は不正な学習のため、削除しました。";

class Step54 : public LearningRows {
 protected:
  // Builds the expected record for one deleted group: step number and database, then the table,
  // the key as stored in the learning row, and finally the group's code joined directly to the
  // reason text.
  std::string deleted(const char* table, std::int32_t key, const char* code, const char* reason) {
    return std::string("更新=54|zq学習.mdb ") + table + " 更新年月日+更新番号=" + std::to_string(key) + "|" +
           code + reason;
  }
  // Built as the record written once the step has finished the learning tables; in the tests it
  // always comes after every deletion record.
  std::string step_record() { return "更新=54|" + std::string(kLearningUpdated) + "|"; }
};

TEST_F(Step54, RowKindsAndTheirReferences) {
  make_standard({});
  // Only the user database holds group C (header KZA, level 5) and its items 10, 12 and 31. Each
  // case below is one row with key 240401005, judged against them.
  make_user({{{'5', Json::array({hrow("KZA", "C", 5)})}},
             {{'5', Json::array({irow("KZA", 10), irow("KZA", 12), irow("KZA", 31)})}}});
  enum Outcome { kept, removed, fails };
  struct Case {
    int kind;
    const char* a001;
    Json a011;
    Outcome outcome;
  };
  // Kinds 0 and 1 check A001 as an eight-character entry, then A011 as a decimal item, where 0
  // also passes and surrounding spaces are allowed. An empty A001 or a null A011 fails the step.
  // Kind 2 checks every A001 entry, lets -1 and 0 pass, and ignores A011. Kind 3 reads A011 as hex
  // (1F is item 31, 1E is the absent item 30) and lets null or empty pass. Kind 21 reads A001 as a
  // decimal item. The other kinds shown are not checked.
  const Case cases[] = {
      {0, "0000000A", "31", kept},
      {0, "0000000A", "0", kept},
      {1, "0000000A", " 12 ", kept},
      {0, "0000000B", "10", removed},
      {0, "0000000A", "13", removed},
      {0, "0000000A", nullptr, fails},
      {1, "", "abc", fails},
      {0, "", "", fails},
      {0, "0000000B", nullptr, removed},  // A001 first: A011 is not read
      {2, "0000000A________0000001F", "zz", kept},
      {2, "0000000AFFFFFFFF00000000", "", kept},
      {2, "0000000A0000000D", "", removed},
      {3, "", "1F", kept},
      {3, "", "1E", removed},
      {3, "", nullptr, kept},
      {3, "0000000A", "", kept},
      {21, "12", "", kept},
      {21, "13", "", removed},
      {21, "", "", fails},
      {-1, "ZZZZ", "zz", kept},
      {11, "0000000D", "", kept},
      {13, "0000000D", "", kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.a001);
    // T000 is emptied before each case so that records() holds only this case's entries.
    ctx->db[0].delete_rows("T000");
    // A failed run leaves ctx->run at -1, as later tests check, so it is reset before each case.
    ctx->run = 7;
    // Row layout: key, code, kind, A001, and A011 in the seventh place; the other text fields stay
    // empty.
    const Json row = Json::array({240401005, "C", c.kind, c.a001, "", "", c.a011, ""});
    // Stored at version 53, the table is due for step 54 alone.
    make_learning_rows(53, {{"T352", Json::array({row})}});
    const bool ok = run_step(54);
    EXPECT_EQ(ok, c.outcome != fails);
    const auto r = records();
    switch (c.outcome) {
      case kept:
        EXPECT_EQ(learning().size(), 1u);
        EXPECT_EQ(r.at(0), step_record());
        break;
      case removed:
        EXPECT_TRUE(learning().empty());
        EXPECT_EQ(r.at(0), deleted("T352", 240401005, "C", kBad));
        EXPECT_EQ(r.at(1), step_record());
        break;
      // A failure writes a single "error: " record and no step record, and the row is still there.
      case fails:
        EXPECT_EQ(learning().size(), 1u);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0].starts_with("error: ")) << r[0];
        break;
    }
  }
  // None of these kinds raises a message box; kinds 5 and 7, tested further down, do.
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(Step54, GroupsAreJudgedByDateHeaderAndItems) {
  // Standard headers S and U, both at level 5, each with item 10.
  make_standard({{{'5', Json::array({hrow("K0S", "S", 5), hrow("K0U", "U", 5)})}},
                 {{'5', Json::array({irow("K0S", 10), irow("K0U", 10)})}}});
  // The user database repeats U without items and has W at level 5. It dates T, X and Y, and X and
  // Y have item 10 only.
  make_user({{{'5', Json::array({hrow("KZU", "U", 5), hrow("KZT", "T", 5, "2024/04/01 10:00:00"),
                                 hrow("KZW", "W", 5), hrow("KZX", "X", 5, "2024/04/02"),
                                 hrow("KZY", "Y", 5, "2024/04/02")})}},
             {{'5', Json::array({irow("KZX", 10), irow("KZY", 10)})}}});
  // A key is YYMMDD*1000 plus the header's level. S at 240401005 therefore matches a level-5
  // header dated 2024/04/01, while W at 240401006 finds only a level-5 header and goes. NEG, with
  // a negative key and no header, is kept. Keys 0, 99999 and 241301005 are no calendar dates.
  make_learning_rows(53, {{"T352", Json::array({
                                       lrow(-5, "NEG", 2, "0000000F"),
                                       lrow(0, "A0", 2, ""),
                                       lrow(99999, "B", 2, ""),
                                       lrow(241301005, "B2", 2, ""),
                                       lrow(240401005, "N", 2, ""),
                                       lrow(240401005, "S", 2, "0000000A"),
                                       lrow(240401005, "T", 2, ""),
                                       lrow(240401005, "U", 2, "0000000A"),
                                       lrow(240401006, "W", 2, ""),
                                       lrow(240402005, "X", 2, "0000000A"),
                                       lrow(240402005, "X", 2, "0000000B"),
                                       lrow(240402005, "X", 2, "0000000C"),
                                       lrow(240402005, "Y", 2, "0000000A"),
                                       lrow(240402005, "Y", 11, ""),
                                   })}});
  ASSERT_TRUE(run_step(54));
  // X goes as a whole because two of its three rows cite items 11 and 12, which exist nowhere. Y
  // keeps both of its rows, and its kind-11 row is not checked. T matches although its header date
  // carries a time of day.
  EXPECT_EQ(learning(), (Rows{{"-5", "NEG", "2", "0000000F", "", ""},
                              {"240401005", "S", "2", "0000000A", "", ""},
                              {"240401005", "T", "2", "", "", ""},
                              {"240402005", "Y", "2", "0000000A", "", ""},
                              {"240402005", "Y", "11", "", "", ""}}));
  // Records follow key order, not insertion order, so B2 (241301005), seeded fourth, is written
  // last. The run then ends with the step record and the version record.
  EXPECT_EQ(records(), (std::vector<std::string>{
                           deleted("T352", 0, "A0", kNoDate),
                           deleted("T352", 99999, "B", kNoDate),
                           deleted("T352", 240401005, "N", kNoHeader),
                           deleted("T352", 240401005, "U", kBad),  // the user database's header counts
                           deleted("T352", 240401006, "W", kNoHeader),
                           deleted("T352", 240402005, "X", kBad),
                           deleted("T352", 241301005, "B2", kNoDate),  // no calendar date
                           step_record(),
                           "バージョン=69|zq学習.mdb を更新しました。|",
                       }));
}

// Steps 53 and 54 agree on every update date a header row can hold: the
// group that step 53 codes from its header row keeps it in step 54, in
// whichever century the date lies. A header row with the zero date codes no
// group and so is no group's.
TEST_F(Step54, AGroupCodedFromItsHeaderRowKeepsItInEveryCentury) {
  struct Case {
    const char* d010;
    std::int32_t key;
  };
  // In step 53 each header date becomes YYMMDD*1000 plus level 5. 1930/01/01 and 2030/01/01 both
  // give 300101005, 2000/02/29 gives 229005, and the time of day is dropped.
  const Case cases[] = {
      {"1999/12/31", 991231005}, {"2029/12/31", 291231005}, {"2030/01/01", 300101005},
      {"2031/01/01", 310101005}, {"2099/12/31", 991231005}, {"2000/02/29", 229005},
      {"1930/01/01", 300101005}, {"2031/01/01 18:30:00", 310101005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d010);
    ctx->db[0].delete_rows("T000");
    make_standard({});
    make_user({{{'5', Json::array({hrow("KZC", "C", 5, c.d010)})}}, {{'5', Json::array({irow("KZC", 10)})}}});
    // Seeded at version 52 with key 5, equal to the header level, so that step 53 writes the dated
    // key which step 54 then judges.
    make_learning_rows(52, {{"T352", Json::array({lrow(5, "C", 2, "0000000A")})}});
    ASSERT_TRUE(run_steps({53, 54}));
    EXPECT_EQ(learning(), (Rows{{std::to_string(c.key), "C", "2", "0000000A", "", ""}}));
    // Nothing is deleted: only step 53's record, step 54's record and the version record appear.
    EXPECT_EQ(records(), (std::vector<std::string>{"更新=53|" + std::string(kLearningUpdated) + "|", step_record(),
                                                   "バージョン=69|zq学習.mdb を更新しました。|"}));
  }

  // The standard database from the last loop case stays. Only the log is cleared, and the user
  // header is dated 1899/12/30.
  ctx->db[0].delete_rows("T000");
  make_user({{{'5', Json::array({hrow("KZC", "C", 5, "1899/12/30")})}}, {{'5', Json::array({irow("KZC", 10)})}}});
  // Key 991230005 is seeded directly at version 53 and has the same YYMMDD digits as the header
  // date, yet the group is deleted for lack of a header.
  make_learning_rows(53, {{"T352", Json::array({lrow(991230005, "C", 2, "0000000A")})}});
  ASSERT_TRUE(run_step(54));
  EXPECT_TRUE(learning().empty());
  EXPECT_EQ(records().at(0), deleted("T352", 991230005, "C", kNoHeader));
}

// A deleted group takes the rows whose code differs from its own only in
// case with it (met before or after it); the rest of a deleted group is not
// read; a table whose walked rows all go is emptied, one that keeps rows
// before the walk keeps them.
TEST_F(Step54, DeletionsTakeCodesEqualButForCase) {
  make_standard({});
  make_user({{{'5', Json::array({hrow("KZC", "C", 5), hrow("KZD", "D", 5)})}},
             {{'5', Json::array({irow("KZC", 10), irow("KZD", 10)})}}});
  // C would pass alone, since item 10 exists, but it goes with c, whose lower-case code finds no
  // header; X goes with x in the same way. The second N row, with a null A001, belongs to a group
  // already deleted for its key 5, so it is never read and does not fail the step.
  make_learning_rows(53, {{"T352", Json::array({
                                       lrow(-5, "NEG", 2, ""),
                                       lrow(5, "N", 2, "a"),
                                       Json::array({5, "N", 3, nullptr, "", "", "", ""}),
                                       lrow(240401005, "C", 2, "0000000A"),
                                       lrow(240401005, "c", 2, "0000000B"),
                                       lrow(240401005, "D", 2, "0000000A"),
                                       lrow(240401006, "x", 0, "a"),
                                       lrow(240401006, "X", 0, "b"),
                                   })},
                          {"T362", Json::array({lrow(0, "A", 0, "a"), lrow(0, "a", 1, "b"), lrow(7, "B", 0, "x")})},
                          {"T372", Json::array({lrow(-1, "K", 0, "a"), lrow(0, "A", 0, "a")})}});
  ASSERT_TRUE(run_step(54));
  EXPECT_EQ(learning(), (Rows{{"-5", "NEG", "2", "", "", ""}, {"240401005", "D", "2", "0000000A", "", ""}}));
  EXPECT_TRUE(learning("T362").empty());
  EXPECT_EQ(learning("T372"), (Rows{{"-1", "K", "0", "a", "", ""}}));
  // Each deleted group is recorded once, under the code of the row that was met when it failed: c
  // rather than C, A rather than a. Tables are recorded in turn.
  EXPECT_EQ(records(), (std::vector<std::string>{
                           deleted("T352", 5, "N", kNoDate),
                           deleted("T352", 240401005, "c", kNoHeader),
                           deleted("T352", 240401006, "x", kNoHeader),
                           deleted("T362", 0, "A", kNoDate),
                           deleted("T362", 7, "B", kNoDate),
                           deleted("T372", 0, "A", kNoDate),
                           step_record(),
                           "バージョン=69|zq学習.mdb を更新しました。|",
                       }));
}

// Steps 53 and 54 read the header and item tables into memory where their
// layout allows it, and seek on them otherwise (a level that is no whole
// number, an item number that is no Long): both come to the same rows and
// records, for either shape of Key01 (with the table code after the dates,
// where a seek lands on the rows with the same dates; without it, where it
// passes them).
TEST_F(Step54, HeaderAndItemTablesReadAlikeInMemoryAndBySeeks) {
  // User headers include two level-6 C rows on different dates, and a raw KZF row whose trailing
  // fields are null.
  const Partners user_partners{
      {{'5', Json::array({hrow("KZA", "C", 5, "2024/04/01"), hrow("KZB", "c", 5, "2024/05/01"),
                          hrow("KZC", "C", 6, "2024/06/01", "2021/01/01"),
                          hrow("KZD", "C", 6, "2024/06/02", "2022/01/01"), hrow("KZE", "D", 7, "2024/07/01"),
                          Json::array({0, "KZF", "E", 8, nullptr, nullptr, nullptr})})}},
      {{'5', Json::array({irow("KZA", 10), irow("KZB", 11), irow("KZE", 12)})}}};
  const Partners standard_partners{
      {{'5', Json::array({hrow("K0A", "C", 5, "2023/01/02"), hrow("K0B", "D", 7, "2023/07/07", "2020/01/01"),
                          hrow("K0C", "D", 8, "2023/08/08", "2020/01/01"), hrow("K0D", "C", 6, "2023/06/06")})}},
      {{'5', Json::array({irow("K0A", 10), irow("K0B", 12), irow("K0D", 13)})}}};
  // The c2 row has kind 21 and cites item 11 in A001.
  const Json rows = Json::array({lrow(5, "C", 2, "0000000A"), lrow(5, "c", 2, "0000000B"), lrow(6, "C", 2, "0000000D"),
                                 lrow(7, "D", 2, "0000000C"), lrow(8, "D", 2, "0000000A"), lrow(9, "D", 2, ""),
                                 lrow(5, "c2", 21, "11")});
  // key_fields values 5 and 4 give the two shapes of Key01.
  for (int key_fields : {5, 4}) {
    std::vector<std::pair<Rows, std::vector<std::string>>> results;
    for (bool seek : {false, true}) {
      SCOPED_TRACE(std::to_string(key_fields) + (seek ? ", sought" : ", in memory"));
      ctx->db[0].delete_rows("T000");
      layout.header_key_fields = key_fields;
      layout.header_level = seek ? "Double" : "Long";
      layout.item_number = seek ? "Integer" : "Long";
      make_standard(standard_partners);
      make_user(user_partners);
      make_learning_rows(52, {{"T352", rows}});
      ASSERT_TRUE(run_steps({53, 54}));
      // Each run stores the surviving learning rows and the records of that run.
      results.emplace_back(learning(), records());
    }
    // Only agreement between the two reading paths is checked here, not the outcome itself.
    EXPECT_EQ(results[0], results[1]) << key_fields;
  }
}

TEST_F(Step54, ANullKeyFieldInAGroupThatIsReadFails) {
  make_standard({});
  make_user({{{'5', Json::array({hrow("KZC", "C", 5)})}}, {{'5', Json::array({irow("KZC", 10)})}}});
  // N, keyed 5 with no date, is deleted first. The C group is read next, and its third row has a
  // null A001.
  make_learning_rows(53, {{"T352", Json::array({lrow(5, "N", 2, "a"), lrow(240401005, "C", 2, "0000000A"),
                                                Json::array({240401005, "C", 3, nullptr, "", "", "", ""})})}});
  EXPECT_FALSE(run_step(54));
  EXPECT_EQ(ctx->run, -1);
  // All three rows remain, N included, although N's deletion record was written before the
  // failure.
  EXPECT_EQ(learning().size(), 3u);
  const auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], deleted("T352", 5, "N", kNoDate));
  EXPECT_TRUE(r[1].starts_with("error: ")) << r[1];
}

TEST_F(Step54, UnexpectedRowKindsAreShown) {
  make_standard({});
  make_user({{{'5', Json::array({hrow("KZA", "C", 5)})}}, {}});
  // Kinds 5 and 7 in the single group C. At a terminal, each row raises its own box, and the group
  // is kept.
  const Json rows = Json::array({lrow(240401005, "C", 5, "a"), lrow(240401005, "C", 5, "b"),
                                 lrow(240401005, "C", 7, "c")});
  const std::string text = "予期しない select 文です。[zqwmodu] 45 (data_update_d_sub03) i000 = ";

  make_learning_rows(53, {{"T352", rows}});
  ASSERT_TRUE(run_step(54));
  // Three rows give three boxes, each text ending in that row's kind.
  ASSERT_EQ(ui.boxes().size(), 3u);
  EXPECT_EQ(ui.boxes()[0].text, text + "5");
  EXPECT_EQ(ui.boxes()[2].text, text + "7");
  EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Exclamation);
  EXPECT_EQ(learning().size(), 3u);  // the group stays

  // Nobody at a terminal: one box for the table, with the count.
  ui.unattended();
  make_learning_rows(53, {{"T352", rows}});
  ASSERT_TRUE(run_step(54));
  // Boxes accumulate across runs. The unattended run adds one box, the fourth, which lists each
  // kind once together with the row count of T352.
  ASSERT_EQ(ui.boxes().size(), 4u);
  EXPECT_EQ(ui.boxes()[3].text, text + "5, 7 （T352 で 3 件）");
}

TEST_F(Step54, AMissingPartnerTableFails) {
  make_standard({}, "T150");  // not read, but opened
  make_user({});
  // A0 would be deleted for its key 0, but the step fails before any row is judged: there is no
  // deletion record and the row stays.
  make_learning_rows(53, {{"T352", Json::array({lrow(0, "A0", 2, "")})}});
  EXPECT_FALSE(run_step(54));
  const auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].starts_with("error: ")) << r[0];
  EXPECT_NE(r[0].find("T150"), std::string::npos) << r[0];
  EXPECT_EQ(learning().size(), 1u);
  EXPECT_EQ(ctx->run, -1);
}

// --- the later step procedure with steps 51, 53 and 54 ---------------------------

using LaterStages = LearningRows;

TEST_F(LaterStages, RowsReKeyedDateCodedAndValidatedInTurn) {
  // Standard headers K0A (level 5) and K0B (level 6) share the date 2024/04/01, and only K0A has
  // item 10.
  make_standard({{{'5', Json::array({hrow("K0A", "LA", 5, "2024/04/01"), hrow("K0B", "LB", 6, "2024/04/01")})}},
                 {{'5', Json::array({irow("K0A", 10)})}}});
  make_user({{{'5', Json::array({hrow("KZC", "LC", 7, "2023/11/30 08:00:00")})}}, {}});
  // At version 50 the code field holds a header key and every key is 0. Step 51 puts in the
  // header's code and step 53 the dated key. K9Z matches no header and keeps key 0.
  make_learning_rows(50, {{"T352", Json::array({lrow(0, "K0A", 2, "0000000A"), lrow(0, "K0B", 2, "0000000A"),
                                                lrow(0, "KZC", 2, ""), lrow(0, "K9Z", 2, "")})}});
  ASSERT_TRUE(run_steps({51, 53, 54}));
  // LB goes because its reference 0000000A names an item that K0B lacks, and K9Z goes for its key
  // 0. LC gets 231130007 because the header's time of 08:00:00 is dropped. K9Z's record comes
  // first because its key is lower.
  EXPECT_EQ(learning(), (Rows{{"231130007", "LC", "2", "", "", ""}, {"240401005", "LA", "2", "0000000A", "", ""}}));
  const std::string done = std::string(kLearningUpdated) + "|";
  EXPECT_EQ(records(), (std::vector<std::string>{
                           "更新=51|" + done,
                           "更新=53|" + done,
                           "更新=54|zq学習.mdb T352 更新年月日+更新番号=0|K9Z" + std::string(kNoDate),
                           "更新=54|zq学習.mdb T352 更新年月日+更新番号=240401006|LB" + std::string(kBad),
                           "更新=54|" + done,
                           "バージョン=69|zq学習.mdb を更新しました。|",
                       }));
  EXPECT_EQ(version(), 69);
}

TEST_F(LaterStages, WithoutTheStandardOrUserPathTheRowsStay) {
  const Json rows = Json::array({lrow(0, "K0A", 2, "")});
  // Exactly one of the two paths is given in each pass. Either way, each of steps 51, 53 and 54
  // writes only the missing-paths record and leaves the rows alone, and the version still reaches
  // 69.
  for (bool standard_given : {false, true}) {
    SCOPED_TRACE(standard_given);
    ctx->db[0].delete_rows("T000");
    standard_path_given = standard_given;
    user_path_given = !standard_given;
    make_learning_rows(50, {{"T352", rows}});
    ASSERT_TRUE(run_steps({51, 53, 54}));
    EXPECT_EQ(learning(), (Rows{{"0", "K0A", "2", "", "", ""}}));
    const std::string missing = "|zq標準.mdb zqﾕｰｻﾞｰ.mdb の指定がありませんでした。|";
    EXPECT_EQ(records(), (std::vector<std::string>{"更新=51" + missing, "更新=53" + missing, "更新=54" + missing,
                                                   "バージョン=69|zq学習.mdb を更新しました。|"}));
    EXPECT_EQ(version(), 69);
  }
}

TEST_F(LaterStages, TheProgramsProceduresByStoredVersion) {
  make_standard({});
  make_user({});
  const std::vector<std::string> from55 = {"更新=55", "更新=56", "更新=57", "更新=58", "更新=59", "更新=60",
                                           "更新=61", "更新=62", "更新=63", "更新=64", "更新=65"};
  const std::vector<std::string> from66 = {"更新=66", "更新=67", "更新=68", "更新=69", "バージョン=69"};
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    int version;
    std::vector<std::string> a012;
    Rows rows;  // T352 afterwards
  };
  // T352 keeps its key-0 row only when step 54 is not among the steps run.
  const Rows kept{{"0", "K0A", "2", "", "", ""}};
  const Case cases[] = {
      // Step 54 deletes the group that has no update key (two records).
      {50, join(join({"更新=51", "更新=52", "更新=53", "更新=54", "更新=54"}, from55), from66), {}},
      {53, join(join({"更新=54", "更新=54"}, from55), from66), {}},
      {65, from66, kept},
      {69, {}, kept},
  };
  // learning_step_procedures runs the steps after the stored version: 51 to 69 from 50, 54 onward
  // from 53, and 66 onward from 65, each time ending in the version record. From 69 nothing is
  // logged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ctx->db[0].delete_rows("T000");
    ctx->run = 7;
    make_learning_rows(c.version, {{"T352", Json::array({lrow(0, "K0A", 2, "")})}});
    run(learning_step_procedures());
    EXPECT_EQ(log_a012(), c.a012);
    EXPECT_EQ(version(), 69);
    EXPECT_EQ(learning(), c.rows);
  }
}

}  // namespace
}  // namespace zq::learning::testing
