// The learning step procedures in program order. data_update_d_sub01 holds
// steps 24 to 35 (there is no step 29), data_update_d_sub02 steps 36 to 50
// (there is no step 37), data_update_d_sub03 steps 51 to 65 and
// data_update_d_sub04 steps 66 to 69.
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/learning_upgrade.h"
#include "upgrade/learning/steps_55_to_59_68.h"
#include "upgrade/learning/steps_60_to_64.h"
#include "upgrade/learning/steps_65_to_67.h"
#include "upgrade/learning/steps_52_69.h"

namespace zq::learning {

namespace {

const rc::Block kSub01[] = {
    {24, restructure_settings_table, "restructure_settings_table"},
    {25, replace_layout_groups, "replace_layout_groups"},
    {26, switch_off_e201_settings, "switch_off_e201_settings"},
    {27, rekey_grid_and_option_items, "rekey_grid_and_option_items"},
    {28, remap_layout_items, "remap_layout_items"},
    {30, recreate_keyword_table, "recreate_keyword_table"},
    {31, add_new_grid_items, "add_new_grid_items"},
    {32, shift_grid_items_and_add, "shift_grid_items_and_add"},
    {33, add_e310_grid_item, "add_e310_grid_item"},
    {34, reset_product_option, "reset_product_option"},
    {35, add_item74_and_e201_item21, "add_item74_and_e201_item21"},
};

const rc::Block kSub02[] = {
    {36, clean_e201_keys, "clean_e201_keys"},
    {38, export_download_settings, "export_download_settings"},
    {39, reload_e200_layouts_and_add_items, "reload_e200_layouts_and_add_items"},
    {40, remove_internet_setting, "remove_internet_setting"},
    {41, reload_e200_layout_variants, "reload_e200_layout_variants"},
    {42, remove_internet_and_summary_settings, "remove_internet_and_summary_settings"},
    {43, reload_e610_layouts, "reload_e610_layouts"},
    {44, reload_screen_layouts, "reload_screen_layouts"},
    {45, reset_f000_f300_e253_layouts, "reset_f000_f300_e253_layouts"},
    {46, reset_f000_t000_f300_layouts, "reset_f000_t000_f300_layouts"},
    {47, remove_user_summary_setting, "remove_user_summary_setting"},
    {48, reload_e310_layout, "reload_e310_layout"},
    {49, remove_toolbar_sections, "remove_toolbar_sections"},
    {50, reset_download_setting, "reset_download_setting"},
};

// Steps 51 to 65.
const rc::Block kSub03[] = {
    {51, rekey_learning_rows, "rekey_learning_rows"},
    {52, set_standard_code_format, "set_standard_code_format"},
    {53, code_update_numbers, "code_update_numbers"},
    {54, validate_learning_rows, "validate_learning_rows"},
    {55, insert_sheet_column_2, "insert_sheet_column_2"},
    {56, remove_web_settings_for_category10, "remove_web_settings_for_category10"},
    {57, set_e200_item3_value, "set_e200_item3_value"},
    {58, insert_e200_columns_27_30_31, "insert_e200_columns_27_30_31"},
    {59, add_e200_items_21_to_24, "add_e200_items_21_to_24"},
    {60, insert_e230_e250_items_14_17_18, "insert_e230_e250_items_14_17_18"},
    {61, reload_e250_layouts_and_order_e400_grid, "reload_e250_layouts_and_order_e400_grid"},
    {62, reload_e190_layout, "reload_e190_layout"},
    {63, add_t000_layout_columns, "add_t000_layout_columns"},
    {64, add_e210_items_28_29, "add_e210_items_28_29"},
    {65, insert_sheet_columns_from_defaults, "insert_sheet_columns_from_defaults"},
};

// Steps 66 to 69.
const rc::Block kSub04[] = {
    {66, rework_sheet_values, "rework_sheet_values"},
    {67, insert_three_columns, "insert_three_columns"},
    {68, remove_t000_toolbar_for_category19, "remove_t000_toolbar_for_category19"},
    {69, reinitialise_through_parameter_component, "reinitialise_through_parameter_component"},
};

}  // namespace

std::span<const rc::Block> steps_sub01() { return kSub01; }
std::span<const rc::Block> steps_sub02() { return kSub02; }
std::span<const rc::Block> steps_sub03() { return kSub03; }
std::span<const rc::Block> steps_sub04() { return kSub04; }

}  // namespace zq::learning
