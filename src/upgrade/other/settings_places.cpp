// The places of data_update_e_sub01 on the settings table T400, in program
// order: plain group refreshes as rows of the table, the others through
// their functions (irregular_places.cpp).
#include "upgrade/other/settings_places.h"

#include <string>
#include <vector>

#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/other/irregular_places.h"
#include "upgrade/other/other_upgrade.h"

namespace zq::other {

namespace {

using rc::SuffixRule;
constexpr Labels kOwn = Labels::own;
constexpr Labels kEvery = Labels::every;
constexpr GroupMatch kExact = GroupMatch::exact;
constexpr GroupMatch kPrefix = GroupMatch::prefix;

// Rows run in vector order, not by place number or threshold, and run_places skips a row rather
// than stopping. A row after a higher-threshold row therefore still runs when due. Rows with a
// function leave groups empty, and the function does the work. Rows without one go to
// refresh_groups. A record of 0 means no log line, as for places 11, 12, 13 and 16.
const std::vector<Place>& place_table() {
  // clang-format off
  static const std::vector<Place> places{
    // place, threshold, labels, groups, match, variant rule, caption, record, brackets, function
    {1, 11, kOwn, {}, kExact, SuffixRule::r1_0, "", 0, "", refresh_every_variant_group},
    {3, 15, kOwn, {}, kExact, SuffixRule::r0, "", 0, "", retype_value_field},
    {4, 17, kOwn, {}, kExact, SuffixRule::r1_0, "", 0, "", refresh_report_groups},
    {5, 193, kOwn, {"丸め桁"}, kExact, SuffixRule::r1_4_0, "", 193, "[丸め桁]"},
    {6, 41, kOwn, {}, kExact, SuffixRule::r1_0, "", 0, "", refresh_labour_after_three},
    {7, 192, kOwn, {}, kExact, SuffixRule::r1_4_0, "", 192, "[単価の種類]", refresh_price_kinds},
    {8, 190, kOwn, {"ﾕｰｻﾞｰ集計区分"}, kExact, SuffixRule::r1_0, "", 190, "[ﾕｰｻﾞｰ集計区分]"},
    {9, 258, kOwn, {"明細ﾕｰｻﾞｰ集計区分"}, kExact, SuffixRule::r1_4_0, "", 258, "[明細ﾕｰｻﾞｰ集計区分]"},
    {10, 252, kOwn, {"処分費", "特殊製品", "スクラップ費"}, kExact, SuffixRule::r1_0, "", 252,
     "[処分費] [特殊製品] [スクラップ費]"},
    {11, 40, kOwn, {"率掛処理"}, kExact, SuffixRule::r1_0, "", 0, ""},
    {12, 44, kOwn, {"ｵｰﾌﾟﾝﾌﾞｯｸ"}, kPrefix, SuffixRule::r1_0, "", 0, ""},
    {13, 46, kOwn, {"規格_"}, kPrefix, SuffixRule::r1_4_0, "", 0, ""},
    {14, 252, kOwn, {"工種"}, kExact, SuffixRule::r1_4_0, "", 252, "[工種]"},
    {15, 152, kOwn, {"経費工種"}, kExact, SuffixRule::r1_4_0, "", 152, "[経費工種]"},
    {16, 48, kOwn, {"諸経費", "冬期補正率", "規格_冬期補正"}, kPrefix, SuffixRule::r1_4_0, "", 0, ""},
    {17, 240, kOwn, {"規格_機械賃貸長期割引"}, kPrefix, SuffixRule::r1_4_0, "その他規格 更新中", 240,
     "[規格_機械賃貸長期割引]"},
    {18, 146, kOwn, {"ポイント", "県コード"}, kPrefix, SuffixRule::r1_4_0, "自動読込 更新中", 146,
     "[設計書自動読込]"},
    {19, 86, kOwn, {}, kExact, SuffixRule::r0, "特殊製品 更新中", 86, "[特殊製品]",
     drop_special_product_two},
    {20, 276, kOwn, {"県別仕様区分"}, kPrefix, SuffixRule::r0, "県別仕様区分 更新中", 276,
     "[県別仕様区分]"},
    // Its record carries 78, not its threshold.
    {21, 98, kOwn, {"工種", "ｵｰﾌﾟﾝﾌﾞｯｸ共通仮設費変換文字列", "電力事業者"}, kExact, SuffixRule::r0, "", 78,
     "[工種][ｵｰﾌﾟﾝﾌﾞｯｸ共通仮設費変換文字列][電力事業者]"},
    {22, 100, kOwn, {"建設物価下水道損料"}, kPrefix, SuffixRule::r1_4_0, "建設物価下水道損料 更新中", 100,
     "[建設物価下水道損料]"},
    {23, 142, kOwn, {"レベル0リスト"}, kPrefix, SuffixRule::r0, "レベル0リスト 更新中", 142,
     "[レベル0リスト]"},
    {24, 120, kOwn, {}, kExact, SuffixRule::r0, "ｴｲﾘｱｽ関数 更新中", 120,
     "[ｴｲﾘｱｽ関数][端数処理（有効桁）]", wrap_alias_descriptions},
    // From here on every label, export sets included.
    {25, 139, kEvery, {}, kExact, SuffixRule::r0, "ｴｲﾘｱｽ関数 ﾕｰｻﾞｰ関数 更新中", 139,
     "[ｴｲﾘｱｽ関数 ﾕｰｻﾞｰ関数]", shift_alias_user_functions},
    {26, 281, kEvery, {"印刷関数"}, kPrefix, SuffixRule::r1_4_0, "印刷関数 更新中", 281, "[印刷関数]"},
    {27, 281, kEvery, {"印刷項目名"}, kPrefix, SuffixRule::r1_4_0, "印刷項目名 更新中", 281,
     "[印刷項目名]"},
    {28, 157, kEvery, {"印刷帳票"}, kPrefix, SuffixRule::r1_4_0, "印刷帳票 更新中", 157, "[印刷帳票]"},
    {29, 153, kEvery, {}, kExact, SuffixRule::r1_4_0, "特殊製品 更新中", 153, "[特殊製品]",
     refresh_special_product_one},
    {30, 153, kEvery, {}, kExact, SuffixRule::r1_4_0, "その他規格 更新中", 153,
     "[規格_労務（夜間等）補正]", add_missing_night_work_rows},
    {31, 155, kEvery, {"有効桁数"}, kPrefix, SuffixRule::r1_4_0, "有効桁数 更新中", 155, "[有効桁数]"},
    {32, 178, kEvery, {"端数処理"}, kPrefix, SuffixRule::r0, "端数処理 更新中", 178, "[端数処理]"},
    {33, 178, kEvery, {"端数処理（有効桁）"}, kPrefix, SuffixRule::r0, "端数処理（有効桁） 更新中", 178,
     "[端数処理（有効桁）]"},
    {34, 157, kEvery, {"コードフォーマットレベル"}, kPrefix, SuffixRule::r1_4_0,
     "コードフォーマットレベル 更新中", 157, "[コードフォーマットレベル]"},
    {35, 209, kEvery, {"コードフォーマット施工Ｐ"}, kPrefix, SuffixRule::r1_4_0,
     "コードフォーマット施工Ｐ 更新中", 209, "[コードフォーマット施工Ｐ]"},
    {36, 159, kEvery, {}, kExact, SuffixRule::r0, "その他規格 更新中", 159, "[規格_労務（夜間等）補正]",
     drop_old_night_work_rows},
    {37, 244, kEvery, {}, kExact, SuffixRule::r0, "その他規格 更新中", 244, "[規格_労務（夜間等）補正]",
     bracket_night_work_labels},
    {38, 279, kEvery, {"管理費区分"}, kPrefix, SuffixRule::r0, "管理費区分 更新中", 279, "[管理費区分]"},
    {39, 252, kEvery, {"施工パッケージ表示"}, kPrefix, SuffixRule::r0, "施工パッケージ表示 更新中", 252,
     "[施工パッケージ表示]"},
    {40, 275, kEvery, {"単価表表示"}, kPrefix, SuffixRule::r0, "単価表表示 更新中", 275, "[単価表表示]"},
    {41, 278, kEvery, {"基礎単価表示"}, kPrefix, SuffixRule::r0, "基礎単価表示 更新中", 278,
     "[基礎単価表示]"},
    {42, 228, kEvery, {"検索_同等キーワード"}, kPrefix, SuffixRule::r0, "検索_同等キーワード 更新中", 228,
     "[検索_同等キーワード]"},
    {43, 224, kEvery, {"都市コード"}, kPrefix, SuffixRule::r0, "都市コード 更新中", 224, "[都市コード]"},
    {44, 231, kEvery, {"その他コード"}, kPrefix, SuffixRule::r0, "その他コード 更新中", 231,
     "[その他コード]"},
    {45, 225, kEvery, {"規格_管理費区分"}, kPrefix, SuffixRule::r1_4_0, "その他規格 更新中", 225,
     "[規格_管理費区分]"},
    {46, 255, kEvery, {"合計集計"}, kPrefix, SuffixRule::r0, "合計集計 更新中", 255, "[合計集計]"},
  };
  // clang-format on
  return places;
}

}  // namespace

// An empty caption leaves the step line as the place before set it.
void show_caption(Step& s, const Place& p) {
  if (!p.caption.empty()) s.u.step_caption(p.caption);
}

// The number is the place's record value, not the stored version. Place 21 logs "更新=78" although
// its threshold is 98.
void place_record(Step& s, int number, std::string_view m010) {
  rc::log_write(s.u.rc, 0, s.u.path(), s.table, "更新=" + std::to_string(number), rc::kLogInfo,
                m010, "");
}

// Example: number 193 with brackets "[丸め桁]" gives A012 "更新=193" and M010 "zqその他.mdb T400
// [丸め桁]を更新しました。".
void settings_record(Step& s, int number, std::string_view brackets) {
  std::string m010 = "zqその他.mdb T400 ";
  m010 += brackets;
  m010 += "を更新しました。";
  place_record(s, number, m010);
}

void refresh_groups(Step& s, const Place& p) {
  show_caption(s, p);
  {
    // The inner block makes VariantRefresh's destructor close the target, the variant and the
    // update-data database before the record is written. If a replace throws, the exception leaves
    // this function and no record is written.
    VariantRefresh r(s.u, s.table, p.rule);
    // Groups are replaced in the row's order. Each is deleted from the table at hand and then
    // copied from the variant named by the row's rule. For place 10 that is 処分費, then 特殊製品, then
    // スクラップ費.
    for (std::string_view g : p.groups) r.replace(Group{g, p.match});
  }
  if (p.record != 0) settings_record(s, p.record, p.brackets);
}

void run_places(Step& s, std::span<const Place> places) {
  // The label is read once per step and compared with "その他"; every other label counts as an export
  // set.
  const bool own = s.u.label() == kOtherLabel;
  for (const Place& p : places) {
    // Own-only places are skipped for export sets, whatever the stored version.
    if (p.labels == Labels::own && !own) continue;
    // The version is asked for each place, not once per step. Example: a stored version of 150
    // runs place 5 (threshold 193) but skips place 22 (threshold 100).
    if (!s.u.below(p.threshold)) continue;
    // A function takes the whole place, so refresh_groups, with its caption and record handling,
    // is not used for it.
    if (p.run != nullptr) {
      p.run(s, p);
    } else {
      refresh_groups(s, p);
    }
  }
}

// The span views the function-local static vector, which lives to the end of the program, so the
// span stays valid.
std::span<const Place> settings_places() { return place_table(); }

}  // namespace zq::other
