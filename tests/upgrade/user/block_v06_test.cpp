// Block 6 of the user first stage: the field layout of version 6.
#include "user_fixture.h"

namespace zq::user::testing {
namespace {

// Runs block 6 of the user first stage alone against a user database made at version 5, so each
// test sees only that block's changes.
class BlockSixTest : public UserTest {
 protected:
  // Block 6 alone, from version 5.
  bool run_block() {
    make_user(5);
    // Block 6 sits at index 3; checking its threshold guards that index.
    const rc::Block& block6 = first_stage_blocks()[3];
    EXPECT_EQ(block6.threshold, 6);
    rc::FrameArgs args;
    args.path = path;
    args.name = "T254";
    args.label = kUserLabel;
    args.work_path = work;
    // A one-element span makes the frame run just this block; the result is the frame's success.
    return rc::run_upgrade_frame(*ctx, first_stage_kind(), args, std::span(&block6, 1));
  }
  // Field names of table `t` in definition order, which shows where renamed and added fields sit.
  std::vector<std::string> field_names(const std::string& t) {
    db::Workspace ws;
    std::vector<std::string> out;
    for (const db::Field& f : ws.open_database(path).table_def(t).fields) out.push_back(f.name);
    return out;
  }
};

TEST_F(BlockSixTest, T230TakesItsNumberTextDatesAndCategoryDefault) {
  struct Case {
    int category;
    const char* code;  // I013 of the row whose code was 0
  };
  // Each case calls run_block, which rebuilds the database at version 5; category 1 gives the
  // code-0 row I013 5, categories 0 and 4 give 4.
  for (const Case c : {Case{1, "5"}, Case{0, "4"}, Case{4, "4"}}) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    ASSERT_TRUE(run_block());
    // (I010 2, L013 57, I013 0) and (I010 0, L013 12, I013 7)
    const Rows r = rows("T230", {"A031", "I013", "L013", "D016", "D017"});
    // The row with L013 57 gets A031 "57," and L013 0; the row with I010 0 gets no A031, keeps
    // I013 7 and has L013 reset.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][0], "57,");
    EXPECT_EQ(r[0][1], c.code);
    EXPECT_EQ(r[0][2], "0");
    EXPECT_EQ(r[0][3], "<null>");
    EXPECT_NE(r[0][4], "<null>");
    EXPECT_EQ(r[1], (std::vector<std::string>{"<null>", "7", "0", "<null>", "<null>"}));
  }
  // A031 is 20 wide after the block; the failure test shows it at 10 before.
  EXPECT_EQ(field("T230", "A031").size, 20);
  // A031W came first, then the dates; A031W took A031's name in its place.
  EXPECT_EQ(field_names("T230"), (std::vector<std::string>{"L000", "I010", "I013", "L013", "A020", "A021",
                                                          "A022", "A023", "A024", "L014", "L023", "L024",
                                                          "L025", "A031", "D016", "D017", "D018", "D019",
                                                          "D020"}));
  EXPECT_EQ(field("T230", "D017").type, db::DataType::Date);
}

TEST_F(BlockSixTest, NewFieldsAreResetAndProductRowsRefreshed) {
  table("T250")["rows"] = Json::array({{0, "a", "B1", 0, "1", nullptr, nullptr}});
  // (L000, A000, A010, M040, M050, M060)
  Json forms = Json::array();
  int n = 0;
  // Only the codes that begin with "108" and run longer get A040 "ABCJ"; "108" itself, the "109"
  // codes and Null stay Null.
  for (Json a010 : {Json("1080"), Json("1089"), Json("10805"), Json("1085"), Json("108"), Json("109"),
                    Json("1090"), Json(nullptr)}) {
    forms.push_back({0, "F" + std::to_string(++n), a010, nullptr, nullptr, nullptr, nullptr});
  }
  table("T284")["rows"] = forms;
  ASSERT_TRUE(run_block());
  // The new T250 numbers start at 0 and A040 stays Null.
  EXPECT_EQ(rows("T250", {"I033", "I034", "I035", "A040"}), (Rows{{"0", "0", "0", "<null>"}}));
  EXPECT_EQ(rows("T284", {"A040"}), (Rows{{"ABCJ"}, {"ABCJ"}, {"ABCJ"}, {"ABCJ"}, {"<null>"}, {"<null>"},
                                          {"<null>"}, {"<null>"}}));
  EXPECT_EQ(rows("T284", {"L051"})[0][0], "0");
  for (const auto& r : rows("T282", {"I060", "A060"})) EXPECT_EQ(r, (std::vector<std::string>{"0", ""}));
  EXPECT_EQ(field("T270", "M011").type, db::DataType::Memo);
  EXPECT_EQ(field("T276", "I043").type, db::DataType::Integer);
  // T286 ends with the rows P1, P2 and U1 under L001 1, 2 and 10000, and the work file holds only
  // U999.
  EXPECT_EQ(rows("T286", {"L001", "A010"}), (Rows{{"1", "P1"}, {"2", "P2"}, {"10000", "U1"}}));
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"U999"}));
}

TEST_F(BlockSixTest, ANullNumberEndsTheStageNamingTheRow) {
  // A row with L000 3 and a Null L013 cannot give an A031, so the block fails.
  table("T230")["rows"].push_back(
      {3, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1, 1, 1});
  EXPECT_FALSE(run_block());
  // Version 5 and A031 still 10 wide show the whole block was rolled back; the one record names
  // the table, the row and the reason.
  EXPECT_EQ(version(), 5);
  EXPECT_EQ(field("T230", "A031").size, 10);
  const auto records = log();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].m011, "T230 (L000=3): L013 が Null のため A031 を作成できません。（変更は元に戻しました）");
}

// Dropping these tables still lets the block succeed: they are passed over.
TEST_F(BlockSixTest, TablesTheDatabaseLacksArePassedOver) {
  for (const char* t : {"T230", "T282", "T284", "T286"}) drop_table(t);
  EXPECT_TRUE(run_block());
}

}  // namespace
}  // namespace zq::user::testing
