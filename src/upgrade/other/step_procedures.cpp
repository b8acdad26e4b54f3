#include "upgrade/other/step_procedures.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database.h"
#include "upgrade/other/settings_places.h"

namespace zq::other {

namespace {

// Walks the tables of the database (a snapshot of their names, in ascending
// order) and hands each to `dispatch` as the table at hand.
void walk_tables(rc::UpgradeContext& u, const std::function<void(Step&)>& dispatch) {
  for (const std::string& name : u.database().table_names()) {
    u.set_error_name(name);
    Step step{u, name};
    dispatch(step);
  }
}

}  // namespace

void data_update_e_sub01(rc::UpgradeContext& u) {
  walk_tables(u, [](Step& s) {
    if (s.table == "T400") run_places(s, settings_places());
  });
}

void data_update_e_sub02(rc::UpgradeContext& u) {
  walk_tables(u, [](Step& s) {
    if (s.table == "T400") run_places(s, further_settings_places());
  });
}

void data_update_e_sub03(rc::UpgradeContext& u) {
  walk_tables(u, [](Step& s) {
    if (s.table == "T410") {
      run_places(s, unit_table_places());
    } else if (s.table == "T440") {
      run_places(s, t440_places());
    } else if (s.table == "T430" || s.table == "T436") {
      run_places(s, product_table_places());
    }
  });
}

}  // namespace zq::other
