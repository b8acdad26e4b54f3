// The version blocks of the second stage's first two step procedures that
// change the standard database in place: blocks 31 and 12 to 14
// (data_update_b_sub01), blocks 16 to 18, the confirmation before the long
// step 20, and steps 21 and 22 (data_update_b_sub02). Each works on the
// standard database the frame opened (db 2), inside the frame's transaction.
// Blocks 15 and 19 have no work.
#pragma once

#include "runcontrol/frame/frame.h"

namespace zq::standard {

// --- data_update_b_sub01 ---

// v<31: the product rows of groups 0, 1 and 2 of T156 are deleted and every
// row of the category's T156_1 or T156_0 is copied in.
void refresh_name_rows_of_groups_0_to_2(rc::UpgradeContext& u);
// v<12: the product rows of group 0 of T156 replaced by the template's.
void refresh_name_rows_of_group_0(rc::UpgradeContext& u);
// v<13: M030 of T131 emptied for category 4; E010 of T131, I011 of T154,
// A015, C011, C012 and I010..I015 of T160 made again from the templates.
void remake_rate_code_and_kind_fields(rc::UpgradeContext& u);
// v<14: the rows 100000 of T130 and (100000, 0) of T131 from the update
// data, the rate flags of T131, M043 of T184 with M050/M060 renamed M041/M042,
// and code 2 becomes 3 along T182 -> T184 -> T181, through the lists that
// the update-data database's T182 and T184 keep for the user upgrade.
void add_rows_100000_and_raise_code_2(rc::UpgradeContext& u);

// --- data_update_b_sub02 ---

// v<16: L014/L024 of the documents below 100000 in T130, I061..I064 of their
// rate rows in T131.
void set_document_and_rate_flags(rc::UpgradeContext& u);
// v<17: the name row (0, 109) of T156 is "業務委託".
void rename_name_row_109(rc::UpgradeContext& u);
// v<18: category 4 takes the product rows of groups 1 and 2 of T156 from
// T156_4 (the update-data database is opened in every category).
void category_4_name_rows(rc::UpgradeContext& u);
// The gate before step 20: a continuous run records that it leaves the
// database alone, an interactive run asks; both decline unless the answer is
// Yes, and the stage ends with nothing changed.
void confirm_long_step(rc::UpgradeContext& u);
// v<21: the name rows 108 of T156 are "高速道路"; record "更新=21".
void rename_name_rows_108(rc::UpgradeContext& u);
// v<22: the rounding and level fields of T130 and T131, the print-level
// wording in the formulas of T181, T182, T184, A041 of T127; record "更新=22".
void add_rounding_fields_and_print_level_texts(rc::UpgradeContext& u);

// The texts of the gate.
inline constexpr const char* kLongStepQuestion =
    "標準ﾃﾞｰﾀ（zq標準mdb）のﾊﾞｰｼﾞｮﾝｱｯﾌﾟには非常に時間がかかります、実行しますか";
inline constexpr const char* kLongStepRefusedInContinuousRun =
    "zq標準mdb （Version = 19）は、連続実行からﾊﾞｰｼﾞｮﾝｱｯﾌﾟをしません。";

}  // namespace zq::standard
