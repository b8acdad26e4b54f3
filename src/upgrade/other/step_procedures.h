// The three step procedures of the other-settings upgrade. Each walks the
// tables of the database being upgraded in name order and runs the places of
// the tables it handles; the table at hand is A011 of every record it writes
// and of the error record when it fails.
#pragma once

#include "runcontrol/frame/frame.h"

namespace zq::other {

// T400: places 1 to 24 for the label "その他", then places 25 on for every
// label.
void data_update_e_sub01(rc::UpgradeContext& u);
// T400: the further settings steps.
void data_update_e_sub02(rc::UpgradeContext& u);
// T410, T430, T436, T440: unit table, field and table steps.
void data_update_e_sub03(rc::UpgradeContext& u);

}  // namespace zq::other
