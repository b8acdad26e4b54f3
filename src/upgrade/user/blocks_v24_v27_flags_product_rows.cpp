// Blocks v<24 to v<27: the position flags A001 of the code table T254 (a
// text of 64 characters "0" with a "1" at the row's position I000), added
// and filled, filled again where still missing, and taken from the standard
// database's T154 where it has the code; the product rows of the groups 0
// and 1 of T276 replaced by the release's, and the level caption renamed in
// the formula texts of T281.
#include <array>
#include <string>
#include <string_view>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/ops/position_flags.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"
#include "upgrade/standard/formula_text.h"
#include "upgrade/standard/formula_walks.h"
#include "upgrade/user/row_walks.h"
#include "upgrade/user/second_stage_blocks.h"
#include "upgrade/user/standard_database.h"

namespace zq::user {

namespace {

constexpr const char* kCodeTable = "T254";

// A001 of the flag rows of T254 := A001 of the standard T154 row keyed
// (0, the row's A000), where there is one (Null stays Null).
void copy_standard_flags(rc::UpgradeContext& u, const std::string& standard_path) {
  StandardTable standard(u.rc, standard_path, "T154");
  SlotTable t(u, kTableSlot, kCodeTable);
  if (!t.first()) return;
  db::Recordset& codes = standard.rs();
  for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
    if (!rc::carries_position_flags(rs)) continue;
    const db::Value code = rs.get("A000");
    if (code.is_null()) continue;
    codes.seek("=", {db::Value(0), db::Value(code.to_text())});
    if (codes.no_match()) continue;
    rs.edit();
    rs.set("A001", codes.get("A001"));
    rs.update();
  }
}

// The groups of T276 whose product rows come from the release.
constexpr std::array<int, 2> kReleaseGroups{0, 1};

}  // namespace

void add_position_flags(rc::UpgradeContext& u) {
  u.step_caption("ﾕｰｻﾞｰ(T254) 更新中");
  {
    rc::UpdateDb upd(u.rc);
    if (has_table(u, kCodeTable)) {
      rc::clone_template_field(u.database(), upd.db(), kCodeTable, rc::FieldSet{"A001"},
                               rc::FieldForm::add_if_missing);
      rc::write_position_flags(u, kCodeTable, rc::FlagRows::all);
      rc::drop_work_cache(u.rc, u.work_path(), kCodeTable);
    }
  }
  u.step_record(24);
}

void fill_missing_position_flags(rc::UpgradeContext& u) {
  u.step_caption("ﾕｰｻﾞｰ(T254) 更新中");
  {
    // Nothing is read from the update-data database; the block still needs
    // it, as every block of this stage does.
    rc::UpdateDb upd(u.rc);
    if (has_table(u, kCodeTable)) rc::write_position_flags(u, kCodeTable, rc::FlagRows::missing);
  }
  u.step_record(25);
}

// Without a standard database (an installation whose list names none) the
// flags stay as blocks 24 and 25 made them; the record is written all the
// same.
void position_flags_from_standard(rc::UpgradeContext& u) {
  const std::string standard_path = standard_database_path(u);
  if (!standard_path.empty()) {
    u.step_caption("ﾕｰｻﾞｰ(T254) 更新中");
    rc::UpdateDb upd(u.rc);
    if (has_table(u, kCodeTable)) copy_standard_flags(u, standard_path);
  }
  u.step_record(26);
}

void t276_product_rows_and_print_level(rc::UpgradeContext& u) {
  u.step_caption("ﾕｰｻﾞｰ(T276) 更新中");
  {
    rc::UpdateDb upd(u.rc);
    db::Database& d = u.database();
    for (const std::string& table : d.table_names()) {
      if (table == "T276") {
        rc::refresh_system_rows(d, upd.db(), table, rc::RefreshForm::per_group, kReleaseGroups,
                                rc::CopyScope::group_product_rows);
      } else if (table == "T281") {
        standard::rewrite_table_formulas(u, table, {"M020", "M021"}, standard::kCalFree,
                                         standard::kCalLevelFind, standard::kCalLevelReplace,
                                         standard::data_update_cal);
        rc::drop_work_cache(u.rc, u.work_path(), table);
      }
    }
  }
  u.step_record(27);
}

}  // namespace zq::user
