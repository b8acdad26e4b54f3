/*
 * Tests code_update_b on fresh copies of the suite's price database, with the fixture's B and S
 * conversion chains in ZQW.mdb. Each test picks an original, opens a copy with use_copy, runs
 * convert with a generation, and then checks five things: the progress step texts, which tables
 * differ from the original, chosen tables read in index order, the table name handed back, and the
 * run state and log record. Successful runs end with run 5 and one log record with i001 0. A
 * failure sets run to -1 and writes a record with i001 1 that names the failing table.
 */
#include <gtest/gtest.h>

#include "codeconv/code_update.h"
#include "price_fixture.h"

namespace zq::codeconv {
namespace {

using namespace testing;  // the price conversion fixture and its helpers

// The m010 text that the single closing log record must hold after a successful run on the main
// database.
constexpr const char* kClosing = "zq標準.mdb  新単価表コードを更新しました。";

class CodeUpdateB : public PriceConversionTest {
 protected:
  // Clears table_name first, so a test sees only what this call wrote; the call returns whether
  // the conversion succeeded.
  bool convert(int generation) {
    table_name.clear();
    return code_update_b(*ctx, target, table_name, "", generation);
  }
  // Each reader lists a table's key fields first, so every row in the expected lists can be told
  // apart; the rows come in the named index's order.
  Rows reference(const char* table) { return rows(table, "Key00", {"L000", "A000", "A004", "A005", "A007"}); }
  Rows by_code(const char* table) { return rows(table, "Key00", {"A000", "A001", "A007"}); }
  Rows lines(const char* table) { return rows(table, "Key00", {"L000", "L001", "M010"}); }
  // Uses Key02 because typed5_table defines no other index.
  Rows typed5(const char* table) {
    return rows(table, "Key02", {"L000", "A000", "I011", "L010", "M011", "M015", "A014"});
  }
  Rows typed20(const char* table) { return rows(table, "Key00", {"L000", "A000", "I000", "M010"}); }
  Rows names(const char* table) { return rows(table, "Key00", {"L000", "L001", "A010", "A007"}); }
  // Receives the table the conversion reports last: T176 after a full run, the missing table after
  // a failure.
  std::string table_name;
};

TEST_F(CodeUpdateB, MainDatabaseGenerationZeroRunsEveryPass) {
  use_all_tables();
  use_copy("");

  ASSERT_TRUE(convert(0));

  // T154 appears again at the head of the other steps and T156 appears twice; generation 3 drops
  // that leading T154 step.
  EXPECT_EQ(ui.step_texts(),
            steps({"T114", "T124", "T154"},
                  {"T154", "T150", "T170", "T151", "T171", "T152", "T172", "T153", "T173", "T156",
                   "T116", "T126", "T146", "T156", "T176"}));
  // Only T1xx tables change, although the copy also holds every T2xx table.
  EXPECT_EQ(changed_tables(), (Tables{"T114", "T116", "T124", "T126", "T146", "T150", "T151", "T152",
                                      "T153", "T154", "T156", "T170", "T171", "T172", "T173", "T176"}));

  // Pass 1 walks group 0 of T114, group 1 of T154: each code once, kind "D"
  // passed over, the walk ending at the first code past "B".
  EXPECT_EQ(reference("T114"), (Rows{{"0", "a", "B1", "A1", "1"},
                                     {"0", "b", "B2", "B2", "1"},
                                     {"0", "c", "B5", "B1", "1"},
                                     {"0", "d", "X", "B3", "1"},
                                     {"0", "e", "S1", "C1", "1"},
                                     {"0", "f", "S2", "S1", "1"},
                                     {"0", "g", "\rB9", "S2", "1"},
                                     {"1", "a", "B1", "B5", "1"},
                                     {"1", "b", "B1", "S1", "1"}}));
  // T154: group 1 by pass 1 (A005); group 0 by pass 2 (A004), no mark left
  // behind, the earlier run's mark cleaned, an unknown code unmarked.
  EXPECT_EQ(reference("T154"), (Rows{{"0", "a", "B2", "A1", "1"},
                                     {"0", "b", "B3", "B1", "1"},
                                     {"0", "c", "B6", "B1", "1"},
                                     {"0", "d", "X", "B2", "1"},
                                     {"0", "e", "S1", "C1", "1"},
                                     {"0", "f", "S2", "S1", "1"},
                                     {"0", "g", "B9", "S2", "1"},
                                     {"1", "a", "B1", "B6", "1"},
                                     {"1", "b", "B1", "S1", "1"}}));
  // Generation 0: b goes B1 to B2 and d goes B2 to B3, each once and never on along the chain. Row
  // c of group 1 sorts last and keeps B1.
  EXPECT_EQ(by_code("T170"), (Rows{{"a", "A9", "1"},
                                   {"b", "B2", "1"},
                                   {"d", "B3", "1"},
                                   {"e", "C1", "1"},
                                   {"f", "S1", "1"},
                                   {"g", "S2", "1"},
                                   {"c", "B1", "1"}}));
  // Only row 1 converts, XYZB1 to XYZB2. Row 2 (L004 1), row 3 (I000 2), the S1 row and group 1
  // all stay.
  EXPECT_EQ(lines("T151"), (Rows{{"0", "1", "XYZB2"},
                                 {"0", "2", "XYZB1"},
                                 {"0", "3", "XYZB1"},
                                 {"0", "4", "XYZS1"},
                                 {"1", "1", "XYZB1"}}));
  // Type 5 rows with I010 at least 0 convert M011 and M015, for example XYZB1 to XYZB2 and
  // KLMNPQB1 to KLMNPQB2. A014 stays, and so does the whole I010 -1 row; the Null M011 stays Null
  // while its M015 still converts.
  EXPECT_EQ(typed5("T172"), (Rows{{"0", "g1", "4", "1", "XYZB1", "KLMNPQB1", "KLMNPQS2"},
                                  {"0", "g1", "5", "1", "XYZB2", "KLMNPQB2", "KLMNPQS2"},
                                  {"0", "g1", "5", "2", "XYZB1", "KLMNPQB1", "KLMNPQS2"},
                                  {"0", "g1", "5", "3", "<null>", "KLMNPQB2", "KLMNPQS2"},
                                  {"0", "g1", "6", "1", "XYZB1", "KLMNPQB1", "KLMNPQS2"},
                                  {"0", "g15", "<null>", "1", "XYZB1", "KLMNPQB1", "KLMNPQS2"},
                                  {"0", "g2", "5", "1", "XYZB3", "KLMNPQB2", "KLMNPQS2"},
                                  {"1", "g1", "5", "1", "XYZB1", "KLMNPQB1", "KLMNPQS2"}}));
  // T153: type 23 (not 20), 50 and 52; type 21 passes the rest of its
  // group, but opens a group whose next row still counts.
  EXPECT_EQ(typed20("T153"), (Rows{{"0", "g1", "10", "XYZB1"},
                                   {"0", "g1", "20", "XYZB1"},
                                   {"0", "g1", "23", "XYZB2"},
                                   {"0", "g1", "50", "XYZB2"},
                                   {"0", "g1", "52", "XYZB2"},
                                   {"0", "g1", "60", "XYZB1"},
                                   {"0", "g15", "<null>", "XYZB1"},
                                   {"0", "g2", "20", "XYZB1"},
                                   {"0", "g2", "21", "XYZB1"},
                                   {"0", "g2", "23", "XYZB1"},
                                   {"0", "g3", "21", "XYZB1"},
                                   {"0", "g3", "23", "XYZB2"},
                                   {"0", "g4", "60", "XYZB1"},
                                   {"1", "g1", "23", "XYZB1"}}));
  // Group 0 of every names table: row 1 B1 to B2 and row 4 B2 to B3. Row 2 (kind D) and row 3
  // (L004 0) keep their codes.
  const Rows names_group0 = {{"0", "1", "B2", "1"}, {"0", "2", "B1", "1"}, {"0", "3", "B2", "1"},
                             {"0", "4", "B3", "1"}, {"0", "5", "C1", "1"}, {"0", "6", "S1", "1"},
                             {"0", "7", "S2", "1"}};
  // T116 keeps group 1 as built, while T156 also converts group 1 (B5 to B6).
  Rows t116 = names_group0;
  t116.push_back({"1", "1", "B5", "1"});
  t116.push_back({"1", "2", "S1", "1"});
  Rows t156 = names_group0;
  t156.push_back({"1", "1", "B6", "1"});
  t156.push_back({"1", "2", "S1", "1"});
  EXPECT_EQ(names("T116"), t116);
  EXPECT_EQ(names("T156"), t156);

  EXPECT_EQ(table_name, "T176");
  // use_copy set run to 5, and success leaves it unchanged.
  EXPECT_EQ(ctx->run, 5);
  const auto log = log_rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].a010, target);
  EXPECT_EQ(log[0].a011, "T176");
  EXPECT_EQ(log[0].i001, 0);
  EXPECT_EQ(log[0].m010, kClosing);
  // After success, database slot 3 is left open and recordset slots 2 and 3 are closed.
  EXPECT_TRUE(ctx->db[3].is_open());
  EXPECT_FALSE(ctx->rs[2].is_open());
  EXPECT_FALSE(ctx->rs[3].is_open());
}

TEST_F(CodeUpdateB, GenerationThreeConvertsPrefixSAndSkipsTheKeyConversion) {
  use_all_tables();
  use_copy("");

  ASSERT_TRUE(convert(3));

  // In generation 3 no T154 step follows the reference passes, because there is no pass 2.
  EXPECT_EQ(ui.step_texts(),
            steps({"T114", "T124", "T154"},
                  {"T150", "T170", "T151", "T171", "T152", "T172", "T153", "T173", "T156", "T116",
                   "T126", "T146", "T156", "T176"}));
  // A004 keeps B1 although H003 lists it: no pass 2. B codes of A005 lie
  // outside the prefix; S2 -> S3 is not followed on to S4.
  EXPECT_EQ(reference("T154"), (Rows{{"0", "a", "B1", "A1", "1"},
                                     {"0", "b", "B2", "B1", "1"},
                                     {"0", "c", "B5", "B1", "1"},
                                     {"0", "d", "X", "B2", "1"},
                                     {"0", "e", "S1", "C1", "1"},
                                     {"0", "f", "S2", "S1", "1"},
                                     {"0", "g", "\rB9", "S2", "1"},
                                     {"1", "a", "B1", "B5", "1"},
                                     {"1", "b", "B1", "N1", "0"}}));
  // S1 to N1 and S2 to S3 (not on to S4), and each converted row's A007 becomes "0". B codes and
  // the carriage-return mark in A004 stay as built.
  EXPECT_EQ(reference("T124"), (Rows{{"0", "a", "B1", "A1", "1"},
                                     {"0", "b", "B2", "B1", "1"},
                                     {"0", "c", "B5", "B1", "1"},
                                     {"0", "d", "X", "B2", "1"},
                                     {"0", "e", "S1", "C1", "1"},
                                     {"0", "f", "S2", "N1", "0"},
                                     {"0", "g", "\rB9", "S3", "0"},
                                     {"1", "a", "B1", "B5", "1"},
                                     {"1", "b", "B1", "S1", "1"}}));
  // Only the S codes of group 0 convert, with A007 "0"; B1 and B2 stay because they lie outside
  // the S prefix.
  EXPECT_EQ(by_code("T150"), (Rows{{"a", "A9", "1"},
                                   {"b", "B1", "1"},
                                   {"d", "B2", "1"},
                                   {"e", "C1", "1"},
                                   {"f", "N1", "0"},
                                   {"g", "S3", "0"},
                                   {"c", "B1", "1"}}));
  // Heads: the second character of a three-character head and the fifth of
  // a six-character head become "0"; fields without a prefix test convert
  // B1 too.
  EXPECT_EQ(lines("T171"), (Rows{{"0", "1", "X0ZN9"},
                                 {"0", "2", "XYZB1"},
                                 {"0", "3", "XYZB1"},
                                 {"0", "4", "X0ZN1"},
                                 {"1", "1", "XYZB1"}}));
  // Worked example: in XYZB1 the head is XYZ and B1 maps to N9, and the head's second character
  // becomes 0, giving X0ZN9. A014 turns KLMNPQS2 into KLMN0QS3 on every type 5 row, while M015
  // stays.
  EXPECT_EQ(typed5("T152"), (Rows{{"0", "g1", "4", "1", "XYZB1", "KLMNPQB1", "KLMNPQS2"},
                                  {"0", "g1", "5", "1", "X0ZN9", "KLMNPQB1", "KLMN0QS3"},
                                  {"0", "g1", "5", "2", "XYZB1", "KLMNPQB1", "KLMNPQS2"},
                                  {"0", "g1", "5", "3", "<null>", "KLMNPQB1", "KLMN0QS3"},
                                  {"0", "g1", "6", "1", "XYZB1", "KLMNPQB1", "KLMNPQS2"},
                                  {"0", "g15", "<null>", "1", "XYZB1", "KLMNPQB1", "KLMNPQS2"},
                                  {"0", "g2", "5", "1", "XYZB2", "KLMNPQB1", "KLMN0QS3"},
                                  {"1", "g1", "5", "1", "XYZB1", "KLMNPQB1", "KLMNPQS2"}}));
  // Generation 3 converts types 20, 50 and 52, where generation 0 converted 23, 50 and 52. Group
  // g2 converts its type 20 row and g3 converts nothing.
  EXPECT_EQ(typed20("T173"), (Rows{{"0", "g1", "10", "XYZB1"},
                                   {"0", "g1", "20", "X0ZN9"},
                                   {"0", "g1", "23", "XYZB1"},
                                   {"0", "g1", "50", "X0ZN9"},
                                   {"0", "g1", "52", "X0ZN9"},
                                   {"0", "g1", "60", "XYZB1"},
                                   {"0", "g15", "<null>", "XYZB1"},
                                   {"0", "g2", "20", "X0ZN9"},
                                   {"0", "g2", "21", "XYZB1"},
                                   {"0", "g2", "23", "XYZB1"},
                                   {"0", "g3", "21", "XYZB1"},
                                   {"0", "g3", "23", "XYZB1"},
                                   {"0", "g4", "60", "XYZB1"},
                                   {"1", "g1", "23", "XYZB1"}}));
  // Names rows keep B1, because B1 to N9 applies only to fields without a prefix test. S codes
  // convert with A007 "0" in both groups.
  EXPECT_EQ(names("T156"), (Rows{{"0", "1", "B1", "1"}, {"0", "2", "B1", "1"}, {"0", "3", "B2", "1"},
                                 {"0", "4", "B2", "1"}, {"0", "5", "C1", "1"}, {"0", "6", "N1", "0"},
                                 {"0", "7", "S3", "0"}, {"1", "1", "B5", "1"}, {"1", "2", "N1", "0"}}));
  EXPECT_EQ(log_rows().back().a011, "T176");
}

// This original holds only reference tables, and with this label the conversion reaches T214,
// which is absent.
TEST_F(CodeUpdateB, MissingTableFailsNamingItAndKeepsEarlierTables) {
  make_original({testing::reference_table("T114"), testing::reference_table("T124"),
                 testing::reference_table("T154"), testing::reference_table("T224"),
                 testing::reference_table("T254")});
  use_copy("書出_損料単価_標準");

  EXPECT_FALSE(convert(0));

  // A failure marks the run -1, unlike the 5 left by success.
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(table_name, "T214");
  const auto log = log_rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].a011, "T214");
  EXPECT_EQ(log[0].i001, 1);
  // The failure record carries a non-empty error text in m011.
  EXPECT_FALSE(log[0].m011.empty());
  // Nothing is rolled back here; the calling upgrade's frame does that.
  EXPECT_EQ(changed_tables(), (Tables{"T114", "T124", "T154"}));
  // Recordset slot 2 is closed even when the conversion fails.
  EXPECT_FALSE(ctx->rs[2].is_open());
}

}  // namespace
}  // namespace zq::codeconv
