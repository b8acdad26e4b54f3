// Blocks v<11 to v<13: the "Buzai" report form gains the line 203 (its
// caption corrected by v<13); v<12 prefixes "経費" to the user totals of
// the T262 formulas, sets L041 and moves the item codes 1086 to 1089 of
// T284 and T286, refreshes the product rows of T286 and dates the name
// tables.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/row_edits.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"
#include "upgrade/standard/block_support.h"
#include "upgrade/standard/formula_text.h"
#include "upgrade/user/row_walks.h"
#include "upgrade/user/second_stage_blocks.h"

namespace zq::user {

namespace {

constexpr std::string_view kBuzai = "Buzai";

bool buzai_line(const db::Recordset& row, int line) {
  return text_is(row, "A001", kBuzai) && number_is(row, "L001", line);
}

// The "Buzai" lines whose L001 lies in [first, last].
RowTest buzai_lines(int first, int last) {
  return [first, last](const db::Recordset& row) {
    if (!text_is(row, "A001", kBuzai)) return false;
    const db::Value line = row.get("L001");
    return !line.is_null() && line.to_double() >= first && line.to_double() <= last;
  };
}

// The "Buzai" lines whose L001 lies in [first, last] take the number `renumber`
// gives: in one pass, or, when some row cannot take its number (a key another
// line holds), one by one in Key00 order, which meets that row.
void renumber_buzai_lines(rc::UpgradeContext& u, int first, int last,
                          const std::function<std::int64_t(std::int64_t)>& renumber) {
  db::Database& d = u.database();
  const db::TableDef def = d.table_def("T282");
  if (def.find_field("A001") != nullptr && def.find_field("L001") != nullptr) {
    const std::vector<db::Where> lines = {{"A001", "==", db::Value(std::string(kBuzai))},
                                          {"L001", ">=", db::Value(first)},
                                          {"L001", "<=", db::Value(last)}};
    const auto done = d.rewrite_rows(
        "T282", {"L001"}, {"L001"},
        [&](const std::vector<db::Value>& row) {
          return std::optional<std::vector<db::Value>>({db::Value(renumber(row[0].to_int()))});
        },
        lines);
    if (done) return;
  }
  edit_rows_by_key(u, "T282", buzai_lines(first, last), [&](db::Recordset& row) {
    row.set("L001", db::Value(renumber(row.get("L001").to_int())));
  });
}

// Copies of the "Buzai" lines 202, as (field, value) in field order.
using RowCopy = std::vector<std::pair<std::string, db::Value>>;

std::vector<RowCopy> buzai_lines_202(rc::UpgradeContext& u) {
  std::vector<RowCopy> out;
  SlotTable t(u, kTableSlot, "T282");
  if (!t.first()) return out;
  for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
    if (!buzai_line(rs, 202)) continue;
    RowCopy copy;
    const std::vector<db::Field>& fields = rs.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) copy.emplace_back(fields[i].name, rs.get(static_cast<int>(i)));
    out.push_back(std::move(copy));
  }
  return out;
}

// T284 and T286 of the update-data database and the user database.
void report_items(rc::UpgradeContext& u, db::Database& templ, const std::string& table) {
  db::Database& d = u.database();
  if (table == "T284") {
    rc::clone_template_field_filled(d, templ, table, rc::FieldSet{"L041"}, rc::FieldForm::replace,
                                    [](std::string_view) { return db::Value(true); });
    standard::move_item_codes(u, table);
    rc::drop_work_cache(u.rc, u.work_path(), table);
  } else {
    rc::refresh_system_rows(d, templ, table, rc::RefreshForm::from_start, {}, rc::CopyScope::all_rows);
    // 1086..1089 become 1090..1093, outside the range: no row moves twice.
    for (int code = 1086; code <= 1089; ++code) {
      d.update_rows(table, {{"L002", db::Value(code + 4)}}, {{"L002", "=", db::Value(code)}});
    }
  }
}

// The formulas of the T262 rows of kind 6 with a positive L003 and an
// I010 not below 0 (a Null in any of the three is an error).
void prefix_expense_totals(rc::UpgradeContext& u) {
  SlotTable t(u, kTableSlot, "T262");
  if (!t.first()) return;
  for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
    const auto i010 = rs.get("I010").to_int();
    const auto i011 = rs.get("I011").to_int();
    const auto l003 = rs.get("L003").to_int();
    if (l003 > 0 && i010 >= 0 && i011 == 6) {
      standard::data_update_cal(u.rc, standard::kCalExpenseTotal, kTableSlot, "M010");
    }
  }
}

}  // namespace

void insert_buzai_work_type_line(rc::UpgradeContext& u) {
  if (!has_table(u, "T282")) return;
  // 203..205 become -204..-206, then every -204..-206 its positive number:
  // no two lines share a number on the way.
  renumber_buzai_lines(u, 203, 205, [](std::int64_t n) { return -(n + 1); });
  renumber_buzai_lines(u, -206, -204, [](std::int64_t n) { return -n; });

  const std::vector<RowCopy> copies = buzai_lines_202(u);
  SlotTable added(u, kSideSlot, "T282");
  for (const RowCopy& copy : copies) {
    db::Recordset& rs = added.rs();
    rs.add_new();
    for (const auto& [field, value] : copy) rs.set(field, value);
    rs.set("L001", db::Value(203));
    rs.set("M020", db::Value("出力対象"));
    rs.set("A100", db::Value("工事名："));
    rs.update();
  }
}

void expense_totals_item_codes_and_dates(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  for (const std::string& table : u.database().table_names()) {
    if (table == "T262") {
      prefix_expense_totals(u);
    } else if (table == "T284" || table == "T286") {
      report_items(u, upd.db(), table);
    }
  }
  date_name_tables(u);
}

void caption_buzai_work_type_line(rc::UpgradeContext& u) {
  if (!has_table(u, "T282")) return;
  // Every line 203 takes the same caption: in one statement where the
  // fields allow it, else the walk.
  if (rc::has_exact_fields(u.database(), "T282", {"A001"}, {"L001"}) &&
      u.database().table_def("T282").find_field("A100") != nullptr) {
    u.database().update_rows("T282", {{"A100", db::Value("工種名：")}},
                             {{"A001", "==", db::Value(std::string(kBuzai))}, {"L001", "=", db::Value(203)}});
    return;
  }
  SlotTable t(u, kTableSlot, "T282");
  edit_rows(t, [](const db::Recordset& row) { return buzai_line(row, 203); },
            [](db::Recordset& row) { row.set("A100", db::Value("工種名：")); });
}

}  // namespace zq::user
