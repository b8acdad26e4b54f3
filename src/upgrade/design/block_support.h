// What the design-document blocks share beyond the frame's operations:
// tables opened into the recordset slots, row walks, reads that refuse a
// Null, the work-cache drop of the upgrade, and the code-conversion question.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/frame/frame.h"

namespace zq::design {

// Recordset slots the blocks use: the table being changed, and the table
// read alongside it (T030 while T031 or T040 is walked).
inline constexpr int kTableSlot = 2;
inline constexpr int kSideSlot = 3;

// A table of the design-document database opened into a recordset slot with
// an index; the slot is closed and cleared when the scope ends, also when the
// block fails.
class SlotTable {
 public:
  SlotTable(rc::UpgradeContext& u, int slot, const std::string& table,
            const std::string& index = "Key00");
  ~SlotTable();
  SlotTable(const SlotTable&) = delete;
  SlotTable& operator=(const SlotTable&) = delete;

  db::Recordset& rs();

  // Moves to the first row in index order; false when there is none.
  bool first();

  // Calls fn(rs) on every row, first to last in index order.
  template <typename Fn>
  void each(Fn&& fn) {
    if (!first()) return;
    for (db::Recordset& r = rs(); !r.eof(); r.move_next()) fn(r);
  }

  // As each, with the row in edit mode around fn: Edit, fn(rs), Update.
  template <typename Fn>
  void edit_each(Fn&& fn) {
    each([&](db::Recordset& r) {
      r.edit();
      fn(r);
      r.update();
    });
  }

 private:
  rc::UpgradeContext& u_;
  int slot_;
};

// For every row of `documents` (T030, in Key00 order), calls fn(document,
// row) on each row of `rows` whose L000 is the document's L000, found by
// Seek ">=" with the number alone on the rows' current index. Rows of a
// document that T030 does not list are not visited.
template <typename Fn>
void each_row_of_each_document(SlotTable& documents, SlotTable& rows, Fn&& fn) {
  documents.each([&](db::Recordset& doc) {
    const db::Value number = doc.get("L000");
    db::Recordset& r = rows.rs();
    r.seek(">=", {number});
    if (r.no_match()) return;
    for (; !r.eof() && r.get("L000") == number; r.move_next()) fn(doc, r);
  });
}

// "T040 (L000=1, L001=2, L002=3)": the table and the current row's values of
// the fields of the recordset's index (Key00 when it has none).
std::string row_key_text(const db::Database& database, const db::Recordset& rs);

// A row as a fill sees it in a set-based write: the values of the fields
// read, and the values it sets, each field once in the order first set (a
// field set again keeps its place and takes the later value).
class RowValues {
 public:
  RowValues(const std::vector<std::string>& read, const std::vector<db::Value>& values);

  db::Value get(std::string_view field) const;  // a field of `read` only
  void set(std::string_view field, const db::Value& v);

  const std::vector<std::string>& set_names() const { return names_; }
  std::vector<db::Value>& set_values() { return values_; }

 private:
  const std::vector<std::string>& read_;
  const std::vector<db::Value>& read_values_;
  std::vector<std::string> names_;
  std::vector<db::Value> values_;
};

// The set-based form of fill_every_row: false, with nothing changed, when
// the table lacks a field, when the fill does not set the same fields in
// every row, or when some row cannot take its values.
bool fill_at_once(rc::UpgradeContext& u, const std::string& table, const std::vector<std::string>& read,
                  const std::function<void(RowValues&)>& fill);

// Whether `f` is a field of whole numbers (Byte, Integer, Long).
bool whole_numbers(const db::Field* f);

// The T031 rows of the documents `documents` (by L000) take `values` in
// `fields`, in one set-based write. Where L000 holds whole numbers a row
// belongs to a document exactly when a walk by document meets it; false,
// with nothing changed, where it does not, where a field is missing, or
// where some row cannot take the values.
bool write_document_rates_at_once(rc::UpgradeContext& u, const std::set<std::int64_t>& documents,
                                  const std::vector<std::string>& fields, const std::vector<db::Value>& values);

// Calls fill(row) on every row of `table`, where fill reads the fields
// `read` with row.get and writes with row.set (a generic lambda: it is
// given a RowValues or a Recordset). The rows are written in one set-based
// statement when every row can take its values; otherwise the table is
// walked in Key00 order with Edit and Update around fill, as a recordset
// write goes, so that the row that fails is met there as before.
template <typename Fill>
void fill_every_row(rc::UpgradeContext& u, const std::string& table, const std::vector<std::string>& read,
                    Fill&& fill) {
  if (fill_at_once(u, table, read, [&](RowValues& row) { fill(row); })) return;
  SlotTable rows(u, kTableSlot, table);
  rows.edit_each([&](db::Recordset& row) { fill(row); });
}

// The value of `field` on the current row. A Null ends the upgrade: the
// error names the table, the row's key and the field, so that a person can
// mend the row.
db::Value required(rc::UpgradeContext& u, const db::Recordset& rs, std::string_view field);

// A Null read as 0 (for numeric tests where the original's comparison with
// Null was false).
double number_or_zero(const db::Value& v);

bool has_table(rc::UpgradeContext& u, std::string_view table);

// Deletes the work-database caches of `table` (only in a full run).
void drop_caches(rc::UpgradeContext& u, std::string_view table);

// Fails unless the template `table` has every field of `names`: a retype
// would otherwise leave the missing one with its old type.
void require_template_fields(const db::Database& templ, std::string_view table,
                             std::initializer_list<std::string_view> names);

// Beep, then "この設計書の単価表ｺｰﾄﾞ変換を実行してﾊﾞｰｼﾞｮﾝｱｯﾌﾟしますか。" with
// Yes and No, no icon, title "確認". True on Yes.
bool ask_code_conversion(rc::UpgradeContext& u);

// code_update_a of `generation` on the database. When it fails it has
// written its error record and set the run number to -1; the upgrade then
// ends without a second record and the frame rolls the database back.
void convert_codes(rc::UpgradeContext& u, int generation);
// convert_codes, leaving the codes of T040 to the caller where the
// conversion can (codeconv::code_update_a_leaving_lines): `lines` then
// holds the write the caller must make.
void convert_codes(rc::UpgradeContext& u, int generation, std::optional<db::TextFieldsMap>& lines);

}  // namespace zq::design
