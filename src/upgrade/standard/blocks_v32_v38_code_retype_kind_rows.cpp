// The gate before step 32 and steps 32 to 38 of the standard database's
// third step procedure: the code fields of the six code tables, the product
// rows of T176 and T146, the code map of T180 and the fields E010 to E013 of
// T182.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/ops/code_fields.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/template_suffix.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/standard/block_support.h"
#include "upgrade/standard/blocks_v23_v38.h"

namespace zq::standard {

namespace {

constexpr std::array<int, 1> kGroup0{0};
constexpr std::array<int, 1> kGroup2{2};
constexpr std::array<int, 3> kGroups012{0, 1, 2};

std::string kind_variant(rc::UpgradeContext& u) { return variant_of(u, "T176", rc::SuffixRule::r1_0); }

// The product rows of the groups of `table` replaced by those of the same
// groups in `source`.
void refresh_group(rc::UpgradeContext& u, db::Database& templ, const char* table,
                   const std::string& source, std::span<const int> groups) {
  rc::refresh_system_rows(u.database(), templ, table, rc::RefreshForm::per_group, groups,
                          rc::CopyScope::group_product_rows, source);
}

}  // namespace

void gate_before_code_retype(rc::UpgradeContext& u) {
  if (!u.rc.continuous()) return;
  // The stage's changes so far are undone with it.
  rc::log_write(u.rc, 0, u.path(), u.name(), "", rc::kLogError, kGateBeforeCodeRetype,
                rc::kRolledBackNote);
  u.decline();
}

void retype_code_fields(rc::UpgradeContext& u) {
  {
    rc::UpdateDb update(u.rc, true);
    for (const char* table : {"T114", "T124", "T144", "T154", "T164", "T174"}) {
      if (!has_table(u, table)) continue;
      rc::retype_code_table(u.database(), update.db(), table,
                            std::string_view(table) == "T174"   ? rc::CodeTableForm::twin_a003
                            : std::string_view(table) == "T164" ? rc::CodeTableForm::plain
                                              : rc::CodeTableForm::indexed);
      drop_caches(u, table);
    }
  }
  u.compact = true;
  u.step_record(32);
}

void drop_leftover_code_field(rc::UpgradeContext& u) {
  bool removed = false;
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T174")) {
      db::Database& d = u.database();
      if (update.db().table_def("T174").find_field("A003") != nullptr &&
          d.table_def("T174").find_field("A003W") != nullptr) {
        d.delete_field("T174", "A003W");
        removed = true;
        drop_caches(u, "T174");
      }
    }
  }
  if (removed) u.compact = true;
  u.step_record(33);
}

void refresh_kind_rows_group_2(rc::UpgradeContext& u) {
  u.step_caption("標準(T176) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T176")) refresh_group(u, update.db(), "T176", kind_variant(u), kGroup2);
  }
  u.step_record(34);
}

void recode_through_code_map(rc::UpgradeContext& u) {
  u.step_caption("標準(T180,T181) 更新中");
  db::Database& d = u.database();
  const db::Value from = db::Value::date(db::date_serial(1997, 1, 1));
  const db::Value to = db::Value::date(db::date_serial(2099, 12, 31));
  for (const char* name : {"T180", "T181"}) {
    const std::string table(name);
    if (!has_table(u, table)) continue;
    db::Recordset map = d.open_recordset("T180");
    map.set_index("Key00");
    // The rows are chosen when the selection opens, so a row whose new code
    // moves it within T180 is still taken once, and rewritten once: to the
    // first new code, never along a chain of the map.
    db::Recordset rs = d.open_recordset(
        table == "T180" ? "SELECT T180.* FROM T180 WHERE (L000 = 1) AND (L003 > 0)"
                        : "SELECT T181.* FROM T181 WHERE (L000 = 1)");
    for (; !rs.eof(); rs.move_next()) {
      const db::Value code = rs.get("A001");
      if (code.is_null()) throw rc::UpgradeError(table + " (" + rc::key00_text(d, table, rs) + ") の A001 が空です。");
      map.seek("=", {db::Value(0), from, to, db::Value(code.to_text()), db::Value(0)});
      if (map.no_match()) continue;
      rs.edit();
      rs.set("A001", map.get("A011"));
      rs.update();
    }
  }
  u.step_record(35);
}

void reload_kind_rows(rc::UpgradeContext& u) {
  u.step_caption("標準(T176) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T176")) refresh_product_rows(u, update.db(), "T176", kind_variant(u), kGroups012);
  }
  u.step_record(36, "T176");
}

void recreate_t182_e_fields(rc::UpgradeContext& u) {
  u.step_caption("標準(T182) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T182")) {
      rc::clone_template_field(u.database(), update.db(), "T182",
                               rc::FieldSet{"E010", "E011", "E012", "E013"}, rc::FieldForm::replace);
      drop_caches(u, "T182");
    }
  }
  u.step_record(36, "T182");
}

void refresh_kind_rows_group_0(rc::UpgradeContext& u) {
  u.step_caption("標準(T176) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T176")) refresh_group(u, update.db(), "T176", kind_variant(u), kGroup0);
  }
  u.step_record(37);
}

void refresh_t146_group_2(rc::UpgradeContext& u) {
  u.step_caption("標準(T146) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T146")) refresh_group(u, update.db(), "T146", "T146", kGroup2);
  }
  u.step_record(38, "T146");
}

}  // namespace zq::standard
