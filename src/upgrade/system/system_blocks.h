// The version blocks of the system database (label "ｼｽﾃﾑ", target 10) and of
// the work database (label "作業", target 7), in release order. Each runs
// inside the upgrade frame, on the database the frame holds in db 2.
#pragma once

#include <span>

#include "runcontrol/frame/frame.h"

namespace zq::upgrade {

// System database: list S000.
void renumber_from_ten(rc::UpgradeContext& u);            // v<3
void move_slot_registrations(rc::UpgradeContext& u);      // v<4
void add_expense_rows_and_renumber(rc::UpgradeContext& u);  // v<5
void replace_keyword_row(rc::UpgradeContext& u);          // v<7
void add_template_fields(rc::UpgradeContext& u);          // v<8
void remove_duplicate_base_prices(rc::UpgradeContext& u); // v<9
void add_template_indexes(rc::UpgradeContext& u);         // v<10

std::span<const rc::Block> system_blocks();
const rc::KindDescription& system_kind();

// Work database: work tables and access rights.
void recreate_u430_u436(rc::UpgradeContext& u);               // v<3
void grant_database_open(rc::UpgradeContext& u);              // v<4
void recreate_u500_to_u530(rc::UpgradeContext& u);            // v<7
void recreate_u530_with_descriptions(rc::UpgradeContext& u);  // v<6

std::span<const rc::Block> work_blocks();
const rc::KindDescription& work_kind();

}  // namespace zq::upgrade
