// Learning steps 55 to 59 and 68: sheet-layout columns inserted, settings
// removed for one installation category, one E200 item value set and the
// E200 items 21 to 24 completed. Each runs as a block of its step procedure
// (learning_steps.cpp).
#pragma once

#include <span>
#include <string>

#include "upgrade/learning/settings_table.h"

namespace zq::rc {
class UpgradeContext;
}  // namespace zq::rc

namespace zq::learning {

// Step 55: column 2 inserted in the E230_ss and E250_ss layouts 20 and in
// 42 E200_ss layouts (items from 2 up moved by one, item 2 from the
// defaults).
void insert_sheet_column_2(rc::UpgradeContext& u);
// Step 56: "ｲﾝﾀｰﾈｯﾄ" and "Webﾍﾟｰｼﾞ" removed from "INI" (category 10).
void remove_web_settings_for_category10(rc::UpgradeContext& u);
// Step 57: item 3 of seven E200_ss layouts set to "300" where present.
void set_e200_item3_value(rc::UpgradeContext& u);
// Step 58: columns 27, 30 and 31 inserted in 66 E200_ss layouts (27 and 28
// up by one, 29 to 76 up by three, 77 to 79 dropped), item 99 completed.
void insert_e200_columns_27_30_31(rc::UpgradeContext& u);
// Step 59: items 21 to 24 completed in 66 E200_ss layouts.
void add_e200_items_21_to_24(rc::UpgradeContext& u);
// Step 68: the toolbar section "T000_activeBar" removed (category 19).
void remove_t000_toolbar_for_category19(rc::UpgradeContext& u);

// Adds each item where it is missing: at level 0 from the defaults, or with
// value "0" and an empty caption when the defaults lack it; at levels 1 and
// 2 from the defaults only, where the level has the group.
void add_missing_items_or_zero(SettingsTable& t, const Group& g, std::span<const std::string> items);

}  // namespace zq::learning
