// The steps of the learning step procedures, each named for what it does.
// A step runs when the stored version is below its number; the lists in
// learning_steps.cpp give the numbers and the order.
#pragma once

#include <string>

#include "platform/db/value.h"
#include "runcontrol/frame/frame.h"

namespace zq::learning {

// Step 24: T330 to the keyed layout, level 0 reloaded, "E200_ss" mended,
// registry settings imported.
void restructure_settings_table(rc::UpgradeContext& u);

// Step 25: four spreadsheet layouts replaced by the defaults at every level.
void replace_layout_groups(rc::UpgradeContext& u);
// Step 26: INI_E201 items 6 to 8 switched off (categories 3, 9, 15, 18).
void switch_off_e201_settings(rc::UpgradeContext& u);
// Step 27: grid columns 26 to 46 moved up, layout items re-keyed, option
// items re-keyed by their captions; each group filled from the defaults.
void rekey_grid_and_option_items(rc::UpgradeContext& u);
// Step 28: eight layout groups re-keyed and filled from the defaults.
void remap_layout_items(rc::UpgradeContext& u);
// Step 30: T340 (and T355) dropped, T340 re-created from its template,
// access rights set.
void recreate_keyword_table(rc::UpgradeContext& u);
// Step 31: ten new layout items from the defaults.
void add_new_grid_items(rc::UpgradeContext& u);
// Step 32: items 21 to 33 of O050/O060/O080 moved up by nine, new items
// from the defaults.
void shift_grid_items_and_add(rc::UpgradeContext& u);
// Step 33: item 12 of E310_ss 21 from the defaults.
void add_e310_grid_item(rc::UpgradeContext& u);
// Step 34: the product option H000 "Option" reset to " 0".
void reset_product_option(rc::UpgradeContext& u);
// Step 35: item 74 of nine E200_ss layouts; INI_E201 setting 21 inserted.
void add_item74_and_e201_item21(rc::UpgradeContext& u);
// Step 36: INI_E201 keys not ten characters long removed; item 21 set from
// the defaults at every level.
void clean_e201_keys(rc::UpgradeContext& u);

// Step 38: the three download-maintenance settings of "INI" written to the
// machine-wide registry key of the installation.
void export_download_settings(rc::UpgradeContext& u);
// Step 39: nine E200_ss layouts reloaded; the user's copies get items 82 to 98.
void reload_e200_layouts_and_add_items(rc::UpgradeContext& u);
// Step 40: "ｲﾝﾀｰﾈｯﾄ" removed (categories 3, 9, 15, 18).
void remove_internet_setting(rc::UpgradeContext& u);
// Step 41: the 99 E200_ss layouts of the eleven variants reloaded.
void reload_e200_layout_variants(rc::UpgradeContext& u);
// Step 42: "ｲﾝﾀｰﾈｯﾄ" and "総括表示" removed (categories 3, 9, 15, 18).
void remove_internet_and_summary_settings(rc::UpgradeContext& u);
// Step 43: E610_ss 0 and 1 reloaded.
void reload_e610_layouts(rc::UpgradeContext& u);
// Step 44: five F000/F300/E253/I000 groups reloaded.
void reload_screen_layouts(rc::UpgradeContext& u);
// Steps 45 and 46: three groups each, the user's copies removed (except for
// categories 3, 9, 15, 18), level 0 reloaded.
void reset_f000_f300_e253_layouts(rc::UpgradeContext& u);
void reset_f000_t000_f300_layouts(rc::UpgradeContext& u);
// Step 47: the user's "総括表示" removed where level 1 has one (except for
// categories 3, 9, 15, 18).
void remove_user_summary_setting(rc::UpgradeContext& u);
// Step 48: E310_ss 21 reloaded.
void reload_e310_layout(rc::UpgradeContext& u);
// Step 49: the toolbar sections of thirteen screens removed at every level.
void remove_toolbar_sections(rc::UpgradeContext& u);
// Step 50: "ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ" above 1 set to "0" at every level (except for
// categories 3, 9, 15, 18), and the registry copy with it.
void reset_download_setting(rc::UpgradeContext& u);

// Step 51: learning groups moved from their table code to the learning code
// and update number of the table's header row.
void rekey_learning_rows(rc::UpgradeContext& u);
// Step 51 followed by step 53 in the same upgrade, with nothing between
// them that reads or writes the learning tables: the moves are held and
// handed on to step 53, which makes them with its own.
void rekey_learning_rows_handing_on(rc::UpgradeContext& u);
// Step 53: the update numbers of the learning groups coded with the update
// date (yymmdd * 1000 + number).
void code_update_numbers(rc::UpgradeContext& u);
// Step 54: learning groups without update date, header row or items deleted.
void validate_learning_rows(rc::UpgradeContext& u);

// One row of the old T330 layout as the keyed layout has it.
struct converted_row {
  int level = 0;
  std::string section;
  std::string item;
  std::string value;
};
// Old section ("$" product layout, "%" per-screen settings, else the user's
// layout), column (-1 frozen columns, -2 hidden rows) and numeric value.
converted_row convert_old_row(const db::Value& section, const db::Value& column,
                              const db::Value& value);

}  // namespace zq::learning
