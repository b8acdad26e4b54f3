// Blocks v<24 to v<27: the position flags A001 of the code table T254 (a
// text of 64 characters "0" with a "1" at the row's position I000), added
// and filled, filled again where still missing, and taken from the standard
// database's T154 where it has the code; the product rows of the groups 0
// and 1 of T276 replaced by the release's, and the level caption renamed in
// the formula texts of T281.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/schema_ops.h"
#include "runcontrol/update_db.h"
#include "runcontrol/update_log.h"
#include "runcontrol/work_cache.h"
#include "upgrade/standard/formula_text.h"
#include "upgrade/standard/formula_walks.h"
#include "upgrade/user/row_walks.h"
#include "upgrade/user/second_stage_blocks.h"
#include "upgrade/user/standard_database.h"

namespace zq::user {

namespace {

constexpr const char* kCodeTable = "T254";
constexpr std::size_t kFlagPositions = 64;

// The rows that carry position flags: L000 -1 or 0.
bool carries_flags(const db::Recordset& row) {
  return number_is(row, "L000", -1) || number_is(row, "L000", 0);
}

// 64 characters "0" with a "1" at `position` (from 1); a position of 0 or
// below, or Null, sets none. nullopt for a position above 64, which the text
// has no place for.
std::optional<std::string> flag_text(const db::Value& position) {
  std::string flags(kFlagPositions, '0');
  if (position.is_null()) return flags;
  const std::int64_t n = position.to_int();
  if (n <= 0) return flags;
  if (n > static_cast<std::int64_t>(kFlagPositions)) return std::nullopt;
  flags[static_cast<std::size_t>(n - 1)] = '1';
  return flags;
}

bool flags_missing(const db::Recordset& row) {
  const db::Value v = row.get("A001");
  return v.is_null() || v.to_text().empty();
}

// A001 of every row of T254: the rows without flags hold "" (one
// statement); the flag rows get their flag text, all of them (`only_missing`
// false) or those whose A001 is Null or "". A flag row whose I000 lies above
// 64 keeps its A001 and is named in a record. An empty table is not touched.
void write_position_flags(rc::UpgradeContext& u, bool only_missing) {
  db::Database& d = u.database();
  SlotTable t(u, kTableSlot, kCodeTable);
  if (!t.first()) return;
  const db::Value empty("");
  d.update_rows(kCodeTable, {{"A001", empty}}, {{"L000", "<>", db::Value(-1)}, {"L000", "<>", db::Value(0)}});
  d.update_rows(kCodeTable, {{"A001", empty}}, {{"L000", "Is Null", db::Value()}});

  rc::LogBatch records(u.rc);
  if (!t.first()) return;
  for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
    if (!carries_flags(rs) || (only_missing && !flags_missing(rs))) continue;
    const db::Value position = rs.get("I000");
    const std::optional<std::string> flags = flag_text(position);
    if (!flags) {
      u.info_record("", std::string(u.kind.file_text) + " " + kCodeTable +
                            " I000 が 64 を超える行の A001 は変更していません。",
                    row_key(d, kCodeTable, rs) + ", I000=" + position.to_text());
      continue;
    }
    rs.edit();
    rs.set("A001", db::Value(*flags));
    rs.update();
  }
}

// A001 of the flag rows of T254 := A001 of the standard T154 row keyed
// (0, the row's A000), where there is one (Null stays Null).
void copy_standard_flags(rc::UpgradeContext& u, const std::string& standard_path) {
  StandardTable standard(u.rc, standard_path, "T154");
  SlotTable t(u, kTableSlot, kCodeTable);
  if (!t.first()) return;
  db::Recordset& codes = standard.rs();
  for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
    if (!carries_flags(rs)) continue;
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
      write_position_flags(u, false);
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
    if (has_table(u, kCodeTable)) write_position_flags(u, true);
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
