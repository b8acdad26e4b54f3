// The third step procedure of the standard database's second stage
// (data_update_b_sub03): steps 23 to 30, the confirmation gate before step
// 32, and steps 32 to 38. Each step works on the standard database the frame
// opened (db 2) and, but for the gate, writes its record "更新=N".
#pragma once

#include <string_view>

#include "runcontrol/frame/frame.h"

namespace zq::db {
class Database;
}  // namespace zq::db

namespace zq::standard {

// 23: indexes Key03 to Key05 of T114, T124, T144, T154 made again from the
// update-data database (one the template lacks is gone).
void recreate_code_table_indexes(rc::UpgradeContext& u);
// 24: the 64-character flag text A001 of T154 from the position I000.
void fill_code_flags(rc::UpgradeContext& u);
// 25: product rows of groups 0 and 1 of T176 from the category's variant;
// "階層形式表示ﾚﾍﾞﾙ" becomes "階層形式印刷ﾚﾍﾞﾙ" in T181.
void reload_kind_rows_and_rename_level_term(rc::UpgradeContext& u);
// 26: row 111 of T156 from the category's variant.
void copy_name_row_111(rc::UpgradeContext& u);
// 27: I065 of the rates of T131 before its row 100000.
void set_rate_rounding(rc::UpgradeContext& u);
// 28: M014 of the same rates; row 112 of T156.
void set_rate_terms_and_name_row_112(rc::UpgradeContext& u);
// 29: row 108 of T156; row 1 of T130 (A008 only, when it is there).
void copy_name_row_108_and_document_row_1(rc::UpgradeContext& u);
// 30: row 107 of T156 from the variant, row 111 removed.
void replace_name_rows_107_and_111(rc::UpgradeContext& u);

// The gate before step 32: a continuous run ("U") does not take a standard
// database through steps 32 to 38; it records why and declines the stage.
void gate_before_code_retype(rc::UpgradeContext& u);
// 32: A003, A010, A011, A012 and A015 of the six code tables take the
// template's definitions, keeping their values (T174 keeps its A003);
// Key03 and Key04 of four of them again from the template. Compacts.
void retype_code_fields(rc::UpgradeContext& u);
// 33: the field A003W step 32 leaves on T174 is removed.
void drop_leftover_code_field(rc::UpgradeContext& u);
// 34: product rows of group 2 of T176 from the variant.
void refresh_kind_rows_group_2(rc::UpgradeContext& u);
// 35: codes A001 of group 1 of T180 and T181 through the map of T180.
void recode_through_code_map(rc::UpgradeContext& u);
// 36: product rows of groups 0 to 2 of T176 from the whole variant.
void reload_kind_rows(rc::UpgradeContext& u);
// 36: E010 to E013 of T182 made again from the template.
void recreate_t182_e_fields(rc::UpgradeContext& u);
// 37: product rows of group 0 of T176 from the variant.
void refresh_kind_rows_group_0(rc::UpgradeContext& u);
// 38: product rows of group 2 of T146 from the template.
void refresh_t146_group_2(rc::UpgradeContext& u);

// The row (0, `number`, 1997-01-01, 2099-12-31) of `table` made like the
// same row of `variant` in the update-data database: added when missing,
// else every field the variant has copied over it. Nothing happens when the
// variant lacks the row.
void copy_template_row(rc::UpgradeContext& u, db::Database& templ, std::string_view table,
                       std::string_view variant, int number);

// M010 of the gate's record in a continuous run.
inline constexpr std::string_view kGateBeforeCodeRetype =
    "zq標準mdb （Version = 31）は、連続実行からﾊﾞｰｼﾞｮﾝｱｯﾌﾟをしません。";

}  // namespace zq::standard
