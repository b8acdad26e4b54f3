// The demo installation's other-settings database (tools/demo/fixtures:
// other.json, and zqw_other.json in ZQW.mdb), upgraded as a full run does.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "other_fixture.h"
#include "upgrade/other/other_upgrade.h"

namespace zq::other::testing {
namespace {

json demo_fixture(const std::string& name) {
  std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/tools/demo/fixtures/" + name);
  return json::parse(std::string((std::istreambuf_iterator<char>(in)), {}));
}

using DemoOther = OtherFixture;

TEST_F(DemoOther, FullRunBringsTheDemoDatabaseTo282) {
  make_file(update_path, demo_fixture("zqw_other.json"));
  make_file(other_path, demo_fixture("other.json"));
  make_system({{"T400", other_path, "T400"}});
  ctx->command = "U";
  data_update_e(*ctx);
  EXPECT_EQ(ctx->run, 7);
  EXPECT_EQ(version(), 282);

  // The alias functions: texts wrapped, 216 and 217 moved up, 219 gone.
  EXPECT_EQ(group("ｴｲﾘｱｽ関数"), (std::vector<Row>{{"ｴｲﾘｱｽ関数", 1, "SUM", "説明=合計;"},
                                                 {"ｴｲﾘｱｽ関数", 217, "USER1", "説明=利用者関数1;"},
                                                 {"ｴｲﾘｱｽ関数", 218, "USER2", std::nullopt}}));
  // The old price kind's group goes, the release's come; the user's own
  // group stays.
  EXPECT_TRUE(group("単価_旧").empty());
  EXPECT_EQ(group("単価_材料"), (std::vector<Row>{{"単価_材料", 1, "材料単価"}}));
  EXPECT_EQ(group("利用者設定"), (std::vector<Row>{{"利用者設定", 1, "自分の設定"}}));
  EXPECT_EQ(group("工種"), (std::vector<Row>{{"工種", 1, "土工"}, {"工種", 2, "舗装工"}}));

  // The night-work labels bracketed, the old one gone, the missing defaults
  // appended; the agent entry leaves the key lists.
  const char* night = "規格_労務（夜間等）補正";
  EXPECT_EQ(group(night), (std::vector<Row>{{night, 1, "【時間外】"}, {night, 2, "【夜間】"}, {night, 3, "休日"},
                                            {night, 4, "深夜"}}));
  EXPECT_EQ(group("設定_代理店")[0].memo, "表示=1;");

  // The units: release words after the highest number, "路線" in the first
  // gap, "㎏" and "l" corrected; T430 and T436 re-created with the release's
  // rows and layout.
  {
    db::Workspace ws;
    db::Database d = ws.open_database(other_path, false, false, kPw);
    db::Recordset rs = d.open_recordset("T410");
    rs.set_index("Key00");
    std::vector<std::pair<int, std::string>> words;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      words.emplace_back(static_cast<int>(rs.get("L000").to_int()), rs.get("A010").to_text());
    }
    EXPECT_EQ(words, (std::vector<std::pair<int, std::string>>{
                         {1, "m"}, {2, "kg"}, {3, "路線"}, {8, "L"}, {9, "m3"}, {10, "本"}, {11, "組"}, {12, "箇所"}}));
    EXPECT_NE(d.table_def("T410").find_index("Key01"), nullptr);
    EXPECT_NE(d.table_def("T430").find_field("A020"), nullptr);
    EXPECT_EQ(d.table_def("T440").find_field("A021")->size, 40);
    EXPECT_EQ(d.open_recordset("T430").record_count(), 3);
  }

  const std::size_t records = log().size();
  EXPECT_GE(records, 18u);
  data_update_e(*ctx);
  EXPECT_EQ(log().size(), records);
}

}  // namespace
}  // namespace zq::other::testing
