// The release history of user databases: every block of each stage in the
// order the frame runs it. A database at version v runs every block whose
// threshold lies above v.
#include "upgrade/user/user_blocks.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/helpers.h"
#include "runcontrol/row_ops.h"
#include "runcontrol/run_context.h"
#include "upgrade/user/second_stage_blocks.h"
#include "upgrade/user/second_stage_steps.h"
#include "upgrade/user/user_upgrade.h"

namespace zq::user {

namespace {

const rc::Block kFirstStage[] = {
    {3, convert_codes_rates_and_remark_references, "convert_codes_rates_and_remark_references"},
    {4, round_rates, "round_rates"},
    {5, insert_buzai_site_name_line, "insert_buzai_site_name_line"},
    {6, version_six_fields_and_product_rows, "version_six_fields_and_product_rows"},
    {7, lower_categories_and_widen_dates, "lower_categories_and_widen_dates"},
    {8, add_edit_code_argument, "add_edit_code_argument"},
    {9, convert_codes_generation_two, "convert_codes_generation_two"},
    {10, version_ten_fields_names_and_forms, "version_ten_fields_names_and_forms"},
};

// Blocks 16 and 18 change nothing.
const rc::Block kSecondStage[] = {
    {11, insert_buzai_work_type_line, "insert_buzai_work_type_line"},
    {12, expense_totals_item_codes_and_dates, "expense_totals_item_codes_and_dates"},
    {13, caption_buzai_work_type_line, "caption_buzai_work_type_line"},
    {14, recreate_rate_code_and_line_fields, "recreate_rate_code_and_line_fields"},
    {15, rate_flags_and_report_form_cascade, "rate_flags_and_report_form_cascade"},
    {17, settings_below_100000, "settings_below_100000"},
    {19, restructure_reference_tables, "restructure_reference_tables"},
    {20, generation_three_settings_and_t276, "generation_three_settings_and_t276"},
    {21, retire_n0_names_and_mark_buzai_a014, "retire_n0_names_and_mark_buzai_a014"},
    {22, rounding_settings_and_print_level, "rounding_settings_and_print_level"},
    {23, recreate_code_table_indexes, "recreate_code_table_indexes"},
    {24, add_position_flags, "add_position_flags"},
    {25, fill_missing_position_flags, "fill_missing_position_flags"},
    {26, position_flags_from_standard, "position_flags_from_standard"},
    {27, t276_product_rows_and_print_level, "t276_product_rows_and_print_level"},
    {28, blank_a008_of_kinds_d_and_h, "blank_a008_of_kinds_d_and_h"},
    {29, set_rate_terms_below_100000, "set_rate_terms_below_100000"},
    {30, retype_code_fields, "retype_code_fields"},
    {31, drop_leftover_t274_field, "drop_leftover_t274_field"},
    // There are no steps 32 and 33; step 35 has two blocks.
    {34, merge_material_report_forms, "merge_material_report_forms"},
    {35, refresh_t276_groups_0_and_1, "refresh_t276_groups_0_and_1"},
    {35, recreate_t282_e_fields, "recreate_t282_e_fields"},
    {36, refresh_t276_group_0, "refresh_t276_group_0"},
    {37, add_dated_t216_row, "add_dated_t216_row"},
};

}  // namespace

std::span<const rc::Block> first_stage_blocks() { return kFirstStage; }
std::span<const rc::Block> second_stage_blocks() { return kSecondStage; }

SlotTable::SlotTable(rc::UpgradeContext& u, int slot, const std::string& table,
                     const std::string& index)
    : u_(u), slot_(slot) {
  db::Recordset& rs = u_.rc.rs[slot_];
  rs = u_.database().open_recordset(table);
  if (!index.empty()) rs.set_index(index);
}

SlotTable::~SlotTable() { rc::release_rs_slot(u_.rc, slot_); }

db::Recordset& SlotTable::rs() { return u_.rc.rs[slot_]; }

bool SlotTable::first() { return rc::rs_movefirst(u_.rc, slot_) == 0; }

bool has_table(rc::UpgradeContext& u, std::string_view table) {
  return u.database().has_table(std::string(table));
}

std::int64_t number_in_row(rc::UpgradeContext& u, const db::Recordset& row, std::string_view field) {
  const db::Value v = row.get(field);
  if (v.is_null()) {
    const std::string& table = row.table_name();
    throw db::Error(db::err::kInvalidUseOfNull, table + " (" + rc::key00_text(u.database(), table, row) + "): " +
                                                    std::string(field) + " が Null のため数値として読めません。");
  }
  return v.to_int();
}

}  // namespace zq::user
