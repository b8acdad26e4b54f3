// The learning step procedures in program order. data_update_d_sub01 holds
// steps 24 to 35 (there is no step 29), data_update_d_sub02 steps 36 to 50
// (there is no step 37), data_update_d_sub03 steps 51 to 65 and
// data_update_d_sub04 steps 66 to 69.
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/learning_upgrade.h"
#include "upgrade/learning/blocks_v55_v59_v68_sheet_items.h"
#include "upgrade/learning/blocks_v60_v64_items_and_layouts.h"
#include "upgrade/learning/blocks_v65_v67.h"
#include "upgrade/learning/blocks_v52_v69.h"

namespace zq::learning {

namespace {

// run_learning_frame puts these blocks right after the code conversions numbered 5, 6 and 10.
// Within each list and from one list to the next, the numbers rise in the order the blocks are
// chained.
const rc::Block kSub01[] = {
    ZQ_BLOCK(24, restructure_settings_table),
    ZQ_BLOCK(25, replace_layout_groups),
    ZQ_BLOCK(26, switch_off_e201_settings),
    ZQ_BLOCK(27, rekey_grid_and_option_items),
    ZQ_BLOCK(28, remap_layout_items),
    ZQ_BLOCK(30, recreate_keyword_table),
    ZQ_BLOCK(31, add_new_grid_items),
    ZQ_BLOCK(32, shift_grid_items_and_add),
    ZQ_BLOCK(33, add_e310_grid_item),
    ZQ_BLOCK(34, reset_product_option),
    ZQ_BLOCK(35, add_item74_and_e201_item21),
};

// The procedures are appended in place order, so any block of this list that runs does so after
// every kSub01 block that applies.
const rc::Block kSub02[] = {
    ZQ_BLOCK(36, clean_e201_keys),
    ZQ_BLOCK(38, export_download_settings),
    ZQ_BLOCK(39, reload_e200_layouts_and_add_items),
    ZQ_BLOCK(40, remove_internet_setting),
    ZQ_BLOCK(41, reload_e200_layout_variants),
    ZQ_BLOCK(42, remove_internet_and_summary_settings),
    ZQ_BLOCK(43, reload_e610_layouts),
    ZQ_BLOCK(44, reload_screen_layouts),
    ZQ_BLOCK(45, reset_f000_f300_e253_layouts),
    ZQ_BLOCK(46, reset_f000_t000_f300_layouts),
    ZQ_BLOCK(47, remove_user_summary_setting),
    ZQ_BLOCK(48, reload_e310_layout),
    ZQ_BLOCK(49, remove_toolbar_sections),
    ZQ_BLOCK(50, reset_download_setting),
};

// Steps 51 to 65.
const rc::Block kSub03[] = {
    ZQ_BLOCK(51, rekey_learning_rows),
    ZQ_BLOCK(52, set_standard_code_format),
    ZQ_BLOCK(53, code_update_numbers),
    ZQ_BLOCK(54, validate_learning_rows),
    ZQ_BLOCK(55, insert_sheet_column_2),
    ZQ_BLOCK(56, remove_web_settings_for_category10),
    ZQ_BLOCK(57, set_e200_item3_value),
    ZQ_BLOCK(58, insert_e200_columns_27_30_31),
    ZQ_BLOCK(59, add_e200_items_21_to_24),
    ZQ_BLOCK(60, insert_e230_e250_items_14_17_18),
    ZQ_BLOCK(61, reload_e250_layouts_and_order_e400_grid),
    ZQ_BLOCK(62, reload_e190_layout),
    ZQ_BLOCK(63, add_t000_layout_columns),
    ZQ_BLOCK(64, add_e210_items_28_29),
    ZQ_BLOCK(65, insert_sheet_columns_from_defaults),
};

// Steps 66 to 69.
const rc::Block kSub04[] = {
    ZQ_BLOCK(66, rework_sheet_values),
    ZQ_BLOCK(67, insert_three_columns),
    ZQ_BLOCK(68, remove_t000_toolbar_for_category19),
    ZQ_BLOCK(69, reinitialise_through_parameter_component),
};

}  // namespace

// Each getter returns a span over a namespace-scope array, so the span stays valid for the whole
// run. learning_step_procedures pairs each span with its procedure name and marks it complete.
std::span<const rc::Block> steps_sub01() { return kSub01; }
std::span<const rc::Block> steps_sub02() { return kSub02; }
// Blocks 51, 52 and 53 sit next to each other in this list. run_learning_frame joins them into one
// chain that runs, or is passed over, as a whole when the stored version is below 51.
std::span<const rc::Block> steps_sub03() { return kSub03; }
// Only a missing-procedure block is chained after this list, and only when a place is not
// complete.
std::span<const rc::Block> steps_sub04() { return kSub04; }

}  // namespace zq::learning
