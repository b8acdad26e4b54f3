// Blocks v<3 to v<6: rates rounded, document unit lists and dates, category
// numbers, and the separator of the line notes.
#include <algorithm>
#include <any>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/code_note.h"
#include "upgrade/design/design_blocks.h"

namespace zq::design {

namespace {

// Half up to two decimals (floor of x * 100 + 0.5); a Null stays Null.
db::Value round_two_decimals(const db::Value& v) {
  if (v.is_null()) return v;
  return db::Value(std::floor(v.to_double() * 100 + 0.5) / 100);
}

// I010 not 0 marks a document that gets a unit list and a price date; a
// Null counts as not 0.
bool has_units(const db::Recordset& doc) {
  const db::Value v = doc.get("I010");
  return v.is_null() || v.to_double() != 0;
}

// The notes block v<2 wrote with their separator, taken out of the
// upgrade's handed_on; none where it handed on nothing.
std::optional<SeparatedNotes> take_separated_notes(rc::UpgradeContext& u) {
  SeparatedNotes* handed = std::any_cast<SeparatedNotes>(&u.handed_on);
  if (handed == nullptr) return std::nullopt;
  std::optional<SeparatedNotes> taken(std::move(*handed));
  u.handed_on.reset();
  return taken;
}

bool same_rules(const db::Field& a, const db::Field& b) {
  return a.type == b.type && a.size == b.size && a.required == b.required &&
         a.allow_zero_length == b.allow_zero_length;
}

bool same_indexes(const db::TableDef& a, const db::TableDef& b) {
  const auto same_index = [](const db::Index& x, const db::Index& y) {
    if (x.name != y.name || x.primary != y.primary || x.unique != y.unique || x.ignore_nulls != y.ignore_nulls ||
        x.required != y.required || x.fields.size() != y.fields.size()) {
      return false;
    }
    for (std::size_t k = 0; k < x.fields.size(); ++k) {
      if (x.fields[k].name != y.fields[k].name || x.fields[k].descending != y.fields[k].descending) return false;
    }
    return true;
  };
  return std::is_permutation(a.indexes.begin(), a.indexes.end(), b.indexes.begin(), b.indexes.end(), same_index);
}

// The separator that block v<2 put in place: the walk of v<6 would have
// edited every line (each M900 then began with a CR) to the value it holds
// now, and an update fails only on a line that breaks a rule of the whole
// line. The lines kept every rule of `separated.lines`; the writes since
// checked the lines they changed, and a field made anew (which no index
// can use) holds Nulls, which break only its required rule. So a line can
// fail only in a field whose rules changed since (the same indexes given)
// or in a required field; where some line breaks a rule there, or the
// indexes changed, every line is updated with M900 as it stands, in Key00
// order, and the failing line is met as the walk that separates would meet
// it.
void keep_separated_notes(rc::UpgradeContext& u, const SeparatedNotes& separated) {
  db::Database& d = u.database();
  const db::TableDef now = d.table_def("T040");
  std::vector<std::string> suspect;
  for (const db::Field& f : now.fields) {
    const db::Field* then = separated.lines.find_field(f.name);
    if (then == nullptr || !same_rules(f, *then) || f.required) suspect.push_back(f.name);
  }
  if (same_indexes(separated.lines, now) && !d.rows_break_rules("T040", suspect)) return;
  SlotTable lines(u, kTableSlot, "T040");
  lines.each([](db::Recordset& line) {
    const db::Value m900 = line.get("M900");
    if (m900.is_null()) return;
    line.edit();
    line.set("M900", m900);
    line.update();
  });
}

}  // namespace

void round_rates_and_add_line_flag(rc::UpgradeContext& u) {
  {
    SlotTable settings(u, kTableSlot, "T031");
    settings.edit_each([](db::Recordset& r) {
      for (const char* f : {"S020", "S021", "S022"}) r.set(f, round_two_decimals(r.get(f)));
    });
  }
  rc::UpdateDb upd(u.rc);
  if (!has_table(u, "T040")) return;
  rc::clone_template_field(u.database(), upd.db(), "T040", rc::FieldSet{"I045"},
                           rc::FieldForm::replace);
  drop_caches(u, "T040");
}

void document_unit_lists_and_dates(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  if (!has_table(u, "T030")) return;

  // A031 is rebuilt rather than copied: the document's L013 followed by ",",
  // only for documents with units. D016-D020 are re-created empty alongside.
  rc::RetypeOptions retype;
  retype.clone_alongside.range("D016", "D020");
  retype.value = [&u](const db::Recordset& doc, std::string_view) {
    if (!has_units(doc)) return db::Value();
    return db::Value(required(u, doc, "L013").to_text() + ",");
  };
  require_template_fields(upd.db(), "T030", {"A031"});
  rc::retype_field_w(u.database(), upd.db(), "T030", rc::FieldSet{"A031"}, retype);

  const int unset_category = u.rc.gintkub == 1 ? 5 : 4;
  SlotTable documents(u, kTableSlot, "T030");
  documents.edit_each([&](db::Recordset& doc) {
    if (has_units(doc)) doc.set("D017", db::Value::date(db::date_serial(2001, 4, 1)));
    const db::Value i013 = doc.get("I013");
    if (!i013.is_null() && i013.to_double() == 0) doc.set("I013", db::Value(unset_category));
    doc.set("L013", db::Value(0));
  });
  drop_caches(u, "T030");
}

void renumber_document_categories(rc::UpgradeContext& u) {
  if (!has_table(u, "T030")) return;
  const int from = u.rc.gintkub == 1 ? 5 : 4;
  u.database().update_rows("T030", {{"I013", db::Value(from - 1)}}, {{"I013", "=", db::Value(from)}});
}

void code_conversion_and_note_separator(rc::UpgradeContext& u) {
  const std::optional<SeparatedNotes> separated = take_separated_notes(u);
  if (ask_code_conversion(u)) convert_codes(u, 2);
  if (!has_table(u, "T040")) return;
  if (separated) {
    keep_separated_notes(u, *separated);
    return;
  }
  // The first CR of every line's M900 becomes ";=;": one statement when
  // every line changed still meets its table's rules, else line by line, so
  // that the failing line is met and named as before.
  if (u.database().table_def("T040").find_field("M900") != nullptr &&
      u.database().replace_first_text("T040", "M900", "\r", ";=;")) {
    return;
  }
  SlotTable lines(u, kTableSlot, "T040");
  lines.each([](db::Recordset& line) {
    const db::Value m900 = line.get("M900");
    if (m900.is_null()) return;
    std::string text = m900.to_text();
    if (text.find('\r') == std::string::npos) return;
    line.edit();
    line.set("M900", db::Value(separated_note(std::move(text))));
    line.update();
  });
}

}  // namespace zq::design
