// Step 20 of the standard second stage on a small database that holds every
// family table it treats: the links of T153 migrated into T151, the branches
// for T131, T150, T151, T153/T163/T173, T161 created, and T152/T162/T172
// restructured by row kind.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "first_stage_fixture.h"
#include "platform/db/error.h"

namespace zq::standard::testing {
namespace {

const std::string kSharedKey = "B0 " + std::string(20, '0');

// "L000:Long", "A000:Text", "M010:Memo", "I011:Integer": fields of the
// fixture; texts allow the empty text.
Json fields(std::initializer_list<const char*> specs) {
  Json out = Json::array();
  for (std::string spec : specs) {
    const std::size_t colon = spec.find(':');
    Json f{{"name", spec.substr(0, colon)}, {"type", spec.substr(colon + 1)}};
    if (f["type"] == "Text") f["size"] = 50;
    if (f["type"] == "Text" || f["type"] == "Memo") f["allow_zero_length"] = true;
    out.push_back(f);
  }
  return out;
}
Json index(const char* name, std::initializer_list<const char*> on, bool primary = false) {
  Json ix{{"name", name}, {"fields", Json::array()}};
  for (const char* f : on) ix["fields"].push_back(f);
  if (primary) ix["primary"] = ix["unique"] = true;
  return ix;
}
Json table(const char* name, Json f, Json indexes, Json rows = Json::array()) {
  return Json{{"name", name}, {"fields", std::move(f)}, {"indexes", std::move(indexes)}, {"rows", std::move(rows)}};
}

// The family tables as the step finds them.
Json line_fields() {
  return fields({"L000:Long", "A000:Text", "L003:Long", "I000:Integer", "I001:Integer", "L004:Long",
                 "A001:Text", "A002:Text", "A003:Text", "A011:Text", "A012:Text", "A013:Text",
                 "M010:Memo"});
}
Json line_key() { return index("Key00", {"L000", "A000", "L003", "I000", "I001", "L004"}, true); }
Json detail_fields() {
  return fields({"L000:Long", "A000:Text", "L003:Long", "I011:Integer", "L011:Long", "I014:Integer",
                 "I015:Integer", "A010:Text", "A011:Text", "A012:Text", "A020:Text", "M011:Memo",
                 "M012:Memo", "M013:Memo", "M014:Memo", "M015:Memo", "M016:Memo", "M017:Memo",
                 "M018:Memo", "M019:Memo"});
}
Json detail_indexes() {
  return Json::array({index("Key00", {"L000", "A000", "L003"}, true), index("Key03", {"I011", "L000"})});
}
Json link_fields() { return fields({"L000:Long", "A000:Text", "I000:Integer", "L003:Long", "L011:Long"}); }
Json link_indexes() {
  return Json::array({index("Key00", {"L000", "A000", "I000", "L003", "L011"}, true),
                      index("Key01", {"L000", "A000", "I000", "L011", "L003"})});
}

// A detail row: kind, L011 and the texts by field name.
Json detail(long l000, const char* a000, long l003, Json i011, Json l011, Json texts = Json::object()) {
  Json r = texts;
  r["L000"] = l000;
  r["A000"] = a000;
  r["L003"] = l003;
  r["I011"] = i011;
  r["L011"] = l011;
  return r;
}

// One row of each kind (group 1, code K01, L003 the row's place), the same
// in T152, T162 and T172; texts named after their fields.
Json dispatch_rows() {
  const Json texts{{"A010", "a010"}, {"M013", "m013"}, {"M014", "m014"}, {"M015", "m015"},
                   {"M016", "m016"}, {"M017", "m017"}, {"M018", "m018"}, {"M019", "m019"},
                   {"M011", "m011"}};
  Json rows = Json::array();
  long place = 0;
  auto add = [&](Json kind, Json extra = Json::object()) {
    Json r = texts;
    r.update(extra);
    rows.push_back(detail(1, "K01", ++place, kind, 0, r));
  };
  add(0);                                              // 1
  add(1);                                              // 2
  add(2);                                              // 3
  add(7);                                              // 4
  add(3, {{"I014", 2}, {"I015", 15}});                 // 5
  add(3, {{"I014", nullptr}, {"I015", 7}, {"M016", nullptr}});  // 6
  add(3);                                              // 7 (both Null)
  add(4, {{"M018", nullptr}});                         // 8
  add(5);                                              // 9
  add(6, {{"M016", nullptr}});                         // 10
  add(-1, {{"M019", nullptr}});                        // 11
  add(-3);                                             // 12
  add(-2, {{"A010", nullptr}});                        // 13
  add(8);                                              // 14
  add(-4);                                             // 15
  add(nullptr);                                        // 16
  return rows;
}

class Step20Test : public StandardTest {
 protected:
  void SetUp() override {
    StandardTest::SetUp();
    path = root + "data/zq標準.mdb";
    work = root + "data/zq作業.mdb";
    build_fixtures();
  }

  void build_fixtures() {
    Json t151_rows = Json::array({
        // Old references of group 0, re-keyed or deleted.
        {{"L000", 0}, {"A000", "AB12"}, {"L003", -20001}, {"I000", 1}, {"I001", 0}, {"L004", 0}},
        {{"L000", 0}, {"A000", "あい12"}, {"L003", -20004}, {"I000", 1}, {"I001", 0}, {"L004", 0}},
        {{"L000", 0}, {"A000", "XY99"}, {"L003", -20002}, {"I000", 1}, {"I001", 0}, {"L004", 0}},
        {{"L000", 0}, {"A000", "AB12"}, {"L003", -20003}, {"I000", 1}, {"I001", 0}, {"L004", 0}},
        // Outside the range: unchanged.
        {{"L000", 0}, {"A000", "AB12"}, {"L003", -10000}, {"I000", 1}, {"I001", 0}, {"L004", 0}},
        {{"L000", 1}, {"A000", "AB12"}, {"L003", -20000}, {"I000", 1}, {"I001", 0}, {"L004", 0}},
        // Numbers 5, 6 and 8 of group (3, K03, kind 12) taken.
        {{"L000", 3}, {"A000", "K03"}, {"L003", 0}, {"I000", 12}, {"I001", 0}, {"L004", 5}},
        {{"L000", 3}, {"A000", "K03"}, {"L003", 0}, {"I000", 12}, {"I001", 0}, {"L004", 6}},
        {{"L000", 3}, {"A000", "K03"}, {"L003", 0}, {"I000", 12}, {"I001", 0}, {"L004", 8}},
    });
    Json t152_rows = dispatch_rows();
    for (Json r : {
             // The shared text 5 that T153's link (4, K01, 7, -5) points at.
             detail(-1, kSharedKey.c_str(), 5, 0, 0, {{"A010", "X"}, {"M011", "本文"}, {"M013", "m13"},
                                                       {"M014", "m14"}, {"M015", "m15"}, {"M016", "m16"}}),
             // Moves: -11 to its own L011, -10 through the link table,
             // -12 to a taken number, two -11 wanting one number.
             detail(2, "K02", 1, -11, 5, {{"A010", "a"}, {"M011", "m11"}, {"M012", "m12"}, {"M013", "m13"},
                                          {"M014", "m14"}, {"M015", "m15"}, {"M016", "m16"}}),
             detail(2, "K02", 7, -10, 3, {{"A010", nullptr}}),
             detail(3, "K03", 1, -12, 5),
             // The same group for the index (letters without case): after 9.
             detail(3, "k03", 2, -12, 5),
             detail(4, "K04", 1, -11, 2),
             detail(4, "K04", 2, -11, 2),
         }) {
      t152_rows.push_back(r);
    }
    Json t153_rows = Json::array({
        {4, "K01", 10, 7, -5},    // migrated (shared text 5)
        {4, "K01", 10, 8, -6},    // no shared text 6: nothing
        {4, "K01", 10, 9, 0},     // not selected
        {4, "K01", 20, 7, -5},    // kind 20: not selected, stays
        {2, "K02", 10, 40, 7},    // the link of the -10 row: number 40
    });

    standard = Json{{"tables", Json::array({
        version_table(Json::array({{kStandardLabel, 19}})),
        table("T131", fields({"L000:Long", "A020:Text"}), Json::array({index("Key00", {"L000"}, true)}),
              {{1, "小数第３位四捨五入"}, {2, nullptr}, {3, "※小数第２位"}, {4, "四捨五入"},
               {100000, "小数第１位"}, {100001, nullptr}}),
        table("T150", fields({"L000:Long", "A001:Text", "M024:Memo", "M025:Memo"}),
              Json::array({index("Key00", {"L000"}, true)}), Json::array({{1, "a", "x", "y"}})),
        table("T151", line_fields(), Json::array({line_key(), index("Key02", {"L000", "L003", "A000"})}),
              t151_rows),
        table("T152", detail_fields(), detail_indexes(), t152_rows),
        table("T153", link_fields(), link_indexes(), t153_rows),
        table("T154", fields({"L000:Long", "A000:Text", "A004:Text"}), Json::array({index("Key00", {"L000", "A000"}, true)}),
              {{0, "AB12", "C5"}, {0, "あい12", "D7"}}),
        table("T156", fields({"L000:Long", "L001:Long", "L002:Long", "L004:Long", "A010:Text"}),
              Json::array({index("Key00", {"L000", "L001"}, true), index("Key01", {"L000", "L002", "L004", "L001"})}),
              {{0, 56, 20001, 1, "X"}, {0, 57, 20001, 1, "C5"}, {0, 58, 20001, 1, "C5"},
               {0, 59, 20001, 2, "C5"}, {0, 60, 20003, 1, "c5"}, {0, 61, 20004, 1, "D7"}}),
        table("T162", detail_fields(), detail_indexes(), dispatch_rows()),
        table("T163", link_fields(), link_indexes(), {{1, "K01", 10, 1, 1}, {1, "K01", 20, 1, 1}}),
        table("T171", line_fields(), Json::array({line_key()})),
        table("T172", detail_fields(), detail_indexes(), dispatch_rows()),
        table("T173", link_fields(), link_indexes(), Json::array({{1, "K01", 10, 1, 1}})),
    })}};
    // The group tables of the update data: the new fields, and T161.
    Json t161 = table("T161", line_fields(), Json::array({line_key(), index("Key01", {"A000", "L000"})}));
    t161["description"] = "経費明細";
    const Json new_fields = fields({"A013:Text", "A014:Text", "A015:Text"});
    update = Json{{"tables", Json::array({t161, table("T152", new_fields, Json::array()),
                                          table("T162", new_fields, Json::array()),
                                          table("T172", new_fields, Json::array())})}};
  }

  static Json& table_in(Json& description, const std::string& name) {
    for (Json& t : description["tables"]) {
      if (t["name"] == name) return t;
    }
    throw std::runtime_error("no table " + name);
  }

  void make_work() {
    Json tables = Json::array();
    for (const char* n : {"U150", "C150", "U151", "C151", "U152", "C152", "U153", "U162", "C162",
                          "U172", "C172", "U999"}) {
      tables.push_back({{"name", n}, {"fields", {{{"name", "L000"}, {"type", "Long"}}}}});
    }
    make(work, Json{{"tables", tables}});
  }
  std::vector<std::string> work_tables() {
    db::Workspace ws;
    return ws.open_database(work).table_names();
  }

  // Step 20 alone, without the confirmation before it, as the second
  // stage's frame runs it.
  bool run_step(const std::string& work_path = {}) {
    make(sys + "ZQW.mdb", update);
    make(path, standard);
    picked.clear();
    for (const rc::Block& b : standard_blocks().sub02) {
      if (b.threshold == 20 && std::string_view(b.name) == "reorganise_table_families") picked.push_back(b);
    }
    rc::FrameArgs args;
    args.path = path;
    args.name = "T154";
    args.label = kStandardLabel;
    args.work_path = work_path;
    return second_stage(*ctx, args, StandardBlocks{{}, {}, picked, {}});
  }

  // Rows of `name` in `index` order, as texts ("<null>" for Null).
  Rows rows(const std::string& name, const std::vector<std::string>& fields,
            const std::string& index = "Key00") {
    return test::read_rows(path, name, fields, index);
  }
  db::TableDef def(const std::string& name) {
    db::Workspace ws;
    return ws.open_database(path).table_def(name);
  }
  std::vector<std::string> field_names(const std::string& name) { return test::field_names(path, name); }
  std::vector<std::string> index_names(const std::string& name) {
    std::vector<std::string> out;
    for (const db::Index& ix : def(name).indexes) out.push_back(ix.name);
    return out;
  }
  bool has_step(const std::string& text) {
    for (const std::string& s : ui.step_texts()) {
      if (s == text) return true;
    }
    return false;
  }

  std::string path, work;
  Json standard, update;
  std::vector<rc::Block> picked;
};

TEST_F(Step20Test, MigratesSharedTextLinksIntoLinesAndDeletesKind10Links) {
  ASSERT_TRUE(run_step());
  // Only (4, K01, 7, -5) finds its shared text; the line takes T153's L003 as
  // L004 and the shared text's fields, an empty text for a Null.
  EXPECT_EQ(rows("T151", {"L000", "A000", "L003", "I000", "I001", "L004", "A001", "A002", "A003", "A011",
                          "A012", "A013", "M010"}),
            (Rows{{"0", "AB 57", "-1", "1", "0", "0", "<null>", "<null>", "<null>", "<null>", "<null>",
                   "<null>", "<null>"},
                  {"0", "AB12", "-10000", "1", "0", "0", "<null>", "<null>", "<null>", "<null>", "<null>",
                   "<null>", "<null>"},
                  {"0", "あい 61", "-1", "1", "0", "0", "<null>", "<null>", "<null>", "<null>", "<null>",
                   "<null>", "<null>"},
                  {"1", "AB12", "-20000", "1", "0", "0", "<null>", "<null>", "<null>", "<null>", "<null>",
                   "<null>", "<null>"},
                  {"2", "K02", "0", "10", "0", "40", "<null>", "", "", "", "", "", ""},
                  {"2", "K02", "0", "11", "0", "5", "a", "m12", "m13", "m14", "m15", "m16", "m11"},
                  {"3", "K03", "0", "12", "0", "5", "<null>", "<null>", "<null>", "<null>", "<null>",
                   "<null>", "<null>"},
                  {"3", "K03", "0", "12", "0", "6", "<null>", "<null>", "<null>", "<null>", "<null>",
                   "<null>", "<null>"},
                  {"3", "K03", "0", "12", "0", "8", "<null>", "<null>", "<null>", "<null>", "<null>",
                   "<null>", "<null>"},
                  {"3", "K03", "0", "12", "0", "9", "<null>", "", "", "", "", "", ""},
                  {"3", "k03", "0", "12", "0", "10", "<null>", "", "", "", "", "", ""},
                  {"4", "K01", "0", "10", "0", "7", "共通X", "", "m13", "m14", "m15", "m16", "本文"},
                  {"4", "K04", "0", "11", "0", "2", "<null>", "", "", "", "", "", ""},
                  {"4", "K04", "0", "11", "0", "3", "<null>", "", "", "", "", "", ""}}));
  EXPECT_TRUE(has_step("K01-7 更新中"));
  // Every link of kind 10 is gone, migrated or not; kind 20 stays.
  EXPECT_EQ(rows("T153", {"L000", "A000", "I000", "L003", "L011"}), (Rows{{"4", "K01", "20", "7", "-5"}}));
  EXPECT_EQ(rows("T163", {"I000"}), (Rows{{"20"}}));
  EXPECT_TRUE(rows("T173", {"I000"}).empty());
}

TEST_F(Step20Test, RekeysOldReferencesOfGroup0) {
  ASSERT_TRUE(run_step());
  // AB12: T154 gives C5, the first row of name group 20001 (L004 1) with A010
  // C5 is 57. あい12 keeps its first two characters. XY99 (no T154 row) and
  // the row of group 20003 (only "c5", compared with case) are gone.
  EXPECT_EQ(rows("T151", {"A000", "L003"}, "Key00").size(), 14u);
  const Rows group0 = [&] {
    Rows out;
    for (const auto& r : rows("T151", {"L000", "A000", "L003"})) {
      if (r[0] == "0") out.push_back(r);
    }
    return out;
  }();
  EXPECT_EQ(group0, (Rows{{"0", "AB 57", "-1"}, {"0", "AB12", "-10000"}, {"0", "あい 61", "-1"}}));
  EXPECT_EQ(index_names("T151"), (std::vector<std::string>{"Key00"}));
  EXPECT_TRUE(has_step("AB12--20001 変換中"));
  EXPECT_TRUE(has_step("T151ﾌｨｰﾙﾄﾞ 削除中"));
}

TEST_F(Step20Test, FillsNewFieldsByRowKindInAllThreeTables) {
  ASSERT_TRUE(run_step());
  // (L003, A013, A014, A015, M011, M017) of group 1, code K01.
  const Rows expected{
      {"1", "<null>", "<null>", "<null>", "m011", "m017"},  // 0
      {"2", "<null>", "<null>", "<null>", "m011", "m017"},  // 1
      {"3", "<null>", "<null>", "<null>", "m011", "m017"},  // 2
      {"4", "<null>", "<null>", "<null>", "m011", "m017"},  // 7
      {"5", "m013", "m016", "215", "m011", "m017"},         // 3
      {"6", "m013", "", " 7", "m011", "m017"},              // 3, I014 Null
      {"7", "m013", "m016", " ", "m011", "m017"},           // 3, both Null
      {"8", "m013", "m014", "m017", "m011", ""},            // 4, M018 Null
      {"9", "m013", "m015", "m017", "m011", "m018"},        // 5
      {"10", "m013", "m014", "m017", "", "m018"},           // 6, M016 Null
      {"11", "m017", "m018", "", "m011", "m017"},           // -1, M019 Null
      {"12", "m017", "m018", "m019", "m011", "m017"},       // -3
      {"13", "", "<null>", "<null>", "m011", "m017"},       // -2, A010 Null
      {"14", "<null>", "<null>", "<null>", "m011", "m017"},  // 8
      {"15", "<null>", "<null>", "<null>", "m011", "m017"},  // -4
      {"16", "<null>", "<null>", "<null>", "m011", "m017"},  // Null
  };
  const std::vector<std::string> after{"L000", "A000", "L003", "I011", "L011", "M011", "M012", "M017",
                                       "A013", "A014", "A015"};
  for (const char* table : {"T152", "T162", "T172"}) {
    SCOPED_TRACE(table);
    Rows kinds;
    for (const auto& r : rows(table, {"L000", "L003", "A013", "A014", "A015", "M011", "M017"})) {
      if (r[0] == "1") kinds.push_back({r.begin() + 1, r.end()});
    }
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(field_names(table), after);
    EXPECT_EQ(index_names(table), (std::vector<std::string>{"Key00"}));
  }
  // The moved rows have left T152; the shared text stays.
  Rows others;
  for (const auto& r : rows("T152", {"L000", "A000", "L003"})) {
    if (r[0] != "1") others.push_back(r);
  }
  EXPECT_EQ(others, (Rows{{"-1", kSharedKey, "5"}}));
  EXPECT_TRUE(has_step("T152ﾌｨｰﾙﾄﾞ 作成中"));
  EXPECT_TRUE(has_step("K02-7 移動中"));
  EXPECT_TRUE(has_step("T172ﾌｨｰﾙﾄﾞ 削除中"));
}

TEST_F(Step20Test, CreatesT161WithRightsOnEveryDocument) {
  standard["permissions"] = Json::array(
      {{{"container", "Tables"}, {"document", "T131"}, {"user", "Users"}, {"permissions", 1048575}},
       {{"container", "Tables"}, {"document", "T131"}, {"user", "Admins"}, {"permissions", 0}}});
  ASSERT_TRUE(run_step());
  EXPECT_TRUE(has_step("T161 作成中"));
  const db::TableDef t161 = def("T161");
  std::vector<std::string> names;
  for (const db::Field& f : t161.fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"L000", "A000", "L003", "I000", "I001", "L004", "A001", "A002",
                                             "A003", "A011", "A012", "A013", "M010"}));
  ASSERT_EQ(t161.indexes.size(), 2u);
  EXPECT_EQ(t161.indexes[0].name, "Key00");
  EXPECT_TRUE(t161.indexes[0].primary);
  EXPECT_EQ(t161.indexes[0].fields.size(), 6u);
  EXPECT_EQ(t161.indexes[1].name, "Key01");
  EXPECT_EQ(t161.indexes[1].fields[0].name, "A000");
  // The rows of kinds -10 to -12 of T162 would land here; the fixture's T162
  // has none, so T161 is empty.
  EXPECT_TRUE(rows("T161", {"L000"}).empty());

  db::Workspace ws;
  db::Database d = ws.open_database(path);
  EXPECT_EQ(d.table_property("T161", "Description").to_text(), "経費明細");
  int documents = 0;
  const std::map<std::string, long> wanted{{"Users", 0}, {"Admins", 1048575}, {"Admin", 0}, {"ZQﾕｰｻﾞｰ", 0}};
  for (const std::string& container : d.container_names()) {
    if (container == "Databases") continue;
    for (const std::string& doc : d.document_names(container)) {
      if (doc.starts_with("MSys")) continue;
      ++documents;
      for (const auto& [user, permissions] : wanted) {
        EXPECT_EQ(d.permissions(container, doc, user), permissions) << container << "/" << doc << " " << user;
      }
    }
  }
  EXPECT_GE(documents, 14);  // every table, T161 and data included
}

TEST_F(Step20Test, MarksRoundingTextsAndDropsHeaderMemos) {
  ASSERT_TRUE(run_step());
  EXPECT_EQ(rows("T131", {"L000", "A020"}),
            (Rows{{"1", "※小数第３位四捨五入"}, {"2", ""}, {"3", "※小数第２位"}, {"4", "四捨五入"},
                  {"100000", "小数第１位"}, {"100001", "<null>"}}));
  EXPECT_EQ(field_names("T150"), (std::vector<std::string>{"L000", "A001"}));
  EXPECT_TRUE(has_step("T150ﾌｨｰﾙﾄﾞ 削除中"));
  const std::vector<std::string> steps = ui.step_texts();
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "初期値 変換中"), 1);
}

TEST_F(Step20Test, RecordsTheStepDropsCachesAndAsksForCompaction) {
  make_work();
  ASSERT_TRUE(run_step(work));
  EXPECT_EQ(version_of(path), "38");
  EXPECT_EQ(records_of(path), (std::vector<std::string>{"T154|更新=20|0|zq標準.mdb を更新しました。",
                                                        "T154|バージョン=38|0|zq標準.mdb を更新しました。",
                                                        "T154||0|zq標準.mdb  最適化をしました。"}));
  // The caches of T150, T151, T152, T162 and T172 go; T153 has none.
  EXPECT_EQ(work_tables(), (std::vector<std::string>{"U153", "U999"}));
  EXPECT_EQ(ctx->run, 7);
  EXPECT_TRUE(slots_free());
}

// A database without T152 and T153 (nothing to migrate, nothing to
// restructure in that family) and an empty work path: the work database is
// not touched.
TEST_F(Step20Test, WithoutFirstFamilyAndWorkPath) {
  make_work();
  Json& tables = standard["tables"];
  for (auto it = tables.begin(); it != tables.end();) {
    it = (*it)["name"] == "T152" || (*it)["name"] == "T153" ? tables.erase(it) : it + 1;
  }
  ASSERT_TRUE(run_step());
  EXPECT_EQ(work_tables().size(), 12u);
  EXPECT_EQ(rows("T151", {"L000"}).size(), 7u);  // old references handled, nothing added
  EXPECT_EQ(field_names("T162").size(), 11u);
  EXPECT_EQ(version_of(path), "38");
}

// An error ends the step as failed and the frame undoes everything.
TEST_F(Step20Test, FailureLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* what;
    void (*change)(Json& standard, Json& update);
    const char* named;  // in the error's description
  };
  const Case cases[] = {
      {"T150 without M025",
       [](Json& s, Json&) {
         Json& t = table_in(s, "T150");
         t["fields"].erase(3);
         for (Json& r : t["rows"]) r.erase(3);
       },
       "M025"},
      {"a moved row without L011",
       [](Json& s, Json&) {
         for (Json& r : table_in(s, "T152")["rows"]) {
           if (r["I011"] == -12) r["L011"] = nullptr;
         }
       },
       "L011"},
      {"a re-keyed reference whose new key is taken",
       [](Json& s, Json&) {
         table_in(s, "T151")["rows"].push_back(
             {{"L000", 0}, {"A000", "AB 57"}, {"L003", -1}, {"I000", 1}, {"I001", 0}, {"L004", 0}});
       },
       "T151"},
      {"T161 already there",
       [](Json& s, Json&) { s["tables"].push_back(table("T161", line_fields(), Json::array({line_key()}))); },
       "T161"},
      {"template of T161 missing", [](Json&, Json& u) { u["tables"].erase(0); }, "T161"},
      {"a rounding text with no room for its mark",
       [](Json& s, Json&) { table_in(s, "T131")["rows"][2][1] = "小数第" + std::string(44, '1'); },
       "フィールドが小さすぎるため"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build_fixtures();
    ctx->run = 7;
    test::open_new_log(*ctx, sys + "ZQS" + std::to_string(&c - cases) + ".MDB");
    c.change(standard, update);
    EXPECT_FALSE(run_step());
    EXPECT_EQ(version_of(path), "19");
    EXPECT_EQ(ctx->run, -1);
    const std::vector<std::string> records = records_of(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].starts_with("T154||1|")) << records[0];
    EXPECT_NE(log().back().m011.find(c.named), std::string::npos) << log().back().m011;
    // Untouched: the old fields and indexes are still there, no row moved.
    EXPECT_EQ(index_names("T151"), (std::vector<std::string>{"Key00", "Key02"}));
    EXPECT_EQ(field_names("T150").size(), c.what == std::string("T150 without M025") ? 3u : 4u);
    EXPECT_EQ(rows("T152", {"L000"}).size(), 23u);
  }
}

}  // namespace
}  // namespace zq::standard::testing

namespace zq::standard::testing {
namespace {

// The demo installation's standard database, taken to 10 by the first stage,
// reaches 38 in one interactive run of the program's own blocks, step 20
// among them.
class Step20DemoTest : public FirstStageTest {};

TEST_F(Step20DemoTest, DatabaseAt10Reaches38InOneInteractiveRun) {
  make_work();
  ASSERT_EQ(run_blocks(3, {4, 5, 6, 7, 8, 9, 10}, work), rc::FrameOutcome::upgraded);
  ctx->command.clear();
  ui.answer(ui::kYes);  // the confirmation before step 20
  rc::FrameArgs args;
  args.path = path;
  args.name = "T154";
  args.label = kStandardLabel;
  args.work_path = work;
  EXPECT_TRUE(data_update_b_sub(*ctx, args, standard_blocks()));
  EXPECT_EQ(version_of(path), "38");
  EXPECT_EQ(ctx->run, 7);
  const std::vector<std::string> records = records_of(path);
  EXPECT_NE(std::find(records.begin(), records.end(), "T154|更新=20|0|zq標準.mdb を更新しました。"),
            records.end());
  EXPECT_EQ(records.back(), "T154||0|zq標準.mdb  最適化をしました。");
}

}  // namespace
}  // namespace zq::standard::testing
