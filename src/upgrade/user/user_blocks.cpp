// The release history of user databases: every block of each stage in the
// order the frame runs it. A database at version v runs every block whose
// threshold lies above v.
#include "upgrade/user/user_blocks.h"

#include "platform/db/database.h"
#include "runcontrol/helpers.h"
#include "runcontrol/run_context.h"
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
    // Block 10 follows here.
};

const rc::Block kSecondStage[] = {
    // Blocks 11 to 18 come before here.
    {19, restructure_reference_tables, "restructure_reference_tables"},
    // Blocks 20 to 27 and steps 28 to 37 follow here, in release order.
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

}  // namespace zq::user
