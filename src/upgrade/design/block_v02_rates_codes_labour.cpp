// Block v<2: the first release change of design-document databases.
//
//  1. On request, the code conversion of generations 0 and 1.
//  2. T031 rates S020, S021 from percentages to fractions (S021 becomes the
//     surcharge above S020); S022 := 1.35.
//  3. T040 gets its new fields from the template (replace form).
//  4. Every T040 line: the code part of A016 moves into M900; overtime,
//     night and holiday labour corrections are cleared, each cleared line
//     logged with its document's name.
//  5. One box lists the documents whose corrections were cleared.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "platform/ui/ui.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/code_note.h"
#include "upgrade/design/design_blocks.h"

namespace zq::design {

namespace {

// Step 1. The codes of the lines that generation 1 converts are left in
// `lines` where the conversion can leave them: step 4 writes them with its
// own write of the lines, or first on their own.
void ask_and_convert(rc::UpgradeContext& u, std::optional<db::TextFieldsMap>& lines) {
  if (!ask_code_conversion(u)) return;
  if (u.below(1)) convert_codes(u, 0);
  if (u.below(2)) convert_codes(u, 1, lines);
}

// The codes of the lines that step 1 left, written as the conversion writes
// them. Nothing has read or written the lines since the conversion found
// that they take them: a refusal now is a fault of the program.
void write_left_codes(rc::UpgradeContext& u, const db::TextFieldsMap& lines) {
  db::Database& d = u.database();
  d.begin();
  std::optional<long> done;
  try {
    done = d.map_text_fields("T040", lines.fields, lines.map, lines.where);
  } catch (...) {
    rc::rollback_passing_on(d);
    throw;
  }
  if (!done) {
    d.rollback();
    throw db::Error(db::err::kEngine, "T040 のコードを書き込めませんでした。");
  }
  d.commit();
}

void rates_to_fractions(rc::UpgradeContext& u) {
  SlotTable settings(u, kTableSlot, "T031");
  settings.edit_each([](db::Recordset& r) {
    // A Null makes its test false, so it stores 0.
    const db::Value s020 = r.get("S020");
    const db::Value s021 = r.get("S021");
    double surcharge = 0;
    if (!s020.is_null() && !s021.is_null() && s021.to_double() - s020.to_double() > 0) {
      surcharge = (s021.to_double() - s020.to_double()) / 100;
    }
    r.set("S021", db::Value(surcharge));
    const double base = !s020.is_null() && s020.to_double() > 0 ? s020.to_double() / 100 : 0.0;
    r.set("S020", db::Value(base));
    r.set("S022", db::Value(1.35));
  });
}

// The fields of the lines that step 3 takes from the template.
rc::FieldSet line_template_fields() {
  rc::FieldSet fields{"A018", "A019"};
  fields.range("A050", "A053").range("C050", "C053").range("I040", "I044").range("M031", "M034");
  return fields;
}

// Step 3.
void line_fields_from_template(rc::UpgradeContext& u, const db::Database& templ) {
  if (!has_table(u, "T040")) return;
  rc::clone_template_field(u.database(), templ, "T040", line_template_fields(), rc::FieldForm::replace);
  drop_caches(u, "T040");
}

// Step 3 after the write of step 4 emptied its fields in every line and
// checked every line's other fields: each field takes the template's
// definition in the catalog alone, keeping the Nulls (which the definition
// allows), where every field of the set is one the lines have with values
// stored alike and no index uses; else step 3 as it goes on its own. A
// failure of the machine fails the block.
void line_fields_from_template_emptied(rc::UpgradeContext& u, const db::Database& templ) {
  db::Database& d = u.database();
  const rc::FieldSet set = line_template_fields();
  bool kept = true;
  d.begin();
  try {
    for (const db::Field& f : templ.table_def("T040").fields) {
      if (!set.contains(f.name)) continue;
      const db::TableDef lines = d.table_def("T040");
      const db::Field* old = lines.find_field(f.name);
      if (old == nullptr || !d.replace_field_keeping_values("T040", old->name, rc::cloned_field(f), true)) {
        kept = false;
        break;
      }
    }
  } catch (const db::Error& e) {
    if (e.environmental()) {
      rc::rollback_passing_on(d);
      throw;
    }
    kept = false;
  }
  if (!kept) {
    d.rollback();
    line_fields_from_template(u, templ);
    return;
  }
  d.commit();
  drop_caches(u, "T040");
}

// The fields step 3 empties in every line, as a write of step 4 can empty
// them ahead of it: those the template and the lines both have. Nothing
// where a template field is required (step 4 then meets every line with a
// Null in a required field) or where there is no such field.
std::vector<std::pair<std::string, db::Value>> fields_emptied_ahead(rc::UpgradeContext& u, const db::Database& templ) {
  if (!has_table(u, "T040") || !templ.has_table("T040")) return {};
  const db::TableDef lines = u.database().table_def("T040");
  const rc::FieldSet set = line_template_fields();
  std::vector<std::pair<std::string, db::Value>> emptied;
  for (const db::Field& f : templ.table_def("T040").fields) {
    if (!set.contains(f.name)) continue;
    if (f.required) return {};
    if (lines.find_field(f.name) != nullptr) emptied.emplace_back(f.name, db::Value());
  }
  return emptied;
}

// The documents whose labour corrections were cleared: one line per run of
// consecutive lines of a document, named from T030.
class ClearedDocuments {
 public:
  ClearedDocuments(rc::UpgradeContext& u, SlotTable& documents) : u_(u), documents_(documents) {}

  // The name of the line's document, looked up when the document differs
  // from the previous cleared line's (the first line always looks up).
  const std::string& name_of(const db::Value& number) {
    if (!looked_up_ || !(number == last_number_)) {
      looked_up_ = true;
      last_number_ = number;
      last_name_.clear();
      db::Recordset& doc = documents_.rs();
      doc.seek("=", {number});
      if (!doc.no_match()) {
        const db::Value a021 = doc.get("A021");
        const db::Value a022 = doc.get("A022");
        if (a021.is_null() && a022.is_null()) required(u_, doc, "A021");
        if (!a021.is_null()) last_name_ += a021.to_text();
        if (!a022.is_null()) last_name_ += a022.to_text();
      }
      list_ += last_name_ + "\r";
    }
    return last_name_;
  }

  const std::string& list() const { return list_; }

 private:
  rc::UpgradeContext& u_;
  SlotTable& documents_;
  bool looked_up_ = false;
  db::Value last_number_;
  std::string last_name_;
  std::string list_;
};

bool has_correction(const db::Recordset& r) {
  for (const char* f : {"C030", "C031", "C032"}) {
    if (number_or_zero(r.get(f)) != 0) return true;
  }
  return false;
}

// What a line whose corrections are cleared logs: its corrections before,
// its A011 and A012, its document's name.
struct ClearedLine {
  std::string before;
  std::string a011;
  std::string a012;
  std::string document;
};

// `value(field)` gives the line's value of a field, failing on a Null.
template <typename Value>
ClearedLine cleared_line(const db::Value& document, Value&& value, ClearedDocuments& cleared) {
  ClearedLine c;
  c.document = cleared.name_of(document);
  c.before = "VerUp前　時間外=" + value("C030").to_text() + "深夜=" + value("C031").to_text() +
             "休日=" + value("C032").to_text();
  c.a011 = value("A011").to_text();
  c.a012 = value("A012").to_text();
  return c;
}

void log_cleared(rc::UpgradeContext& u, const ClearedLine& c) {
  rc::log_write(u.rc, 0, c.before, c.a011, c.a012, rc::kLogInfo, "労務補正の設定をクリアしました。", c.document);
}

void clear_labour_corrections(rc::UpgradeContext& u, db::Recordset& line, ClearedDocuments& cleared) {
  log_cleared(u, cleared_line(
                     line.get("L000"), [&](const char* f) { return required(u, line, f); }, cleared));
  line.set("I001", db::Value(1));
  for (const char* f : {"C030", "C031", "C032"}) line.set(f, db::Value(0));
}

// Steps 4 and 5, line by line in Key00 order: a line that cannot be
// changed ends the upgrade there, after the records of the lines before it.
std::string code_notes_line_by_line(rc::UpgradeContext& u) {
  SlotTable documents(u, kSideSlot, "T030");
  SlotTable lines(u, kTableSlot, "T040");
  ClearedDocuments cleared(u, documents);
  lines.edit_each([&](db::Recordset& line) {
    const CodeNote note = split_code_note(required(u, line, "A016").to_text());
    line.set("M900", db::Value(note.m900));
    line.set("A016", db::Value(note.a016));
    if (has_correction(line)) clear_labour_corrections(u, line, cleared);
  });
  return cleared.list();
}

// The fields a line's correction clears: numbers that no index uses, so
// that the engine's "<> 0" picks the lines with a correction and a
// set-based write of them meets no rule the line-by-line write would not.
bool corrections_clear_at_once(const db::TableDef& def) {
  for (const char* name : {"I001", "C030", "C031", "C032"}) {
    const db::Field* f = def.find_field(name);
    if (f == nullptr || !db::is_number_type(f->type)) return false;
    for (const db::Index& ix : def.indexes) {
      for (const db::IndexField& k : ix.fields) {
        if (k.name == f->name) return false;
      }
    }
  }
  return true;
}

// Thrown where a line's record would need a value the line holds as Null:
// the walk fails on that line.
struct NullInRecord {};

// The lines with a correction with their records, in Key00 order: picked by
// one selection (in the order the rows were added) and put in the order of
// their Key00 numbers, a Null first. Nothing where Key00 holds other than
// whole numbers.
std::optional<std::vector<ClearedLine>> corrected_lines(rc::UpgradeContext& u, const db::TableDef& def,
                                                        ClearedDocuments& cleared) {
  const db::Index* key00 = def.find_index("Key00");
  if (key00 == nullptr) return std::nullopt;
  for (const db::IndexField& k : key00->fields) {
    if (!whole_numbers(def.find_field(k.name))) return std::nullopt;
  }
  db::Recordset lines =
      u.database().open_recordset("SELECT T040.* FROM T040 WHERE (C030 <> 0) OR (C031 <> 0) OR (C032 <> 0)");
  // Each line's key (a Null as the lowest number) and the values its record
  // takes.
  const char* const logged[] = {"L000", "C030", "C031", "C032", "A011", "A012"};
  struct Keyed {
    std::vector<std::optional<std::int64_t>> key;
    std::vector<db::Value> values;
  };
  std::vector<Keyed> keyed;
  for (; !lines.eof(); lines.move_next()) {
    Keyed k;
    for (const db::IndexField& f : key00->fields) {
      const db::Value v = lines.get(f.name);
      k.key.push_back(v.is_null() ? std::nullopt : std::optional<std::int64_t>(v.to_int()));
    }
    for (const char* f : logged) k.values.push_back(lines.get(f));
    keyed.push_back(std::move(k));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<ClearedLine> out;
  for (const Keyed& k : keyed) {
    // A Null gives up the set-based form: the walk fails on that line.
    const auto value = [&](const char* f) {
      const auto at = std::find_if(std::begin(logged), std::end(logged),
                                   [&](const char* l) { return l == std::string_view(f); });
      const db::Value& v = k.values[static_cast<std::size_t>(at - std::begin(logged))];
      if (v.is_null()) throw NullInRecord{};
      return v;
    };
    out.push_back(cleared_line(k.values[0], value, cleared));
  }
  return out;
}

// Whether an index of the lines uses M900.
bool note_indexed(const db::TableDef& def) {
  const db::Field* m900 = def.find_field("M900");
  for (const db::Index& ix : def.indexes) {
    for (const db::IndexField& k : ix.fields) {
      if (k.name == m900->name) return true;
    }
  }
  return false;
}

// Steps 4 and 5 in set-based writes: every line's A016 and M900 worked out
// from its A016 in one write, the corrections cleared in one write per
// field, then the records of the cleared lines in Key00 order. Nothing,
// with nothing changed and nothing logged, where the lines have to be
// walked one by one: a line the writes or the records could not take is
// met there, after the records of the lines before it.
//
// With `templ`, step 3 is still to come: the fields it empties are emptied
// in the same write, and step 3 follows the write (it then finds them
// empty). Nothing, with nothing changed, where step 3 cannot go so.
//
// With `separate`, block v<6 follows in this upgrade, and no block between
// reads or writes M900 or adds an index: the write gives M900 its separator
// as well, where no index uses M900 and every line takes the longer text
// (else the write is made as without, and v<6 makes the separator), and
// hands on the lines' table (SeparatedNotes). The longer text breaks no
// rule the shorter keeps, so that the write then changes and refuses the
// same lines as without.
//
// With `codes`, the codes step 1 left to this step are written in the same
// write (Database::rewrite_rows_in_place); where the write cannot be made,
// nothing is changed either.
std::optional<std::string> code_notes_at_once(rc::UpgradeContext& u, const db::Database* templ, bool separate,
                                              const db::TextFieldsMap* codes) {
  db::Database& d = u.database();
  if (!has_table(u, "T040")) return std::nullopt;
  const db::TableDef def = d.table_def("T040");
  if (def.find_field("A016") == nullptr || def.find_field("M900") == nullptr || !corrections_clear_at_once(def)) {
    return std::nullopt;
  }
  separate = separate && !note_indexed(def);
  const std::vector<std::pair<std::string, db::Value>> emptied =
      templ != nullptr ? fields_emptied_ahead(u, *templ) : std::vector<std::pair<std::string, db::Value>>();
  if (templ != nullptr && emptied.empty()) return std::nullopt;

  SlotTable documents(u, kSideSlot, "T030");
  ClearedDocuments cleared(u, documents);
  // The write notes whether some line has a correction; only then are the
  // lines with one read. Where their records cannot be made, the write is
  // taken back.
  std::optional<std::vector<ClearedLine>> lines;
  bool corrections = false;
  struct NullText {};
  d.begin();
  std::optional<long> done;
  const auto write = [&](bool with_separator) {
    corrections = false;
    return d.rewrite_rows_in_place(
        "T040", {"A016", "C030", "C031", "C032"}, {"A016", "M900"},
        [&](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
          if (row[0].is_null()) throw NullText{};
          for (std::size_t k = 1; k < row.size(); ++k) corrections = corrections || number_or_zero(row[k]) != 0;
          CodeNote note = split_code_note(row[0].to_text());
          if (with_separator) note.m900 = separated_note(std::move(note.m900));
          return std::vector<db::Value>{db::Value(std::move(note.a016)), db::Value(std::move(note.m900))};
        },
        {}, emptied, codes);
  };
  try {
    done = write(separate);
    if (!done && separate) {
      separate = false;
      done = write(false);
    }
  } catch (const NullText&) {
    done.reset();
  } catch (...) {
    rc::rollback_passing_on(d);
    throw;
  }
  if (done && !corrections) {
    lines.emplace();
  } else if (done) {
    try {
      lines = corrected_lines(u, def, cleared);
    } catch (const NullInRecord&) {
      // A record that cannot be made: the walk fails there.
    } catch (const db::Error& e) {
      if (e.environmental()) {
        rc::rollback_passing_on(d);
        throw;
      }
      // A record that cannot be made: the walk fails there.
    } catch (...) {
      rc::rollback_passing_on(d);
      throw;
    }
  }
  if (!lines) {
    d.rollback();
    return std::nullopt;
  }
  d.commit();
  if (templ != nullptr) line_fields_from_template_emptied(u, *templ);
  if (!lines->empty()) {
    const std::vector<std::pair<std::string, db::Value>> clear = {
        {"I001", db::Value(1)}, {"C030", db::Value(0)}, {"C031", db::Value(0)}, {"C032", db::Value(0)}};
    for (const char* f : {"C030", "C031", "C032"}) d.update_rows("T040", clear, {{f, "<>", db::Value(0)}});
    rc::LogBatch batch(u.rc);
    for (const ClearedLine& c : *lines) log_cleared(u, c);
  }
  if (separate) u.handed_on = SeparatedNotes{d.table_def("T040")};
  return cleared.list();
}

// Steps 3 to 5: in one write over the lines where it can be, else step 3
// and then the code notes (in one write or line by line). With `separate`,
// see code_notes_at_once. The codes step 1 left in `lines` are written in
// that one write where it can take them, else first on their own.
void line_fields_code_notes_and_labour_corrections(rc::UpgradeContext& u, bool separate,
                                                   const std::optional<db::TextFieldsMap>& lines) {
  std::optional<std::string> at_once;
  {
    rc::UpdateDb upd(u.rc);
    if (lines) {
      at_once = code_notes_at_once(u, &upd.db(), separate, &*lines);
      if (!at_once) write_left_codes(u, *lines);
    }
    if (!at_once) at_once = code_notes_at_once(u, &upd.db(), separate, nullptr);
    if (!at_once) line_fields_from_template(u, upd.db());
  }
  if (!at_once) at_once = code_notes_at_once(u, nullptr, separate, nullptr);
  const std::string list = at_once ? std::move(*at_once) : code_notes_line_by_line(u);
  if (list.empty()) return;
  u.rc.ui.beep();
  const std::string text =
      "労務単価補正の設定方法が変更になったため、以下の設計書において時間外補正の設定がクリアされました。\r"
      "補正の設定がクリアされた設計書はメンテナンス画面にてログを確認してください。\r"
      "※労務単価補正の再設定については、添付資料「時間外、夜間、休日作業にともなう労務単価補正について」をごらんください。\r"
      "\r" +
      list;
  u.rc.ui.message_box(text, "確認", ui::Icon::Exclamation, ui::Buttons::Ok);
}

}  // namespace

void fraction_rates_code_notes_and_labour_corrections(rc::UpgradeContext& u) {
  std::optional<db::TextFieldsMap> lines;
  ask_and_convert(u, lines);
  rates_to_fractions(u);
  line_fields_code_notes_and_labour_corrections(u, false, lines);
}

void fraction_rates_code_notes_and_labour_corrections_separating(rc::UpgradeContext& u) {
  std::optional<db::TextFieldsMap> lines;
  ask_and_convert(u, lines);
  rates_to_fractions(u);
  line_fields_code_notes_and_labour_corrections(u, true, lines);
}

}  // namespace zq::design
