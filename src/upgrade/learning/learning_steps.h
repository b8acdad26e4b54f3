// The steps of the learning step procedures, each named for what it does.
// A step runs when the stored version is below its number; the lists in
// learning_steps.cpp give the numbers and the order.
#pragma once

#include <string>

#include "platform/db/value.h"
#include "runcontrol/frame.h"

namespace zq::learning {

// Step 24: T330 to the keyed layout, level 0 reloaded, "E200_ss" mended,
// registry settings imported.
void restructure_settings_table(rc::UpgradeContext& u);

// One row of the old T330 layout as the keyed layout has it.
struct converted_row {
  int level = 0;
  std::string section;
  std::string item;
  std::string value;
};
// Old section ("$" product layout, "%" per-screen settings, else the user's
// layout), column (-1 frozen columns, -2 hidden rows) and numeric value.
converted_row convert_old_row(const db::Value& section, const db::Value& column,
                              const db::Value& value);

}  // namespace zq::learning
