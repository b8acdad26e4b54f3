// Block v<17 and the template subtree copy: hierarchy codes of category-4
// installations mapped or shifted, and template subtrees added.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "../design_fixture.h"
#include "upgrade/design/hierarchy_tree.h"
#include "support/path_faults.h"

namespace zq::design::testing {
namespace {

Json hierarchy(Json rows) {
  return table("T000",
               {"L000:Long", "L001:Long", "L002:Long", "L003:Long", "L004:Long", "L005:Long",
                "L006:Long", "I000:Integer", "I001:Integer", "I006:Integer", "I010:Integer",
                "I011:Integer", "L010:Long"},
               {{"Key00", {"L000", "L001", "L002"}},
                {"Key01", {"L000", "L001", "L004", "L003"}},
                {"Key02", {"L000", "L001", "L005", "L002"}},
                {"Key04", {"L000", "L001", "L006", "L002"}}},
               rows);
}

// Node rows given as (document, sheet, id, position, parent, group, code).
Json nodes(const Json& short_rows) {
  Json out = Json::array();
  for (const Json& r : short_rows) {
    out.push_back({{"L000", r[0]}, {"L001", r[1]}, {"L002", r[2]}, {"L003", r[3]},
                   {"L004", r[4]}, {"L005", r[5]}, {"L006", r[6]}});
  }
  return out;
}

Json documents(Json rows) { return table("T030", {"L000:Long", "D017:Date"}, {{"Key00", {"L000"}}}, rows); }

Json update_tables() {
  return Json::array({
      table("H004", {"L000:Long", "L001:Long"}, {{"Key00", {"L000"}}},
            Json::parse(R"([[100,120001524],[120001524,999]])")),
      table("H005",
            {"L000:Long", "L002:Long", "L004:Long", "L003:Long", "L001:Long", "D000:Date",
             "D001:Date", "I001:Integer", "A010:Text", "L010:Long"},
            {{"Key00", {"L000", "L002", "L004", "L003", "L001", "D000"}},
             {"Key01", {"L000", "L002", "L004", "L003", "L001", "D000", "D001"}}},
            Json::parse(R"([
              [0,120001524,0,1,501,"1997/01/01","2099/12/31",3,"R",null],
              [0,120001524,0,2,502,"1997/01/01","2099/12/31",null,"r",503],
              [0,503,0,1,601,"1997/01/01","2099/12/31",7,"R ",null],
              [0,601,0,1,701,"1997/01/01","2099/12/31",0,"R",null],
              [1,120001524,0,3,801,"1997/01/01","2099/12/31",0,"R",null],
              [0,120001526,0,1,502,"1997/01/01","2099/12/31",0,null,0]])")),
  });
}

class BlockV17 : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    ctx->gintkub = 4;
    make_update(update_tables());
  }
  void make_standard_codes(const char* rows) {
    make_standard(Json::array({table("T154", {"L000:Long", "A004:Text"}, {{"Key01", {"L000", "A004"}}},
                                     Json::parse(rows))}));
  }
  void list_to(const std::string& standard_path, const std::string& at = "T000") {
    open_list(Json::array({{"\\LINK", "w"}, {"T000", path}, {"T154", standard_path}}), at);
  }
  Rows tree(const std::string& document) {
    Rows all = rows("T000", {"L000", "L001", "L002", "L003", "L004", "L005", "L006", "I000", "I001",
                             "I006", "I010", "I011", "L010"});
    Rows out;
    for (auto& r : all) {
      if (r[0] == document) out.push_back(Rows::value_type(r.begin() + 1, r.end()));
    }
    return out;
  }
};

TEST_F(BlockV17, MigratesAndShiftsByPriceDate) {
  make_standard_codes(R"([[0,"A1"],[0,"B0U2010"]])");
  make_design(16, Json::array({
      documents(Json::parse(R"([[1,"2006/10/01"],[2,"2007/04/01"],[3,"2007/03/31"],
                                [4,"2008/01/01"],[5,null]])")),
      hierarchy(nodes(Json::parse(R"([
        [1,0,9999,2,0,9999,100], [1,0,10000,1,0,10000,100], [1,0,10001,1,10000,10001,555],
        [1,0,10002,3,0,10000,100], [1,1,10000,1,0,10000,100], [1,1,10001,1,10000,10001,555],
        [1,4,20000,1,0,20000,100],
        [2,0,9999,1,0,9999,130000000], [2,0,10000,2,0,10000,129999999],
        [2,0,10001,3,0,10001,130000000], [2,0,10002,4,0,10002,139999999],
        [2,0,10003,5,0,10003,140000000], [2,0,10004,6,0,10004,149999999],
        [2,0,10005,7,0,10005,150000000], [2,0,10006,8,0,10006,0], [2,2,10007,1,0,10007,-5],
        [3,0,10000,1,0,10000,120001574], [3,0,10001,1,10000,10001,100],
        [4,0,10000,1,0,10000,100], [5,0,10000,1,0,10000,100]])"))),
  }));
  list_to(standard, "\\LINK");
  ASSERT_TRUE(run_blocks({17}));

  // (sheet, id, position, parent, group, code, I000, I001, I006, I010, I011, L010)
  const Rows migrated = {
      {"0", "9999", "2", "0", "9999", "100", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
      {"0", "10000", "1", "0", "10000", "120001524", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
      {"0", "10001", "1", "10000", "10001", "555", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
      {"0", "10002", "3", "0", "10000", "120001524", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
      // Fresh ids above every id of sheets 0 to 3, after the parent's last
      // child; the copy of the parent gets its own node in the same group.
      {"0", "10003", "2", "10000", "10003", "501", "1", "3", "1", "1", "0", "0"},
      {"0", "10004", "1", "10002", "10003", "501", "1", "3", "1", "1", "0", "0"},
      // L010 503 replaces 502: code and flags from 503's template row ("R ").
      {"0", "10005", "3", "10000", "10005", "503", "1", "7", "1", "0", "0", "0"},
      {"0", "10006", "2", "10002", "10005", "503", "1", "7", "1", "0", "0", "0"},
      // Grandchildren under both copies; 601's own children are too deep.
      {"0", "10007", "1", "10005", "10007", "601", "1", "7", "1", "0", "0", "0"},
      {"0", "10008", "1", "10006", "10007", "601", "1", "7", "1", "0", "0", "0"},
      {"1", "10000", "1", "0", "10000", "120001524", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
      {"1", "10001", "1", "10000", "10001", "555", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
      // Sheet 1 takes the ids made on sheet 0 for the same places, not those
      // of the children that sheet 0 had before.
      {"1", "10003", "2", "10000", "10003", "501", "1", "3", "1", "1", "0", "0"},
      {"1", "10005", "3", "10000", "10005", "503", "1", "7", "1", "0", "0", "0"},
      {"1", "10007", "1", "10005", "10007", "601", "1", "7", "1", "0", "0", "0"},
      // Mapped on every sheet, but no subtree on sheet 4.
      {"4", "20000", "1", "0", "20000", "120001524", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
  };
  EXPECT_EQ(tree("1"), migrated);

  Rows shifted;
  for (const auto& r : tree("2")) shifted.push_back({r[1], r[5]});
  EXPECT_EQ(shifted, (Rows{{"9999", "130000000"}, {"10000", "129999999"}, {"10001", "130000047"},
                           {"10002", "140000046"}, {"10003", "140000094"}, {"10004", "150000093"},
                           {"10005", "150000000"}, {"10006", "0"}, {"10007", "-5"}}));
  // Migrated before (the marker node has a child), another date, no date.
  for (const char* doc : {"3", "4", "5"}) {
    for (const auto& r : tree(doc)) EXPECT_NE(r[5], "120001524") << doc;
    EXPECT_EQ(tree(doc).size(), std::string(doc) == "3" ? 2u : 1u);
  }
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=17", "バージョン=26"}));
  EXPECT_EQ(list_position(), "T000");
}

TEST_F(BlockV17, GateLeavesEverythingAlone) {
  const Json design = Json::array({documents(Json::parse(R"([[2,"2007/04/01"]])")),
                                   hierarchy(nodes(Json::parse(R"([[2,0,10000,1,0,10000,130000000]])")))});
  const std::string other = root + "data/other.mdb";
  make(other, Json{{"tables", {table("T154", {"L000:Long", "A004:Text"}, {{"Key01", {"L000", "A004"}}},
                                     Json::parse(R"([[0,"B0U3X"],[1,"B0U2X"]])"))}}});
  const std::string only_other_group = root + "data/group1.mdb";
  make(only_other_group, Json{{"tables", {table("T154", {"L000:Long", "A004:Text"},
                                                {{"Key01", {"L000", "A004"}}},
                                                Json::parse(R"([[1,"B0U2X"]])"))}}});
  make_standard_codes(R"([[0,"B0U2010"]])");
  const struct {
    const char* what;
    int category;
    std::string standard_path;
    const char* left_on;
  } cases[] = {
      {"category 1", 1, standard, "\\LINK"},
      {"no path", 4, "", "T000"},
      {"no file", 4, root + "data/none.mdb", "T000"},
      {"first code after B0U2 is another family", 4, other, "T000"},
      {"B0U2 only outside L000 0", 4, only_other_group, "T000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->gintkub = c.category;
    make_design(16, design);
    list_to(c.standard_path, "\\LINK");
    const std::size_t before = log().size();
    ASSERT_TRUE(run_blocks({17}));
    EXPECT_EQ(rows("T000", {"L006"}), (Rows{{"130000000"}}));
    EXPECT_EQ(log().size(), before + 1);  // the closing record only
    EXPECT_EQ(list_position(), c.left_on);
  }
}

// A standard database the system cannot look at (behind a loop of links)
// may hold the codes that call for the block, and a folder at its path may
// stand where the database is to come back: the upgrade fails with the
// reason, and the design database stays as it was. Without the driver's
// list, a system database that holds no file fails it alike.
TEST_F(BlockV17, AStandardDatabaseThatCannotBeLookedAtOrHoldsNoFileFailsTheUpgrade) {
  const std::string loop = test::link_loop(root + "loop");
  std::filesystem::create_directories(root + "folder.mdb");
  const struct {
    std::string path;
    std::string reason;
    bool listed;  // the driver's list stands open
  } cases[] = {
      {loop + "/zq標準.mdb", "のシンボリック リンクの参照が多すぎます。", true},
      {root + "folder.mdb", "はフォルダです。ファイルを指定してください。", true},
      {sys + "ZQsys.mdb", "はフォルダです。ファイルを指定してください。", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    make_design(16, Json::array({documents(Json::parse(R"([[2,"2007/04/01"]])")),
                                 hierarchy(nodes(Json::parse(R"([[2,0,10000,1,0,10000,130000000]])")))}));
    ctx->run = 7;
    if (c.listed) {
      list_to(c.path, "\\LINK");
    } else {
      ctx->rs[1] = db::Recordset();
      ctx->db[1] = db::Database();
      std::filesystem::remove(c.path);
      std::filesystem::create_directory(c.path);
    }
    EXPECT_FALSE(run_blocks({17}));
    EXPECT_EQ(ctx->run, -1);
    ASSERT_FALSE(log().empty());
    EXPECT_EQ(log().back().i001, 1);
    EXPECT_TRUE(log().back().m011.starts_with("'" + c.path + "' " + c.reason)) << log().back().m011;
    EXPECT_EQ(rows("T000", {"L006"}), (Rows{{"130000000"}}));
  }
}

// Without the driver's list in rs 1 (the folder mode) the standard database
// is the file of the row "T154" of ZQsys.mdb.
TEST_F(BlockV17, WithoutTheDriversListTheSystemDatabaseNamesTheStandard) {
  make_standard_codes(R"([[0,"B0U2010"]])");
  const Json design = Json::array({documents(Json::parse(R"([[2,"2007/04/01"]])")),
                                   hierarchy(nodes(Json::parse(R"([[2,0,10000,1,0,10000,130000000]])")))});
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed);
    make_design(16, design);
    list_to(listed ? standard : "");
    ctx->rs[1] = db::Recordset();
    ctx->db[1] = db::Database();
    ASSERT_TRUE(run_blocks({17}));
    EXPECT_EQ(rows("T000", {"L006"}), (Rows{{listed ? "130000047" : "130000000"}}));
    EXPECT_FALSE(ctx->rs[1].is_open());
  }
}

TEST_F(BlockV17, SubtreeCopyDepthAndMissingTemplates) {
  make_design(16, Json::array({hierarchy(nodes(Json::parse(R"([[1,0,10000,1,0,10000,120001524]])")))}));
  ctx->db[2] = ctx->ws.open_database(path);
  ctx->db[3] = ctx->ws.open_database(sys + "ZQW.mdb");
  ctx->rs[kHierarchySlot] = ctx->db[2].open_recordset("T000");
  ctx->rs[kTemplateSlot] = ctx->db[3].open_recordset("H005");
  SheetZeroIds ids;
  const struct {
    std::int32_t code;
    std::int16_t depth;
  } nothing[] = {{120001524, 4}, {120001524, 5}, {424242, 2}, {120001525, 2}};
  for (const auto& c : nothing) {
    std::int16_t depth = c.depth;
    data_update_a_tree(*ctx, ids, c.code, 1, 0, 10000, 1, depth);
    EXPECT_EQ(depth, c.depth);
    EXPECT_EQ(ctx->rs[kHierarchySlot].record_count(), 1);
  }
  // Depth 3 on entry: children only. L010 0 keeps the template's code.
  std::int16_t depth = 3;
  data_update_a_tree(*ctx, ids, 120001526, 1, 0, 10000, 1, depth);
  EXPECT_EQ(depth, 3);
  ctx->rs[kHierarchySlot] = db::Recordset();
  ctx->rs[kTemplateSlot] = db::Recordset();
  ctx->db[2] = db::Database();
  ctx->db[3] = db::Database();
  EXPECT_EQ(rows("T000", {"L002", "L004", "L006", "I010"}),
            (Rows{{"10000", "0", "120001524", "<null>"}, {"10001", "10000", "502", "0"}}));
}

}  // namespace
}  // namespace zq::design::testing
