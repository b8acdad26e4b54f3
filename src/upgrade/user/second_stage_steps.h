// The last steps of the user second stage, 28 to 37 (there are no steps 32
// and 33, and step 35 has two blocks). Each works on the user database the
// frame opened (db 2) and writes its record "更新=N".
#pragma once

#include "runcontrol/frame/frame.h"

namespace zq::user {

// v<28: A008 of T214 and T224 made a blank on the rows of kind "D" or "H".
void blank_a008_of_kinds_d_and_h(rc::UpgradeContext& u);
// v<29: M014 of the T231 rates before the row 100000 := "あり_1ヶ月以上".
void set_rate_terms_below_100000(rc::UpgradeContext& u);
// v<30: A003, A010, A011, A012 and A015 of the six code tables take the
// template's definitions, keeping their values (T274 keeps its A003 and
// gets an empty A003W); Key03 and Key04 of T214, T224, T244 and T254 made
// again from the template. Compacts.
void retype_code_fields(rc::UpgradeContext& u);
// v<31: the field A003W step 30 leaves on T274 is removed. Compacts.
void drop_leftover_t274_field(rc::UpgradeContext& u);
// v<34: the product's material-summary report forms of T284 (and their
// lines in T282) replace the user's forms of the same codes, under new keys
// after the user's own. Not for a database upgraded by itself, nor under the
// categories 3, 9, 15 and 18.
void merge_material_report_forms(rc::UpgradeContext& u);
// v<35: the product rows of groups 0 and 1 of T276 from the template.
void refresh_t276_groups_0_and_1(rc::UpgradeContext& u);
// v<35: E010 to E013 of T282 made again from the template (values lost).
void recreate_t282_e_fields(rc::UpgradeContext& u);
// v<36: the product rows of group 0 of T276 from the template's group 0.
void refresh_t276_group_0(rc::UpgradeContext& u);
// v<37: the row (0, 9, 1997-01-01, 2099-12-31) of T216 from the template,
// when the user's table lacks it.
void add_dated_t216_row(rc::UpgradeContext& u);

}  // namespace zq::user
