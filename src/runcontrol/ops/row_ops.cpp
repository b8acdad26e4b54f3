/*
 * Walks tables through recordsets on the Key00 index. copy_current_row is the single step that
 * writes new rows; add_template_row, copy_rows_from_update_db, refresh_system_rows and
 * replace_group build on it. add_template_row records the fields it could not write in a
 * TemplateRowCopy, and a later complete_template_rows call, made once the table has those fields,
 * fills them from the template row. Group walks seek with ">" and then move forward until a row
 * fails the group test.
 */
#include "runcontrol/ops/row_ops.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"

namespace zq::rc {

namespace {

constexpr std::string_view kKey00 = "Key00";

// A product row: L001 below 10000. A Null L001 is not a product row.
bool is_product_row(const db::Recordset& rs) {
  const db::Value l001 = rs.get("L001");
  // The Null check must come first, since a Null L001 is never taken as a product row.
  return !l001.is_null() && l001.to_int() < kFirstUserRow;
}

bool in_group(const db::Recordset& rs, int group) {
  const db::Value l000 = rs.get("L000");
  return !l000.is_null() && l000.to_int() == group;
}

// Equality as the program compares key values: texts exactly, numbers by
// value whatever their stored width; Null equals nothing.
bool same_value(const db::Value& a, const db::Value& b) {
  // Examples: an integer 3 and a double 3.0 are equal; the text "3" and the number 3 are not,
  // because a mix of text and number is false.
  if (a.is_null() || b.is_null()) return false;
  const bool at = a.kind() == db::Value::Kind::Text;
  const bool bt = b.kind() == db::Value::Kind::Text;
  if (at || bt) return at && bt && a.to_text() == b.to_text();
  return a.to_double() == b.to_double();
}

db::Recordset open_on_key00(db::Database& database, std::string_view table) {
  db::Recordset rs = database.open_recordset(std::string(table));
  rs.set_index(std::string(kKey00));
  return rs;
}

}  // namespace

std::vector<std::string> key00_fields(const db::Database& database, std::string_view table) {
  std::vector<std::string> names;
  const db::TableDef def = database.table_def(std::string(table));
  // Without a Key00 index the list stays empty, so key00_text then returns "".
  if (const db::Index* ix = def.find_index(kKey00)) {
    for (const db::IndexField& f : ix->fields) names.push_back(f.name);
  }
  return names;
}

std::string key00_text(const db::Database& database, std::string_view table, const db::Recordset& row) {
  std::string out;
  for (const std::string& f : key00_fields(database, table)) {
    if (!out.empty()) out += ", ";
    const db::Value v = row.get(f);
    out += f + "=" + (v.is_null() ? std::string("Null") : v.to_text());
  }
  return out;
}

void copy_current_row(db::Recordset& target, const db::Recordset& source, RowFields which) {
  // The target's fields, looked up by name as the engine compares names.
  db::TableDef target_shape;
  // The target's field list is taken before add_new, and only the `shared` form reads it.
  if (which == RowFields::shared) target_shape.fields = target.fields();
  target.add_new();
  const std::vector<db::Field>& fields = source.fields();
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    // With `shared`, a source field that the target lacks is skipped; with `every`, it is passed
    // to set.
    if (which == RowFields::shared && target_shape.find_field(fields[i].name) == nullptr) continue;
    target.set(fields[i].name, source.get(i));
  }
  target.update();
}

std::optional<TemplateRowCopy> add_template_row(db::Database& target, db::Database& templ, std::string_view table,
                                                const std::vector<db::Value>& key) {
  db::Recordset source = open_on_key00(templ, table);
  source.seek("=", key);
  if (source.no_match()) return std::nullopt;
  db::Recordset rows = open_on_key00(target, table);
  rows.seek("=", key);
  // An existing target row stops the copy, so a key is never added twice.
  if (!rows.no_match()) return std::nullopt;
  TemplateRowCopy copy{std::string(table), key, {}};
  db::TableDef shape;
  shape.fields = rows.fields();
  for (const db::Field& f : source.fields()) {
    // passed_over is worked out from the target's fields as they are now, before the copy.
    if (shape.find_field(f.name) == nullptr) copy.passed_over.push_back(f.name);
  }
  copy_current_row(rows, source, RowFields::shared);
  return copy;
}

void complete_template_rows(db::Database& target, db::Database& templ, std::string_view table,
                            std::vector<TemplateRowCopy>& copies) {
  for (TemplateRowCopy& copy : copies) {
    if (copy.table != table || copy.passed_over.empty()) continue;
    db::Recordset rows = open_on_key00(target, table);
    // The fields the table has gained since the copy; the others wait.
    std::vector<std::string> gained;
    std::vector<std::string> waiting;
    db::TableDef shape;
    shape.fields = rows.fields();
    // Each passed-over name is moved into exactly one of the two lists, which empties the old list
    // before it is replaced by `waiting`.
    for (std::string& f : copy.passed_over) {
      (shape.find_field(f) != nullptr ? gained : waiting).push_back(std::move(f));
    }
    copy.passed_over = std::move(waiting);
    // When nothing was gained, the row is neither searched for nor edited.
    if (gained.empty()) continue;
    db::Recordset source = open_on_key00(templ, table);
    source.seek("=", copy.key);
    rows.seek("=", copy.key);
    // Either row being missing leaves the copy with its `waiting` list only.
    if (source.no_match() || rows.no_match()) continue;
    rows.edit();
    for (const std::string& f : gained) rows.set(f, source.get(f));
    rows.update();
  }
}

void copy_rows_from_update_db(db::Recordset& target, db::Recordset& source, const RowFilter& filter,
                              CopyStart start) {
  if (start == CopyStart::first_row) {
    // An empty source returns at once, so move_first is never called on it.
    if (source.record_count() == 0) return;
    source.move_first();
  }
  while (!source.eof()) {
    // With no filter, every row is copied.
    const RowPick pick = filter ? filter(source) : RowPick::copy;
    if (pick == RowPick::stop) break;
    if (pick == RowPick::copy) copy_current_row(target, source);
    source.move_next();
  }
}

void refresh_system_rows(db::Database& target, db::Database& templ, std::string_view table,
                         RefreshForm form, std::span<const int> groups, CopyScope scope,
                         std::string_view template_table) {
  db::Recordset rs = open_on_key00(target, table);

  // Delete. User rows (and rows without an item number) are passed over, so
  // product rows after them are deleted as well and the copy below cannot
  // meet their keys.
  if (form == RefreshForm::per_group) {
    for (int k : groups) {
      rs.seek(">", {db::Value(k)});
      // The walk stops at the first row outside group k; user rows inside the group stay.
      while (!rs.no_match() && !rs.eof() && in_group(rs, k)) {
        if (is_product_row(rs)) rs.del();
        rs.move_next();
      }
    }
  } else if (rs.record_count() > 0) {
    rs.move_first();
    while (!rs.eof()) {
      if (is_product_row(rs)) rs.del();
      rs.move_next();
    }
  }

  // Copy.
  db::Recordset src = open_on_key00(templ, template_table.empty() ? table : template_table);
  if (scope == CopyScope::all_rows) {
    copy_rows_from_update_db(rs, src);
  } else {
    for (int k : groups) {
      src.seek(">", {db::Value(k)});
      // A group with no template row is skipped.
      if (src.no_match()) continue;
      copy_rows_from_update_db(
          rs, src,
          [k](const db::Recordset& row) {
            // The copy stops at the first row that is outside group k or is not a product row, so
            // later rows of the group are not copied.
            return in_group(row, k) && is_product_row(row) ? RowPick::copy : RowPick::stop;
          },
          CopyStart::current_row);
    }
  }
  src.close();
  rs.close();
}

void replace_group(db::Database& target, db::Database& templ, std::string_view table,
                   std::string_view variant_table, const SettingsGroup& group,
                   const GroupRowHook& hook) {
  // Whether the current row of a recordset on Key00 (whose leading fields
  // are `fields`) belongs to the group.
  auto belongs = [&group](const db::Recordset& rs, const std::vector<std::string>& fields) {
    // A table whose Key00 has fewer fields than the group key can hold no row of the group.
    if (fields.size() < group.key.size()) return false;
    for (std::size_t i = 0; i < group.key.size(); ++i) {
      const db::Value v = rs.get(fields[i]);
      const bool last = i + 1 == group.key.size();
      // Only the last key value can be a prefix. Example: key {1, "AB"} with prefix matches
      // L000=1, A000="ABC", but not a Null or numeric A000.
      if (last && group.match == GroupMatch::prefix) {
        if (v.is_null() || v.kind() != db::Value::Kind::Text) return false;
        if (!v.to_text().starts_with(group.key[i].to_text())) return false;
      } else if (!same_value(v, group.key[i])) {
        return false;
      }
    }
    return true;
  };

  db::Recordset rs = open_on_key00(target, table);
  const std::vector<std::string> target_fields = key00_fields(target, table);
  rs.seek(">", group.key);
  while (!rs.no_match() && !rs.eof() && belongs(rs, target_fields)) {
    // The hook sees each row before it is deleted.
    if (hook) hook(rs, true);
    rs.del();
    rs.move_next();
  }

  // The variant may have a different Key00, so its own field list is used for the group test.
  db::Recordset src = open_on_key00(templ, variant_table);
  const std::vector<std::string> source_fields = key00_fields(templ, variant_table);
  src.seek(">", group.key);
  while (!src.no_match() && !src.eof() && belongs(src, source_fields)) {
    if (hook) hook(src, false);
    // New rows are appended through the recordset that the deletion loop walked.
    copy_current_row(rs, src);
    src.move_next();
  }
  src.close();
  rs.close();
}

}  // namespace zq::rc
