// Blocks v<7 to v<9: the category code I013 of T230 lowered by one, the date
// ranges of the name tables widened, the edit-code argument added to the
// formula texts of the report forms, and the code conversion of generation 2.
#include <string>

#include "codeconv/code_update.h"
#include "platform/db/database.h"
#include "platform/db/value.h"
#include "runcontrol/run_context.h"
#include "upgrade/standard/formula_text.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace {

constexpr const char* kDatedTables[] = {"T216", "T226", "T246", "T256", "T266", "T286"};

}  // namespace

void lower_categories_and_widen_dates(rc::UpgradeContext& u) {
  db::Database& d = u.database();
  if (has_table(u, "T230")) {
    // Category 1 counts its codes from 4, every other category from 3.
    const int from = u.rc.gintkub == 1 ? 5 : 4;
    d.update_rows("T230", {{"I013", db::Value(from - 1)}}, {{"I013", "=", db::Value(from)}});
  }
  date_name_tables(u);
}

void date_name_tables(rc::UpgradeContext& u) {
  db::Database& d = u.database();
  const db::Value first = db::Value::date(db::date_serial(1997, 1, 1));
  const db::Value last = db::Value::date(db::date_serial(2099, 12, 31));
  for (const char* table : kDatedTables) {
    if (!has_table(u, table)) continue;
    // A row whose start or end differs (a Null is neither equal nor unequal).
    d.update_rows(table, {{"D000", first}, {"D001", last}}, {{"D000", "<>", first}});
    d.update_rows(table, {{"D000", first}, {"D001", last}}, {{"D001", "<>", last}});
  }
}

void add_edit_code_argument(rc::UpgradeContext& u) {
  rename_formula_fields(u, standard::kCalEditCodeArg);
}

void convert_codes_generation_two(rc::UpgradeContext& u) {
  std::string table;
  // A failed conversion has written its error record and set the run number
  // to -1; the stage then ends and the transaction undoes what it changed.
  if (!codeconv::code_update_c(u.rc, u.path(), table, u.label(), 2)) u.decline();
}

}  // namespace zq::user
