// Block v<3: the first code conversions, the product rows of T216, the rates
// of T231 as fractions, the fields A014 and A050 of T276 and the remark
// references in the formula texts of the report forms.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codeconv/code_update.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"
#include "upgrade/standard/formula_text.h"
#include "upgrade/standard/formula_walks.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace {

// A failed conversion has written its error record and set the run number
// to -1; the stage then ends and the transaction undoes what it changed.
void convert_codes(rc::UpgradeContext& u, int generation) {
  std::string table;
  if (!codeconv::code_update_c(u.rc, u.path(), table, u.label(), generation)) u.decline();
}

// The product rows of T216 (L001 below 10000) replaced by the release's.
void refresh_t216_product_rows(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  if (!has_table(u, "T216")) return;
  rc::refresh_system_rows(u.database(), upd.db(), "T216", rc::RefreshForm::from_start, {},
                          rc::CopyScope::all_rows);
}

// Percentages become fractions: S021 the markup over S020, S020 itself;
// S021 is computed from S020 before S020 changes. A Null or a result not
// above 0 gives 0.
void rates_to_fractions(rc::UpgradeContext& u) {
  if (!has_table(u, "T231")) return;
  // The new S021 and S020 of a row.
  const auto fractions = [](const db::Value& s020, const db::Value& s021) {
    db::Value new021(0);
    if (!s020.is_null() && !s021.is_null()) {
      const double markup = s021.to_double() - s020.to_double();
      if (markup > 0) new021 = db::Value(markup / 100);
    }
    db::Value new020(0);
    if (!s020.is_null() && s020.to_double() > 0) new020 = db::Value(s020.to_double() / 100);
    return std::vector<db::Value>{new021, new020};
  };
  // In one statement with S022 when every row takes its values; otherwise
  // row by row, where a row that cannot fails the block. A failure of the
  // machine (a full or failing disk) fails the block at once.
  std::optional<long> at_once;
  try {
    at_once = u.database().rewrite_rows_in_place(
        "T231", {"S020", "S021"}, {"S021", "S020"},
        [&fractions](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
          return fractions(row[0], row[1]);
        },
        {}, {{"S022", db::Value(1.35)}});
  } catch (const db::Error& e) {
    if (e.environmental()) throw;
    at_once.reset();
  }
  if (at_once) return;
  {
    SlotTable t(u, kTableSlot, "T231");
    if (t.first()) {
      for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
        const std::vector<db::Value> values = fractions(rs.get("S020"), rs.get("S021"));
        rs.edit();
        rs.set("S021", values[0]);
        rs.set("S020", values[1]);
        rs.update();
      }
    }
  }
  u.database().update_rows("T231", {{"S022", db::Value(1.35)}});
}

// A014 and A050 of T276 made again from the template (their values are lost).
void recreate_t276_fields(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  if (!has_table(u, "T276")) return;
  rc::clone_template_field(u.database(), upd.db(), "T276", rc::FieldSet{"A014", "A050"},
                           rc::FieldForm::replace);
  rc::drop_work_cache(u.rc, u.work_path(), "T276");
}

// The rows of T281 whose A010 is "0", "1" or "2" (trailing blanks aside)
// hold formulas. A Null A010 is an error.
bool formula_row(db::Recordset& rs) {
  std::string a010 = rs.get("A010").to_text();
  while (!a010.empty() && a010.back() == ' ') a010.pop_back();
  return a010 == "0" || a010 == "1" || a010 == "2";
}

// formula_row on the value of A010; a Null is left to the walk, which
// fails there.
std::optional<bool> formula_kind(const std::vector<db::Value>& values) {
  if (values[0].is_null()) return std::nullopt;
  std::string a010 = values[0].to_text();
  while (!a010.empty() && a010.back() == ' ') a010.pop_back();
  return a010 == "0" || a010 == "1" || a010 == "2";
}

// The fields rewritten in every row (of those `row_filter` accepts), in one
// statement where that gives the walk's result, else row by row in Key00
// order.
void rewrite_fields(rc::UpgradeContext& u, int mode, const std::string& table,
                    std::initializer_list<std::string_view> fields, bool (*row_filter)(db::Recordset&)) {
  if (!has_table(u, table)) return;
  const std::vector<std::string> names(fields.begin(), fields.end());
  if (row_filter == nullptr ? standard::rewrite_formulas_at_once(u, table, names, mode, {}, {})
                            : standard::rewrite_formulas_at_once(u, table, names, mode, {}, {}, {"A010"},
                                                                 formula_kind)) {
    rc::release_rs_slot(u.rc, kTableSlot);
    return;
  }
  SlotTable t(u, kTableSlot, table);
  if (!t.first()) return;
  for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
    if (row_filter != nullptr && !row_filter(rs)) continue;
    for (std::string_view f : fields) {
      standard::data_update_cal(u.rc, mode, kTableSlot, f);
    }
  }
}

}  // namespace

void rename_formula_fields(rc::UpgradeContext& u, int mode) {
  rewrite_fields(u, mode, "T284", {"M040", "M050", "M060"}, nullptr);
  rewrite_fields(u, mode, "T282", {"M010", "M011"}, nullptr);
  rewrite_fields(u, mode, "T281", {"M020"}, formula_row);
}

void convert_codes_rates_and_remark_references(rc::UpgradeContext& u) {
  if (u.below(2)) convert_codes(u, 0);
  convert_codes(u, 1);
  refresh_t216_product_rows(u);
  rates_to_fractions(u);
  recreate_t276_fields(u);
  rename_formula_fields(u, standard::kCalRemarksToSpare);
}

}  // namespace zq::user
