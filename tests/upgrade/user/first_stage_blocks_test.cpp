// Blocks 3 to 5 of the user first stage on the demo's user database.
#include <cerrno>
#include <cmath>

#include "platform/db/connection.h"
#include "support/fault_vfs.h"
#include "user_fixture.h"

namespace zq::user::testing {
namespace {

const std::string kRef1 = "取り出し(明細備考1, 'ｺｰﾄﾞ')";
const std::string kSpare1 = "取り出し(明細予備情報1, 'ｺｰﾄﾞ')";
const std::string kSpare3 = "取り出し(明細予備情報3, 'ｺｰﾄﾞ')";
const std::string kSpare4 = "取り出し(明細予備情報4, 'ｺｰﾄﾞ')";

class FirstStageTest : public UserTest {
 protected:
  // The first stage from `version`, with the work database's caches.
  bool run_stage(int version) {
    make_user(version);
    return data_update_c_v10(*ctx, path, "T254", kUserLabel, work);
  }
  // T231 rates (S020, S021, S022) of every row; Null as NaN.
  std::vector<std::vector<double>> rates() {
    std::vector<std::vector<double>> out;
    for (const auto& r : rows("T231", {"S020", "S021", "S022"})) {
      std::vector<double> v;
      for (const std::string& s : r) v.push_back(s == "<null>" ? std::nan("") : std::stod(s));
      out.push_back(v);
    }
    return out;
  }
};

void expect_rates(const std::vector<std::vector<double>>& got,
                  const std::vector<std::vector<double>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      SCOPED_TRACE(std::to_string(i) + "/" + std::to_string(j));
      if (std::isnan(want[i][j])) {
        EXPECT_TRUE(std::isnan(got[i][j]));
      } else {
        EXPECT_NEAR(got[i][j], want[i][j], 1e-6);
      }
    }
  }
}

TEST_F(FirstStageTest, BlockThreeConvertsRatesProductRowsFieldsAndRemarks) {
  // Block 3 alone: its rates are fractions, not yet rounded by block 4.
  make_user(1);
  const rc::Block block3 = first_stage_blocks()[0];
  ASSERT_EQ(block3.threshold, 3);
  rc::FrameArgs args;
  args.path = path;
  args.name = "T254";
  args.label = kUserLabel;
  args.work_path = work;
  ASSERT_TRUE(rc::run_upgrade_frame(*ctx, first_stage_kind(), args, std::span(&block3, 1)));

  // 5/8: 0.05 and 0.03; 8/5: 0.08 and 0; 12.5/20: 0.125 and 0.075; S022 1.35.
  expect_rates(rates(), {{0.05, 0.03, 1.35}, {0.08, 0, 1.35}, {0.125, 0.075, 1.35}});
  // Product rows from the release, the user row kept.
  EXPECT_EQ(rows("T216", {"L001", "A010"}), (Rows{{"1", "N1"}, {"2", "N2"}, {"3", "N3"}, {"10000", "U1"}}));
  // A014 and A050 made again from the template: values gone, new shape, last.
  EXPECT_EQ(rows("T276", {"A014", "A050"}), (Rows{{"<null>", "<null>"}}));
  EXPECT_EQ(field("T276", "A014").size, 20);
  EXPECT_EQ(field("T276", "A050").type, db::DataType::Memo);
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"U999"}));
  // Remark references: every occurrence, every listed field, T281 by A010.
  EXPECT_EQ(rows("T284", {"M040", "M050", "M060"}),
            (Rows{{kSpare1 + "+" + kSpare1, "<null>", kSpare3}}));
  EXPECT_EQ(rows("T281", {"A010", "M020"}), (Rows{{"1 ", kSpare1 + "*2"}, {"3", kRef1}}));
  EXPECT_EQ(rows("T282", {"L001", "M010", "M011"})[0], (std::vector<std::string>{"201", kSpare1, "<null>"}));
  // Code conversions of generations 0 and 1 (from version 1), the closing record.
  const auto records = log();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].m010, "zqユーザー.mdb  新単価表コードを更新しました。");
  EXPECT_EQ(records[1].m010, "zqユーザー.mdb  新単価表コードを更新しました。");
}

TEST_F(FirstStageTest, BlockFourRoundsRatesHalfUpToTwoDecimals) {
  table("T231")["rows"] =
      Json::array({{0, "a", 0.125, 0.1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                   {0, "b", -0.125, 0.004, 0.005, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}});
  ASSERT_TRUE(run_stage(3));
  expect_rates(rates(), {{0.13, 0.1, std::nan("")}, {-0.12, 0, 0.01}});
}

TEST_F(FirstStageTest, BlocksThreeAndFourTogether) {
  ASSERT_TRUE(run_stage(2));
  expect_rates(rates(), {{0.05, 0.03, 1.35}, {0.08, 0, 1.35}, {0.13, 0.08, 1.35}});
  EXPECT_EQ(version(), 10);
}

TEST_F(FirstStageTest, BlockFiveInsertsTheSiteNameLineIntoBuzai) {
  ASSERT_TRUE(run_stage(4));
  EXPECT_EQ(rows("T282", {"A000", "A001", "L001", "M011", "M020", "I030", "A100"}),
            (Rows{{"F1", "Buzai", "201", "<null>", "名称", "1", "名称："},
                  {"F1", "Buzai", "202", "取り出し(明細備考4, 'ｺｰﾄﾞ')", "工事名", "0", "工事名："},
                  {"F1", "Buzai", "203", "<null>", "規格", "1", "規格："},
                  {"F1", "Buzai", "204", "<null>", "数量", "1", "数量："},
                  {"F1", "Buzai", "205", "取り出し(明細備考4, 'ｺｰﾄﾞ')", "単位", "1", "単位："},
                  {"F2", "Other", "202", "<null>", "他", "1", "他："}}));
}

TEST_F(FirstStageTest, BlockFiveWithoutLine204AndWithANegativeLine) {
  table("T282")["rows"] = Json::array({
      {0, "F1", "Buzai", -7, nullptr, nullptr, "x", 1, "x", nullptr, nullptr},
      {0, "F1", "Buzai", 202, nullptr, nullptr, "規格", 1, "規格：", nullptr, nullptr},
      {0, "F1", "Buzai", 203, nullptr, nullptr, "数量", 1, "数量：", nullptr, nullptr},
  });
  ASSERT_TRUE(run_stage(4));
  EXPECT_EQ(rows("T282", {"L001", "M020"}), (Rows{{"7", "x"}, {"203", "規格"}, {"204", "数量"}}));
}

TEST_F(FirstStageTest, BlockFiveNumbersEveryBuzaiFormAndOnlyBuzai) {
  // Two Buzai forms get their lines in one pass; "buzai" is another form
  // (exact name), whose negative line stays.
  table("T282")["rows"] = Json::array({
      {0, "F1", "Buzai", 202, nullptr, nullptr, "a", 1, "a", nullptr, nullptr},
      {0, "F1", "Buzai", 204, nullptr, nullptr, "c", 1, "c", nullptr, nullptr},
      {1, "F0", "Buzai", 203, nullptr, nullptr, "b", 1, "b", nullptr, nullptr},
      {1, "F0", "Buzai", 204, nullptr, nullptr, "c", 1, "c", nullptr, nullptr},
      {0, "F2", "buzai", -3, nullptr, nullptr, "x", 1, "x", nullptr, nullptr},
  });
  ASSERT_TRUE(run_stage(4));
  EXPECT_EQ(rows("T282", {"L000", "A000", "L001", "M020"}),
            (Rows{{"0", "F1", "202", "工事名"}, {"0", "F1", "203", "a"}, {"0", "F1", "205", "c"},
                  {"0", "F2", "-3", "x"}, {"1", "F0", "202", "工事名"}, {"1", "F0", "204", "b"},
                  {"1", "F0", "205", "c"}}));
}

TEST_F(FirstStageTest, BlocksPassOverMissingTables) {
  // (T216 and T276 are the code conversion's too: it needs them; the T286
  // rows of block 10 come from T284.)
  for (const char* t : {"T231", "T281", "T282", "T284", "T286"}) drop_table(t);
  ASSERT_TRUE(run_stage(2));
  EXPECT_EQ(version(), 10);
}

TEST_F(FirstStageTest, AFailingBlockLeavesTheDatabaseAsItWas) {
  // A Null A010 in T281 fails block 3 after it changed T216, T231 and T276.
  table("T281")["rows"].push_back({0, "r3", nullptr, kRef1, nullptr});
  EXPECT_FALSE(run_stage(2));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 2);
  expect_rates(rates(), {{5, 8, 1}, {8, 5, 1}, {12.5, 20, std::nan("")}});
  EXPECT_EQ(rows("T216", {"A010"}), (Rows{{"Z1"}, {"Z2"}, {"U1"}}));
  EXPECT_EQ(field("T276", "A014").size, 10);
  const auto records = log();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().i001, 1);
  EXPECT_EQ(records.back().a011, "T254") << records.back().m011;
}

// A disk that fails the rates' set-based write fails block 3 with the
// disk's error: it is not taken for rows to go through one by one (which
// would write them on a disk that just failed, or without the upgrade's
// transaction, which the engine ends on an I/O error).
TEST_F(FirstStageTest, ADiskFailingTheSetBasedWriteFailsTheBlock) {
  test::install_fault_vfs();
  const rc::Block block3 = first_stage_blocks()[0];
  rc::FrameArgs args;
  args.path = path;
  args.name = "T254";
  args.label = kUserLabel;
  args.work_path = work;
  struct Case {
    int error;
    std::string text;
  } cases[] = {{ENOSPC, "ディスクに空き領域がありません。"}, {EIO, "ディスクまたはネットワーク エラーです。"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    make_user(1);
    ctx->run = 7;
    {
      // The frame's opening shares this connection, kept when it closes.
      db::Database d = ctx->ws.open_database(path);
      test::arm_fault_at_statement(d.connection()->handle(), "UPDATE \"T231\"", test::Fault(c.error, test::kWrites));
    }
    EXPECT_FALSE(rc::run_upgrade_frame(*ctx, first_stage_kind(), args, std::span(&block3, 1)));
    test::disarm_fault();
    EXPECT_EQ(test::faults_made(), 1);
    EXPECT_EQ(ctx->run, -1);
    EXPECT_EQ(version(), 1);
    expect_rates(rates(), {{5, 8, 1}, {8, 5, 1}, {12.5, 20, std::nan("")}});
    const auto records = log();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().i001, 1);
    EXPECT_EQ(records.back().m011.rfind(c.text, 0), 0u) << records.back().m011;
  }
}

TEST_F(FirstStageTest, AFailedCodeConversionFailsTheStage) {
  // Without its conversion table the conversion records its own failure.
  Json update = demo_fixture("zqw_user.json");
  make(sys + "ZQW.mdb", update);
  EXPECT_FALSE(run_stage(2));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 2);
  expect_rates(rates(), {{5, 8, 1}, {8, 5, 1}, {12.5, 20, std::nan("")}});
  const auto records = log();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].i001, 1);
}

}  // namespace
}  // namespace zq::user::testing
