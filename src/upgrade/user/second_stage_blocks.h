// The version blocks of the user second stage, below 11 to below 27 (block
// 19 aside). Each works on the user database the frame opened (db 2);
// blocks 20 to 27 write their step records, the others none.
#pragma once

#include "runcontrol/frame/frame.h"

namespace zq::user {

// v<11: the "Buzai" report form of T282 gets a new line 203, a copy of line
// 202 with its own output text and caption; its lines 203 to 205 move to
// 204 to 206.
void insert_buzai_work_type_line(rc::UpgradeContext& u);
// v<12: "経費" in front of the user totals of the T262 formulas of kind 6;
// L041 of T284 from the template, set on every row; item codes 1086 to 1089
// moved up by 4 in T284 and T286; product rows of T286; the name tables
// dated 1997-01-01 to 2099-12-31.
void expense_totals_item_codes_and_dates(rc::UpgradeContext& u);
// v<13: the caption "工種名：" on line 203 of the "Buzai" form.
void caption_buzai_work_type_line(rc::UpgradeContext& u);
// v<14: E010 of T231, I011 of T254 and A015, C011, C012, I010 to I015 of
// T260 re-created from the templates (values lost), their caches dropped.
void recreate_rate_code_and_line_fields(rc::UpgradeContext& u);
// v<15: five setting fields of T231 and M043 of T284 re-created with their
// values, M050 and M060 of T284 renamed M041 and M042, the "Trans" lines of
// T282 marked, and the marked report forms carried from T282 to T284 and
// T281 (with the standard report codes the standard upgrade left in T184 of
// the update-data database).
void rate_flags_and_report_form_cascade(rc::UpgradeContext& u);
// v<17: the settings L014, L024 of T230 and I061 to I064 of T231 on the rows
// below 100000.
void settings_below_100000(rc::UpgradeContext& u);
// v<20: the code conversion of generation 3 (categories 0 and 6), L023 to
// L025 of T230 on every row, T276 replaced by the release's rows; "更新=20".
void generation_three_settings_and_t276(rc::UpgradeContext& u);
// v<21: the names of T280 holding "N0" deleted from the key group (0,
// 1997-01-01, 2099-12-31) on, the "Buzai" lines of T282 showing A014 marked
// with I030 = 2; "更新=21".
void retire_n0_names_and_mark_buzai_a014(rc::UpgradeContext& u);
// v<22: I016 to I019 and L026 to L029 of T230 and the number and rounding
// text fields of T231 added from the templates and filled (L026 from L025,
// A021 to A028 from A020, the levels from I055); "階層形式表示ﾚﾍﾞﾙ" becomes
// "階層形式印刷ﾚﾍﾞﾙ" in the formula texts of T281, T282 and T284; the "K"
// and "N" rows of T227 marked "基本"; "更新=22".
void rounding_settings_and_print_level(rc::UpgradeContext& u);
// v<23: Key03 to Key05 of T214, T224, T244 and T254 made again from the
// templates (dropped where the template has none); "更新=23".
void recreate_code_table_indexes(rc::UpgradeContext& u);
// v<24: A001 of T254 from the template, holding the position flags of the
// rows with L000 -1 or 0 and "" on every other row; "更新=24".
void add_position_flags(rc::UpgradeContext& u);
// v<25: the position flags written again where A001 is Null or ""; "更新=25".
void fill_missing_position_flags(rc::UpgradeContext& u);
// v<26: the position flags taken from the standard database's T154 for the
// codes it has; "更新=26".
void position_flags_from_standard(rc::UpgradeContext& u);
// v<27: the product rows of the groups 0 and 1 of T276 replaced by the
// release's; the level caption renamed in T281 once more; "更新=27".
void t276_product_rows_and_print_level(rc::UpgradeContext& u);

}  // namespace zq::user
