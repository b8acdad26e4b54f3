/*
 * Tests code_update_a on target databases built from JSON table descriptions, after filling the
 * update-data database with one generation's code pairs. Checks cover T014 and T024, the lines
 * T040 and the composite rows T042. They also cover the step texts, the name left in table_name,
 * the log record and ctx->run. The failing cases are an unknown generation, a missing table, a
 * Null code, a code too long for its field, and disk errors injected into the lines' write.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "codeconv/code_update.h"
#include "conversion_fixture.h"
#include "platform/db/connection.h"
#include "support/fault_vfs.h"

namespace zq::codeconv {
namespace {

using namespace testing;  // the conversion fixture and its table builders

constexpr const char* kClosing = "zq設計書.mdb  新単価表コードを更新しました。";

// Reference table used for both T014 and T024.
Json reference_table(const char* name, Json rows) {
  return {{"name", name},
          {"fields",
           {typed_field("L000", "Long"), text_field("A000"), text_field("A005"), text_field("A006"),
            text_field("A007"), typed_field("D000", "Date"), typed_field("D001", "Date")}},
          {"indexes",
           {index("Key00", {"L000", "A000"}, true), index("Key02", {"L000", "A005", "D000", "D001", "A000"})}},
          {"rows", std::move(rows)}};
}

// A reference row: group, row code A000, code A005, kind A006.
Json ref(int group, const char* a000, Json code, const char* kind) {
  // Every row gets A007 '1', so an A007 of '0' afterwards marks a row converted in generation 3.
  return {group, a000, code, kind, "1", "2000/01/01", "2099/12/31"};
}

// A001 is the fourth field of T040, which the too-long-code test narrows.
Json lines_table(Json rows) {
  return {{"name", "T040"},
          {"fields",
           {typed_field("L000", "Long"), typed_field("L001", "Long"), typed_field("L002", "Long"),
            text_field("A001"), text_field("A004"), text_field("A006"), text_field("A007")}},
          {"indexes",
           {index("Key00", {"L000", "L001", "L002"}, true), index("Key02", {"L000", "L001", "A004", "L002"})}},
          {"rows", std::move(rows)}};
}

// T031 rows keyed by L000 and L001. In generation 3, only the T040 lines whose first two keys have
// a row here convert.
Json settings_table(Json rows) {
  return {{"name", "T031"},
          {"fields", {typed_field("L000", "Long"), typed_field("L001", "Long")}},
          {"indexes", {index("Key00", {"L000", "L001"}, true)}},
          {"rows", std::move(rows)}};
}

// A001 holds a six-character head before the code and A010 a three-character head, as the rows
// below show.
Json composite_table(Json rows) {
  return {{"name", "T042"},
          {"fields",
           {typed_field("L000", "Long"), typed_field("L001", "Long"), typed_field("L002", "Long"),
            typed_field("I000", "Integer"), text_field("A001"), text_field("A010")}},
          {"indexes", {index("Key00", {"L000", "L001", "L002", "I000", "A001"}, true)}},
          {"rows", std::move(rows)}};
}

class CodeUpdateA : public ConversionTest {
 protected:
  // Clears table_name before each call, so a value left by an earlier call cannot pass a check.
  bool convert(int generation) {
    table_name.clear();
    return code_update_a(*ctx, target, table_name, "設計書", generation);
  }
  Rows reference(const char* table) {
    return rows(table, "Key00", {"L000", "A000", "A005", "A007"});
  }
  std::string table_name;
};

TEST_F(CodeUpdateA, ConvertsEveryTableOfGenerationsZeroToTwo) {
  // B1 -> B7 and B7 -> B8: a row becomes B7 once and is not met again at
  // its new place; the row that held B7 becomes B8.
  make_update_db({{1, {{"B1", "B7"}, {"B7", "B8"}, {"B12", "C3"}, {"B123", "B9"}}}});
  // Only kind 'B' rows of T014 change. Row c has kind D and keeps B1, A1 and C-codes have no pair,
  // and the Null code stays Null.
  make_target({
      reference_table("T014", {ref(0, "a", "A1", "B"), ref(0, "b", "B1", "B"), ref(0, "c", "B1", "D"),
                               ref(0, "d", "B7", "B"), ref(0, "e", "C1", "B"),
                               // Document 1 has no code with the prefix; document 2 still is
                               // converted, as is a Null code's neighbour.
                               ref(1, "a", "C9", "B"), ref(2, "a", nullptr, "B"), ref(2, "b", "B1", "B")}),
      reference_table("T024", {ref(3, "a", "B12", "B")}),
      lines_table({{1, 1, 1, "B1", "B5", "B", "1"}, {1, 1, 2, "B1", "B7", "D", "1"},
                   {1, 1, 3, nullptr, "B7", "B", "1"}}),
      settings_table(Json::array()),
      composite_table({{1, 1, 1, 0, "KLMNPQB1", "XYZB1"},
                       {1, 1, 1, 1, "KLMNPQB123", "XYZB12"},
                       {1, 1, 1, 1, "KLMNPQA1", "XYZB1"},  // A001 lacks the prefix; A010 still converts
                       {1, 1, 1, 2, "KLMNPQB1", "XYZB1"},
                       {1, 1, 2, 1, "KLMNPQB1", "XYZB12"},
                       {1, 2, 1, 3, "KLMNPQB1", "XYZB1"}}),
  });

  // Generation 1 leaves A007 at '1' on every converted row.
  ASSERT_TRUE(convert(1));

  EXPECT_EQ(reference("T014"), (Rows{{"0", "a", "A1", "1"}, {"0", "b", "B7", "1"}, {"0", "c", "B1", "1"},
                                     {"0", "d", "B8", "1"}, {"0", "e", "C1", "1"}, {"1", "a", "C9", "1"},
                                     {"2", "a", "<null>", "1"}, {"2", "b", "B7", "1"}}));
  EXPECT_EQ(reference("T024"), (Rows{{"3", "a", "C3", "1"}}));
  // On kind B lines, A001 and A004 convert separately. L002 1 gets B7 in A001 but keeps B5, which
  // has no pair. The kind D line is untouched, and L002 3 keeps its Null A001 while B7 becomes B8.
  EXPECT_EQ(rows("T040", "Key00", {"L002", "A001", "A004", "A007"}),
            (Rows{{"1", "B7", "B5", "1"}, {"2", "B1", "B7", "1"}, {"3", "<null>", "B8", "1"}}));
  // Only the I000 1 rows change. The head is kept and the code after it is looked up, so
  // KLMNPQB123 becomes KLMNPQB9 and XYZB12 becomes XYZC3.
  EXPECT_EQ(rows("T042", "Key00", {"L002", "I000", "A001", "A010"}),
            (Rows{{"1", "0", "KLMNPQB1", "XYZB1"},
                  {"1", "1", "KLMNPQA1", "XYZB7"},
                  {"1", "1", "KLMNPQB9", "XYZC3"},
                  {"1", "2", "KLMNPQB1", "XYZB1"},
                  {"2", "1", "KLMNPQB7", "XYZC3"},
                  {"1", "3", "KLMNPQB1", "XYZB1"}}));

  EXPECT_EQ(ui.step_texts(), (std::vector<std::string>{"T014 参照規準コード更新中", "T024 参照規準コード更新中",
                                                        "T040 コード更新中", "T042 コード更新中"}));
  EXPECT_EQ(table_name, "T042");
  EXPECT_EQ(ctx->run, 5);
  const auto log = log_rows();
  // One log row: the target in A010, T042 in A011, an empty A012, I001 0 and the closing text in
  // M010.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].a010, target);
  EXPECT_EQ(log[0].a011, "T042");
  EXPECT_EQ(log[0].a012, "");
  EXPECT_EQ(log[0].i001, 0);
  EXPECT_EQ(log[0].m010, kClosing);
  EXPECT_EQ(log[0].m011, "");
  // The update-data database stays open for the caller; the slots are empty.
  EXPECT_TRUE(ctx->db[3].is_open());
  EXPECT_FALSE(ctx->rs[2].is_open());
  EXPECT_FALSE(ctx->rs[3].is_open());
}

TEST_F(CodeUpdateA, GenerationThreeZeroesHeadsAndWalksLinesBySettings) {
  // Generation 3 pairs hold only S-codes, so the B1 rows in every table stay as they are.
  make_update_db({{3, {{"S123", "N77"}, {"S12", "N5"}, {"S1", "N1"}, {"S2", "S3"}}}});
  // T014 row (4, a) converts although T031 has only groups 1 and 2, so the settings limit only the
  // lines.
  make_target({
      reference_table("T014", {ref(0, "a", "B1", "B"), ref(0, "b", "S1", "B"), ref(4, "a", "S2", "B")}),
      reference_table("T024", Json::array()),
      lines_table({{1, 1, 1, "x", "S1", "B", "1"},
                   {1, 1, 2, "x", "S2", "D", "1"},
                   {1, 1, 3, "x", "B1", "B", "1"},
                   {1, 2, 1, "x", "S1", "B", "1"},  // no settings row (1, 2)
                   {2, 1, 1, "x", "S12", "B", "1"}}),
      settings_table({{1, 1}, {2, 1}}),
      composite_table({{1, 1, 1, 1, "KLMNPQS123", "XYZS12"}, {1, 1, 1, 1, "KLMNPQB1", "XYZB1"}}),
  });

  ASSERT_TRUE(convert(3));

  // Converted reference rows get A007 '0', while the unconverted B1 row keeps '1'.
  EXPECT_EQ(reference("T014"), (Rows{{"0", "a", "B1", "1"}, {"0", "b", "N1", "0"}, {"4", "a", "S3", "0"}}));
  // In generation 3, A001 is overwritten with A004's new code and the kind D line converts too.
  // Line (1, 2, 1) stays because T031 has no row (1, 2).
  EXPECT_EQ(rows("T040", "Key00", {"L000", "L001", "L002", "A001", "A004", "A007"}),
            (Rows{{"1", "1", "1", "N1", "N1", "0"},
                  {"1", "1", "2", "S3", "S3", "0"},
                  {"1", "1", "3", "x", "B1", "1"},
                  {"1", "2", "1", "x", "S1", "1"},
                  {"2", "1", "1", "N5", "N5", "0"}}));
  // Generation 3 puts '0' into the fifth head character of A001 and the second of A010: KLMNPQS123
  // becomes KLMN0QN77 and XYZS12 becomes X0ZN5.
  EXPECT_EQ(rows("T042", "Key00", {"A001", "A010"}),
            (Rows{{"KLMN0QN77", "X0ZN5"}, {"KLMNPQB1", "XYZB1"}}));
  EXPECT_EQ(table_name, "T042");
}

// An unknown generation shows one warning box, sets ctx->run to -1 and fails before T014 is
// touched.
TEST_F(CodeUpdateA, GenerationFourWarnsAndFails) {
  make_update_db({{0, {{"B1", "B2"}}}});
  make_target({reference_table("T014", {ref(0, "a", "B1", "B")})});

  EXPECT_FALSE(convert(4));

  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text,
            "予期しない select 文です。[zqwmodu] 9 (code_update_a) i000 = 4");
  EXPECT_EQ(ctx->run, -1);
  // The error log row records run 5, an empty A011, I001 1 and a non-empty M011.
  const auto log = log_rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].run, 5);
  EXPECT_EQ(log[0].a011, "");
  EXPECT_EQ(log[0].i001, 1);
  EXPECT_FALSE(log[0].m011.empty());
  EXPECT_EQ(reference("T014"), (Rows{{"0", "a", "B1", "1"}}));
}

// Both cases fail at T042 after T014 has already turned B1 into B2.
TEST_F(CodeUpdateA, FailureNamesTheTableAtHand) {
  make_update_db({{0, {{"B1", "B2"}}}});
  struct Case {
    const char* what;
    Json composite;  // null: T042 missing
  };
  const Case cases[] = {
      {"missing table", nullptr},
      {"Null code of a converted row", composite_table({{1, 1, 1, 1, "KLMNPQB1", nullptr}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->db[2] = db::Database();
    std::filesystem::remove(folder + "target.mdb");
    std::vector<Json> tables = {reference_table("T014", {ref(0, "a", "B1", "B")}),
                                reference_table("T024", Json::array()), lines_table(Json::array())};
    if (!c.composite.is_null()) tables.push_back(c.composite);
    make_target(tables);
    // Setting run to 5 first shows that the failure is what makes it -1.
    ctx->run = 5;

    EXPECT_FALSE(convert(0));

    EXPECT_EQ(ctx->run, -1);
    EXPECT_EQ(table_name, "T042");
    const auto log = log_rows();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().a011, "T042");
    EXPECT_EQ(log.back().i001, 1);
    EXPECT_FALSE(log.back().m011.empty());
    // No rollback here: that is the calling upgrade's part.
    EXPECT_EQ(reference("T014"), (Rows{{"0", "a", "B2", "1"}}));
  }
}

// A line whose new code does not fit its field: the lines are converted one
// by one up to that line, which fails and is named, as the walk always did.
TEST_F(CodeUpdateA, LineWhoseNewCodeDoesNotFitFailsThere) {
  // Generation 2 turns B1 into the three-character B77, which cannot fit the narrowed A001.
  make_update_db({{2, {{"B1", "B77"}}}});
  Json lines = lines_table({{1, 1, 1, "B2", "B1", "B", "1"}, {1, 1, 2, "B1", "B1", "B", "1"},
                            {1, 1, 3, "B2", "B1", "B", "1"}});
  // Narrows A001 to two characters. A004 keeps room for B77.
  lines["fields"][3] = {{"name", "A001"}, {"type", "Text"}, {"size", 2}, {"allow_zero_length", true}};
  make_target({reference_table("T014", Json::array()), reference_table("T024", Json::array()), lines,
               composite_table(Json::array()), settings_table(Json::array())});
  ctx->run = 5;

  EXPECT_FALSE(convert(2));

  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(table_name, "T040");
  // L002 1 keeps A004's B77, since its A001 B2 has no pair. L002 2 fails on A001 and keeps both B1
  // codes, and L002 3 is never reached.
  EXPECT_EQ(rows("T040", "Key00", {"L002", "A001", "A004"}),
            (Rows{{"1", "B2", "B77"}, {"2", "B1", "B1"}, {"3", "B2", "B1"}}));
  const auto log = log_rows();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().a011, "T040");
  EXPECT_EQ(log.back().i001, 1);
}

// A disk that fails the lines' set-based write fails the conversion with
// the disk's error: the lines are not walked one by one after it.
TEST_F(CodeUpdateA, ADiskFailingTheLinesWriteFailsTheConversion) {
  // Routes the databases' file access through the fault-injecting layer for the whole test.
  test::install_fault_vfs();
  make_update_db({{1, {{"B1", "B7"}}}});
  struct Case {
    int error;
    std::string text;
  } cases[] = {{ENOSPC, "ディスクに空き領域がありません。"}, {EIO, "ディスクまたはネットワーク エラーです。"}};
  // ENOSPC and EIO each map to their own message, which M011 must begin with.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    if (ctx->db[2].is_open()) ctx->db[2].close();
    std::filesystem::remove(folder + "target.mdb");
    make_target({reference_table("T014", Json::array()), reference_table("T024", Json::array()),
                 lines_table({{1, 1, 1, "B1", "B1", "B", "1"}, {1, 1, 2, "B1", "B1", "B", "1"}}),
                 composite_table(Json::array()), settings_table(Json::array())});
    ctx->run = 5;
    // Arms one write fault for the statement starting with UPDATE "T040", the set-based write of
    // the lines.
    test::arm_fault_at_statement(ctx->db[2].connection()->handle(), "UPDATE \"T040\"",
                                 test::Fault(c.error, test::kWrites));

    EXPECT_FALSE(convert(1));
    test::disarm_fault();

    // Exactly one fault is made and both lines keep B1, so no line-by-line walk followed the
    // failed write.
    EXPECT_EQ(test::faults_made(), 1);
    EXPECT_EQ(ctx->run, -1);
    EXPECT_EQ(rows("T040", "Key00", {"L002", "A004"}), (Rows{{"1", "B1"}, {"2", "B1"}}));
    const auto log = log_rows();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().i001, 1);
    EXPECT_EQ(log.back().m011.rfind(c.text, 0), 0u) << log.back().m011;
  }
}

// Nothing to convert (an empty conversion table, or empty line tables): no
// row changes; the closing record is still written and names T042.
TEST_F(CodeUpdateA, NothingToConvertStillWritesTheClosingRecord) {
  struct Case {
    const char* what;
    Pairs conversions;
    bool lines_empty;
  };
  const Case cases[] = {
      {"empty conversion table", {}, false},
      {"empty T040 and T042", {{"B1", "B7"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->db[2] = db::Database();
    ctx->db[3] = db::Database();
    std::filesystem::remove(folder + "ZQW.mdb");
    std::filesystem::remove(folder + "target.mdb");
    make_update_db({{1, c.conversions}});
    const Json t040_rows = c.lines_empty ? Json::array() : Json{{1, 1, 1, "B1", "B1", "B", "1"}};
    const Json t042_rows = c.lines_empty ? Json::array() : Json{{1, 1, 1, 1, "KLMNPQB1", "XYZB1"}};
    make_target({reference_table("T014", Json{{0, "a", "B1", "B", "1", "2000/01/01", "2099/12/31"}}),
                 reference_table("T024", Json::array()), lines_table(t040_rows),
                 composite_table(t042_rows), settings_table(Json::array())});
    const std::size_t before = log_rows().size();

    ASSERT_TRUE(convert(1));

    // With the pair B1 to B7, T014 converts even when the lines are empty. With no pairs it keeps
    // B1.
    const std::string t014 = c.conversions.empty() ? "B1" : "B7";
    EXPECT_EQ(rows("T014", "Key00", {"A005"}), (Rows{{t014}}));
    if (!c.lines_empty) {
      EXPECT_EQ(rows("T040", "Key00", {"A001", "A004"}), (Rows{{"B1", "B1"}}));
      EXPECT_EQ(rows("T042", "Key00", {"A001", "A010"}), (Rows{{"KLMNPQB1", "XYZB1"}}));
    }
    // Even with nothing converted, table_name ends at T042 and one log row is added with I001 0
    // and the closing text.
    EXPECT_EQ(table_name, "T042");
    const auto log = log_rows();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().a011, "T042");
    EXPECT_EQ(log.back().i001, 0);
    EXPECT_EQ(log.back().m010, kClosing);
    EXPECT_EQ(ctx->run, 5);
  }
}

}  // namespace
}  // namespace zq::codeconv
