// Steps 28 to 31 of the user second stage: the blank A008 of the kinds "D"
// and "H", the term text of the rates, and the code fields of the six code
// tables retyped from the templates.
#include <array>

#include "second_stage_fixture.h"

namespace zq::user::testing {
namespace {

// The note every step of this file records after its version; the tests expect it as "更新=<step>|"
// followed by this text.
const std::string kUpdated = "zqﾕｰｻﾞｰ.mdb を更新しました。";
// The compaction record after the version, which steps 30 and 31 ask for.
const std::string kCompacted = "|zqﾕｰｻﾞｰ.mdb  最適化をしました。";

// A code table as the user database holds it before step 30: the code
// fields as short texts, Key03 and Key04 on A003 and A010.
Json user_code_table(const std::string& name, const Json& rows = Json::array()) {
  Json t = table_json(name, "L000:Long A000:Text A003:Text A010:Text A011:Text A012:Text A015:Text A020:Text",
                      {"L000", "A000"}, rows);
  // A003, A010, A011, A012 and A015 become texts of 10, so the retype in step 30 shows as new
  // sizes of 20 and 40 and a Long A011; L000, A000 and A020 keep the size table_json gives them.
  for (Json& f : t["fields"]) {
    if (f["name"] != "L000" && f["name"] != "A000" && f["name"] != "A020") f["size"] = 10;
  }
  // Both user indexes start with L000, while the template's Key03 is (A003, L000) and unique; the
  // tests tell which definition survived by this order and flag.
  t["indexes"].push_back({{"name", "Key03"}, {"fields", {"L000", "A003"}}});
  t["indexes"].push_back({{"name", "Key04"}, {"fields", {"L000", "A010"}}});
  return t;
}

// The release's code table: A003 a text of 20, A010 a text of 40, A011 a
// number, A012 and A015 texts of 40; Key03 on (A003, L000), Key04 when asked.
Json template_code_table(const std::string& name, bool key04 = true) {
  // The template has no A020, so the user's A020 stays after step 30, and the retyped code fields
  // come after it in field order.
  Json t = table_json(name, "L000:Long A000:Text A003:Text A010:Text A011:Long A012:Text A015:Text", {"L000", "A000"});
  for (Json& f : t["fields"]) {
    if (f["name"] == "A003") f["size"] = 20;
    if (f["name"] == "A010" || f["name"] == "A012" || f["name"] == "A015") f["size"] = 40;
  }
  t["indexes"].push_back({{"name", "Key03"}, {"fields", {"A003", "L000"}}, {"unique", true}});
  // Passing false leaves Key04 out; step 30 then drops the user's Key04 from T224 instead of
  // keeping it.
  if (key04) t["indexes"].push_back({{"name", "Key04"}, {"fields", {"L000", "A010"}}});
  return t;
}

class CodeStepsTest : public SecondStageBlocksTest {
 protected:
  // Opens the database at path in a fresh Workspace and returns {"unique", "fields" in key order},
  // or JSON null when the table has no such index, so a missing index compares equal to nullptr.
  Json index_fields(const std::string& table, const std::string& index) {
    db::Workspace ws;
    const db::TableDef def = ws.open_database(path).table_def(table);
    const db::Index* ix = def.find_index(index);
    if (ix == nullptr) return nullptr;
    Json out{{"unique", ix->unique}, {"fields", Json::array()}};
    for (const db::IndexField& f : ix->fields) out["fields"].push_back(f.name);
    return out;
  }
};

TEST_F(CodeStepsTest, StepTwentyEightBlanksA008OfTheKindsDAndHOnly) {
  // (A000, A006, A008 before, A008 after)
  const std::vector<std::array<const char*, 4>> cases = {
      {"d1", "D", nullptr, " "}, {"d2", "D", "x", " "}, {"d3", "D", " ", " "}, {"d4", "D", "", " "},
      {"h1", "H", "  ", " "},    {"l1", "d", "x", "x"}, {"l2", "h", nullptr, "<null>"},
      {"n1", nullptr, "x", "x"}, {"o1", "X", "x", "x"}, {"s1", "D ", "x", "x"},
  };
  // Only the exact kinds "D" and "H" blank A008 to one space, whatever A008 held, Null and ""
  // included; "d", "h", a Null kind, "X" and "D " with a trailing space keep it, even a Null one
  // (l2).
  Json data = Json::array();
  Rows expected;
  for (const auto& c : cases) {
    // Every row gets L000 0; a nullptr in the case becomes a JSON null, which rows() reads back as
    // "<null>".
    data.push_back({0, c[0], c[1] ? Json(c[1]) : Json(nullptr), c[2] ? Json(c[2]) : Json(nullptr)});
    expected.push_back({c[0], c[3]});
  }
  // The same rows go into T214 and T224, so one expected list checks both tables.
  user_table(table_json("T214", "L000:Long A000:Text A006:Text A008:Text", {"L000", "A000"}, data));
  user_table(table_json("T224", "L000:Long A000:Text A006:Text A008:Text", {"L000", "A000"}, data));
  ASSERT_TRUE(run_blocks(27, {28})) << last_error();
  EXPECT_EQ(rows("T214", {"A000", "A008"}), expected);
  EXPECT_EQ(rows("T224", {"A000", "A008"}), expected);
  // The caption lists T254 even though this test sets up only T214 and T224.
  EXPECT_EQ(ui.step_texts().front(), "ﾕｰｻﾞｰ(T214,T224,T254) 更新中");
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=28|" + kUpdated}));
}

TEST_F(CodeStepsTest, StepTwentyEightWithoutT224AndItsFailureWithoutTheUpdateDatabase) {
  drop_table("T224");
  // A kind "H" with a Null A008 is enough to see the step work on T214 alone.
  user_table(table_json("T214", "L000:Long A000:Text A006:Text A008:Text", {"L000", "A000"}, {{0, "a", "H", nullptr}}));
  ASSERT_TRUE(run_blocks(27, {28})) << last_error();
  EXPECT_EQ(rows("T214", {"A008"}), (Rows{{" "}}));
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=28|" + kUpdated}));

  // The step reads nothing from the update-data database but cannot go on
  // without it.
  std::filesystem::remove(sys + "ZQW.mdb");
  // The failure leaves the version at 27, and A008 is Null as the row was set up, not the blank of
  // the first run.
  EXPECT_FALSE(run_blocks(27, {28}));
  EXPECT_EQ(version(), 27);
  EXPECT_EQ(rows("T214", {"A008"}), (Rows{{"<null>"}}));
}

TEST_F(CodeStepsTest, StepTwentyNineSetsTheTermOfTheRatesBeforeRow100000) {
  const std::string term = "あり_1ヶ月以上";
  struct Case {
    std::vector<int> l000;
    std::vector<bool> changed;
  };
  // The walk stops at the row whose L000 is exactly 100000: with 100000 present, 100001 after it
  // keeps "old"; without it, 100001 gets the term too; a first row of 100000 changes nothing.
  const Case cases[] = {
      {{5, 99999, 100000, 100001}, {true, true, false, false}},
      {{5, 99999, 100001}, {true, true, true}},  // no row 100000: every row
      {{100000, 100001}, {false, false}},         // the first row stops the walk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.l000.front());
    Json data = Json::array();
    Rows expected;
    for (std::size_t i = 0; i < c.l000.size(); ++i) {
      // Every row starts with A000 "a" and the memo "old", so a changed row is the only one that
      // differs from it.
      data.push_back({c.l000[i], "a", "old"});
      expected.push_back({std::to_string(c.l000[i]), c.changed[i] ? term : "old"});
    }
    user_table(table_json("T231", "L000:Long A000:Text M014:Memo", {"L000", "A000"}, data));
    ASSERT_TRUE(run_blocks(28, {29})) << last_error();
    EXPECT_EQ(rows("T231", {"L000", "M014"}), expected);
  }
  EXPECT_EQ(ui.step_texts().back(), "ﾕｰｻﾞｰ(T231) 更新中");
}

TEST_F(CodeStepsTest, StepThirtyGivesTheCodeFieldsTheTemplatesDefinitionsAndKeepsTheirValues) {
  for (const char* t : {"T214", "T224", "T244", "T254", "T264"}) {
    // The second row mixes Null and the empty text, so the retype shows it keeps the two apart;
    // "42" must come back as the Long 42.
    user_table(user_code_table(t, {{0, "k1", "c3", "c10", "42", "c12", "c15", "x"}, {1, "k2", nullptr, "", nullptr, "z", nullptr, "y"}}));
  }
  // T264 has no index on the code fields (it could not lose them).
  Json& own = table("T264")["indexes"];
  // Keeps only the table's first index, so T264 loses Key03 and Key04.
  own.erase(own.begin() + 1, own.end());
  // T274 has no A003 and no A020; its template has A003, which step 30 brings in as A003W.
  user_table(table_json("T274", "L000:Long A000:Text A010:Text A011:Text A012:Text A015:Text", {"L000", "A000"},
                        {{0, "k1", "c10", "7", "c12", "c15"}}));
  update_db_with({template_code_table("T214"), template_code_table("T224", false), template_code_table("T244"),
                  template_code_table("T254"), template_code_table("T264"), template_code_table("T274")});
  // Cache tables in the work database; only U999 is left afterwards, so the step drops the caches
  // of the tables it touches.
  caches({"U214", "C214", "U224", "C264", "U274", "C274", "U999"});

  ASSERT_TRUE(run_blocks(29, {30})) << last_error();
  const std::vector<std::string> moved{"L000", "A000", "A020", "A003", "A010", "A011", "A012", "A015"};
  for (const char* t : {"T214", "T224", "T244", "T254", "T264"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(field_names(t), moved);
    EXPECT_EQ(field(t, "A003").size, 20);
    EXPECT_EQ(field(t, "A010").size, 40);
    EXPECT_EQ(field(t, "A011").type, db::DataType::Long);
    EXPECT_EQ(rows(t, {"A003", "A010", "A011", "A012", "A015", "A020"}),
              (Rows{{"c3", "c10", "42", "c12", "c15", "x"}, {"<null>", "", "<null>", "z", "<null>", "y"}}));
  }
  // Key03 and Key04 as the template has them, on the four indexed tables
  // (T224's template has no Key04); none on T264, whatever its template has.
  const Json key03{{"unique", true}, {"fields", {"A003", "L000"}}};
  // Key04 is not unique in the template, unlike Key03.
  const Json key04{{"unique", false}, {"fields", {"L000", "A010"}}};
  for (const char* t : {"T214", "T244", "T254"}) {
    EXPECT_EQ(index_fields(t, "Key03"), key03) << t;
    EXPECT_EQ(index_fields(t, "Key04"), key04) << t;
  }
  EXPECT_EQ(index_fields("T224", "Key03"), key03);
  EXPECT_EQ(index_fields("T224", "Key04"), nullptr);
  EXPECT_EQ(index_fields("T264", "Key03"), nullptr);
  EXPECT_EQ(index_fields("T264", "Key04"), nullptr);
  // T274 keeps its A003 out of it, with an empty A003W from the template.
  EXPECT_EQ(field_names("T274"), (std::vector<std::string>{"L000", "A000", "A003W", "A010", "A011", "A012", "A015"}));
  // A003W is added empty, while A010 and A011 keep the row's values.
  EXPECT_EQ(rows("T274", {"A003W", "A010", "A011"}), (Rows{{"<null>", "c10", "7"}}));
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"U999"}));
  // One compaction record, after step 30's note.
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=30|" + kUpdated, kCompacted}));
}

TEST_F(CodeStepsTest, StepThirtyAfterAFailedRunReplacesTheLeftoverTemporaryField) {
  Json t = user_code_table("T214", {{0, "k1", "c3", "c10", "1", "c12", "c15", "x"}});
  // A Long A010W holding 99 stands for the temporary field a failed run left behind; A010 ending
  // as "c10" and no A010W in the field list show it was replaced, not reused.
  t["fields"].push_back({{"name", "A010W"}, {"type", "Long"}});
  // Each row gets the 99 so it matches the extra field.
  for (Json& row : t["rows"]) row.push_back(99);
  user_table(t);
  update_db_with({template_code_table("T214")});
  ASSERT_TRUE(run_blocks(29, {30})) << last_error();
  EXPECT_EQ(field_names("T214"), (std::vector<std::string>{"L000", "A000", "A020", "A003", "A010", "A011", "A012", "A015"}));
  EXPECT_EQ(rows("T214", {"A010"}), (Rows{{"c10"}}));
}

// Tables that an earlier run without a transaction left with code values in
// their "W" fields alone (the old fields deleted, some or none renamed yet):
// the retype finishes from them and the stage reaches its version.
TEST_F(CodeStepsTest, StepThirtyFinishesTablesLeftHalfRetyped) {
  const Json data = {{0, "k1", "c3", "c10", "42", "c12", "c15", "x"}, {1, "k2", nullptr, "", nullptr, "z", nullptr, "y"}};
  // Each case passes a different set of code fields to leave_half_retyped, from all five on T214
  // down to one on T224 and T254.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"T214", {"A003", "A010", "A011", "A012", "A015"}},
      {"T224", {"A010"}},
      {"T244", {"A010", "A015"}},
      {"T254", {"A003"}},
      {"T264", {"A011", "A012"}},
  };
  std::vector<Json> templates;
  for (const auto& [name, half_done] : cases) {
    Json t = user_code_table(name, data);
    if (std::string_view(name) == "T264") {
      Json& own = t["indexes"];
      own.erase(own.begin() + 1, own.end());  // no index on its code fields
    }
    test::leave_half_retyped(t, half_done);
    user_table(t);
    templates.push_back(template_code_table(name));
  }
  Json t274 = table_json("T274", "L000:Long A000:Text A010:Text A011:Text A012:Text A015:Text", {"L000", "A000"},
                         {{0, "k1", "c10", "7", "c12", "c15"}});
  // T274 takes four fields, since it has no A003.
  test::leave_half_retyped(t274, {"A010", "A011", "A012", "A015"});
  user_table(t274);
  templates.push_back(template_code_table("T274"));
  update_db_with(templates);

  ASSERT_TRUE(run_blocks(29, {30, 31})) << last_error();
  // Steps 30 and 31 take the stage to its version of 37.
  EXPECT_EQ(version(), 37);
  for (const auto& [name, half_done] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(field_names(name), (std::vector<std::string>{"L000", "A000", "A020", "A003", "A010", "A011", "A012", "A015"}));
    EXPECT_EQ(field(name, "A003").size, 20);
    EXPECT_EQ(field(name, "A011").type, db::DataType::Long);
    EXPECT_EQ(rows(name, {"A003", "A010", "A011", "A012", "A015", "A020"}),
              (Rows{{"c3", "c10", "42", "c12", "c15", "x"}, {"<null>", "", "<null>", "z", "<null>", "y"}}));
  }
  // No A003W is left on T274, as step 31 also ran.
  EXPECT_EQ(field_names("T274"), (std::vector<std::string>{"L000", "A000", "A010", "A011", "A012", "A015"}));
  EXPECT_EQ(field("T274", "A010").size, 40);
  EXPECT_EQ(rows("T274", {"A010", "A011", "A012", "A015"}), (Rows{{"c10", "7", "c12", "c15"}}));
}

TEST_F(CodeStepsTest, StepThirtyFailsOnWhatItCannotCopyAndLeavesTheDatabaseAsItWas) {
  // "abc" in A011 cannot become the template's Long, so the copy fails.
  const Json value_row = Json::array({{0, "k1", "c3", "c10", "abc", "c12", "c15", "x"}});
  Json without_a011 = user_code_table("T244");
  // Index 4 of L000, A000, A003, A010, A011, … is A011.
  without_a011["fields"].erase(4);
  Json template_without_a015 = template_code_table("T244");
  // Index 6 of the template's L000, A000, A003, A010, A011, A012, A015 is A015.
  template_without_a015["fields"].erase(6);
  struct Case {
    const char* what;
    Json user_table;
    std::vector<Json> templates;
    std::string error;  // empty: the engine's
  };
  const Case cases[] = {
      {"user table without A011", without_a011, {template_code_table("T244")}, "T244 に A011 がありません。"},
      {"template without A015", user_code_table("T244"), {template_without_a015}, "更新データ ZQW.mdb の T244 に A015 がありません。"},
      {"no template", user_code_table("T244"), {}, ""},
      {"a value the new type cannot take", user_code_table("T244", value_row), {template_code_table("T244")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before each run so that -1 afterwards shows the failed run reset it.
    ctx->run = 7;
    // Each case starts again from the demo's user database.
    user = demo_fixture("user.json");
    user_table(c.user_table);
    update_db_with(c.templates);
    EXPECT_FALSE(run_blocks(29, {30}));
    EXPECT_EQ(version(), 29);
    EXPECT_EQ(ctx->run, -1);
    if (!c.error.empty()) {
      // The step's own message, followed by the rolled-back note.
      EXPECT_EQ(last_error(), c.error + std::string(rc::kRolledBackNote));
    }
    // T214 went through before T244 failed; both are as they were.
    EXPECT_EQ(field("T214", "A010").size, 10);
    EXPECT_EQ(field("T244", "A010").size, 10);
  }
}

TEST_F(CodeStepsTest, StepThirtyOneRemovesTheLeftoverA003WOfT274) {
  user_table(table_json("T274", "L000:Long A000:Text A010:Text A011:Text A012:Text A015:Text", {"L000", "A000"},
                        {{0, "k1", "c10", "7", "c12", "c15"}}));
  // The template has an A003 that the user's T274 lacks, which is where the A003W comes from.
  update_db_with({template_code_table("T274")});
  caches({"U274", "C274", "U999"});
  ASSERT_TRUE(run_blocks(29, {30, 31})) << last_error();
  EXPECT_EQ(field_names("T274"), (std::vector<std::string>{"L000", "A000", "A010", "A011", "A012", "A015"}));
  // A010 and A011 keep their values after both steps.
  EXPECT_EQ(rows("T274", {"A010", "A011"}), (Rows{{"c10", "7"}}));
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"U999"}));
  // The compaction record comes once, after step 31's note.
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=30|" + kUpdated, "更新=31|" + kUpdated, kCompacted}));
}

TEST_F(CodeStepsTest, StepThirtyOneAloneWithoutT274StillAsksForACompaction) {
  drop_table("T274");
  ASSERT_TRUE(run_blocks(30, {31})) << last_error();
  // Step 31 still records its note and the compaction even though it has no T274 to work on.
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=31|" + kUpdated, kCompacted}));
}

TEST_F(CodeStepsTest, FromVersionTwentyNineStepsTwentyEightAndTwentyNineAreSkipped) {
  // A006 "D" with A008 "x" would be blanked by step 28 if it ran.
  user_table(table_json("T214", "L000:Long A000:Text A003:Text A006:Text A008:Text A010:Text A011:Text A012:Text A015:Text",
                        {"L000", "A000"}, {{0, "a", "c", "D", "x", "c", "1", "c", "c"}}));
  update_db_with({template_code_table("T214")});
  ASSERT_TRUE(run_blocks(29, {28, 29, 30, 31})) << last_error();
  EXPECT_EQ(rows("T214", {"A008"}), (Rows{{"x"}}));
  // The three T231 rows of the demo keep a Null M014, which step 29 would have set.
  EXPECT_EQ(rows("T231", {"M014"}), (Rows{{"<null>"}, {"<null>"}, {"<null>"}}));
  // No notes for steps 28 and 29.
  EXPECT_EQ(notes(), (std::vector<std::string>{"更新=30|" + kUpdated, "更新=31|" + kUpdated, kCompacted}));
}

}  // namespace
}  // namespace zq::user::testing
