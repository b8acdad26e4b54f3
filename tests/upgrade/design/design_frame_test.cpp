#include <gtest/gtest.h>

#include <stdexcept>

#include "design_fixture.h"
#include "upgrade/design/design_blocks.h"

namespace zq::design::testing {
namespace {

constexpr const char* kUpdated = "zq設計書.mdb を更新しました。";
constexpr const char* kUpdatedCompact = "zq設計書.mdb を更新しました。（最適化処理が必要）";
constexpr const char* kCompacted = "zq設計書.mdb  最適化をしました。";

const std::vector<std::string> kDesignCaches = {"C000", "C010", "C020", "C030", "C031", "C040",
                                                "U000", "U010", "U020", "U030", "U031", "U040"};

class DesignFrame : public DemoDesignTest {
 protected:
  // After a failed run: the run number is -1, the design database is still
  // `before`, and the log ends in an error record.
  void expect_failed_unchanged(const std::string& before) {
    EXPECT_EQ(ctx->run, -1);
    EXPECT_EQ(test::read_file(path), before);
    const auto records = log();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().i001, 1);
  }
};

// Caches go only when the frame has a work path (the full run); the design
// database changes the same either way.
TEST_F(DesignFrame, CachesDroppedOnlyWithAWorkPath) {
  for (bool full : {true, false}) {
    SCOPED_TRACE(full);
    make_design(4);
    make_work();
    run_sub(full ? work : "");
    EXPECT_EQ(version(), 26);
    if (full) {
      EXPECT_EQ(work_tables(), std::vector<std::string>{"U999"});
    } else {
      auto all = kDesignCaches;
      all.push_back("U999");
      EXPECT_EQ(work_tables(), all);
    }
  }
}

// The closing record carries the compaction note when a block asked for a
// compaction; the compaction follows with its own record.
TEST_F(DesignFrame, ClosingRecordAndCompaction) {
  make_design(12);  // only v<13 runs: it asks for a compaction
  ASSERT_TRUE(run_block(13));
  EXPECT_EQ(version(), 26);
  auto records = log();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].a012, "バージョン=26");
  EXPECT_EQ(records[0].m010, kUpdatedCompact);
  EXPECT_EQ(records[0].a010, path);
  EXPECT_EQ(records[0].a011, "T000");
  EXPECT_EQ(records[1].a012, "");
  EXPECT_EQ(records[1].m010, kCompacted);
  ASSERT_FALSE(ui.kind_texts().empty());
  EXPECT_EQ(ui.kind_texts().back(), "設計書 最適化中 \rしばらくお待ちください。");
  EXPECT_FALSE(std::filesystem::exists(sys + "temp/temp.mdb"));

  // v<12 alone asks for none: plain closing record, no compaction.
  make_design(11);
  const std::size_t kind_lines = ui.kind_texts().size();
  ASSERT_TRUE(run_block(12));
  records = log();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].a012, "バージョン=26");
  EXPECT_EQ(records[2].m010, kUpdated);
  EXPECT_EQ(ui.kind_texts().size(), kind_lines);
}

// A failure in v<10 leaves the file exactly as it was (the earlier blocks'
// changes are rolled back with it); the next run completes and gives what a
// single clean run gives.
TEST_F(DesignFrame, FailureInjectedInV10LeavesTheFileAndTheNextRunCompletes) {
  make_design(4);
  const std::string before = test::read_file(path);
  std::vector<rc::Block> failing(design_blocks().begin(), design_blocks().end());
  for (rc::Block& b : failing) {
    if (b.threshold == 10) {
      b.run = [](rc::UpgradeContext& u) {
        reference_indexes_and_document_settings(u);
        throw std::runtime_error("injected");
      };
    }
  }
  EXPECT_FALSE(run_blocks(failing));
  ASSERT_NO_FATAL_FAILURE(expect_failed_unchanged(before));
  EXPECT_EQ(log().back().m011, "injected" + std::string(rc::kRolledBackNote));

  run_sub();
  EXPECT_EQ(version(), 26);
  db::Workspace ws;
  db::DumpOptions o;
  const std::string rerun = db::dump_database_json(ws, path, o).dump(1);

  std::filesystem::remove(path);
  make_design(4);
  run_sub();
  EXPECT_EQ(db::dump_database_json(ws, path, o).dump(1), rerun);
}

// A Null where a block needs a value ends the upgrade; the error record
// names the table, the row's key and the field, and the file stays as it was.
TEST_F(DesignFrame, NullReadNamesTheTableAndTheRowKey) {
  struct Case {
    int version;
    const char* table;
    int row;
    const char* field;
    const char* message;
  };
  const Case cases[] = {
      {1, "T040", 1, "A016", "T040 (L000=1, L001=1, L002=2) の A016 が Null です。"},
      {3, "T030", 0, "L013", "T030 (L000=1) の L013 が Null です。"},
      {9, "T030", 1, "I010", "T030 (L000=2) の I010 が Null です。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    design = demo_fixture("design.json");
    design_table(c.table)["rows"][c.row][c.field] = nullptr;
    make_design(c.version);
    const std::string before = test::read_file(path);
    ctx->run = 7;

    run_sub();

    ASSERT_NO_FATAL_FAILURE(expect_failed_unchanged(before));
    const test::LogRecord last = log().back();
    EXPECT_EQ(last.a011, "T000");
    EXPECT_EQ(last.m011, c.message + std::string(rc::kRolledBackNote));
  }
}

TEST_F(DesignFrame, FailedCodeConversionEndsTheUpgradeUnchanged) {
  // A converted composite row whose second code is Null stops the conversion.
  design_table("T042")["rows"][0]["A010"] = nullptr;
  Json update = demo_fixture("zqw_design.json");
  const Json codes = demo_fixture("zqw_codes.json");
  for (Json t : codes["tables"]) {
    if (t["name"] == "H000") t["rows"] = Json::array({{"B1", "B2"}});
    update["tables"].push_back(t);
  }
  make(sys + "ZQW.mdb", update);
  make_design(0);
  const std::string before = test::read_file(path);
  ui.answer(ui::kYes);
  run_sub();
  ASSERT_NO_FATAL_FAILURE(expect_failed_unchanged(before));
  // The conversion's own error record, and no second one.
  const auto records = log();
  EXPECT_EQ(records.back().a011, "T042");
  int errors = 0;
  for (const test::LogRecord& r : records) errors += static_cast<int>(r.i001);
  EXPECT_EQ(errors, 1);
}

}  // namespace
}  // namespace zq::design::testing
