// Blocks 14 and 15 of the user second stage.
#include "second_stage_fixture.h"

namespace zq::user::testing {
namespace {

const std::vector<std::string> kLineKey{"L000", "A000", "L001"};

class TemplateFieldsTest : public SecondStageBlocksTest {};

TEST_F(TemplateFieldsTest, FieldsAreMadeAgainFromTheTemplatesAndCachesDroppedInAFullRun) {
  // The user T260 has I013, which the template lacks, and I016, outside the
  // range; the template's I0105 falls into the range "I010" to "I015".
  user_table(table_json("T260", "L000:Long A015:Text I013:Integer I016:Integer I010:Long", {"L000"},
                        {{1, "a", 13, 16, 10}}));
  update_db_with({table_json("T260",
                             "L000:Long A015:Memo C011:Currency C012:Currency I010:Integer I0105:Integer "
                             "I011:Integer I012:Integer I014:Integer I015:Integer I016:Integer",
                             {"L000"})});
  table("T231")["fields"].push_back({{"name", "E010"}, {"type", "Long"}});
  for (Json& r : table("T231")["rows"]) r.push_back(7);

  for (const bool full : {false, true}) {
    SCOPED_TRACE(full);
    caches({"C231", "U231", "C254", "U254", "C260", "U260", "C999"});
    ASSERT_TRUE(run_blocks(13, {14}, full)) << last_error();
    EXPECT_EQ(field_names("T260"), (std::vector<std::string>{"L000", "I013", "I016", "A015", "C011", "C012",
                                                             "I010", "I0105", "I011", "I012", "I014", "I015"}));
    EXPECT_EQ(field("T260", "A015").type, db::DataType::Memo);
    EXPECT_EQ(rows("T260", {"I013", "I016", "A015", "I010"}), (Rows{{"13", "16", "<null>", "<null>"}}));
    EXPECT_EQ(field("T231", "E010").type, db::DataType::Text);
    EXPECT_EQ(rows("T231", {"E010"}), (Rows{{"<null>"}, {"<null>"}, {"<null>"}}));
    EXPECT_EQ(field("T254", "I011").type, db::DataType::Integer);
    EXPECT_EQ(table_names(work).size(), full ? 1u : 7u);
  }
}

class ReportFormsTest : public SecondStageBlocksTest {
 protected:
  void SetUp() override {
    SecondStageBlocksTest::SetUp();
    caches({"C231", "U231", "C284", "U284", "C282"});
    // (L000, A000 form, A001 name, L001, I010, I012, I060)
    user_table(table_json("T282", "L000:Long A000:Text A001:Text L001:Long I010:Integer I012:Integer I060:Integer",
                          kLineKey,
                          {{0, "F1", "Form", 1, 2, 0, 1},
                           {0, "F1", "Form", 2, 2, 0, 0},
                           {0, "F1", "Form", 3, 1, 0, 0},
                           {0, "F1", "Form", 4, 2, 0, 1},
                           {0, "F2", "Trans", 1, 2, 0, 0},
                           {0, "F2", "TRANS", 2, 2, 0, 0},
                           {0, "F3", "Trans", 1, 1, 0, 0}}));
    // (L000, A000 form, A004 code, M043, M050, M060)
    user_table(table_json("T284", "L000:Long A000:Text A004:Text M043:Memo M050:Memo M060:Memo", {"L000", "A000"},
                          {{0, "F1", "C1", "old", "a50", "a60"},
                           {1, "F1", "C2", nullptr, "b50", "b60"},
                           {0, "F2", "C3", nullptr, "c50", "c60"},
                           {2, "f1", "C4", nullptr, "d50", "d60"}}));
    // (L000, A000, A001 code, A010)
    user_table(table_json("T281", "L000:Long A000:Text A001:Text A010:Text", {"L000", "A000"},
                          {{0, "r1", "C1", "2"},
                           {0, "r2", "C2", "2"},
                           {0, "r3", "C3", "2"},
                           {0, "r4", "R9", "2"},
                           {0, "r5", "C1", "1"},
                           {0, "r6", "c1", "2"},
                           {0, "r7", "R8", "2 "}}));
  }
  // T184 of the update-data database as the standard upgrade leaves it.
  void standard_codes(const Json& rows) {
    update_db_with({table_json("T184", "L000:Long A000:Text A004:Text", {"L000", "A000"}, rows)});
  }
};

const std::string kNoCodes =
    "|ZQW.mdb の T184 に標準の帳票コードがないため、標準の帳票コードによる T281 の更新はしていません。";

TEST_F(ReportFormsTest, FieldsRenamesTransLinesAndTheCascadeWithTheStandardCodes) {
  standard_codes({{0, "R8", nullptr}, {0, "R9", nullptr}});
  ASSERT_TRUE(run_blocks(14, {15})) << last_error();

  // T231: the five fields made again at the end, holding their values.
  EXPECT_EQ(field_names("T231"),
            (std::vector<std::string>{"L000", "A000", "S020", "S021", "S022", "I052", "I061", "I062", "I063", "I064",
                                      "A020", "M014", "I012", "I013", "L011", "I017", "I018"}));
  for (const auto& r : rows("T231", {"I012", "I013", "L011", "I017", "I018"})) {
    EXPECT_EQ(r, (std::vector<std::string>{"0", "2", "0", "0", "2"}));
  }
  // T284: M043 made again last, the memo fields renamed in place; the rows
  // of the marked form F1 carry M042 over.
  EXPECT_EQ(field_names("T284"), (std::vector<std::string>{"L000", "A000", "A004", "M041", "M042", "M043"}));
  EXPECT_EQ(rows("T284", {"A000", "M041", "M042", "M043"}),
            (Rows{{"F1", "a50", "0", "a60"}, {"F2", "c50", "c60", "0"}, {"F1", "b50", "0", "b60"},
                  {"f1", "d50", "d60", "0"}}));
  // T282: the marked lines get I012 2, the I010 2 lines of their form I010 3;
  // the "Trans" line with I010 2 gets I012 2.
  EXPECT_EQ(rows("T282", {"A000", "L001", "I010", "I012"}),
            (Rows{{"F1", "1", "3", "2"}, {"F1", "2", "3", "0"}, {"F1", "3", "1", "0"}, {"F1", "4", "3", "2"},
                  {"F2", "1", "2", "2"}, {"F2", "2", "2", "0"}, {"F3", "1", "1", "0"}}));
  // T281: the codes of F1's forms and the standard codes, "2" only.
  EXPECT_EQ(rows("T281", {"A010"}), (Rows{{"3"}, {"3"}, {"2"}, {"3"}, {"1"}, {"2"}, {"2 "}}));
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"C282"}));
  EXPECT_TRUE(notes().empty());
}

TEST_F(ReportFormsTest, WithoutStandardCodesOnlyTheUserCodesApplyAndARecordSaysSo) {
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing);
    if (missing) {
      update_db_with({});
    } else {
      standard_codes(Json::array());
    }
    ASSERT_TRUE(run_blocks(14, {15})) << last_error();
    EXPECT_EQ(rows("T281", {"A010"}), (Rows{{"3"}, {"3"}, {"2"}, {"2"}, {"1"}, {"2"}, {"2 "}}));
    EXPECT_EQ(notes().back(), kNoCodes);
  }
}

TEST_F(ReportFormsTest, WithoutMarkedLinesOnlyTheStandardCodesApply) {
  for (Json& r : table("T282")["rows"]) r[6] = 0;
  standard_codes({{0, "R9", nullptr}});
  ASSERT_TRUE(run_blocks(14, {15})) << last_error();
  EXPECT_EQ(rows("T284", {"M042", "M043"})[0], (std::vector<std::string>{"a60", "0"}));
  EXPECT_EQ(rows("T281", {"A010"}), (Rows{{"2"}, {"2"}, {"2"}, {"3"}, {"1"}, {"2"}, {"2 "}}));
}

TEST_F(ReportFormsTest, TablesTheDatabaseLacksArePassedOver) {
  for (const char* t : {"T231", "T281", "T282", "T284"}) drop_table(t);
  EXPECT_TRUE(run_blocks(14, {15}));
  EXPECT_TRUE(notes().empty());
}

TEST_F(ReportFormsTest, AFormTableRenamedByAnEarlierReleaseEndsTheStage) {
  Json& t284 = table("T284");
  t284["fields"][4]["name"] = "M041";
  EXPECT_FALSE(run_blocks(14, {15}));
  EXPECT_EQ(version(), 14);
  EXPECT_EQ(field_names("T231").size(), 12u);
}

}  // namespace
}  // namespace zq::user::testing
