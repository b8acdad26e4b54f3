// The places of data_update_e_sub03 on the word and unit table T410 (keyed
// by its number L000) and on T440.
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/ordered_scan.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/other/settings_places.h"

namespace zq::other {

namespace {

constexpr Labels kEvery = Labels::every;

// The highest number of the table, 0 when it has no rows.
int last_number(db::Recordset& rs) {
  if (rs.record_count() == 0) return 0;
  rs.move_last();
  return static_cast<int>(rs.get("L000").to_int());
}

// Whether a row of the table holds the word as its A010 (exactly; a Null
// word holds nothing).
bool has_word(db::Recordset& rs, const std::string& word) {
  if (rs.record_count() == 0) return false;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    const db::Value v = rs.get("A010");
    if (!v.is_null() && v.to_text() == word) return true;
  }
  return false;
}

// The words the rows of the table on `rs` hold as their A010 (exactly;
// Nulls hold none), read along Key00 or, where that cannot be, by `rs`
// (a failure of the machine is passed on).
std::unordered_set<std::string> words_of(db::Database& d, db::Recordset& rs) {
  std::unordered_set<std::string> words;
  try {
    db::OrderedScan scan(d, rs.table_name(), "Key00", {"A010"});
    scan.start_first();
    while (scan.next()) {
      if (!scan.value(0).is_null()) words.insert(scan.value(0).to_text());
    }
    return words;
  } catch (const db::Error& e) {
    if (e.environmental()) throw;
    words.clear();
  }
  if (rs.record_count() == 0) return words;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    const db::Value v = rs.get("A010");
    if (!v.is_null()) words.insert(v.to_text());
  }
  return words;
}

// Places 1, 3, 4 and 5: the template's rows first..last whose word the
// table lacks are appended under the numbers after its highest one.
void append_product_words(Step& s, int first, int last) {
  rc::UpdateDb update(s.u.rc);
  db::Recordset target = open_target(s.u, s.table);
  db::Recordset templ = update.db().open_recordset(s.table);
  templ.set_index("Key00");
  int number = last_number(target);
  templ.seek(">=", {db::Value(first)});
  if (templ.no_match()) return;
  std::unordered_set<std::string> words = words_of(s.u.database(), target);
  for (; !templ.eof() && templ.get("L000").to_int() <= last; templ.move_next()) {
    const db::Value word = templ.get("A010");
    if (word.is_null()) {
      throw db::Error(db::err::kInvalidUseOfNull,
                      "Null の使い方が不正です。(" + s.table + " " + templ.get("L000").to_text() + ")");
    }
    if (word.to_text().empty() || words.contains(word.to_text())) continue;
    target.add_new();
    const std::vector<db::Field>& fields = templ.fields();
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) target.set(fields[i].name, templ.get(i));
    target.set("L000", db::Value(++number));
    target.update();
    // The word as the new row holds it.
    target.seek("=", {db::Value(number)});
    if (!target.no_match()) {
      const db::Value added = target.get("A010");
      if (!added.is_null()) words.insert(added.to_text());
    }
  }
}

void append_words_181_190(Step& s, const Place&) { append_product_words(s, 181, 190); }
void append_words_191_201(Step& s, const Place&) { append_product_words(s, 191, 201); }
void append_words_202_204(Step& s, const Place&) { append_product_words(s, 202, 204); }
void append_words_205_206(Step& s, const Place&) { append_product_words(s, 205, 206); }

// Place 2: the word "路線" under the lowest free number.
void add_route_word(Step& s, const Place&) {
  db::Recordset rs = open_target(s.u, s.table);
  if (has_word(rs, "路線")) return;
  const int n = rs.record_count() == 0 ? 1 : last_number(rs);
  int free = n + 1;
  for (int k = 1; k <= n; ++k) {
    rs.seek("=", {db::Value(k)});
    if (rs.no_match()) {
      free = k;
      break;
    }
  }
  rs.add_new();
  rs.set("B000", db::Value());
  rs.set("L000", db::Value(free));
  rs.set("A010", db::Value(std::string("路線")));
  rs.set("M900", db::Value(std::string()));
  rs.update();
}

// Place 6: the unit "㎏" (one character) is written "kg"; only a unit that
// is exactly that character.
void spell_out_kilogram(Step& s, const Place&) {
  s.u.database().update_rows(s.table, {{"A010", db::Value(std::string("kg"))}},
                             {{"A010", "==", db::Value(std::string("㎏"))}});
}

// Place 7: the index Key01 of the template, when the table lacks it.
void add_word_index(Step& s, const Place& p) {
  {
    rc::UpdateDb update(s.u.rc);
    if (s.u.database().table_def(s.table).find_index("Key01") == nullptr) {
      rc::clone_template_index(s.u.database(), update.db(), s.table, rc::IndexForm::add_by_name, "Key01");
    }
  }
  place_record(s, p.record, "zqその他.mdb T410 Key01 を作成しました。");
}

// Place 8: row 8's unit "l" becomes "L".
void capitalise_litre(Step& s, const Place& p) {
  {
    db::Recordset rs = open_target(s.u, s.table);
    rs.seek("=", {db::Value(8)});
    if (!rs.no_match()) {
      const db::Value v = rs.get("A010");
      if (!v.is_null() && v.to_text() == "l") {
        rs.edit();
        rs.set("A010", db::Value(std::string("L")));
        rs.update();
      }
    }
  }
  place_record(s, p.record, "zqその他.mdb T410 単位を修正しました。");
}

// T440 place 9: A021 takes the template's definition, keeping its values.
void retype_t440_a021(Step& s, const Place&) {
  rc::UpdateDb update(s.u.rc);
  if (update.db().table_def(s.table).find_field("A021") == nullptr) {
    throw db::Error(db::err::kItemNotFound, rc::template_lacks(s.table, "A021"));
  }
  rc::retype_field_w(s.u.database(), update.db(), s.table, rc::FieldSet{"A021"});
}

const std::vector<Place>& unit_table() {
  // clang-format off
  static const std::vector<Place> places{
    {1, 14, kEvery, {}, {}, {}, "", 0, "", append_words_181_190},
    {2, 19, kEvery, {}, {}, {}, "", 0, "", add_route_word},
    {3, 21, kEvery, {}, {}, {}, "", 0, "", append_words_191_201},
    {4, 23, kEvery, {}, {}, {}, "", 0, "", append_words_202_204},
    {5, 26, kEvery, {}, {}, {}, "", 0, "", append_words_205_206},
    {6, 36, kEvery, {}, {}, {}, "", 0, "", spell_out_kilogram},
    {7, 51, kEvery, {}, {}, {}, "", 51, "", add_word_index},
    {8, 70, kEvery, {}, {}, {}, "", 70, "", capitalise_litre},
  };
  // clang-format on
  return places;
}

const std::vector<Place>& t440_table() {
  static const std::vector<Place> places{{9, 15, kEvery, {}, {}, {}, "", 0, "", retype_t440_a021}};
  return places;
}

}  // namespace

std::span<const Place> unit_table_places() { return unit_table(); }
std::span<const Place> t440_places() { return t440_table(); }

}  // namespace zq::other
