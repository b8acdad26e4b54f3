// The release history of user databases: every block of each stage in the
// order the frame runs it. A database at version v runs every block whose
// threshold lies above v.
#include "upgrade/user/user_blocks.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "upgrade/user/second_stage_blocks.h"
#include "upgrade/user/second_stage_steps.h"
#include "upgrade/user/user_upgrade.h"

namespace zq::user {

namespace {

// The array order is the run order; a database below a threshold runs that entry and every later
// one above its version.
const rc::Block kFirstStage[] = {
    ZQ_BLOCK(3, convert_codes_rates_and_remark_references),
    ZQ_BLOCK(4, round_rates),
    ZQ_BLOCK(5, insert_buzai_site_name_line),
    ZQ_BLOCK(6, version_six_fields_and_product_rows),
    ZQ_BLOCK(7, lower_categories_and_widen_dates),
    ZQ_BLOCK(8, add_edit_code_argument),
    ZQ_BLOCK(9, convert_codes_generation_two),
    ZQ_BLOCK(10, version_ten_fields_names_and_forms),
};

// Blocks 16 and 18 change nothing.
const rc::Block kSecondStage[] = {
    ZQ_BLOCK(11, insert_buzai_work_type_line),
    ZQ_BLOCK(12, expense_totals_item_codes_and_dates),
    ZQ_BLOCK(13, caption_buzai_work_type_line),
    ZQ_BLOCK(14, recreate_rate_code_and_line_fields),
    ZQ_BLOCK(15, rate_flags_and_report_form_cascade),
    ZQ_BLOCK(17, settings_below_100000),
    ZQ_BLOCK(19, restructure_reference_tables),
    ZQ_BLOCK(20, generation_three_settings_and_t276),
    ZQ_BLOCK(21, retire_n0_names_and_mark_buzai_a014),
    ZQ_BLOCK(22, rounding_settings_and_print_level),
    ZQ_BLOCK(23, recreate_code_table_indexes),
    ZQ_BLOCK(24, add_position_flags),
    ZQ_BLOCK(25, fill_missing_position_flags),
    ZQ_BLOCK(26, position_flags_from_standard),
    ZQ_BLOCK(27, t276_product_rows_and_print_level),
    ZQ_BLOCK(28, blank_a008_of_kinds_d_and_h),
    ZQ_BLOCK(29, set_rate_terms_below_100000),
    ZQ_BLOCK(30, retype_code_fields),
    ZQ_BLOCK(31, drop_leftover_t274_field),
    // There are no steps 32 and 33; step 35 has two blocks.
    ZQ_BLOCK(34, merge_material_report_forms),
    ZQ_BLOCK(35, refresh_t276_groups_0_and_1),
    ZQ_BLOCK(35, recreate_t282_e_fields),
    ZQ_BLOCK(36, refresh_t276_group_0),
    ZQ_BLOCK(37, add_dated_t216_row),
};

}  // namespace

// The spans view the static arrays above, so they stay valid for the whole run.
std::span<const rc::Block> first_stage_blocks() { return kFirstStage; }
std::span<const rc::Block> second_stage_blocks() { return kSecondStage; }

// The table opens into the run context's slot `slot`, replacing whatever that slot held; an empty
// `index` leaves the recordset's default order.
SlotTable::SlotTable(rc::UpgradeContext& u, int slot, const std::string& table,
                     const std::string& index)
    : u_(u), slot_(slot) {
  db::Recordset& rs = u_.rc.rs[slot_];
  rs = u_.database().open_recordset(table);
  if (!index.empty()) rs.set_index(index);
}

// The slot is released whenever the scope ends, even when the block throws, so the next SlotTable
// on the same slot starts clean.
SlotTable::~SlotTable() { rc::release_rs_slot(u_.rc, slot_); }

db::Recordset& SlotTable::rs() { return u_.rc.rs[slot_]; }

// Only a return of 0 from rs_movefirst counts as standing on a first row; any other code reads as
// nothing to walk.
bool SlotTable::first() { return rc::rs_movefirst(u_.rc, slot_) == 0; }

bool has_table(rc::UpgradeContext& u, std::string_view table) {
  // The name is copied into a std::string for the database call.
  return u.database().has_table(std::string(table));
}

std::int64_t number_in_row(rc::UpgradeContext& u, const db::Recordset& row, std::string_view field) {
  const db::Value v = row.get(field);
  // A Null is never read as zero: it throws kInvalidUseOfNull with a message naming the table, the
  // row's Key00 text and the field, such as "T231 (key): L000 が Null …".
  if (v.is_null()) {
    const std::string& table = row.table_name();
    throw db::Error(db::err::kInvalidUseOfNull, table + " (" + rc::key00_text(u.database(), table, row) + "): " +
                                                    std::string(field) + " が Null のため数値として読めません。");
  }
  // Only a non-Null value reaches this conversion.
  return v.to_int();
}

}  // namespace zq::user
