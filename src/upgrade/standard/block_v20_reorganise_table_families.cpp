// Step 20: the table families T151-T153, T161-T163 and T171-T173
// restructured by the walk the user database's families share
// (runcontrol/ops/family_restructure.h), with the standard database's own
// branches for T131, T151 and the link tables T153, T163, T173.
#include "upgrade/standard/block_v20_reorganise_table_families.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/utf8.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/ops/family_restructure.h"
#include "runcontrol/ops/row_ops.h"
#include "upgrade/standard/block_support.h"

namespace zq::standard {

namespace {

constexpr int kStep = 20;
// Rows of T131 from this number up are the user's and keep their texts.
constexpr long long kFirstUserDocument = 100000;
// Group 0 of T151 holds old references below this number in L003.
constexpr long long kOldReferenceBound = -10000;
constexpr const char* kRoundingPrefix = "小数第";
constexpr const char* kRoundingMark = "※";

[[noreturn]] void missing(const db::Database& d, const std::string& table, const db::Recordset& row,
                          const char* field) {
  throw rc::UpgradeError(table + " (" + rc::key00_text(d, table, row) + ") の " + field + " が空です。");
}

long long required_number(const db::Database& d, const std::string& table, const db::Recordset& row,
                          const char* field) {
  const db::Value v = row.get(field);
  if (v.is_null()) missing(d, table, row, field);
  return v.to_int();
}

std::string required_text(const db::Database& d, const std::string& table, const db::Recordset& row,
                          const char* field) {
  const db::Value v = row.get(field);
  if (v.is_null()) missing(d, table, row, field);
  return v.to_text();
}

bool number_is(const db::Value& v, long long n) { return !v.is_null() && v.to_int() == n; }

db::Recordset open_on(db::Database& d, const std::string& table, const std::string& index) {
  db::Recordset rs = d.open_recordset(table);
  rs.set_index(index);
  return rs;
}

std::string family_table(const std::string& table, char last) { return table.substr(0, 3) + last; }

// The first `n` characters of a text.
std::string first_chars(const std::string& text, int n) {
  std::size_t i = 0;
  for (int k = 0; k < n && i < text.size(); ++k) db::utf8::next(text, i);
  return text.substr(0, i);
}

// T131: the rounding texts "小数第..." of the product's documents are marked
// with "※"; an empty A020 becomes the empty text.
void mark_rounding_texts(rc::UpgradeContext& u, const std::string& table) {
  db::Database& d = u.database();
  // The walk below stops at the first user document; a Null L000 sorts
  // before every number and is walked too.
  const db::Value empty{std::string()};
  d.update_rows(table, {{"A020", empty}},
                {{"A020", "Is Null", {}}, {"L000", "<", db::Value(kFirstUserDocument)}});
  d.update_rows(table, {{"A020", empty}}, {{"A020", "Is Null", {}}, {"L000", "Is Null", {}}});
  {
    // No caption when the first row in Key00 order is a user document.
    db::Recordset rows = open_on(d, table, "Key00");
    if (rows.record_count() == 0) return;
    rows.move_first();
    const db::Value l000 = rows.get("L000");
    if (!l000.is_null() && l000.to_double() >= static_cast<double>(kFirstUserDocument)) return;
  }
  u.step_caption("初期値 変換中");
  // The marks written in one pass (an empty L000 sorts first, so its rows
  // are walked too); when some row cannot take its mark, the walk meets it.
  auto mark = [](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
    if (row[0].is_null() || !row[0].to_text().starts_with(kRoundingPrefix)) return std::nullopt;
    return std::vector<db::Value>{db::Value(kRoundingMark + row[0].to_text())};
  };
  // The conditions built ahead of the chain below: GCC 12 takes the strings
  // of temporaries built only on some of its paths as maybe uninitialised.
  const std::vector<db::Where> no_document{{"L000", "Is Null", {}}};
  const std::vector<db::Where> product_documents{{"L000", "<", db::Value(kFirstUserDocument)}};
  const bool at_once = d.table_def(table).find_field("A020") != nullptr &&
                       d.rewrite_rows(table, {"A020"}, {"A020"}, mark, no_document) &&
                       d.rewrite_rows(table, {"A020"}, {"A020"}, mark, product_documents);
  if (at_once) return;
  db::Recordset rows = open_on(d, table, "Key00");
  for (rows.move_first(); !rows.eof(); rows.move_next()) {
    const db::Value l000 = rows.get("L000");
    if (!l000.is_null() && l000.to_double() >= static_cast<double>(kFirstUserDocument)) break;
    const db::Value a020 = rows.get("A020");
    if (a020.is_null() || !a020.to_text().starts_with(kRoundingPrefix)) continue;
    rows.edit();
    rows.set("A020", db::Value(kRoundingMark + a020.to_text()));
    rows.update();
  }
}

// The L001 of the name row of T156 that the old reference (code `code`, name
// group `group`) means: the code's T154 row gives the name text A004, and the
// first name row of the group (L000 0, L002 group, L004 1) with that text
// answers. 0 when there is none.
long long referenced_name_row(const db::Database& d, db::Recordset& codes, db::Recordset& names,
                              const std::string& codes_table, const std::string& names_table,
                              const std::string& code, long long group) {
  codes.seek("=", {db::Value(0), db::Value(code)});
  if (codes.no_match()) return 0;
  const std::string name = required_text(d, codes_table, codes, "A004");
  // The group's first row: the key's later fields count lower than any value.
  names.seek(">=", {db::Value(0), db::Value(group), db::Value(1)});
  for (; !names.no_match() && !names.eof(); names.move_next()) {
    if (!number_is(names.get("L000"), 0) || !number_is(names.get("L002"), group) ||
        !number_is(names.get("L004"), 1)) {
      break;
    }
    const db::Value a010 = names.get("A010");
    if (!a010.is_null() && a010.to_text() == name) return required_number(d, names_table, names, "L001");
  }
  return 0;
}

// T151: the old references of group 0 (L003 below -10000: a T154 code in
// A000 and a T156 name group in -L003) become references to the name row
// itself (A000 the code's first two characters, a blank and the row's L001;
// L003 -1); those that find no name row are deleted. Each handled row leaves
// the range searched from its top, so every row is handled once.
void rekey_old_references(rc::UpgradeContext& u, const std::string& table) {
  db::Database& d = u.database();
  {
    const std::string names_table = family_table(table, '6');
    const std::string codes_table = family_table(table, '4');
    db::Recordset lines = open_on(d, table, "Key02");
    db::Recordset names = open_on(d, names_table, "Key01");
    db::Recordset codes = open_on(d, codes_table, "Key00");
    rc::RowPace pace;
    for (;;) {
      lines.seek("<", {db::Value(0), db::Value(kOldReferenceBound)});
      if (lines.no_match()) break;
      const db::Value l003 = lines.get("L003");
      if (!number_is(lines.get("L000"), 0) || l003.is_null() ||
          l003.to_int() >= kOldReferenceBound) {
        break;
      }
      const bool shown = pace.due();
      if (shown) u.step_caption(rc::family_row_caption(lines, " 変換中"));
      const std::string code = required_text(d, table, lines, "A000");
      const long long row =
          referenced_name_row(d, codes, names, codes_table, names_table, code, -l003.to_int());
      if (row != 0) {
        lines.edit();
        lines.set("A000", db::Value(first_chars(code, 2) + " " + std::to_string(row)));
        lines.set("L003", db::Value(-1));
        lines.update();
      } else {
        lines.del();
      }
      if (shown) rc::process_messages(u.rc);
    }
  }
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 削除中");
  d.delete_index(table, "Key02");
  drop_caches(u, table);
}

// T153, T163, T173: the link rows of kind 10 are gone (their families'
// T152, T162, T172 have been restructured before, in name order).
void delete_kind10_links(rc::UpgradeContext& u, const std::string& table) {
  u.database().delete_rows(table, {{"I000", "=", db::Value(10)}});
}

}  // namespace

void reorganise_table_families(rc::UpgradeContext& u) {
  rc::TableFamilies families;
  families.kind_digit = '1';
  families.missing = missing;
  families.rate_table = [&u](const std::string& table) { mark_rounding_texts(u, table); };
  families.name_references = [&u](const std::string& table) { rekey_old_references(u, table); };
  families.third_table = [&u](const std::string& table) { delete_kind10_links(u, table); };
  rc::restructure_table_families(u, families);
  u.step_record(kStep);
  u.compact = true;
}

}  // namespace zq::standard
