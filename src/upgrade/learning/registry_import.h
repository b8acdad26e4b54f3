// The registry import of step 24: copies the learning settings that the
// registry holds under the estimation system's application ("ZQ" and the
// registry suffix) into T330 at the user's level (2). It only reads the
// registry and only adds rows: a level-2 row that exists keeps its value.
// Besides adding, it removes two items of section "E200" at level 2.
#pragma once

#include <string_view>

#include "upgrade/learning/settings_table.h"

namespace zq::learning {

// Adds (2, section, sub-kind, key) with `value` and an empty caption when
// absent; a present row is left as it is.
void add_registry_setting(SettingsTable& t, std::string_view section, int sub_kind,
                          std::string_view key, std::string_view value);

// The passes of the import, in order, on T330 open on Key00.
void registry_import(SettingsTable& t);

}  // namespace zq::learning
