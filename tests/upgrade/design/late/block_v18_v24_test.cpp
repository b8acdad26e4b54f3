// Blocks v<18 to v<24: the rate-row text, the new and retyped fields of the
// document lines and dedicated names, the leftover field, E010 of T041, and
// the records and compaction they leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../design_fixture.h"

namespace zq::design::testing {
namespace {

Json lines(bool with_c060, bool with_a003w, Json rows) {
  Json t = table("T040", {"L000:Long", "L001:Long", "L002:Long", "A003:Text", "A010:Text", "A011:Text",
                          "A012:Text", "A015:Text"},
                 {{"Key00", {"L000", "L001", "L002"}}}, rows);
  for (Json& f : t["fields"]) {
    if (f["type"] == "Text") f["size"] = 10;
  }
  auto add = [&](Json field) {
    t["fields"].push_back(field);
    for (Json& r : t["rows"]) r.push_back(nullptr);
  };
  if (with_c060) add({{"name", "C060"}, {"type", "Integer"}});
  if (with_a003w) add({{"name", "A003W"}, {"type", "Text"}, {"size", 10}});
  return t;
}

Json reference(const char* name) {
  Json t = table(name, {"L000:Long", "A000:Text", "A003:Text", "A010:Text", "A011:Text", "A012:Text",
                        "A015:Text"},
                 {{"Key00", {"L000", "A000"}}},
                 Json::parse(R"([[1,"K","三","十","十一","十二","十五"]])"));
  for (Json& f : t["fields"]) {
    if (f["type"] == "Text" && f["name"] != "A000") f["size"] = 10;
  }
  return t;
}

// Templates: the retyped texts are 100 long; T040's template has A003 only
// when asked.
Json update_tables(bool line_template_has_a003) {
  Json line = table("T040", {"L000:Long", "A010:Text100", "A011:Text100", "A012:Text100",
                             "A015:Text100", "C059:Currency", "C060:Currency", "C061:Currency",
                             "C062:Currency", "C063:Currency", "C064:Currency", "C065:Currency",
                             "C066:Currency", "I046:Integer", "I047:Integer", "I048:Integer",
                             "I049:Integer"},
                    {{"Key00", {"L000"}}});
  if (line_template_has_a003) line["fields"].push_back({{"name", "A003"}, {"type", "Text"}, {"size", 100}});
  Json tables = Json::array({line, table("T041", {"L000:Long", "E010:Memo"}, {{"Key00", {"L000"}}})});
  for (const char* name : {"T014", "T024"}) {
    tables.push_back(table(name, {"L000:Long", "A003:Text100", "A010:Text100", "A011:Text100",
                                  "A012:Text100", "A015:Text100"},
                           {{"Key00", {"L000"}}}));
  }
  return tables;
}

class BlocksV18V24 : public DesignTest {
 protected:
  Json details() {
    return table("T041", {"L000:Long", "E010:Text"}, {{"Key00", {"L000"}}},
                 Json::parse(R"([[1,"古い"],[2,null]])"));
  }
  Json all_tables(bool with_c060 = false) {
    return Json::array({
        table("T030", {"L000:Long", "I000:Integer"}, {{"Key00", {"L000"}}},
              Json::parse(R"([[1,0],[2,1],[3,null],[5,0]])")),
        table("T031", {"L000:Long", "L001:Long", "M014:Memo"}, {{"Key00", {"L000", "L001"}}},
              Json::parse(R"([[1,1,"なし"],[1,2,null],[2,1,"なし"],[3,1,"なし"],[4,1,"なし"],
                              [5,1,"あり_1ヶ月以上"]])")),
        lines(with_c060, false, Json::parse(R"([[1,1,1,"三","十","十一","十二","十五"]])")),
        details(), reference("T014"), reference("T024"),
    });
  }
  // The closing record names the compaction that a block asked for.
  bool compaction_asked() {
    const std::vector<test::LogRecord> records = log();
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
      if (r->a012 == "バージョン=26") return r->m010 == "zq設計書.mdb を更新しました。（最適化処理が必要）";
    }
    return false;
  }
};

TEST_F(BlocksV18V24, FromVersion17) {
  make_update(update_tables(true));
  make_design(17, all_tables(/*with_c060=*/true));
  Json caches = Json::array();
  for (const char* n : {"U014", "C014", "U024", "C024", "U040", "C040", "U041", "C041", "U031"}) {
    caches.push_back(table(n, {"L000:Long"}, {}));
  }
  make(work, Json{{"tables", caches}});
  ASSERT_TRUE(run_blocks({18, 19, 20, 21, 22, 23, 24}, work)) << log().back().m011;

  // v<18: documents whose I000 is 0, and only their rows.
  EXPECT_EQ(rows("T031", {"L000", "M014"}),
            (Rows{{"1", "あり_1ヶ月以上"}, {"1", "あり_1ヶ月以上"}, {"2", "なし"}, {"3", "なし"},
                  {"4", "なし"}, {"5", "あり_1ヶ月以上"}}));
  // v<19 and v<22: the ranges' template fields added (C060 kept as it
  // was), every group field 0; nothing outside the ranges.
  const db::TableDef t040 = def("T040");
  EXPECT_EQ(t040.find_field("C060")->type, db::DataType::Integer);
  EXPECT_EQ(t040.find_field("C061")->type, db::DataType::Currency);
  for (const char* absent : {"C059", "C066", "A003W"}) EXPECT_EQ(t040.find_field(absent), nullptr) << absent;
  EXPECT_EQ(rows("T040", {"C060", "C061", "C065", "I046", "I049"}), (Rows{{"0", "0", "0", "0", "0"}}));
  // v<20: texts retyped to the templates' sizes with their values; T040
  // keeps its A003 as it was.
  for (const char* name : {"T014", "T024"}) {
    SCOPED_TRACE(name);
    const db::TableDef d = def(name);
    for (const char* f : {"A003", "A010", "A011", "A012", "A015"}) EXPECT_EQ(d.find_field(f)->size, 100) << f;
    EXPECT_EQ(rows(name, {"A003", "A010", "A011", "A012", "A015"}),
              (Rows{{"三", "十", "十一", "十二", "十五"}}));
  }
  EXPECT_EQ(t040.find_field("A003")->size, 10);
  EXPECT_EQ(t040.find_field("A010")->size, 100);
  EXPECT_EQ(rows("T040", {"A003", "A010", "A015"}), (Rows{{"三", "十", "十五"}}));
  // v<24: E010 re-created as the template's memo, every value gone.
  EXPECT_EQ(def("T041").find_field("E010")->type, db::DataType::Memo);
  EXPECT_EQ(rows("T041", {"E010"}), (Rows{{"<null>"}, {"<null>"}}));

  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=18", "更新=19", "更新=20", "更新=23", "更新=24",
                                                  "バージョン=26", ""}));
  EXPECT_EQ(log()[5].m010, "zq設計書.mdb を更新しました。（最適化処理が必要）");
  EXPECT_EQ(log()[6].m010, "zq設計書.mdb  最適化をしました。");
  db::Workspace ws;
  EXPECT_EQ(ws.open_database(work).table_names(), (std::vector<std::string>{"U031"}));
}

TEST_F(BlocksV18V24, LaterVersionsRunTheirBlocksOnly) {
  make_update(update_tables(true));
  const struct {
    int version;
    std::vector<std::string> records;
  } cases[] = {
      {22, {"更新=23", "更新=24", "バージョン=26", ""}},
      {23, {"更新=24", "バージョン=26", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    make_design(c.version, all_tables());
    const std::size_t before = log().size();
    ASSERT_TRUE(run_blocks({18, 19, 20, 21, 22, 23, 24}));
    const std::vector<std::string> all = log_a012();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.records);
    EXPECT_EQ(def("T040").find_field("C060"), nullptr);
    EXPECT_EQ(rows("T041", {"E010"}), (Rows{{"<null>"}, {"<null>"}}));
  }
}

TEST_F(BlocksV18V24, MissingTablesAndTheLeftoverField) {
  // Without T031, T040, T041: the records are written all the same, and
  // the blocks that ask for a compaction still do.
  make_update(update_tables(true));
  make_design(17, Json::array({table("T030", {"L000:Long", "I000:Integer"}, {{"Key00", {"L000"}}})}));
  ASSERT_TRUE(run_blocks({18, 19, 20, 21, 22, 23, 24}));
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=18", "更新=19", "更新=20", "更新=23", "更新=24",
                                                  "バージョン=26", ""}));
  EXPECT_TRUE(compaction_asked());

  // A database that an earlier release left at version 20 with A003W in
  // T040: v<21 removes it, but only where the template of T040 has A003.
  for (bool template_has_a003 : {true, false}) {
    SCOPED_TRACE(template_has_a003);
    make_update(update_tables(template_has_a003));
    make_design(20, Json::array({lines(false, true, Json::parse(R"([[1,1,1,"a","b","c","d","e"]])"))}));
    ASSERT_TRUE(run_blocks({21}));
    EXPECT_EQ(def("T040").find_field("A003W") != nullptr, !template_has_a003);
    EXPECT_TRUE(compaction_asked());
  }
}

// v<20: a text field that the retype needs but whose template lacks it
// fails the upgrade (it would keep its old type at version 26), and the
// file is left as it was.
TEST_F(BlocksV18V24, RetypeFailsWhenTheTemplateLacksAField) {
  for (const char* table_name : {"T014", "T040"}) {
    SCOPED_TRACE(table_name);
    Json tables = update_tables(true);
    for (Json& t : tables) {
      if (t["name"] != table_name) continue;
      Json kept = Json::array();
      for (const Json& f : t["fields"]) {
        if (f["name"] != "A012") kept.push_back(f);
      }
      t["fields"] = kept;
    }
    make_update(tables);
    make_design(17, all_tables());
    const std::string before = test::read_file(path);
    ctx->run = 7;
    EXPECT_FALSE(run_blocks({18, 19, 20, 21, 22, 23, 24}));
    EXPECT_EQ(ctx->run, -1);
    EXPECT_EQ(test::read_file(path), before);
    const test::LogRecord last = log().back();
    EXPECT_EQ(last.i001, 1);
    EXPECT_NE(last.m011.find("A012"), std::string::npos) << last.m011;
    EXPECT_TRUE(last.m011.ends_with(rc::kRolledBackNote)) << last.m011;
  }
}

}  // namespace
}  // namespace zq::design::testing
