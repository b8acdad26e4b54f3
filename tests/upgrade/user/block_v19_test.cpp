// Block 19 of the user second stage: the reference tables of the 25x, 26x and
// 27x families in the layout of version 19, T231 rounding texts, T250's
// retired memo fields.
#include "user_fixture.h"

namespace zq::user::testing {
namespace {

// A row of T231 by its key and its rounding text A020 (rates 1).
Json rate(long l000, const char* a000, const Json& a020) {
  return {{"L000", l000}, {"A000", a000}, {"S020", 1}, {"S021", 1}, {"S022", 1}, {"A020", a020}};
}

const std::string kShared = "B0 " + std::string(20, '0');

class BlockNineteenTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    // The families start empty; each test states its rows.
    for (const char* t : {"T251", "T252", "T253", "T256", "T262", "T263", "T271", "T272", "T273"}) {
      table(t)["rows"] = Json::array();
    }
    Json caches = Json::array();
    for (const char* n : {"C250", "U250", "C251", "U251", "C252", "U262", "C272", "U999"}) {
      caches.push_back({{"name", n}, {"fields", {{{"name", "L000"}, {"type", "Long"}}}}});
    }
    make(work, Json{{"tables", caches}});
  }

  // Block 19 alone, from version 18, as the driver hands it the paths (an
  // empty standard path: as the folder mode does).
  bool run_block(bool standard_path = true, bool work_path = true) {
    make_user(18);
    const rc::Block* block = nullptr;
    for (const rc::Block& b : second_stage_blocks()) {
      if (b.threshold == 19) block = &b;
    }
    EXPECT_NE(block, nullptr);
    rc::FrameArgs args;
    args.path = path;
    args.name = "T254";
    args.label = kUserLabel;
    if (work_path) args.work_path = work;
    if (standard_path) args.standard_path = standard;
    return rc::run_upgrade_frame(*ctx, second_stage_kind(), args, std::span(block, 1));
  }

  std::vector<std::string> field_names(const std::string& t) {
    db::Workspace ws;
    std::vector<std::string> out;
    for (const db::Field& f : ws.open_database(path).table_def(t).fields) out.push_back(f.name);
    return out;
  }
  std::vector<std::string> index_names(const std::string& t) {
    db::Workspace ws;
    std::vector<std::string> out;
    for (const db::Index& i : ws.open_database(path).table_def(t).indexes) out.push_back(i.name);
    return out;
  }
  bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  std::vector<std::string> info_texts() {
    std::vector<std::string> out;
    for (const auto& r : log()) {
      if (r.i001 == 0 && r.a012.empty() && r.m010.find("削除しました") != std::string::npos) {
        out.push_back(r.m011);
      }
    }
    return out;
  }
};

TEST_F(BlockNineteenTest, SharedReferencesOfT253BecomeRowsOfT251) {
  table("T252")["rows"] = Json::array(
      {Json({{"L000", -1}, {"A000", kShared}, {"L003", 1}, {"I011", 0}, {"L010", 0}, {"L011", 0},
            {"A010", "型枠"}, {"M011", "式1"}, {"M012", "m2"}, {"M013", "a"}, {"M014", "b"}, {"M015", "c"},
            {"M016", "d"}}),
       Json({{"L000", -1}, {"A000", kShared}, {"L003", 2}, {"I011", 0}, {"L010", 0}, {"L011", 0}})});
  table("T253")["rows"] = Json::array({
      {0, "D1", 10, 0, 5, -1, nullptr},   // definition 1
      {0, "D2", 10, 0, 6, -1, nullptr},   // definition 1 again
      {0, "D3", 10, 0, 7, -2, nullptr},   // definition 2: A010 and M012 Null
      {0, "D4", 10, 0, 8, -9, nullptr},   // no definition 9
      {0, "D5", 10, 0, 9, 3, nullptr},    // positive L011: not a reference
      {0, "D6", 20, 0, 1, -1, nullptr},   // another kind
  });
  ASSERT_TRUE(run_block());
  EXPECT_EQ(rows("T251", {"L000", "A000", "L003", "I000", "I001", "L004", "A001", "A002", "A003", "A011",
                          "A012", "A013", "M010"}),
            (Rows{{"0", "D1", "0", "10", "0", "5", "共通型枠", "m2", "a", "b", "c", "d", "式1"},
                  {"0", "D2", "0", "10", "0", "6", "共通型枠", "m2", "a", "b", "c", "d", "式1"},
                  {"0", "D3", "0", "10", "0", "7", "共通", "", "", "", "", "", ""}}));
  // The references themselves go with the third table's pass.
  EXPECT_EQ(rows("T253", {"A000", "I000"}), (Rows{{"D6", "20"}}));
  EXPECT_TRUE(has(ui.step_texts(), "D1-5 更新中"));
}

TEST_F(BlockNineteenTest, RoundingTextsOfOrdinaryRatesAndT250MemoFields) {
  table("T231")["rows"] = Json::array({rate(0, "a", "小数第３位四捨五入"),
                                       rate(0, "b", "※小数第２位切捨て"),
                                       rate(0, "c", nullptr),
                                       rate(0, "d", ""),
                                       rate(0, "e", "切上げ"),
                                       rate(100000, "f", "小数第１位"),
                                       rate(100001, "g", nullptr)});
  ASSERT_TRUE(run_block());
  EXPECT_EQ(rows("T231", {"A000", "A020"}),
            (Rows{{"a", "※小数第３位四捨五入"}, {"b", "※小数第２位切捨て"}, {"c", ""}, {"d", ""},
                  {"e", "切上げ"}, {"f", "小数第１位"}, {"g", "<null>"}}));
  EXPECT_FALSE(has(field_names("T250"), "M024"));
  EXPECT_FALSE(has(field_names("T250"), "M025"));
  EXPECT_TRUE(has(ui.step_texts(), "初期値 変換中"));
  EXPECT_TRUE(has(ui.step_texts(), "T250ﾌｨｰﾙﾄﾞ 削除中"));
}

TEST_F(BlockNineteenTest, ARoundingTextWithNoRoomForTheMarkEndsTheStageWithNothingChanged) {
  const std::string full = "小数第" + std::string(44, '1');  // 50 bytes in CP932
  table("T231")["rows"] = Json::array({rate(0, "a", "小数第３位四捨五入"), rate(0, "b", full)});
  EXPECT_FALSE(run_block());
  EXPECT_EQ(rows("T231", {"A020"}), (Rows{{"小数第３位四捨五入"}, {full}}));
  // The text too long for its field (3163), met at its row.
  EXPECT_EQ(log().back().m011,
            "フィールドが小さすぎるため、追加しようとしたデータを格納できません。"
            "挿入するデータまたは貼り付けるデータの量を少なくしてください。（変更は元に戻しました）");
  const std::vector<std::string> steps = ui.step_texts();
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "初期値 変換中"), 1);
}

TEST_F(BlockNineteenTest, RatesFromTheSpecialRowsOnShowNoCaption) {
  table("T231")["rows"] = Json::array({rate(100000, "f", nullptr)});
  ASSERT_TRUE(run_block());
  EXPECT_EQ(rows("T231", {"A020"}), (Rows{{"<null>"}}));
  EXPECT_FALSE(has(ui.step_texts(), "初期値 変換中"));
}

// T251 rows of group 0 below -10000 name an entry of a T256 group: the code
// of the name comes from the standard T154 first, then from the user's T254.
struct Lookup {
  const char* what;
  bool standard_path;  // handed down by the driver
  bool listed;         // the database list names the standard database
  bool system_db;      // the installation has its system database
  Rows expected;       // T251 (A000, L003) afterwards
  size_t deleted;      // rows deleted, each with a record
};

// Names the case in the test's name (not its bytes, which change per run).
void PrintTo(const Lookup& c, std::ostream* os) { *os << c.what; }

class NameReferenceTest : public BlockNineteenTest, public ::testing::WithParamInterface<Lookup> {};

TEST_P(NameReferenceTest, RowsAreReKeyedOrDeleted) {
  const Lookup& c = GetParam();
  make_standard(Json::array({{0, "標準名", "S01"}, {0, "番号零", "S02"}}));
  if (!c.listed) make_list(Json::array({{"\\LINK", work, "LINK"}, {"T254", path, "T254"}}));
  if (!c.system_db) std::filesystem::remove(sys + "ZQsys.mdb");
  table("T254")["rows"] = Json::array({{{"L000", 0}, {"A000", "ﾕｰｻﾞｰ名"}, {"A004", "U01"}},
                                       {{"L000", 0}, {"A000", "標準名"}, {"A004", "U09"}}});
  // (L000, L001, L002, L004, A010)
  auto entry = [](int l001, int group, int l004, const char* code) {
    return Json{{"L000", 0}, {"L001", l001}, {"L002", group}, {"L004", l004}, {"A010", code}};
  };
  table("T256")["rows"] = Json::array({entry(42, 10005, 1, "S01"), entry(43, 10006, 1, "U01"),
                                       entry(44, 10006, 2, "S01"), entry(45, 10008, 1, "U09"),
                                       entry(0, 10007, 1, "S02"), entry(46, 10005, 1, "U09")});
  auto line = [](int l000, const char* name, int l003) {
    return Json{{"L000", l000}, {"A000", name}, {"L003", l003}, {"I000", 1}, {"I001", 0}, {"L004", 0}};
  };
  table("T251")["rows"] = Json::array({
      line(0, "標準名", -10005),   // standard hit: entry 42
      line(0, "ﾕｰｻﾞｰ名", -10006),  // user hit: entry 43
      line(0, "不明名", -10005),   // in no code table
      line(0, "標準名", -10008),   // standard code S01 not in group 10008 (the user's U09 is)
      line(0, "番号零", -10007),   // entry number 0
      line(0, "境界", -10000),     // not below -10000
      line(1, "他群", -10005),     // another group
  });
  ASSERT_TRUE(run_block(c.standard_path));
  EXPECT_EQ(rows("T251", {"A000", "L003"}), c.expected) << c.what;
  EXPECT_EQ(info_texts().size(), c.deleted) << c.what;
  EXPECT_FALSE(has(index_names("T251"), "Key02"));
  EXPECT_FALSE(has(table_names(work), "C251"));
}

// In Key00 order: kanji before half-width katakana.
const Rows kWithStandard{{"境界", "-10000"}, {"標準 42", "-1"}, {"ﾕｰ 43", "-1"}, {"他群", "-10005"}};
const Rows kUserOnly{{"境界", "-10000"}, {"標準 45", "-1"}, {"標準 46", "-1"}, {"ﾕｰ 43", "-1"},
                     {"他群", "-10005"}};

INSTANTIATE_TEST_SUITE_P(
    Lookups, NameReferenceTest,
    ::testing::Values(Lookup{"driver's path", true, true, true, kWithStandard, 3},
                      Lookup{"found through the list", false, true, true, kWithStandard, 3},
                      Lookup{"no standard database listed", false, false, true, kUserOnly, 2},
                      Lookup{"no database list", false, true, false, kUserOnly, 2}));

TEST_F(BlockNineteenTest, DeletedReferencesAreRecorded) {
  table("T251")["rows"] = Json::array(
      {{{"L000", 0}, {"A000", "不明名"}, {"L003", -10005}, {"I000", 1}, {"I001", 0}, {"L004", 0}}});
  ASSERT_TRUE(run_block());
  const auto records = log();
  ASSERT_GE(records.size(), 1u);
  EXPECT_EQ(records[0].a010, path);
  EXPECT_EQ(records[0].a011, "T254");
  EXPECT_EQ(records[0].i001, 0);
  EXPECT_EQ(records[0].m010, "zqﾕｰｻﾞｰ.mdb T251 名称参照を解決できない行を削除しました。");
  EXPECT_EQ(records[0].m011, "A000=不明名, L003=-10005: 名称「不明名」がコード表 (T154, T254) にありません。");
}

TEST_F(BlockNineteenTest, T261IsMadeFromItsTemplateWithTheAccessRights) {
  ASSERT_TRUE(run_block());
  db::Workspace ws;
  db::Database d = ws.open_database(path);
  db::Database templ = ws.open_database(sys + "ZQW.mdb");
  const db::TableDef made = d.table_def("T261");
  const db::TableDef want = templ.table_def("T261");
  ASSERT_EQ(made.fields.size(), want.fields.size());
  for (size_t i = 0; i < want.fields.size(); ++i) {
    EXPECT_EQ(made.fields[i].name, want.fields[i].name);
    EXPECT_EQ(made.fields[i].type, want.fields[i].type);
    EXPECT_EQ(made.fields[i].size, want.fields[i].size);
  }
  ASSERT_EQ(made.indexes.size(), want.indexes.size());
  EXPECT_TRUE(made.indexes[0].primary);
  EXPECT_EQ(d.table_property("T261", "Description").to_text(), "ﾕｰｻﾞｰ経費明細");
  for (const char* doc : {"T261", "T231"}) {
    EXPECT_EQ(d.permissions("Tables", doc, "Admins"), 0xFFFFF) << doc;
    EXPECT_EQ(d.permissions("Tables", doc, "Users"), 0) << doc;
    EXPECT_EQ(d.permissions("Tables", doc, "ZQﾕｰｻﾞｰ"), 0) << doc;
  }
  EXPECT_TRUE(has(ui.step_texts(), "T261 作成中"));
  // The new fields as the templates define them, the retired ones gone.
  for (const char* t : {"T252", "T262", "T272"}) {
    const std::vector<std::string> names = field_names(t);
    for (const char* f : {"A013", "A014", "A015"}) EXPECT_TRUE(has(names, f)) << t << f;
    for (const char* f : {"I014", "I015", "A010", "A011", "A012", "A020", "M013", "M014", "M015", "M016",
                          "M018", "M019"}) {
      EXPECT_FALSE(has(names, f)) << t << f;
    }
    EXPECT_FALSE(has(index_names(t), "Key03")) << t;
    EXPECT_TRUE(has(ui.step_texts(), std::string(t) + "ﾌｨｰﾙﾄﾞ 作成中"));
    EXPECT_TRUE(has(ui.step_texts(), std::string(t) + "ﾌｨｰﾙﾄﾞ 削除中"));
  }
  EXPECT_EQ(field("T252", "A015").size, 50);
  // Caches of T250, T251 and the second tables go; others stay.
  EXPECT_EQ(table_names(work), (std::vector<std::string>{"U999"}));
  // The frame compacts the file after the version.
  EXPECT_EQ(log().back().m010, "zqﾕｰｻﾞｰ.mdb  最適化をしました。");
}

TEST_F(BlockNineteenTest, WithoutT262NoT261AndWithoutWorkPathNoCacheIsTouched) {
  drop_table("T262");
  drop_table("T263");
  ASSERT_TRUE(run_block(true, false));
  EXPECT_FALSE(has(table_names(path), "T261"));
  EXPECT_EQ(table_names(work).size(), 8u);
}

TEST_F(BlockNineteenTest, SecondTableRowsAreConvertedByKind) {
  // (I011, fields) -> expected (A013, A014, A015, M011, M017)
  struct Case {
    Json kind;
    Json fields;
    std::vector<std::string> expected;
  };
  const Json texts{{"A010", "a10"}, {"M011", "m11"}, {"M013", "m13"}, {"M014", "m14"}, {"M015", "m15"},
                   {"M016", "m16"}, {"M017", "m17"}, {"M018", "m18"}, {"M019", "m19"}};
  auto with = [&](Json extra) {
    Json f = texts;
    for (auto& [k, v] : extra.items()) f[k] = v;
    return f;
  };
  const std::vector<Case> cases = {
      {0, texts, {"<null>", "<null>", "<null>", "m11", "m17"}},
      {7, texts, {"<null>", "<null>", "<null>", "m11", "m17"}},
      {100, texts, {"<null>", "<null>", "<null>", "m11", "m17"}},
      {nullptr, texts, {"<null>", "<null>", "<null>", "m11", "m17"}},
      {3, with({{"I014", 1}, {"I015", 2}}), {"m13", "m16", "12", "m11", "m17"}},
      {3, with({{"I015", 4}}), {"m13", "m16", " 4", "m11", "m17"}},
      {3, with({{"M013", nullptr}}), {"", "m16", " ", "m11", "m17"}},
      {3, with({{"I014", -5}}), {"m13", "m16", "-5", "m11", "m17"}},
      {4, with({{"M018", nullptr}}), {"m13", "m14", "m17", "m11", ""}},
      {5, texts, {"m13", "m15", "m17", "m11", "m18"}},
      {6, texts, {"m13", "m14", "m17", "m16", "m18"}},
      {-1, texts, {"m17", "m18", "m19", "m11", "m17"}},
      {-3, with({{"M019", nullptr}}), {"m17", "m18", "", "m11", "m17"}},
      {-2, with({{"A010", nullptr}}), {"", "<null>", "<null>", "m11", "m17"}},
  };
  Json second = Json::array();
  for (size_t i = 0; i < cases.size(); ++i) {
    Json r = cases[i].fields;
    r["L000"] = 0;
    r["A000"] = "C";
    r["L003"] = static_cast<int>(i);
    r["I011"] = cases[i].kind;
    r["L010"] = 0;
    r["L011"] = 0;
    second.push_back(r);
  }
  table("T262")["rows"] = second;
  ASSERT_TRUE(run_block());
  const Rows got = rows("T262", {"A013", "A014", "A015", "M011", "M017"});
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].expected) << "row " << i;
  // The first row's caption shows at once, later rows' a few times a second.
  EXPECT_TRUE(has(ui.step_texts(), "C-0 移動中"));
  const auto moving = std::count_if(ui.step_texts().begin(), ui.step_texts().end(),
                                    [](const std::string& t) { return t.ends_with(" 移動中"); });
  EXPECT_LT(moving, static_cast<long>(cases.size()));
}

TEST_F(BlockNineteenTest, KindsMinusTenToTwelveMoveIntoTheFirstTableNumberedInTheirGroup) {
  auto first = [](const char* a000, int kind, int l004) {
    return Json{{"L000", 0}, {"A000", a000}, {"L003", 0}, {"I000", kind}, {"I001", 0}, {"L004", l004}};
  };
  table("T271")["rows"] = Json::array({first("P", 12, 3), first("P", 12, 5), first("P", 12, 8)});
  // Third table: the kind-10 row that refers to L003 6 of "Q" holds number 7.
  table("T273")["rows"] = Json::array({{0, "Q", 10, 0, 7, 6, nullptr}, {0, "R", 10, 0, 9, 99, nullptr}});
  auto second = [](const char* a000, int l003, int kind, int l011, Json texts = Json::object()) {
    Json r{{"L000", 0}, {"A000", a000}, {"L003", l003}, {"I011", kind}, {"L010", 0}, {"L011", l011}};
    for (auto& [k, v] : texts.items()) r[k] = v;
    return r;
  };
  table("T272")["rows"] = Json::array({
      second("P", 1, -12, 5, {{"A010", "名"}, {"M011", "式"}, {"M012", "m12"}, {"M016", "m16"}}),
      second("P", 2, -12, 4),
      second("P", 3, -11, 4),
      second("P", 4, -11, 4),
      second("Q", 6, -10, 1),  // third table: 7
      second("R", 6, -10, 2),  // third table row refers to L003 99: stays 2
      second("S", 1, 0, 0),
  });
  ASSERT_TRUE(run_block());
  EXPECT_EQ(rows("T271", {"A000", "I000", "L004", "A001", "A002", "A013", "M010", "A003"}),
            (Rows{{"P", "11", "4", "<null>", "", "", "", ""},
                  {"P", "11", "5", "<null>", "", "", "", ""},
                  {"P", "12", "3", "<null>", "<null>", "<null>", "<null>", "<null>"},
                  {"P", "12", "4", "<null>", "", "", "", ""},
                  {"P", "12", "5", "<null>", "<null>", "<null>", "<null>", "<null>"},
                  {"P", "12", "8", "<null>", "<null>", "<null>", "<null>", "<null>"},
                  {"P", "12", "9", "名", "m12", "m16", "式", ""},
                  {"Q", "10", "7", "<null>", "", "", "", ""},
                  {"R", "10", "2", "<null>", "", "", "", ""}}));
  EXPECT_EQ(rows("T272", {"A000"}), (Rows{{"S"}}));
}

// Codes that differ only in the case of their letters are one key of the
// first and third tables' indexes: a moved row's group and its third-table
// row are found as the index holds them.
TEST_F(BlockNineteenTest, CodesDifferingInLetterCaseAreOneGroupAsInTheIndex) {
  auto first = [](const char* a000, int kind, int l004) {
    return Json{{"L000", 0}, {"A000", a000}, {"L003", 0}, {"I000", kind}, {"I001", 0}, {"L004", l004}};
  };
  table("T271")["rows"] = Json::array({first("P", 12, 5), first("P", 12, 6)});
  table("T273")["rows"] = Json::array({{0, "q", 10, 0, 7, 6, nullptr}});
  auto second = [](const char* a000, int l003, int kind, int l011) {
    return Json{{"L000", 0}, {"A000", a000}, {"L003", l003}, {"I011", kind}, {"L010", 0}, {"L011", l011}};
  };
  table("T272")["rows"] = Json::array({second("p", 1, -12, 5), second("Q", 6, -10, 1)});
  ASSERT_TRUE(run_block());
  EXPECT_EQ(rows("T271", {"A000", "I000", "L004"}),
            (Rows{{"P", "12", "5"}, {"P", "12", "6"}, {"p", "12", "7"}, {"Q", "10", "7"}}));
  EXPECT_TRUE(rows("T272", {"A000"}).empty());
}

// A kind-10 row takes the number of the kind-10 row of the third table that
// names its L003 exactly: a link of another L011 just after it, or of another
// kind, leaves it its own number.
TEST_F(BlockNineteenTest, KindTenRowsTakeTheNumberOfTheLinkThatNamesThem) {
  table("T273")["rows"] = Json::array({{0, "Q", 10, 0, 7, 5, nullptr},
                                       {0, "Q", 10, 0, 8, 6, nullptr},
                                       {0, "Q", 11, 0, 9, 4, nullptr},
                                       {0, "R", 10, 0, 3, 2, nullptr},
                                       {1, "R", 10, 0, 3, 1, nullptr}});
  auto second = [](const char* a000, int l003, int l011) {
    return Json{{"L000", 0}, {"A000", a000}, {"L003", l003}, {"I011", -10}, {"L010", 0}, {"L011", l011}};
  };
  table("T272")["rows"] = Json::array({second("Q", 4, 1), second("Q", 5, 3), second("Q", 6, 2), second("R", 1, 9)});
  ASSERT_TRUE(run_block());
  EXPECT_EQ(rows("T271", {"A000", "I000", "L004"}),
            (Rows{{"Q", "10", "1"}, {"Q", "10", "7"}, {"Q", "10", "8"}, {"R", "10", "9"}}));
}

TEST_F(BlockNineteenTest, ThirdTablesLoseTheirReferencesAndUserListsBecomeKindTwenty) {
  table("T263")["rows"] = Json::array({{0, "A", 10, 0, 1, 5, nullptr},
                                       {0, "A", 20, 0, 2, 5, nullptr},
                                       {0, "A", 23, 0, 3, 5, nullptr},
                                       {0, "A", 5, 0, 4, 5, nullptr}});
  ASSERT_TRUE(run_block());
  EXPECT_EQ(rows("T263", {"I000", "L003"}), (Rows{{"5", "4"}, {"20", "2"}, {"20", "3"}}));
  EXPECT_TRUE(has(ui.step_texts(), "A-1 削除中"));
  EXPECT_TRUE(has(ui.step_texts(), "A-3 ﾕｰｻﾞｰ一覧 移動中"));
}

// A failed block leaves the database exactly as it was, with the error
// record; the next run meets unchanged data.
class BlockNineteenFailureTest : public BlockNineteenTest {
 protected:
  void expect_failure(const std::string& m011_start) {
    table("T231")["rows"] = Json::array({rate(0, "a", "小数第１位")});
    EXPECT_FALSE(run_block());
    EXPECT_EQ(version(), 18);
    EXPECT_EQ(ctx->run, -1);
    EXPECT_EQ(rows("T231", {"A020"}), (Rows{{"小数第１位"}}));
    EXPECT_TRUE(has(field_names("T250"), "M024"));
    const auto records = log();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().i001, 1);
    EXPECT_TRUE(records.back().m011.starts_with(m011_start)) << records.back().m011;
  }
};

TEST_F(BlockNineteenFailureTest, T261AlreadyThere) {
  Json t = table("T251");
  t["name"] = "T261";
  user["tables"].push_back(t);
  expect_failure("");
  EXPECT_TRUE(has(field_names("T252"), "M013"));
}

TEST_F(BlockNineteenFailureTest, AMovedRowWithoutItsNumber) {
  table("T252")["rows"] = Json::array(
      {{{"L000", 0}, {"A000", "P"}, {"L003", 1}, {"I011", -11}, {"L010", 0}, {"L011", nullptr}}});
  expect_failure("T252 (L000=0, A000=P, L003=1): L011 が Null です。");
}

// A text too long for its new field fails the block at its row, also when
// rows before it move.
TEST_F(BlockNineteenFailureTest, AConvertedTextTooLongForItsNewField) {
  table("T252")["rows"] = Json::array(
      {{{"L000", 0}, {"A000", "P"}, {"L003", 1}, {"I011", -11}, {"L010", 0}, {"L011", 1}},
       {{"L000", 0}, {"A000", "P"}, {"L003", 2}, {"I011", 4}, {"L010", 0}, {"L011", 0}, {"M017", std::string(51, 'x')}}});
  expect_failure("フィールドが小さすぎるため");
  EXPECT_TRUE(rows("T251", {"A000"}).empty());
  EXPECT_EQ(rows("T252", {"L003"}), (Rows{{"1"}, {"2"}}));
}

TEST_F(BlockNineteenFailureTest, TheListedStandardDatabaseIsMissing) {
  table("T251")["rows"] = Json::array(
      {{{"L000", 0}, {"A000", "x"}, {"L003", -10005}, {"I000", 1}, {"I001", 0}, {"L004", 0}}});
  std::filesystem::remove(standard);
  expect_failure("");
}

}  // namespace
}  // namespace zq::user::testing
