// Places 29 to 46 of the first step procedure and the places of the second
// one, on T400, for every label.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "other_fixture.h"
#include "platform/db/connection.h"
#include "support/fault_vfs.h"
#include "upgrade/other/other_upgrade.h"

namespace zq::other::testing {
namespace {

// Label written into the version row by make_other and passed to data_update_e_sub; most tests run
// under it, and only the first test also tries "その他".
constexpr const char* kExport = "書出_A_標準";
// Group name that the night-work places read and rewrite in T400 and in the T400_0 variant.
constexpr const char* kNight = "規格_労務（夜間等）補正";

// Every test here upgrades only T400 through data_update_e_sub, with the command that SetUp sets,
// against files rebuilt by the helpers of OtherFixture.
class LatePlaces : public OtherFixture {
 protected:
  void SetUp() override {
    OtherFixture::SetUp();
    ctx->command = "M" + root;
  }

  // Upgrades T400 rows at a version under a label; the run must succeed.
  void upgrade(int version, const std::vector<Row>& rows, const std::string& label = kExport) {
    // Each upgrade starts a fresh log, so log() and a012_of_log() afterwards hold only this run's
    // records.
    reset_log();
    // The other-settings file is deleted and rebuilt, so repeated calls in one test never see the
    // previous run's rows or version.
    make_other(version, rows, label);
    data_update_e_sub(*ctx, other_path, "T400", label);
    // ASSERT in a void helper ends only the helper on failure; the calling test goes on to its own
    // checks, which then fail as well.
    ASSERT_EQ(ctx->run, 7);
    ASSERT_EQ(this->version(), 282);
  }
};

// A place writes its record only when its number is above the stored version, in place order
// rather than sorted order: at 160 the "更新=169" place still runs, at 169 it is skipped, and at 281
// only "更新=282" is left.
TEST_F(LatePlaces, StoredVersionChoosesThePlacesOfBothProcedures) {
  make_update({{"_0", {}}});
  struct Case {
    int version;
    std::vector<std::string> records;
  };
  // First procedure from place 25 on, then the second procedure.
  const Case cases[] = {
      {100, {"更新=139", "更新=281", "更新=281", "更新=157", "更新=153", "更新=153", "更新=155", "更新=178",
             "更新=178", "更新=157", "更新=209", "更新=159", "更新=244", "更新=279", "更新=252", "更新=275",
             "更新=278", "更新=228", "更新=224", "更新=231", "更新=225", "更新=255",
             "更新=177", "更新=200", "更新=169", "更新=237", "更新=213", "更新=282", "更新=281", "更新=270"}},
      {160, {"更新=281", "更新=281", "更新=178", "更新=178", "更新=209", "更新=244", "更新=279", "更新=252",
             "更新=275", "更新=278", "更新=228", "更新=224", "更新=231", "更新=225", "更新=255",
             "更新=177", "更新=200", "更新=169", "更新=237", "更新=213", "更新=282", "更新=281", "更新=270"}},
      {169, {"更新=281", "更新=281", "更新=178", "更新=178", "更新=209", "更新=244", "更新=279", "更新=252",
             "更新=275", "更新=278", "更新=228", "更新=224", "更新=231", "更新=225", "更新=255",
             "更新=177", "更新=200", "更新=237", "更新=213", "更新=282", "更新=281", "更新=270"}},
      {215, {"更新=281", "更新=281", "更新=244", "更新=279", "更新=252", "更新=275", "更新=278", "更新=228",
             "更新=224", "更新=231", "更新=225", "更新=255", "更新=237", "更新=282", "更新=281", "更新=270"}},
      {224, {"更新=281", "更新=281", "更新=244", "更新=279", "更新=252", "更新=275", "更新=278", "更新=228",
             "更新=231", "更新=225", "更新=255", "更新=237", "更新=282", "更新=281", "更新=270"}},
      {260, {"更新=281", "更新=281", "更新=279", "更新=275", "更新=278", "更新=282", "更新=281", "更新=270"}},
      {270, {"更新=281", "更新=281", "更新=279", "更新=275", "更新=278", "更新=282", "更新=281"}},
      {279, {"更新=281", "更新=281", "更新=282", "更新=281"}},
      {281, {"更新=282"}},
  };
  // The file is rebuilt at each version with no T400 rows and an empty T400_0, so the records come
  // only from the version checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    upgrade(c.version, {});
    EXPECT_EQ(a012_of_log(), c.records);
  }
  // The label "その他" runs the same places after its own ones.
  upgrade(281, {}, "その他");
  // At 281 the label "その他" gives the same single record, so its own places write nothing at that
  // version.
  EXPECT_EQ(a012_of_log(), std::vector<std::string>{"更新=282"});
}

// The 30 texts match, one for one and in order, the 30 records of the version-100 case above.
TEST_F(LatePlaces, RecordTextsAndCaptions) {
  make_update({{"_0", {}}});
  upgrade(100, {});
  std::vector<std::string> m010;
  for (const LogRow& r : log()) {
    m010.push_back(r.m010);
    EXPECT_EQ(r.a011, "T400");
  }
  // The text of every record is this prefix, then the bracketed group, then this suffix.
  const std::string pre = "zqその他.mdb T400 ";
  const std::string post = "を更新しました。";
  const std::vector<std::string> brackets = {
      "[ｴｲﾘｱｽ関数 ﾕｰｻﾞｰ関数]", "[印刷関数]", "[印刷項目名]", "[印刷帳票]", "[特殊製品]",
      "[規格_労務（夜間等）補正]", "[有効桁数]", "[端数処理]", "[端数処理（有効桁）]",
      "[コードフォーマットレベル]", "[コードフォーマット施工Ｐ]", "[規格_労務（夜間等）補正]",
      "[規格_労務（夜間等）補正]", "[管理費区分]", "[施工パッケージ表示]", "[単価表表示]", "[基礎単価表示]",
      "[検索_同等キーワード]", "[都市コード]", "[その他コード]", "[規格_管理費区分]", "[合計集計]",
      "[計算設定説明]", "[青浪県労務賃金調書対象]", "[県コード]", "[処分場検索]",
      "[青浪県業務委託労務賃金調書対象]", "[新営補正率 改修補正率]", "[週休補正区分]", "[代理店]"};
  ASSERT_EQ(m010.size(), brackets.size());
  for (std::size_t i = 0; i < brackets.size(); ++i) EXPECT_EQ(m010[i], pre + brackets[i] + post);
  // The last 26 captions cover the places from "特殊製品" on; every "規格_…" group shows as "その他規格", and
  // the agent place shows "T400".
  const std::vector<std::string> captions = ui.step_texts();
  const std::vector<std::string> tail(captions.end() - 26, captions.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "特殊製品 更新中", "その他規格 更新中", "有効桁数 更新中", "端数処理 更新中",
                      "端数処理（有効桁） 更新中", "コードフォーマットレベル 更新中",
                      "コードフォーマット施工Ｐ 更新中", "その他規格 更新中", "その他規格 更新中",
                      "管理費区分 更新中", "施工パッケージ表示 更新中", "単価表表示 更新中",
                      "基礎単価表示 更新中", "検索_同等キーワード 更新中", "都市コード 更新中",
                      "その他コード 更新中", "その他規格 更新中", "合計集計 更新中", "計算設定説明 更新中",
                      "青浪県労務賃金調書対象 更新中", "県コード 更新中", "処分場検索 更新中",
                      "青浪県業務委託労務賃金調書対象 更新中", "新営補正率 改修補正率 更新中",
                      "週休補正区分 更新中", "T400 更新中"}));
}

// Each variant holds one row per group whose value is its own suffix, so the value that ends up in
// T400 shows which variant a place read.
TEST_F(LatePlaces, CategoryChoosesTheVariant) {
  // Group and whether its place reads the category's variant (else T400_0).
  const std::pair<const char*, bool> groups[] = {
      {"有効桁数", true},       {"端数処理", false},      {"管理費区分", false},
      {"規格_管理費区分", true}, {"合計集計", false},       {"計算設定説明", false},
      {"県コード", true},       {"分類_A", true},         {"新営補正率", true},
      {"週休補正区分", true}};
  std::map<std::string, std::vector<Row>> variants;
  for (const char* s : {"_0", "_1", "_4"}) {
    for (const auto& [g, by_category] : groups) variants[s].push_back({g, 1, s});
  }
  make_update(variants);
  for (int category : {0, 1, 3, 4}) {
    // Category 3 has no variant of its own; the expectation below sends it, like 0, to "_0".
    ctx->gintkub = category;
    std::vector<Row> old;
    for (const auto& [g, by_category] : groups) old.push_back({g, 1, "old"});
    upgrade(150, old);
    // For example, category 4 gives "_4" for 有効桁数, which reads by category, but "_0" for 端数処理,
    // which always reads T400_0.
    const std::string own = category == 1 ? "_1" : category == 4 ? "_4" : "_0";
    for (const auto& [g, by_category] : groups) {
      // Exactly one row means the old row of item 1 was replaced, not kept next to the variant's
      // row.
      ASSERT_EQ(group(g).size(), 1u) << g;
      EXPECT_EQ(group(g)[0].value, by_category ? own : "_0") << g << " category " << category;
    }
  }
}

// Old rows whose group begins with "端数処理" or "合計集計" are replaced by all of the variant's rows with
// those prefixes: 端数処理Y and 合計集計B go, while 端数処理X and 合計集計A arrive.
TEST_F(LatePlaces, PrefixGroupsOfTheLatePlaces) {
  make_update({{"_0",
                {{"端数処理", 1, "v"}, {"端数処理（有効桁）", 1, "v"}, {"端数処理X", 1, "v"}, {"合計集計A", 1, "v"},
                 {"分類", 1, "v"}, {"分類_1", 1, "v"}, {"分類_2", 1, "v"}}}});
  upgrade(150, {{"規格_管理費区分", 1, "old"}, {"端数処理Y", 1, "old"}, {"合計集計", 1, "old"},
                {"合計集計B", 1, "old"}, {"分類", 1, "old"}, {"分類_1", 1, "old"}});
  // "規格_管理費区分" is no group of place 38; "分類" alone is no group of
  // the disposal search (its texts end in "_").
  EXPECT_EQ(rows(), (std::vector<Row>{{"分類", 1, "old"},
                                      {"分類_1", 1, "v"},
                                      {"分類_2", 1, "v"},
                                      {"合計集計A", 1, "v"},
                                      {"端数処理", 1, "v"},
                                      {"端数処理X", 1, "v"},
                                      {"端数処理（有効桁）", 1, "v"}}));
}

// Only item 1 is copied, with its memo: the old item 3 stays and the variant's item 2 is not
// added.
TEST_F(LatePlaces, SpecialProductOneTakesTheVariantRow) {
  make_update({{"_0", {{"特殊製品", 1, "v", "説明=新;"}, {"特殊製品", 2, "v2"}}}});
  upgrade(152, {{"特殊製品", 1, "old", "旧"}, {"特殊製品", 3, "old3"}});
  EXPECT_EQ(group("特殊製品"), (std::vector<Row>{{"特殊製品", 1, "v", "説明=新;"}, {"特殊製品", 3, "old3"}}));
  // From 152 the records begin 281, 281, 157, so index 3 is the first "更新=153" record.
  EXPECT_EQ(a012_of_log()[3], "更新=153");

  // Either side without the row: nothing changes, nothing is added.
  upgrade(152, {{"特殊製品", 2, "old"}});
  EXPECT_EQ(group("特殊製品"), (std::vector<Row>{{"特殊製品", 2, "old"}}));
  make_update({{"_0", {{"特殊製品", 2, "v2"}}}});
  upgrade(152, {{"特殊製品", 1, "old"}});
  EXPECT_EQ(group("特殊製品"), (std::vector<Row>{{"特殊製品", 1, "old"}}));
  // The place still writes its record when it changes nothing.
  EXPECT_EQ(a012_of_log()[3], "更新=153");
}

TEST_F(LatePlaces, MissingNightWorkDefaultsAreAppended) {
  struct Case {
    const char* name;
    std::vector<Row> variant;
    std::vector<Row> before;
    std::vector<Row> after;
  };
  auto n = [](int item, const char* v) { return Row{kNight, item, v}; };
  // Only variant items 3 to 7 whose value T400 lacks are appended, each once, numbered after the
  // highest item: in the second case c and e become items 10 and 11 after item 9; in the third, q
  // is already present and p goes in only once.
  const Case cases[] = {
      {"no group",
       {n(1, "a"), n(2, "b"), n(3, "c"), n(4, "d"), n(5, "e"), n(6, "f"), n(7, "g"), n(8, "h")},
       {},
       {n(1, "c"), n(2, "d"), n(3, "e"), n(4, "f"), n(5, "g")}},
      {"items 1, 2, 9", {n(3, "c"), n(5, "e")}, {n(1, "x"), n(2, "y"), n(9, "z")},
       {n(1, "x"), n(2, "y"), n(9, "z"), n(10, "c"), n(11, "e")}},
      {"values present or repeated", {n(3, "p"), n(4, "p"), n(5, "q"), n(6, "r")}, {n(1, "q")},
       {n(1, "q"), n(2, "p"), n(3, "r")}},
      {"numbers outside 3 to 7", {n(1, "a"), n(2, "b"), n(8, "h"), n(9, "i")}, {n(4, "x")}, {n(4, "x")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_update({{"_0", c.variant}});
    upgrade(152, c.before);
    EXPECT_EQ(group(kNight), c.after);
    // A repeat appends nothing.
    upgrade(152, group(kNight));
    EXPECT_EQ(group(kNight), c.after);
  }
}

// A Null among the defaults fails the run, and the file keeps its version 152 and its rows as they
// were.
TEST_F(LatePlaces, NullNightWorkDefaultFails) {
  make_update({{"_0", {{kNight, 3, std::nullopt}}}});
  make_other(152, std::vector<Row>{{kNight, 1, "x"}}, kExport);
  data_update_e_sub(*ctx, other_path, "T400", kExport);
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 152);
  EXPECT_EQ(group(kNight), (std::vector<Row>{{kNight, 1, "x"}}));
}

TEST_F(LatePlaces, OldNightWorkLabelsGoAndTwoAreBracketed) {
  make_update({{"_0", {}}});
  upgrade(158, {{kNight, 1, "昼1:"}, {kNight, 2, "昼1："}, {kNight, 3, "昼１:"}, {kNight, 4, "夜: "},
                {kNight, 5, "夜:"}, {kNight, 6, "夜1:"}, {kNight, 7, "夜2:"}, {kNight, 8, "昼2:"},
                {kNight, 9, std::nullopt}, {"規格_労務", 1, "夜:"}});
  // Only exact matches inside this group are deleted; the full-width colon, the full-width digit,
  // the trailing space, the Null and the same text in "規格_労務" all stay.
  EXPECT_EQ(rows(), (std::vector<Row>{{"規格_労務", 1, "夜:"}, {kNight, 2, "昼1："}, {kNight, 3, "昼１:"},
                                      {kNight, 4, "夜: "}, {kNight, 9, std::nullopt}}));

  upgrade(243, {{kNight, 1, "時間外："}, {kNight, 2, "夜間："}, {kNight, 3, "時間外："}, {kNight, 4, "夜間："}});
  // Only items 1 and 2 are bracketed, so the same texts at items 3 and 4 keep their colons.
  EXPECT_EQ(group(kNight), (std::vector<Row>{{kNight, 1, "【時間外】"}, {kNight, 2, "【夜間】"},
                                             {kNight, 3, "時間外："}, {kNight, 4, "夜間："}}));
  // A text must match exactly: "時間外：A" and "夜間:" with a half-width colon stay.
  upgrade(243, {{kNight, 1, "時間外：A"}, {kNight, 2, "夜間:"}});
  EXPECT_EQ(group(kNight), (std::vector<Row>{{kNight, 1, "時間外：A"}, {kNight, 2, "夜間:"}}));
  // From 244 on the bracketing does not run at all.
  upgrade(244, {{kNight, 1, "時間外："}});
  EXPECT_EQ(group(kNight), (std::vector<Row>{{kNight, 1, "時間外："}}));
}

TEST_F(LatePlaces, AgentEntryLeavesTheKeyLists) {
  make_update({{"_0", {}}});
  struct Case {
    const char* group;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  // Only a first entry that starts with exactly "代理店=", has a value and ends in ";" is removed: D
  // keeps its second entry, E, F and G keep theirs, C becomes an empty string rather than Null,
  // and "ｴｲﾘｱｽ関数" is skipped by its exact name while "ｴｲﾘｱｽ関数X" is not.
  const Case cases[] = {
      {"設定A", "代理店=A;x=1;", "x=1;"},
      {"設定B", "x=1;代理店=A;y=2;", "x=1;y=2;"},
      {"設定C", "代理店=A;", ""},
      {"設定D", "代理店=A;代理店=B;", "代理店=B;"},
      {"設定E", "旧代理店=A;", "旧代理店=A;"},
      {"設定F", "代理店=;x=1;", "代理店=;x=1;"},
      {"設定G", "x=1;代理店=A", "x=1;代理店=A"},
      {"設定H", std::nullopt, std::nullopt},
      {"ｴｲﾘｱｽ関数", "代理店=A;", "代理店=A;"},
      {"自動読込X", "代理店=A;", "代理店=A;"},
      {"ｴｲﾘｱｽ関数X", "代理店=A;", ""},
  };
  std::vector<Row> before;
  for (const Case& c : cases) before.push_back({c.group, 1, "v", c.before});
  upgrade(269, before);
  for (const Case& c : cases) {
    ASSERT_EQ(group(c.group).size(), 1u) << c.group;
    EXPECT_EQ(group(c.group)[0].memo, c.after) << c.group;
  }
  // The agent place runs last, so its record ends the log.
  EXPECT_EQ(log().back().m010, "zqその他.mdb T400 [代理店]を更新しました。");

  // From 270 on the lists stay.
  upgrade(270, {{"設定A", 1, "v", "代理店=A;"}});
  EXPECT_EQ(group("設定A")[0].memo, "代理店=A;");
}

// A disk that fails the set-based write of the agent entries fails the
// upgrade with the disk's error, instead of the rows going one by one.
TEST_F(LatePlaces, ADiskFailingTheAgentEntriesWriteFailsTheUpgrade) {
  // The fault layer is installed before any database is created, so every file below is opened
  // through it.
  test::install_fault_vfs();
  make_update({{"_0", {}}});
  struct Case {
    int error;
    std::string text;
  } cases[] = {{ENOSPC, "ディスクに空き領域がありません。"}, {EIO, "ディスクまたはネットワーク エラーです。"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    reset_log();
    // The previous case leaves the run at -1, so each case starts again at 7.
    ctx->run = 7;
    make_other(269, std::vector<Row>{{"設定A", 1, "v", "代理店=A;x=1;"}, {"設定B", 1, "v", "代理店=B;"}}, kExport);
    {
      // The frame's opening shares this connection, kept when it closes.
      db::Database d = ctx->ws.open_database(other_path, false, false, kPw);
      // The database's writes only: its journal's go to the disk at its
      // commit, after the update log's.
      test::Fault fault(c.error, test::kWrites);
      fault.file_part = other_path;
      // The fault fires at the set-based M900 update of T400 and at no other statement.
      test::arm_fault_at_statement(d.connection()->handle(), "UPDATE \"T400\" SET (\"M900\")", fault);
    }
    data_update_e_sub(*ctx, other_path, "T400", kExport);
    // Disarming before the checks and before the next case's make_other keeps those reads and
    // writes free of the fault.
    test::disarm_fault();
    EXPECT_EQ(test::faults_made(), 1);
    EXPECT_EQ(ctx->run, -1);
    // A failed write leaves nothing behind: the version stays 269 and the memo keeps its agent
    // entry.
    EXPECT_EQ(version(), 269);
    EXPECT_EQ(group("設定A")[0].memo, "代理店=A;x=1;");
    ASSERT_FALSE(log().empty());
    EXPECT_EQ(log().back().i001, 1);
    // rfind with position 0 checks that the disk's text starts the message.
    EXPECT_EQ(log().back().m011.rfind(c.text, 0), 0u) << log().back().m011;
  }
}

// Without a T400 in the file the places are skipped: the run still reaches 282 and writes no log
// record.
TEST_F(LatePlaces, NoSettingsTableNoPlaces) {
  make_update({{"_0", {}}}, 100, json::array({unit_table({})}));
  make_other(100, std::nullopt, kExport, json::array({unit_table({{1, "m"}})}));
  data_update_e_sub(*ctx, other_path, "T400", kExport);
  EXPECT_EQ(ctx->run, 7);
  EXPECT_EQ(version(), 282);
  EXPECT_TRUE(log().empty());
}

}  // namespace
}  // namespace zq::other::testing
