// The standard driver: the walk over S000, one stage per database and run,
// the companion pass, the single-database mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "standard_fixture.h"
#include "support/path_faults.h"

namespace zq::standard::testing {
namespace {

void note_first_stage(rc::UpgradeContext& u) { u.info_record("first", ""); }
void note_step(rc::UpgradeContext& u) { u.info_record("step", "work=" + u.work_path()); }
void ask_compaction(rc::UpgradeContext& u) { u.compact = true; }

const rc::Block kFirst[] = {{10, note_first_stage, "note_first_stage"}};
const rc::Block kSub03[] = {{38, note_step, "note_step"}, {38, ask_compaction, "ask_compaction"}};
const StandardBlocks kBlocks{kFirst, {}, {}, kSub03};

const std::string kClosing10 = "||0|zq標準.mdb を更新しました。";
const std::string kClosing38 = "|バージョン=38|0|zq標準.mdb を更新しました。";
const std::string kCompacted = "||0|zq標準.mdb  最適化をしました。";

class StandardDriver : public StandardTest {
 protected:
  void SetUp() override {
    StandardTest::SetUp();
    first = root + "data/zq標準.mdb";
    second = root + "data/other.mdb";
    work = root + "data/zq作業.mdb";
  }
  std::string first, second, work;
};

// Two standard databases, at 5 and at 12: the first reaches 10 in the first
// run and 38 in the next; the second reaches 38 at once, compacted.
TEST_F(StandardDriver, OneStagePerDatabaseAndRun) {
  make_list(Json::array({{"\\LINK", work, "LINK"}, {"T154", first, "T154"}, {"T154", second, "T155"}}));
  make_standard(first, 5);
  make_standard(second, 12);

  data_update_b(*ctx, 0, kBlocks);

  EXPECT_EQ(version_of(first), "10");
  EXPECT_EQ(records_of(first), (std::vector<std::string>{"T154|first|0|", "T154" + kClosing10}));
  EXPECT_EQ(version_of(second), "38");
  EXPECT_EQ(records_of(second),
            (std::vector<std::string>{"T155|step|0|work=" + work, "T155" + kClosing38,
                                      "T155" + kCompacted}));
  EXPECT_EQ(ctx->run, 7);
  EXPECT_TRUE(slots_free());

  data_update_b(*ctx, 0, kBlocks);

  EXPECT_EQ(version_of(first), "38");
  EXPECT_EQ(records_of(first),
            (std::vector<std::string>{"T154|first|0|", "T154" + kClosing10, "T154|step|0|work=" + work,
                                      "T154" + kClosing38, "T154" + kCompacted}));
  EXPECT_EQ(records_of(second).size(), 3u);
}

// The work path is A011 of the list's first row, whatever its code; rows
// with a Null path or a missing file are passed over without a record; a
// failed database does not stop the walk.
TEST_F(StandardDriver, WorkPathFromTheFirstRowAndFailuresDoNotStopTheWalk) {
  make_list(Json::array({{"A000", root + "first-row.mdb", nullptr},
                         {"T154", nullptr, nullptr},
                         {"T154", root + "data/none.mdb", "T154"},
                         {"T154", first, "T154"},
                         {"T154", second, "T155"}}));
  make(first, Json{{"tables", {version_table(Json::array({{"書出_A_標準", 12}}))}}});
  make_standard(second, 12);

  data_update_b(*ctx, 0, kBlocks);

  EXPECT_EQ(records_of(first), (std::vector<std::string>{"T154||1|"}));
  EXPECT_EQ(records_of(second)[0], "T155|step|0|work=" + root + "first-row.mdb");
  EXPECT_EQ(version_of(second), "38");
  EXPECT_EQ(log().size(), 4u);
  EXPECT_EQ(ctx->run, -1);
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(StandardDriver, CompanionPathCases) {
  struct Case {
    const char* file;  // created in data/ unless empty
    std::string expected;
  };
  const std::string data = root + "data/";
  const Case cases[] = {
      {"zq標準.mdb", data + "zq標準2.mdb"},
      {"a.b.mdb", data + "a2.mdb"},
      {"std", data + "std2.mdb"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path;
    if (*c.file != '\0') {
      path = data + c.file;
      test::write_file(path, "");
    }
    EXPECT_EQ(companion_path(*ctx, path), c.expected);
  }
  // A standard database that is not there has no companion, silently.
  EXPECT_EQ(companion_path(*ctx, data + "none.mdb"), "");
  EXPECT_TRUE(ui.boxes().empty());
}

// The companion pass upgrades the file beside each standard database under
// the database's name and label; a missing companion, or a row without a
// file, is passed over without a box or a record.
TEST_F(StandardDriver, CompanionPass) {
  const std::string companion = root + "data/zq標準2.mdb";
  make_list(Json::array({{"T154", nullptr, "T154"}, {"T154", first, "T154"},
                         {"T154", second, "T155"}, {"T154", root + "data/none.mdb", "T156"}}));
  make_standard(first, 38);
  make_standard(companion, 5);
  make_standard(second, 12);
  const std::string second_before = test::read_file(second);

  data_update_b(*ctx, -1, kBlocks);

  EXPECT_EQ(version_of(companion), "10");
  EXPECT_EQ(records_of(companion), (std::vector<std::string>{"T154|first|0|", "T154" + kClosing10}));
  EXPECT_EQ(log().size(), 2u);
  EXPECT_EQ(test::read_file(second), second_before);
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_EQ(ctx->run, 7);

  // Any flag other than -1 is the databases themselves.
  data_update_b(*ctx, 1, kBlocks);
  EXPECT_EQ(version_of(second), "38");
  EXPECT_EQ(version_of(companion), "10");
}

// A standard database the system cannot look at (behind a loop of links;
// a folder closed to the user reads the same) may be one at an old version,
// and may have a companion; a folder or a FIFO at its path is no database to
// pass over: its stage fails in either pass, with a record naming it and the
// reason, and the walk goes on.
TEST_F(StandardDriver, APathThatCannotBeLookedAtOrHoldsNoFileFailsItsStageAndTheWalkGoesOn) {
  const std::string unlooked = test::link_loop(root + "loop") + "/zq標準.mdb";
  const std::string folder = root + "data/folder.mdb";
  std::filesystem::create_directories(folder);
  const std::string fifo = root + "data/fifo.mdb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  make_standard(second, 12);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {{unlooked, "のシンボリック リンクの参照が多すぎます。"},
               {folder, "はフォルダです。ファイルを指定してください。"},
               {fifo, "はファイルでもフォルダでもありません。"}};
  for (const auto& c : cases) {
    make_list(Json::array({{"T154", c.path, "T154"}, {"T154", second, "T155"}}));
    for (const int flag : {0, -1}) {
      SCOPED_TRACE(c.path + " " + std::to_string(flag));
      ctx->run = 7;
      const std::size_t before = log().size();
      data_update_b(*ctx, flag, kBlocks);
      EXPECT_EQ(ctx->run, -1);
      const std::vector<test::LogRecord> rows = log();
      ASSERT_GT(rows.size(), before);
      const test::LogRecord& failed = rows[before];
      EXPECT_EQ(failed.a010, c.path);
      EXPECT_EQ(failed.a011, "T154");
      EXPECT_EQ(failed.i001, 1);
      EXPECT_EQ(failed.m011, "'" + c.path + "' " + c.reason);
    }
  }
  EXPECT_EQ(version_of(second), "38");
  EXPECT_TRUE(ui.boxes().empty());
}

// The single-database mode: the file of the command line, named "T154",
// under the label given (or "基本_標準"), without a work path.
TEST_F(StandardDriver, SingleDatabaseMode) {
  struct Case {
    const char* label;
    const char* row_label;
  };
  for (const Case& c : {Case{"", "基本_標準"}, Case{"書出_A_標準", "書出_A_標準"}}) {
    SCOPED_TRACE(c.label);
    test::open_new_log(*ctx, sys + "ZQS-" + std::string(c.row_label) + ".MDB");
    make_list(Json::array({{"\\LINK", work, "LINK"}, {"T154", first, "OWN"}}));
    make_standard(first, 38);
    make(second, Json{{"tables", {version_table(Json::array({{c.row_label, 12}}))}}});
    ctx->strkub = "datb";
    ctx->gstrfile = second;
    ctx->gstrname = c.label;

    data_update_b(*ctx, 0, kBlocks);

    EXPECT_EQ(version_of(second, c.row_label), "38");
    EXPECT_EQ(records_of(second),
              (std::vector<std::string>{"T154|step|0|work=", "T154" + kClosing38, "T154" + kCompacted}));
    EXPECT_TRUE(records_of(first).empty());
  }
}

TEST_F(StandardDriver, UnreadableListIsAFailure) {
  data_update_b(*ctx, 0, kBlocks);  // no ZQsys.mdb
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].i001, 1);
  EXPECT_EQ(log()[0].a011, "S000");
  EXPECT_EQ(ctx->run, -1);
  EXPECT_TRUE(slots_free());

  // An empty list and a list without standard rows do nothing.
  for (const Json& rows : {Json::array(), Json::array({{"T000", first, "T000"}})}) {
    ctx->run = 7;
    make_list(rows);
    data_update_b(*ctx, 0, kBlocks);
    EXPECT_EQ(log().size(), 1u);
    EXPECT_EQ(ctx->run, 7);
    EXPECT_TRUE(slots_free());
  }
}

}  // namespace
}  // namespace zq::standard::testing
