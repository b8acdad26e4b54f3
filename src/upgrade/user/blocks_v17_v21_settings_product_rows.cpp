// Blocks v<17, v<20 and v<21 (v<16 and v<18 change nothing): fixed settings
// of T230 and T231 on the rows below 100000; the code conversion of
// generation 3, settings of T230 and the rows of T276 from the release;
// the "N0" names of T280 removed and the "Buzai" lines showing A014 marked.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codeconv/code_update.h"
#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/row_edits.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/user/row_walks.h"
#include "upgrade/user/second_stage_blocks.h"

namespace zq::user {

namespace {

// Rows from this L000 up are left alone by block 17.
constexpr int kSettingsLimit = 100000;

// I061 to I064 of the T231 rows of each T230 row below the limit: the
// settings' numbers are read first and their rate rows written in one pass;
// when some row cannot take the values, setting by setting as the walk
// goes, which meets it there.
void rate_settings_below_limit(rc::UpgradeContext& u) {
  db::Database& d = u.database();
  const db::Value two(2);
  const std::vector<std::pair<std::string, db::Value>> values = {
      {"I061", two}, {"I062", two}, {"I063", two}, {"I064", two}};
  std::vector<std::int64_t> numbers;
  {
    SlotTable settings(u, kSideSlot, "T230");
    if (!settings.first()) return;
    for (db::Recordset& rs = settings.rs(); !rs.eof(); rs.move_next()) {
      const db::Value l000 = rs.get("L000");
      if (l000.is_null()) continue;
      if (l000.to_int() >= kSettingsLimit) break;
      numbers.push_back(l000.to_int());
    }
  }
  if (numbers.empty()) return;
  const std::set<std::int64_t> chosen(numbers.begin(), numbers.end());
  const db::TableDef def = d.table_def("T231");
  bool fields_there = def.find_field("L000") != nullptr;
  for (const auto& [f, v] : values) fields_there = fields_there && def.find_field(f) != nullptr;
  if (fields_there) {
    const std::vector<db::Value> row_values(values.size(), two);
    const auto done = d.rewrite_rows(
        "T231", {"L000"}, {"I061", "I062", "I063", "I064"},
        [&](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
          // As the condition L000 = n compares: by number.
          if (row[0].is_null()) return std::nullopt;
          const double x = row[0].to_double();
          const auto n = static_cast<std::int64_t>(x);
          if (static_cast<double>(n) != x || !chosen.contains(n)) return std::nullopt;
          return row_values;
        },
        {{"L000", "<", db::Value(kSettingsLimit)}});
    if (done) return;
  }
  for (const std::int64_t n : numbers) d.update_rows("T231", values, {{"L000", "=", db::Value(n)}});
}

// T276 holds exactly the release's rows afterwards, the user's own rows
// (L001 from 10000 up) gone as well.
void reload_t276(rc::UpgradeContext& u, db::Database& templ) {
  u.database().delete_rows("T276");
  SlotTable target(u, kTableSlot, "T276");
  db::Recordset source = templ.open_recordset("T276");
  source.set_index("Key00");
  rc::copy_rows_from_update_db(target.rs(), source);
}

// The key group from which block 21 deletes the "N0" names of T280.
std::vector<db::Value> n0_start_key() {
  return {db::Value(0), db::Value::date(db::date_serial(1997, 1, 1)),
          db::Value::date(db::date_serial(2099, 12, 31))};
}

// The rows a Seek ">" with `key` (fewer values than the index has fields, all
// ascending) reaches and the walk after it passes, as conditions: the rows
// whose leading fields lie at or after `key` in the index's order, one list
// of conditions for each field that first lies after it (the last list: all
// of them at or after it). Each list compares as the index does (the
// column's order; a Null sorts first and so lies before `key`). Nothing
// when the index has not that many fields or some of them descend.
std::optional<std::vector<std::vector<db::Where>>> rows_from_key_group(const db::TableDef& def,
                                                                       const std::string& index,
                                                                       const std::vector<db::Value>& key) {
  const db::Index* ix = def.find_index(index);
  if (ix == nullptr || ix->fields.size() <= key.size()) return std::nullopt;
  std::vector<std::vector<db::Where>> ranges;
  std::vector<db::Where> equal;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const db::IndexField& f = ix->fields[i];
    if (f.descending) return std::nullopt;
    std::vector<db::Where> after = equal;
    after.push_back({f.name, i + 1 == key.size() ? ">=" : ">", key[i]});
    ranges.push_back(std::move(after));
    equal.push_back({f.name, "=", key[i]});
  }
  return ranges;
}

// From the key group (0, 1997-01-01, 2099-12-31) of Key00 to the end of the
// table, whatever the further keys: every row whose A000 holds "N0". In
// three statements where the index allows, else row by row.
void delete_n0_names(rc::UpgradeContext& u) {
  db::Database& d = u.database();
  const db::TableDef def = d.table_def("T280");
  const auto ranges = rows_from_key_group(def, "Key00", n0_start_key());
  if (ranges && rc::has_exact_fields(d, "T280", {"A000"})) {
    for (std::vector<db::Where> where : *ranges) {
      where.push_back({"A000", "Contains", db::Value("N0")});
      d.delete_rows("T280", where);
    }
    return;
  }
  SlotTable t(u, kTableSlot, "T280");
  db::Recordset& rs = t.rs();
  rs.seek(">", n0_start_key());
  if (rs.no_match()) return;
  while (!rs.eof()) {
    const db::Value name = rs.get("A000");
    if (!name.is_null() && name.to_text().find("N0") != std::string::npos) rs.del();
    rs.move_next();
  }
}

// The "Buzai" lines of T282 whose M010 is "A014" get I030 = 2: in one
// statement where the fields allow the exact comparisons, else the walk.
void mark_buzai_a014_lines(rc::UpgradeContext& u) {
  db::Database& d = u.database();
  if (rc::has_exact_fields(d, "T282", {"A001", "M010"}) && d.table_def("T282").find_field("I030") != nullptr) {
    d.update_rows("T282", {{"I030", db::Value(2)}},
                  {{"A001", "==", db::Value("Buzai")}, {"M010", "==", db::Value("A014")}});
    return;
  }
  SlotTable t(u, kTableSlot, "T282");
  edit_rows(
      t, [](const db::Recordset& row) { return text_is(row, "A001", "Buzai") && text_is(row, "M010", "A014"); },
      [](db::Recordset& row) { row.set("I030", db::Value(2)); });
}

}  // namespace

void settings_below_100000(rc::UpgradeContext& u) {
  db::Database& d = u.database();
  for (const std::string& table : d.table_names()) {
    if (table == "T230") {
      d.update_rows(table, {{"L014", db::Value(0)}, {"L024", db::Value(9)}},
                    {{"L000", "<", db::Value(kSettingsLimit)}});
    } else if (table == "T231" && has_table(u, "T230")) {
      rate_settings_below_limit(u);
    }
  }
}

void generation_three_settings_and_t276(rc::UpgradeContext& u) {
  if (u.rc.gintkub == 0 || u.rc.gintkub == 6) {
    std::string table;
    // A failed conversion has written its error record and set the run
    // number to -1; the stage then ends and the transaction undoes it.
    if (!codeconv::code_update_c(u.rc, u.path(), table, u.label(), 3)) u.decline();
  }
  rc::UpdateDb upd(u.rc);
  db::Database& d = u.database();
  for (const std::string& table : d.table_names()) {
    if (table == "T230") {
      d.update_rows(table, {{"L023", db::Value(0)}, {"L024", db::Value(0)}, {"L025", db::Value(4)}});
    } else if (table == "T276") {
      reload_t276(u, upd.db());
    }
  }
  u.step_record(20);
}

void retire_n0_names_and_mark_buzai_a014(rc::UpgradeContext& u) {
  if (has_table(u, "T280")) delete_n0_names(u);
  if (has_table(u, "T282")) mark_buzai_a014_lines(u);
  u.step_record(21);
}

}  // namespace zq::user
