// Steps 52 and 69 of the learning upgrade: the code formats of the general
// settings ("INI": the kind's name followed by "Format") and the
// re-initialisation of the setting "ミルベア設定" through the estimation
// system's parameter component.
#pragma once

#include "runcontrol/frame/frame.h"
#include "upgrade/learning/settings_table.h"

namespace zq::learning {

// Step 52: "標単Format" set to "単価表00#号" at every level that has it
// (every category but 3, 9, 15 and 18).
void set_standard_code_format(rc::UpgradeContext& u);

// Step 69: the user's "ミルベア設定" handed to the parameter component and
// replaced by the value it answers (the learning database proper only);
// for category 10 the code formats of that category.
void reinitialise_through_parameter_component(rc::UpgradeContext& u);

// The code formats of installation category 10, written where the rows
// exist at levels 0, 1 and 2; nothing is added.
void apply_category10_code_formats(SettingsTable& t);

}  // namespace zq::learning
