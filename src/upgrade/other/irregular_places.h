// The places of data_update_e_sub01 that are not plain group refreshes, each
// named for what it does. The place table (settings_places.cpp) lists them in
// program order.
#pragma once

#include "upgrade/other/settings_places.h"

namespace zq::other {

// Place 1, with place 2 inside it.
void refresh_every_variant_group(Step& s, const Place& p);
// Place 3.
void retype_value_field(Step& s, const Place& p);
// Place 4.
void refresh_report_groups(Step& s, const Place& p);
// Place 6.
void refresh_labour_after_three(Step& s, const Place& p);
// Place 7.
void refresh_price_kinds(Step& s, const Place& p);
// Place 19.
void drop_special_product_two(Step& s, const Place& p);
// Place 24.
void wrap_alias_descriptions(Step& s, const Place& p);
// Place 25.
void shift_alias_user_functions(Step& s, const Place& p);
// Place 29.
void refresh_special_product_one(Step& s, const Place& p);
// Place 30.
void add_missing_night_work_rows(Step& s, const Place& p);
// Place 36.
void drop_old_night_work_rows(Step& s, const Place& p);
// Place 37.
void bracket_night_work_labels(Step& s, const Place& p);

}  // namespace zq::other
