/*
 * Each edit goes through one set-based engine call or one recordset. update_rows_before_stop_row
 * first seeks Key00 to learn whether the stop row exists, and only then picks its update
 * conditions. has_exact_fields reads only the table definition. copy_field_within_rows checks both
 * fields and then gives rewrite_rows a lambda that returns every row's values unchanged, so that
 * `from` is written into `to`.
 */
#include "runcontrol/ops/row_edits.h"

#include <optional>

#include "platform/db/database.h"
#include "platform/db/recordset.h"

namespace zq::rc {

long update_rows_before_stop_row(db::Database& d, const std::string& table, const std::string& key_field,
                                 const db::Value& stop, const FieldValues& set) {
  bool has_stop_row = false;
  {
    // The recordset lives in this block alone, so it is destroyed before update_rows writes to the
    // same table.
    db::Recordset rs = d.open_recordset(table);
    rs.set_index("Key00");
    // Only the stop value is given, so the seek compares just the leading Key00 field.
    rs.seek("=", {stop});
    has_stop_row = !rs.no_match();
  }
  if (!has_stop_row) return d.update_rows(table, set);
  // The result is the sum of two updates. Example: keys Null, 1, 2, 3, 4 with stop 3 give 2 rows
  // from "<" (1 and 2) plus 1 row from "Is Null", 3 in all; rows 3 and 4 stay as they are.
  return d.update_rows(table, set, {{key_field, "<", stop}}) +
         d.update_rows(table, set, {{key_field, "Is Null", db::Value()}});
}

bool has_exact_fields(const db::Database& d, const std::string& table, std::initializer_list<const char*> texts,
                      std::initializer_list<const char*> numbers) {
  const db::TableDef def = d.table_def(table);
  for (const char* name : texts) {
    const db::Field* f = def.find_field(name);
    // Memo counts as text here, so a Memo field satisfies a name in `texts`.
    if (f == nullptr || (f->type != db::DataType::Text && f->type != db::DataType::Memo)) return false;
  }
  for (const char* name : numbers) {
    const db::Field* f = def.find_field(name);
    if (f == nullptr || !db::is_number_type(f->type)) return false;
  }
  return true;
}

void copy_current_row_with(db::Recordset& target, const db::Recordset& source, const FieldValues& overrides) {
  target.add_new();
  const std::vector<db::Field>& fields = source.fields();
  // Each source field is read by position and written by name into the target.
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) target.set(fields[i].name, source.get(i));
  // Overrides are set after the full copy, so they win over the copied values.
  for (const auto& [field, value] : overrides) target.set(field, value);
  target.update();
}

bool copy_field_within_rows(db::Database& d, const std::string& table, const std::string& from,
                            const std::string& to) {
  const db::TableDef def = d.table_def(table);
  if (def.find_field(from) == nullptr || def.find_field(to) == nullptr) return false;
  return d
      .rewrite_rows(table, {from}, {to},
                    [](const std::vector<db::Value>& row) { return std::optional<std::vector<db::Value>>(row); })
      .has_value();
}

}  // namespace zq::rc
