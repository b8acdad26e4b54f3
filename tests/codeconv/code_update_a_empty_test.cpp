// Design-document conversion with nothing to convert: an empty conversion
// table, or empty line tables. No row changes; the closing record is still
// written and names T042.
#include <gtest/gtest.h>

#include "codeconv/code_update.h"
#include "conversion_fixture.h"

namespace zq::codeconv {
namespace {

using namespace testing;  // the conversion fixture and its table builders

// Reference table with a unique Key00 on group L000 and row code A000. Key02 orders by L000, code
// A005, D000, D001 and A000.
Json reference(const char* name, Json rows) {
  return {{"name", name},
          {"fields",
           {typed_field("L000", "Long"), text_field("A000"), text_field("A005"), text_field("A006"),
            text_field("A007"), typed_field("D000", "Date"), typed_field("D001", "Date")}},
          {"indexes",
           {index("Key00", {"L000", "A000"}, true), index("Key02", {"L000", "A005", "D000", "D001", "A000"})}},
          {"rows", std::move(rows)}};
}

// The line table T040, unique on L000, L001 and L002.
Json lines(Json rows) {
  return {{"name", "T040"},
          {"fields",
           {typed_field("L000", "Long"), typed_field("L001", "Long"), typed_field("L002", "Long"),
            text_field("A001"), text_field("A004"), text_field("A006"), text_field("A007")}},
          {"indexes",
           {index("Key00", {"L000", "L001", "L002"}, true), index("Key02", {"L000", "L001", "A004", "L002"})}},
          {"rows", std::move(rows)}};
}

// The composite table T042, unique on the three keys, I000 and A001.
Json composite(Json rows) {
  return {{"name", "T042"},
          {"fields",
           {typed_field("L000", "Long"), typed_field("L001", "Long"), typed_field("L002", "Long"),
            typed_field("I000", "Integer"), text_field("A001"), text_field("A010")}},
          {"indexes", {index("Key00", {"L000", "L001", "L002", "I000", "A001"}, true)}},
          {"rows", std::move(rows)}};
}

class CodeUpdateAEmpty : public ConversionTest {};

TEST_F(CodeUpdateAEmpty, NothingToConvertStillWritesTheClosingRecord) {
  struct Case {
    const char* what;
    Pairs conversions;
    bool lines_empty;
  };
  const Case cases[] = {
      {"empty conversion table", {}, false},
      {"empty T040 and T042", {{"B1", "B7"}}, true},
  };
  // Each case starts from scratch: both database slots are reset and both files deleted before
  // make_update_db and make_target rebuild them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->db[2] = db::Database();
    ctx->db[3] = db::Database();
    std::filesystem::remove(folder + "ZQW.mdb");
    std::filesystem::remove(folder + "target.mdb");
    make_update_db({{1, c.conversions}});
    // When the lines are not empty, one T040 row and one T042 row carry code B1, which the first
    // case's empty conversion table cannot convert.
    const Json t040_rows = c.lines_empty ? Json::array() : Json{{1, 1, 1, "B1", "B1", "B", "1"}};
    const Json t042_rows = c.lines_empty ? Json::array() : Json{{1, 1, 1, 1, "KLMNPQB1", "XYZB1"}};
    make_target({reference("T014", Json{{0, "a", "B1", "B", "1", "2000/01/01", "2099/12/31"}}),
                 reference("T024", Json::array()), lines(t040_rows), composite(t042_rows),
                 {{"name", "T031"},
                  {"fields", {typed_field("L000", "Long"), typed_field("L001", "Long")}},
                  {"indexes", {index("Key00", {"L000", "L001"}, true)}}}});
    // The log is counted before the call because earlier cases in the loop have already added
    // rows.
    const std::size_t before = log_rows().size();
    std::string table_name;

    // Generation 1, matching the generation the update-data database was filled for.
    ASSERT_TRUE(code_update_a(*ctx, target, table_name, "設計書", 1));

    // T014 still converts in the empty-lines case, where B1 becomes B7. With no pairs it keeps B1.
    const std::string t014 = c.conversions.empty() ? "B1" : "B7";
    EXPECT_EQ(rows("T014", "Key00", {"A005"}), (Rows{{t014}}));
    if (!c.lines_empty) {
      EXPECT_EQ(rows("T040", "Key00", {"A001", "A004"}), (Rows{{"B1", "B1"}}));
      EXPECT_EQ(rows("T042", "Key00", {"A001", "A010"}), (Rows{{"KLMNPQB1", "XYZB1"}}));
    }
    // Even with nothing converted, table_name ends at T042 and exactly one log row is added, with
    // I001 0 and the closing text.
    EXPECT_EQ(table_name, "T042");
    const auto log = log_rows();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back().a011, "T042");
    EXPECT_EQ(log.back().i001, 0);
    EXPECT_EQ(log.back().m010, "zq設計書.mdb  新単価表コードを更新しました。");
    // ctx->run ends at 5, not -1.
    EXPECT_EQ(ctx->run, 5);
  }
}

}  // namespace
}  // namespace zq::codeconv
