// The release history of standard databases: every version block of both
// stages in the order the frames run them. A database at version v runs
// every block whose threshold lies above v.
#include <array>

#include "upgrade/standard/blocks_v04_v10_first_stage.h"
#include "upgrade/standard/formula_text.h"
#include "upgrade/standard/formula_walks.h"
#include "upgrade/standard/second_stage_blocks.h"
#include "upgrade/standard/standard_upgrade.h"
#include "upgrade/standard/block_v20_reorganise_table_families.h"
#include "upgrade/standard/blocks_v23_v38.h"

namespace zq::standard {

namespace {

// The formula rewrites of the first stage: the walks of formula_walks.h with
// the rewriting of formula_text.h.
void rename_remark_references(rc::UpgradeContext& u) {
  rewrite_price_formulas(u, kCalRemarksToSpare, data_update_cal);
}
void add_edit_code_argument(rc::UpgradeContext& u) {
  rewrite_price_formulas(u, kCalEditCodeArg, data_update_cal);
}
void rename_kind6_expense_totals(rc::UpgradeContext& u) {
  rewrite_kind6_formulas(u, kCalExpenseTotal, data_update_cal);
}

// data_update_b_v10: blocks below 4 to below 10, then version 10.
const rc::Block kFirstStage[] = {
    ZQ_BLOCK(4, convert_codes_rates_and_kind_fields),
    ZQ_BLOCK(4, rename_remark_references),
    ZQ_BLOCK(5, fields_values_and_code_lists),
    ZQ_BLOCK(5, refresh_name_and_item_rows),
    ZQ_BLOCK(6, lower_document_codes_and_category_names),
    ZQ_BLOCK(7, add_edit_code_argument),
    ZQ_BLOCK(8, convert_codes_generation_2),
    ZQ_BLOCK(9, retype_document_texts_and_add_rates),
    ZQ_BLOCK(10, rename_kind6_expense_totals),
    ZQ_BLOCK(10, item_flags_codes_and_rows),
};

// data_update_b_sub01: blocks 31, 12, 13, 14 and 15. Block 31 comes first:
// every database below 31 gets it. Block 15 has no work.
const rc::Block kSub01[] = {
    ZQ_BLOCK(31, refresh_name_rows_of_groups_0_to_2),
    ZQ_BLOCK(12, refresh_name_rows_of_group_0),
    ZQ_BLOCK(13, remake_rate_code_and_kind_fields),
    ZQ_BLOCK(14, add_rows_100000_and_raise_code_2),
};

// data_update_b_sub02: blocks 16 to 19, the gate and step 20, 21 and 22.
// Block 19 has no work.
const rc::Block kSub02[] = {
    ZQ_BLOCK(16, set_document_and_rate_flags),
    ZQ_BLOCK(17, rename_name_row_109),
    ZQ_BLOCK(18, category_4_name_rows),
    ZQ_BLOCK(20, confirm_long_step),
    ZQ_BLOCK(20, reorganise_table_families),
    ZQ_BLOCK(21, rename_name_rows_108),
    ZQ_BLOCK(22, add_rounding_fields_and_print_level_texts),
};

// data_update_b_sub03: steps 23 to 30, the gate, 32 to 38.
const rc::Block kSub03[] = {
    ZQ_BLOCK(23, recreate_code_table_indexes),
    ZQ_BLOCK(24, fill_code_flags),
    ZQ_BLOCK(25, reload_kind_rows_and_rename_level_term),
    ZQ_BLOCK(26, copy_name_row_111),
    ZQ_BLOCK(27, set_rate_rounding),
    ZQ_BLOCK(28, set_rate_terms_and_name_row_112),
    ZQ_BLOCK(29, copy_name_row_108_and_document_row_1),
    ZQ_BLOCK(30, replace_name_rows_107_and_111),
    ZQ_BLOCK(32, gate_before_code_retype),
    ZQ_BLOCK(32, retype_code_fields),
    ZQ_BLOCK(33, drop_leftover_code_field),
    ZQ_BLOCK(34, refresh_kind_rows_group_2),
    ZQ_BLOCK(35, recode_through_code_map),
    ZQ_BLOCK(36, reload_kind_rows),
    ZQ_BLOCK(36, recreate_t182_e_fields),
    ZQ_BLOCK(37, refresh_kind_rows_group_0),
    ZQ_BLOCK(38, refresh_t146_group_2),
};

}  // namespace

const StandardBlocks& standard_blocks() {
  static const StandardBlocks blocks{kFirstStage, kSub01, kSub02, kSub03};
  return blocks;
}

}  // namespace zq::standard
