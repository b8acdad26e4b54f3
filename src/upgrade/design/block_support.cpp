/*
 * Shared helpers of the design-document blocks. SlotTable opens a table into a recordset slot of
 * the run context and releases that slot when it goes out of scope. fill_at_once first runs the
 * fill on a row of Nulls to learn which fields it writes, checks every read and written field
 * against the table definition, and only then passes a per-row callback to Database::rewrite_rows.
 * The other helpers build a row's key text for error messages, refuse Nulls, check template
 * fields, and run the code conversion, calling decline on the context when it fails.
 */
#include "upgrade/design/block_support.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "codeconv/code_update.h"
#include "platform/db/error.h"
#include "platform/ui/ui.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"

namespace zq::design {

SlotTable::SlotTable(rc::UpgradeContext& u, int slot, const std::string& table,
                     const std::string& index)
    : u_(u), slot_(slot) {
  // The recordset must be in the slot before set_index, since the index is set on the slot's
  // recordset.
  u_.rc.rs[slot_] = u_.database().open_recordset(table);
  u_.rc.rs[slot_].set_index(index);
}

// Runs also during unwinding, so a block that throws still frees its slot.
SlotTable::~SlotTable() { rc::release_rs_slot(u_.rc, slot_); }

db::Recordset& SlotTable::rs() { return u_.rc.rs[slot_]; }

// rc::rs_movefirst signals success with 0; any other result, such as an empty table, gives false.
bool SlotTable::first() { return rc::rs_movefirst(u_.rc, slot_) == 0; }

RowValues::RowValues(const std::vector<std::string>& read, const std::vector<db::Value>& values)
    : read_(read), read_values_(values) {}

// First match wins; a field that was never read is a programming fault and raises logic_error
// rather than a database error.
db::Value RowValues::get(std::string_view field) const {
  for (std::size_t i = 0; i < read_.size(); ++i) {
    if (read_[i] == field) return read_values_[i];
  }
  throw std::logic_error("フィールド " + std::string(field) + " は書き込みの前に読まれていません。");
}

// A repeated set overwrites the value in place, so the field keeps the position of its first set.
void RowValues::set(std::string_view field, const db::Value& v) {
  const auto at = std::find(names_.begin(), names_.end(), field);
  if (at != names_.end()) {
    values_[static_cast<std::size_t>(at - names_.begin())] = v;
    return;
  }
  names_.emplace_back(field);
  values_.push_back(v);
}

namespace {

// A fill that set other fields on some row than on a row of Nulls.
struct UnevenFill {};

}  // namespace

bool fill_at_once(rc::UpgradeContext& u, const std::string& table, const std::vector<std::string>& read,
                  const std::function<void(RowValues&)>& fill) {
  // The fields written: those the fill sets on a row of Nulls.
  const std::vector<db::Value> nulls(read.size());
  RowValues probe(read, nulls);
  fill(probe);
  const std::vector<std::string>& write = probe.set_names();
  // A fill that sets nothing on the Null row needs no write, so the database is not touched and
  // the call succeeds.
  if (write.empty()) return true;
  db::Database& d = u.database();
  const db::TableDef def = d.table_def(table);
  // Any missing field gives false before rewrite_rows is called.
  for (const auto* names : {&read, &write}) {
    for (const std::string& name : *names) {
      if (def.find_field(name) == nullptr) return false;
    }
  }
  try {
    return d
        .rewrite_rows(table, read, write,
                      [&](const std::vector<db::Value>& values) -> std::optional<std::vector<db::Value>> {
                        RowValues row(read, values);
                        fill(row);
                        // Names are compared in order. If the probe set {A, B} but a row sets only
                        // A, or sets B then A, UnevenFill ends the rewrite and the call returns
                        // false.
                        if (row.set_names() != write) throw UnevenFill{};
                        // The row object is discarded after this, so its values are moved out.
                        return std::move(row.set_values());
                      })
        .has_value();
  } catch (const UnevenFill&) {
    return false;
  }
}

std::string row_key_text(const db::Database& database, const db::Recordset& rs) {
  const std::string& table = rs.table_name();
  std::string text = table + " (";
  // A recordset with no index is described by Key00.
  const std::string index = rs.index().empty() ? std::string("Key00") : rs.index();
  const db::TableDef def = database.table_def(table);
  bool first = true;
  // When the table has no such index, the text carries no values, for example "T040 ()".
  if (const db::Index* ix = def.find_index(index)) {
    for (const db::IndexField& f : ix->fields) {
      const db::Value v = rs.get(f.name);
      if (!first) text += ", ";
      first = false;
      text += f.name + "=" + (v.is_null() ? std::string("Null") : v.to_text());
    }
  }
  return text + ")";
}

db::Value required(rc::UpgradeContext& u, const db::Recordset& rs, std::string_view field) {
  db::Value v = rs.get(field);
  if (v.is_null()) {
    throw rc::UpgradeError(row_key_text(u.database(), rs) + " の " + std::string(field) +
                           " が Null です。");
  }
  return v;
}

double number_or_zero(const db::Value& v) { return v.is_null() ? 0.0 : v.to_double(); }

bool has_table(rc::UpgradeContext& u, std::string_view table) {
  return u.database().has_table(std::string(table));
}

void drop_caches(rc::UpgradeContext& u, std::string_view table) {
  rc::drop_work_cache(u.rc, u.work_path(), table);
}

void require_template_fields(const db::Database& templ, std::string_view table,
                             std::initializer_list<std::string_view> names) {
  const db::TableDef def = templ.table_def(std::string(table));
  for (std::string_view n : names) {
    if (def.find_field(n) == nullptr) {
      throw db::Error(db::err::kItemNotFound, rc::template_lacks(table, n));
    }
  }
}

bool ask_code_conversion(rc::UpgradeContext& u) {
  u.rc.ui.beep();
  return u.rc.ui.message_box("この設計書の単価表ｺｰﾄﾞ変換を実行してﾊﾞｰｼﾞｮﾝｱｯﾌﾟしますか。", "確認",
                             ui::Icon::None, ui::Buttons::YesNo) == ui::kYes;
}

void convert_codes(rc::UpgradeContext& u, int generation) {
  std::string table;
  if (!codeconv::code_update_a(u.rc, u.path(), table, u.label(), generation)) u.decline();
}

void convert_codes(rc::UpgradeContext& u, int generation, std::optional<db::TextFieldsMap>& lines) {
  std::string table;
  if (!codeconv::code_update_a_leaving_lines(u.rc, u.path(), table, generation, lines)) u.decline();
}

bool whole_numbers(const db::Field* f) {
  return f != nullptr &&
         (f->type == db::DataType::Long || f->type == db::DataType::Integer || f->type == db::DataType::Byte);
}

bool write_document_rates_at_once(rc::UpgradeContext& u, const std::set<std::int64_t>& documents,
                                  const std::vector<std::string>& fields, const std::vector<db::Value>& values) {
  db::Database& d = u.database();
  const db::TableDef def = d.table_def("T031");
  // L000 must hold whole numbers so that to_int compares exactly with the int64 numbers in
  // `documents`.
  if (!whole_numbers(def.find_field("L000"))) return false;
  for (const std::string& f : fields) {
    if (def.find_field(f) == nullptr) return false;
  }
  return d
      .rewrite_rows("T031", {"L000"}, fields,
                    [&](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
                      // A Null L000 or a document outside the set gives nullopt, and every
                      // matching row receives the same `values`.
                      if (row[0].is_null() || !documents.contains(row[0].to_int())) return std::nullopt;
                      return values;
                    })
      .has_value();
}

}  // namespace zq::design
