// The learning frame and driver: version gate, code conversions, the step
// procedures and their places, failures, and the database list.
#include <gtest/gtest.h>

#include "learning_fixture.h"
#include "platform/db/error.h"

namespace zq::learning::testing {
namespace {

// Each of the three steps only writes a record of its own number for T330, and log_a012() reads it
// back as 更新=24, 更新=34 or 更新=36.
void step_a(rc::UpgradeContext& u) { u.step_record(24, "T330"); }
void step_b(rc::UpgradeContext& u) { u.step_record(34, "T330"); }
void step_c(rc::UpgradeContext& u) { u.step_record(36, "T330"); }
// Changes the learning database, then fails.
void step_fails(rc::UpgradeContext& u) {
  // Both writes land before the throw, so the frame must undo them:
  // AFailingStepLeavesTheDatabaseAsItWas finds version 23 again afterwards.
  u.database().update_rows("T352", {{"A010", db::Value("changed")}});
  u.database().delete_rows("data");
  // The error's text 重複 reaches the log as "error: 重複（変更は元に戻しました）".
  throw db::Error(db::err::kDuplicateKey, "重複");
}

// A block runs only when the database's version is below its threshold. A database at 33 skips
// block 24 and runs 34 and 36. One at 69 or 70 runs none.
const rc::Block kFirst[] = {{24, step_a, "a"}, {34, step_b, "b"}};
const rc::Block kSecond[] = {{36, step_c, "c"}};
// Step 35 fails after step 24 has already recorded, so block 36 never runs.
const rc::Block kFailing[] = {{24, step_a, "a"}, {35, step_fails, "fails"}, {36, step_c, "c"}};

// The third and fourth procedures carry no blocks, and all four are flagged true.
const StepProcedure kComplete[] = {{"data_update_d_sub01", kFirst, true},
                                   {"data_update_d_sub02", kSecond, true},
                                   {"data_update_d_sub03", {}, true},
                                   {"data_update_d_sub04", {}, true}};
// The third procedure is flagged false, so the frame runs the blocks of the first two and then
// stops with kMissing3 instead of writing version 69.
const StepProcedure kThirdMissing[] = {{"data_update_d_sub01", kFirst, true},
                                       {"data_update_d_sub02", kSecond, true},
                                       {"data_update_d_sub03", {}, false},
                                       {"data_update_d_sub04", {}, true}};
const StepProcedure kFailingFirst[] = {{"data_update_d_sub01", kFailing, true},
                                       {"data_update_d_sub02", kSecond, true},
                                       {"data_update_d_sub03", {}, true},
                                       {"data_update_d_sub04", {}, true}};

// The M010 text that the conversion records on T352 carry.
constexpr const char* kConverted = "zq学習.mdb  新単価表コードを更新しました。";
constexpr const char* kMissing3 =
    "error: 学習ﾃﾞｰﾀの更新処理 data_update_d_sub03 の手順がまだ揃っていないため、バージョン 69 には更新しません。（変更は元に戻しました）";

class LearningFrame : public LearningTest {
 protected:
  void SetUp() override {
    LearningTest::SetUp();
    // Every test of this fixture and of LearningDriver starts from make_update().
    make_update();
  }
};

TEST_F(LearningFrame, VersionDecidesConversionsAndSteps) {
  struct Case {
    int version;
    std::vector<std::string> records;
  };
  // Each empty A012 entry is a conversion record, and lower versions get more of them: 4 gets
  // three, 5 two, 9 one and 33 none. Every case that writes anything ends with バージョン=69.
  const Case cases[] = {
      {69, {}},
      {70, {}},
      {5, {"", "", "更新=24", "更新=34", "更新=36", "バージョン=69"}},
      {9, {"", "更新=24", "更新=34", "更新=36", "バージョン=69"}},
      {33, {"更新=34", "更新=36", "バージョン=69"}},
      {4, {"", "", "", "更新=24", "更新=34", "更新=36", "バージョン=69"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Empties T000 of ctx->db[0], where the records are kept, so that each case sees only its own
    // records.
    ctx->db[0].delete_rows("T000");
    make_learning(c.version);
    const bool wrote = run_frame(kComplete);
    EXPECT_EQ(log_a012(), c.records);
    // run_frame reports true exactly when the case wrote records.
    EXPECT_EQ(wrote, !c.records.empty());
    // An untouched database keeps its version. Any other ends at 69.
    EXPECT_EQ(version(), c.records.empty() ? c.version : 69);
    // ctx->run is 7 in every case here, including those that write nothing. Failing runs leave -1
    // instead.
    EXPECT_EQ(ctx->run, 7);
  }
  // Version 4: the conversion records first, the closing record last.
  const auto records = log();
  // The first record belongs to T352 and is a conversion. The step records before the last one
  // belong to T330.
  EXPECT_EQ(records.front().a011, "T352");
  EXPECT_EQ(records.front().m010, kConverted);
  EXPECT_EQ(records.back().a011, "T330");
  EXPECT_EQ(records.back().m010, "zq学習.mdb を更新しました。");
  EXPECT_EQ(records.at(records.size() - 2).m010, "zq学習.mdb T330 を更新しました。");
  // A normal upgrade shows no message box.
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(LearningFrame, AnIncompleteStepProcedureStopsBeforeVersion69) {
  make_learning(4);
  EXPECT_FALSE(run_frame(kThirdMissing));
  // The rolled-back error follows the records of steps 24, 34 and 36. The version stays 4, because
  // those changes were undone too.
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"", "", "", "更新=24", "更新=34", "更新=36", kMissing3}));
  EXPECT_EQ(version(), 4);
  EXPECT_EQ(ctx->run, -1);
}

TEST_F(LearningFrame, TheProgramsProceduresTakeADatabaseTo69) {
  // Per the fixture's comment, category 2 leaves out the fourth conversion in step 24.
  ctx->gintkub = 2;   // no fourth conversion in step 24
  make_learning(23);  // no T330: the steps only record (step 30 makes T340)
  EXPECT_TRUE(run_frame(learning_step_procedures()));
  // The program's procedures have no step 29 or 37, so no record carries those numbers.
  std::vector<std::string> steps = {"更新=24", "更新=25", "更新=26", "更新=27", "更新=28", "更新=30",
                                    "更新=31", "更新=32", "更新=33", "更新=34", "更新=35", "更新=36"};
  for (int n = 38; n <= 69; ++n) steps.push_back("更新=" + std::to_string(n));
  steps.push_back("バージョン=69");
  EXPECT_EQ(log_a012(), steps);
  // Index 5 is step 30's record, which names T340 instead of T330.
  EXPECT_EQ(log().at(5).m010, "zq学習.mdb T340 を更新しました。");
  EXPECT_EQ(version(), 69);
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(LearningFrame, AFailingStepLeavesTheDatabaseAsItWas) {
  make_learning(23);
  EXPECT_FALSE(run_frame(kFailingFirst));
  // Step 24's record survives the rollback. The failure adds one error record under T330.
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=24", "error: 重複（変更は元に戻しました）"}));
  EXPECT_EQ(log().back().a011, "T330");
  EXPECT_EQ(version(), 23);  // the version row deleted by the step is back
  EXPECT_EQ(ctx->run, -1);
}

// First half: the database has no version row, so the frame leaves one error record (I001 1) and
// sets run to -1.
TEST_F(LearningFrame, MissingVersionRowOrFile) {
  make_learning(4, Json::array(), "その他");
  EXPECT_FALSE(run_frame(kComplete));
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].i001, 1);
  EXPECT_EQ(ctx->run, -1);

  // run is reset to 7 so that the second half can show a missing file leaves it alone.
  ctx->run = 7;
  ctx->db[0].delete_rows("T000");
  std::filesystem::remove(path);
  // Without the file, the frame writes nothing and does not count the run as failed.
  EXPECT_FALSE(run_frame(kComplete));
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(LearningFrame, AFailedConversionEndsTheUpgrade) {
  // A T352 without the fields the conversion reads.
  make(path, Json{{"tables",
                   {version_table(4), {{"name", "T352"},
                                       {"fields", {field("L000", "Long")}},
                                       {"indexes", {{{"name", "Key00"}, {"fields", {"L000"}}}}},
                                       {"rows", Json::array({Json::array({0})})}}}}});
  EXPECT_FALSE(run_frame(kComplete));
  const auto records = log();
  // The failed conversion leaves a single error record. No step runs, and the version stays 4.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].i001, 1);
  EXPECT_EQ(version(), 4);
  EXPECT_EQ(ctx->run, -1);
}

TEST_F(LearningFrame, BackupByTheCommandLine) {
  make_learning(33);
  // The command K makes the frame ask for a backup before upgrading.
  ctx->command = "K";
  ui.no_answer();  // the backup's file dialog gets no answer: the upgrade stops
  EXPECT_FALSE(run_frame(kComplete));
  ASSERT_FALSE(ui.boxes().empty());
  // The box text is the backup reminder shown before the dialog.
  EXPECT_EQ(ui.boxes()[0].text, "学習ﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。");
  EXPECT_EQ(version(), 33);
}

// --- the driver ------------------------------------------------------------------

class LearningDriver : public LearningFrame {
 protected:
  // S000 rows are [A000, A011, A012]. A driver entry such as {"T330", path, "DSN"} gives the
  // learning database's code, its file and its name.
  void make_system(const Json& list) {
    Json s000{{"name", "S000"},
              {"fields", {field("A000", "Text", 10), field("A011", "Text", 255), field("A012", "Text", 50)}},
              {"indexes", {{{"name", "Key00"}, {"fields", {"A000"}}, {"unique", true}, {"primary", true}}}},
              {"rows", list}};
    make(sys + "ZQsys.mdb", Json{{"tables", {s000}}});
  }
};

TEST_F(LearningDriver, FullRunAndSingleDatabaseMode) {
  struct Case {
    const char* name;
    std::string strkub, gstrfile, gstrname;
    Json list;
    std::string a011;  // of the first record; "" when none
    std::string label;
  };
  const std::string other = root + "data/other.mdb";
  // The two single mode cases set strkub to datd and point gstrfile at a copy. With a label,
  // gstrname matches the label made in the database.
  const Case cases[] = {
      {"full run", "", "", "", Json::array({{"T154", "/s.mdb", "T154"}, {"T330", path, "DSN"}}), "DSN", "学習"},
      {"no learning row", "", "", "", Json::array({{"T154", "/s.mdb", "T154"}}), "", "学習"},
      {"learning row without a path", "", "", "", Json::array({{"T330", nullptr, "DSN"}}), "", "学習"},
      {"single mode", "datd", other, "", Json::array({{"T330", path, "DSN"}}), "T330", "学習"},
      {"single mode with a label", "datd", other, "書出_A", Json::array({{"T330", path, "DSN"}}), "T330",
       "書出_A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->db[0].delete_rows("T000");
    ctx->run = 7;
    ctx->strkub = c.strkub;
    ctx->gstrfile = c.gstrfile;
    ctx->gstrname = c.gstrname;
    make_system(c.list);
    make_learning(68, Json::array(), c.label);
    // Single mode reads the file named by gstrfile, so the learning database is copied there
    // first.
    if (!c.gstrfile.empty()) std::filesystem::copy_file(path, c.gstrfile, std::filesystem::copy_options::overwrite_existing);

    // Runs the driver with the program's own procedures. Database 68 therefore needs only step 69.
    data_update_d(*ctx);

    const auto records = log();
    if (c.a011.empty()) {
      EXPECT_TRUE(records.empty());
      EXPECT_EQ(ctx->run, 7);
    } else {
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records[0].a011, c.a011);
      // The upgraded file is gstrfile in single mode and otherwise the path from S000.
      EXPECT_EQ(records[0].a010, c.gstrfile.empty() ? path : c.gstrfile);
      // Found by its label, the database goes through step 69.
      EXPECT_EQ(records[0].a012, "更新=69");
      EXPECT_EQ(records.back().a012, "バージョン=69");
    }
    // In every case, successful or not, the driver leaves db[1] and rs[1] closed.
    EXPECT_FALSE(ctx->db[1].is_open());
    EXPECT_FALSE(ctx->rs[1].is_open());
  }
}

TEST_F(LearningDriver, NoSystemDatabaseIsAFailureOfTheKind) {
  // No ZQsys.mdb was made, so the driver records one error naming S000 and sets run to -1.
  data_update_d(*ctx);
  const auto records = log();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].i001, 1);
  EXPECT_EQ(records[0].a011, "S000");
  EXPECT_EQ(ctx->run, -1);
}

}  // namespace
}  // namespace zq::learning::testing
