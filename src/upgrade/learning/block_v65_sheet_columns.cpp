// Step 65: the last new columns of the E200, E230 and E250 sheet layouts.
// Each group takes two rounds of a guarded shift (a taken target keeps the
// item where it is) and an addition from the category's defaults table, the
// first round's additions made before the second round's shift.
#include <string>
#include <vector>

#include "runcontrol/frame/frame.h"
#include "upgrade/learning/settings_step.h"
#include "upgrade/learning/blocks_v65_v67.h"

namespace zq::learning {

namespace {

// One round: items `high` down to `low` move up by `d`, then `added` come
// from the defaults.
struct Round {
  int high;
  int low;
  int d;
  std::vector<std::string> added;
};

void insert_columns(SettingsTable& t, const Group& g, const Round (&rounds)[2]) {
  for (const Round& r : rounds) {
    shift_keys_guarded(t, g, kAllLevels, r.high, r.low, r.d);
    add_missing_from_update(t, g, r.added);
  }
}

}  // namespace

void insert_sheet_columns_from_defaults(rc::UpgradeContext& u) {
  run_settings_step(u, {65, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    const Round cost_sheets[2] = {{23, 11, 4, item_keys({13, 14})}, {10, 8, 2, item_keys({8, 9})}};
    for (const char* section : {"E230_ss", "E250_ss"}) insert_columns(t, Group{section, 20}, cost_sheets);

    // The 42 layouts of step 55: no variants 1000 to 4000.
    const Round estimate_sheets[2] = {{24, 15, 3, item_keys({16, 17})}, {14, 12, 1, item_keys({12})}};
    for (int base : {10, 20, 110, 120, 210, 220}) {
      for (int offset : {0, 5000, 6000, 7000, 8000, 9000, 10000}) {
        insert_columns(t, Group{"E200_ss", base + offset}, estimate_sheets);
      }
    }
  });
}

}  // namespace zq::learning
