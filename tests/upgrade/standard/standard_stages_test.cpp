// The two stage frames of one standard database: what each does with the
// stored version, and how a failed or declined step procedure ends the
// second stage.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/db/error.h"
#include "platform/env/status.h"
#include "standard_fixture.h"

namespace zq::standard::testing {
namespace {

// Blocks that leave a trace in the log (A012 the block, M010 what it saw).
void note_first_stage(rc::UpgradeContext& u) { u.info_record("first", ""); }
void note_step(rc::UpgradeContext& u) { u.info_record("step", "work=" + u.work_path()); }
void ask_compaction(rc::UpgradeContext& u) { u.compact = true; }
void add_table(rc::UpgradeContext& u) {
  db::TableDef t;
  t.name = "T999";
  db::Field f;
  f.name = "L000";
  f.type = db::DataType::Long;
  t.fields.push_back(f);
  u.database().create_table(t);
}
void fail(rc::UpgradeContext&) { throw db::Error(db::err::kItemNotFound, "no such item"); }
void decline(rc::UpgradeContext& u) { u.decline(); }

const rc::Block kFirst[] = {{10, note_first_stage, "note_first_stage"}};
const rc::Block kNoteAndCompact[] = {{38, note_step, "note_step"},
                                     {38, ask_compaction, "ask_compaction"}};
const rc::Block kChangeAndCompact[] = {{38, add_table, "add_table"},
                                       {38, ask_compaction, "ask_compaction"}};
const rc::Block kNote[] = {{38, note_step, "note_step"}};
const rc::Block kFail[] = {{38, fail, "fail"}};
const rc::Block kDecline[] = {{38, decline, "decline"}};

class StandardStages : public StandardTest {
 protected:
  void SetUp() override {
    StandardTest::SetUp();
    path = root + "data/zq標準.mdb";
    args.path = path;
    args.name = "T154";
    args.label = kStandardLabel;
  }
  std::vector<std::string> tables() {
    db::Workspace ws;
    return ws.open_database(path).table_names();
  }

  std::string path;
  rc::FrameArgs args;
};

TEST_F(StandardStages, FirstStageOutcomes) {
  struct Case {
    const char* what;
    Json version;       // "file": none; "row": no version row
    rc::FrameOutcome outcome;
    std::string after;
    std::vector<std::string> records;
    int run;
  };
  const std::string closing = "T154||0|zq標準.mdb を更新しました。";
  const Case cases[] = {
      {"below 10", 3, rc::FrameOutcome::upgraded, "10", {"T154|first|0|", closing}, 7},
      {"9", 9, rc::FrameOutcome::upgraded, "10", {"T154|first|0|", closing}, 7},
      {"10", 10, rc::FrameOutcome::not_run, "10", {}, 7},
      {"38", 38, rc::FrameOutcome::not_run, "38", {}, 7},
      {"Null", nullptr, rc::FrameOutcome::not_run, "<null>", {}, 7},
      {"no file", "file", rc::FrameOutcome::not_run, "<no file>", {}, 7},
      {"no version row", "row", rc::FrameOutcome::failed, "<none>", {"T154||1|"}, -1},
  };
  const StandardBlocks blocks{kFirst, {}, {}, {}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->run = 7;
    test::open_new_log(*ctx, sys + "ZQS" + std::to_string(&c - cases) + ".MDB");
    std::filesystem::remove(path);
    if (c.version == "row") {
      make(path, Json{{"tables", {version_table(Json::array({{"書出_A_標準", 3}}))}}});
    } else if (c.version != "file") {
      make_standard(path, c.version);
    }
    EXPECT_EQ(data_update_b_v10(*ctx, args, blocks), c.outcome);
    EXPECT_EQ(version_of(path), c.after);
    EXPECT_EQ(records_of(path), c.records);
    EXPECT_EQ(ctx->run, c.run);
    EXPECT_TRUE(slots_free());
  }
  // An empty path opens nothing and records nothing.
  test::open_new_log(*ctx, sys + "ZQS-empty.MDB");
  args.path.clear();
  EXPECT_EQ(data_update_b_v10(*ctx, args, blocks), rc::FrameOutcome::not_run);
  EXPECT_TRUE(log().empty());
}

TEST_F(StandardStages, SecondStageOutcomes) {
  struct Case {
    const char* what;
    Json version;
    bool result;
    std::string after;
    std::vector<std::string> records;
    int run;
  };
  const std::string closing38 = "T154|バージョン=38|0|zq標準.mdb を更新しました。";
  const std::string compacted = "T154||0|zq標準.mdb  最適化をしました。";
  const Case cases[] = {
      {"10", 10, true, "38", {"T154|step|0|work=", closing38, compacted}, 7},
      {"37", 37, true, "38", {"T154|step|0|work=", closing38, compacted}, 7},
      {"38", 38, false, "38", {}, 7},
      {"above 38", 40, false, "40", {}, 7},
      {"Null", nullptr, false, "<null>", {}, 7},
      {"no file", "file", false, "<no file>", {}, 7},
      // The first stage finds no row first; the second stage is not called.
      {"no version row", "row", false, "<none>", {"T154||1|"}, -1},
      // Below 10: the first stage instead; 38 only in the next run.
      {"below 10", 5, false, "10", {"T154||0|zq標準.mdb を更新しました。"}, 7},
  };
  const StandardBlocks blocks{{}, kNoteAndCompact, {}, {}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->run = 7;
    test::open_new_log(*ctx, sys + "ZQS" + std::to_string(&c - cases) + ".MDB");
    std::filesystem::remove(path);
    if (c.version == "row") {
      make(path, Json{{"tables", {version_table(Json::array({{"書出_A_標準", 12}}))}}});
    } else if (c.version != "file") {
      make_standard(path, c.version);
    }
    EXPECT_EQ(data_update_b_sub(*ctx, args, blocks), c.result);
    EXPECT_EQ(version_of(path), c.after);
    EXPECT_EQ(records_of(path), c.records);
    EXPECT_EQ(ctx->run, c.run);
    EXPECT_TRUE(slots_free());
  }
}

// A failed or declined step procedure ends the stage: no later step
// procedure, no version, no compaction, and nothing of the stage's changes
// left in the file.
TEST_F(StandardStages, FailedOrDeclinedStepProcedureEndsTheStage) {
  struct Case {
    const char* what;
    std::span<const rc::Block> sub02;
    std::vector<std::string> records;
    int run;
  };
  const Case cases[] = {
      {"failed", kFail, {"T154||1|"}, -1},
      {"declined", kDecline, {}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->run = 7;
    test::open_new_log(*ctx, sys + "ZQS" + std::to_string(&c - cases) + ".MDB");
    make_standard(path, 25);
    const std::string before = test::read_file(path);
    const StandardBlocks blocks{{}, kChangeAndCompact, c.sub02, kNote};

    EXPECT_FALSE(data_update_b_sub(*ctx, args, blocks));
    EXPECT_EQ(version_of(path), "25");
    EXPECT_EQ(records_of(path), c.records);
    EXPECT_EQ(ctx->run, c.run);
    EXPECT_EQ(tables(), (std::vector<std::string>{"data"}));
    EXPECT_EQ(test::read_file(path), before);  // not compacted either
    EXPECT_TRUE(slots_free());
  }
  EXPECT_EQ(log().size(), 0u);
}

// The step procedures run in order: sub01, sub02, sub03.
TEST_F(StandardStages, StepProceduresRunInOrder) {
  struct Order {
    static void one(rc::UpgradeContext& u) { u.info_record("1", ""); }
    static void two(rc::UpgradeContext& u) { u.info_record("2", ""); }
    static void three(rc::UpgradeContext& u) { u.info_record("3", ""); }
  };
  const rc::Block sub01[] = {{13, Order::one, "one"}, {31, Order::one, "one"}};
  const rc::Block sub02[] = {{20, Order::two, "two"}};
  const rc::Block sub03[] = {{38, Order::three, "three"}};
  make_standard(path, 12);
  EXPECT_TRUE(data_update_b_sub(*ctx, args, StandardBlocks{{}, sub01, sub02, sub03}));
  std::vector<std::string> a012;
  for (const test::LogRecord& r : log()) a012.push_back(r.a012);
  EXPECT_EQ(a012, (std::vector<std::string>{"1", "1", "2", "3", "バージョン=38"}));
}

// No block ever runs under installation category 5: the run control settles
// it first, and a frame that would run its blocks under it fails instead.
TEST_F(StandardStages, UnsettledCategoryFailsTheStageBeforeAnyBlock) {
  ctx->gintkub = 5;
  make_standard(path, 12);
  EXPECT_FALSE(data_update_b_sub(*ctx, args, StandardBlocks{{}, kNote, {}, {}}));
  EXPECT_EQ(version_of(path), "12");
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].i001, 1);
  EXPECT_NE(log()[0].m011.find("区分 5"), std::string::npos);
  EXPECT_EQ(ctx->run, -1);

  // Nothing to do: nothing to refuse either.
  ctx->run = 7;
  make_standard(path, 38);
  EXPECT_FALSE(data_update_b_sub(*ctx, args, StandardBlocks{{}, kNote, {}, {}}));
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(StandardStages, CompactionFailureKeepsVersion38) {
  make_standard(path, 30);
  // The compaction's work folder cannot be made.
  env.fail_hook = [](const std::string& op, const std::string&) {
    return op == "create_folder" ? env::Status(EACCES, "denied") : env::Status::ok_status();
  };
  EXPECT_TRUE(data_update_b_sub(*ctx, args, StandardBlocks{{}, kNoteAndCompact, {}, {}}));
  EXPECT_EQ(version_of(path), "38");
  const std::vector<test::LogRecord> records = log();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].a012, "バージョン=38");
  EXPECT_EQ(records[2].i001, 1);
  // The upgrade stands: a failed compaction is recorded, the next run
  // compacts the file, and the later kinds still run.
  EXPECT_EQ(ctx->run, 7);
}

}  // namespace
}  // namespace zq::standard::testing
