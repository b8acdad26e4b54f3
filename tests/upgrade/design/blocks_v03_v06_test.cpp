#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design_fixture.h"
#include "support/db_fixture.h"

namespace zq::design::testing {
namespace {

class BlocksV03ToV06 : public DemoDesignTest {};

TEST_F(BlocksV03ToV06, RatesRoundHalfUpToTwoDecimals) {
  set_rows("T031", {"L000", "L001", "S020", "S021", "S022"},
           {{1, 1, 0.125, 0.124, -0.125}, {1, 2, nullptr, 1.005, 0.999}});
  make_design(2);
  ASSERT_TRUE(run_block(3));
  const Rows got = rows("T031", {"S020", "S021", "S022"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(std::stod(got[0][0]), 0.13, 1e-6);
  EXPECT_NEAR(std::stod(got[0][1]), 0.12, 1e-6);
  EXPECT_NEAR(std::stod(got[0][2]), -0.12, 1e-6);
  EXPECT_EQ(got[1][0], "<null>");
  EXPECT_NEAR(std::stod(got[1][1]), 1.0, 1e-6);  // 1.005 as a Single lies below 1.005
  EXPECT_NEAR(std::stod(got[1][2]), 1.0, 1e-6);
}

// v<4 and v<5 in one run, by installation category: unit lists from L013
// for documents with units, the price date, and the category numbers.
TEST_F(BlocksV03ToV06, UnitListsDatesAndCategoryNumbers) {
  struct Case {
    int category;
    const char* unset;  // I013 of a document that had 0
  };
  for (const Case& c : {Case{1, "4"}, Case{3, "3"}}) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    set_rows("T030", {"L000", "A031", "I010", "I013", "L013", "D017"},
             {{1, "old", 1, 0, 120, nullptr},
              {2, "old", 0, 0, 7, "1999/01/01"},
              {3, "old", nullptr, 5, 0, nullptr},
              {4, nullptr, 2, 4, 33, nullptr}});
    make_design(3);

    std::vector<rc::Block> blocks(design_blocks().begin() + 2, design_blocks().begin() + 4);
    ASSERT_TRUE(run_blocks(blocks));

    const char* five = c.category == 1 ? "4" : "5";
    const char* four = c.category == 1 ? "4" : "3";
    EXPECT_EQ(rows("T030", {"L000", "A031", "D017", "I013", "L013"}),
              (Rows{{"1", "120,", "2001/04/01", c.unset, "0"},
                    {"2", "<null>", "<null>", c.unset, "0"},
                    {"3", "0,", "2001/04/01", five, "0"},
                    {"4", "33,", "2001/04/01", four, "0"}}));
    const db::TableDef t = def("T030");
    EXPECT_EQ(t.find_field("A031")->size, 100);
    // A031 and D016-D020 are made anew in the template's order, last.
    std::vector<std::string> last;
    for (auto it = t.fields.end() - 6; it != t.fields.end(); ++it) last.push_back(it->name);
    EXPECT_EQ(last, (std::vector<std::string>{"A031", "D016", "D017", "D018", "D019", "D020"}));
    EXPECT_EQ(t.find_field("A031W"), nullptr);
  }
}

TEST_F(BlocksV03ToV06, NoteSeparatorReplacesTheFirstCarriageReturn) {
  set_rows("T040", {"L000", "L001", "L002", "A016", "M900"},
           {{1, 1, 1, "", "\r;ｺｰﾄﾞ=123;"},
            {1, 1, 2, "", "\r"},
            {1, 1, 3, "", nullptr},
            {1, 1, 4, "", "abc"},
            {1, 1, 5, "", "a\rb\rc"}});
  make_design(5);
  ui.answer(ui::kNo);
  ASSERT_TRUE(run_block(6));
  EXPECT_EQ(rows("T040", {"M900"}),
            (Rows{{";=;;ｺｰﾄﾞ=123;"}, {";=;"}, {"<null>"}, {"abc"}, {"a;=;b\rc"}}));
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].buttons, ui::Buttons::YesNo);
}

// Block v<2 writes the lines' notes with the separator of v<6 in place
// where the upgrade runs both (and every line takes the longer note); the
// upgrade must end exactly as when v<6 makes the separator itself.
class NoteSeparatorAhead : public BlocksV03ToV06 {
 protected:
  void SetUp() override {
    BlocksV03ToV06::SetUp();
    set_version(0);
  }

  struct Outcome {
    bool upgraded = false;
    Json database;
    std::vector<std::string> log;  // the run's records, without their numbers
  };

  // The upgrade of the design description `design` through `blocks`, with
  // both conversion questions answered `answer`.
  Outcome upgrade(const std::vector<rc::Block>& blocks, int answer) {
    make(path, design);
    ctx->run = 7;
    ui.answer(answer).answer(answer);
    const std::size_t before = log().size();
    Outcome out;
    out.upgraded = run_blocks(std::span<const rc::Block>(blocks));
    out.database = test::dump_db(ctx->ws, path);
    const std::vector<test::LogRecord> records = log();
    for (std::size_t i = before; i < records.size(); ++i) {
      const test::LogRecord& r = records[i];
      out.log.push_back(std::to_string(r.run) + "|" + r.a010 + "|" + r.a011 + "|" + r.a012 + "|" +
                        std::to_string(r.i001) + "|" + r.m010 + "|" + r.m011);
    }
    return out;
  }
  // The first `n` blocks (every block by default), as listed and as the
  // frame runs them.
  std::vector<rc::Block> stepwise(std::size_t n = design_blocks().size()) {
    return {design_blocks().begin(), design_blocks().begin() + static_cast<std::ptrdiff_t>(n)};
  }
  std::vector<rc::Block> fused(std::size_t n = design_blocks().size()) {
    return design_frame_blocks(design_blocks().first(n));
  }

  // The lines' M900 after the frame's blocks v<2 to v<5 alone (v<2 as the
  // frame runs it before v<6).
  Rows notes_before_v06() {
    std::vector<rc::Block> head = fused();
    head.resize(4);
    make(path, design);
    ui.answer(ui::kNo);
    EXPECT_TRUE(run_blocks(std::span<const rc::Block>(head)));
    return rows("T040", {"M900"});
  }

  void expect_alike(int answer) {
    const Outcome one = upgrade(stepwise(), answer);
    const Outcome two = upgrade(fused(), answer);
    EXPECT_EQ(one.upgraded, two.upgraded);
    EXPECT_EQ(one.database, two.database);
    EXPECT_EQ(one.log, two.log);
  }

  Json& field(const std::string& table, const std::string& name, Json& tables) {
    for (Json& t : tables) {
      if (t["name"] != table) continue;
      for (Json& f : t["fields"]) {
        if (f["name"] == name) return f;
      }
    }
    throw std::runtime_error("no field " + table + "." + name);
  }
};

TEST_F(NoteSeparatorAhead, EndsAsTheSeparatorOfItsOwnBlock) {
  // A016 with CRs inside the code part gives a note with several CRs; the
  // corrections give records.
  set_rows("T040",
           {"L000", "L001", "L002", "A001", "A004", "A006", "A011", "A012", "A016", "M900", "C030", "C031", "C032"},
           {{1, 1, 1, "B1", "B1", "B", "0101", "掘削", "ｺｰﾄﾞ=1\r2\r;abc", "old", 1.5, 0, 0},
            {1, 1, 2, "B2", "B2", "B", "0102", "埋戻", "埋戻工", nullptr, 0, 0, 0},
            {2, 1, 1, "B1", "B1", "A", "0201", "護岸", "a\rbｺｰﾄﾞ=9;", "\r\r", 0, 2, 0}});
  EXPECT_EQ(notes_before_v06(), (Rows{{";=;;ｺｰﾄﾞ=1\r2\r;"}, {";=;"}, {";=;;ｺｰﾄﾞ=9;"}}));
  for (int answer : {ui::kYes, ui::kNo}) {
    SCOPED_TRACE(answer);
    expect_alike(answer);
  }
  ASSERT_TRUE(upgrade(fused(), ui::kNo).upgraded);
  EXPECT_EQ(rows("T040", {"M900"}), (Rows{{";=;;ｺｰﾄﾞ=1\r2\r;"}, {";=;"}, {";=;;ｺｰﾄﾞ=9;"}}));
}

// A note the separator makes too long for its field: v<2 writes the notes
// without it, and v<6 fails on that line as it always did.
TEST_F(NoteSeparatorAhead, ANoteTooLongWithTheSeparatorIsLeftToItsBlock) {
  Json& m900 = field("T040", "M900", design["tables"]);
  m900["type"] = "Text";
  m900["size"] = 12;  // CR;ｺｰﾄﾞ=123; takes 11 bytes, ;=;;ｺｰﾄﾞ=123; 13
  set_rows("T040", {"L000", "L001", "L002", "A011", "A012", "A016"},
           {{1, 1, 1, "0101", "掘削", "掘削工"}, {1, 1, 2, "0102", "埋戻", "ｺｰﾄﾞ=123;"}});
  EXPECT_EQ(notes_before_v06(), (Rows{{"\r"}, {"\r;ｺｰﾄﾞ=123;"}}));
  const Outcome one = upgrade(stepwise(), ui::kNo);
  const Outcome two = upgrade(fused(), ui::kNo);
  EXPECT_FALSE(one.upgraded);
  EXPECT_FALSE(two.upgraded);
  EXPECT_EQ(one.database, two.database);
  EXPECT_EQ(one.log, two.log);
}

// A required I045 that v<3 makes anew (Null in every line) after v<2 wrote
// the notes with their separator: v<6 meets the first line as its walk
// always did, whether the rule is new or the lines held values before.
TEST_F(NoteSeparatorAhead, ARequiredFieldMadeAnewBetweenFailsAtTheSameLine) {
  Json update = demo_fixture("zqw_design.json");
  const Json codes = demo_fixture("zqw_codes.json");
  for (const Json& t : codes["tables"]) update["tables"].push_back(t);
  field("T040", "I045", update["tables"])["required"] = true;
  make(sys + "ZQW.mdb", update);
  for (bool required_before : {false, true}) {
    SCOPED_TRACE(required_before);
    if (required_before) {
      field("T040", "I045", design["tables"])["required"] = true;
      for (Json& line : design_table("T040")["rows"]) line["I045"] = 1;
    }
    EXPECT_EQ(notes_before_v06(), (Rows{{";=;"}, {";=;"}, {";=;"}}));
    // Up to v<6: later blocks that write the lines would meet the rule too.
    const Outcome one = upgrade(stepwise(5), ui::kNo);
    const Outcome two = upgrade(fused(5), ui::kNo);
    EXPECT_FALSE(one.upgraded);
    EXPECT_FALSE(two.upgraded);
    EXPECT_EQ(one.database, two.database);
    EXPECT_EQ(one.log, two.log);
    ASSERT_FALSE(two.log.empty());
    EXPECT_NE(two.log.back().find("T040.I045"), std::string::npos);
  }
}

// From version 2 to 5 block v<2 does not run: v<6 makes the separator.
TEST_F(NoteSeparatorAhead, FromVersionTwoToFiveItsBlockMakesIt) {
  for (int version : {2, 5}) {
    SCOPED_TRACE(version);
    set_version(version);
    set_rows("T040", {"L000", "L001", "L002", "A016", "M900"},
             {{1, 1, 1, "", "\r;ｺｰﾄﾞ=123;"}, {1, 1, 2, "", nullptr}, {1, 1, 3, "", "a\rb\rc"}});
    ASSERT_TRUE(upgrade(fused(), ui::kNo).upgraded);
    EXPECT_EQ(rows("T040", {"M900"}), (Rows{{";=;;ｺｰﾄﾞ=123;"}, {"<null>"}, {"a;=;b\rc"}}));
  }
}

}  // namespace
}  // namespace zq::design::testing
