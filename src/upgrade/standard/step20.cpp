// Step 20: the course of the step, the migration of T153's shared-text links
// into T151, and the branches for T131, T150, T151, T153/T163/T173 and the
// creation of T161. The branch for T152, T162 and T172 is in
// step20_restructure.cpp.
#include "upgrade/standard/step20.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/db/collation.h"
#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/utf8.h"
#include "runcontrol/access_rights.h"
#include "runcontrol/captions.h"
#include "runcontrol/row_ops.h"
#include "runcontrol/schema_ops.h"
#include "runcontrol/update_db.h"
#include "upgrade/standard/block_support.h"

namespace zq::standard {

namespace step20 {

db::Value or_empty(const db::Value& v) { return v.is_null() ? db::Value(std::string()) : v; }

std::string row_caption(const db::Recordset& row, std::string_view what) {
  auto text = [](const db::Value& v) { return v.is_null() ? std::string() : v.to_text(); };
  return text(row.get("A000")) + "-" + text(row.get("L003")) + std::string(what);
}

namespace {

[[noreturn]] void missing(const db::Database& d, const std::string& table, const db::Recordset& row,
                          const char* field) {
  throw rc::UpgradeError(table + " (" + rc::key00_text(d, table, row) + ") の " + field + " が空です。");
}

}  // namespace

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

bool same_key_text(const db::Value& v, std::string_view text) {
  return !v.is_null() && db::jet_compare(v.to_text(), text) == 0;
}

db::Recordset open_on(db::Database& d, const std::string& table, const std::string& index) {
  db::Recordset rs = d.open_recordset(table);
  rs.set_index(index);
  return rs;
}

}  // namespace step20

namespace {

using step20::open_on;
using step20::or_empty;
using step20::required_number;
using step20::required_text;
using step20::row_caption;

constexpr int kStep = 20;
// Rows of T131 from this number up are the user's and keep their texts.
constexpr long long kFirstUserDocument = 100000;
// Group 0 of T151 holds old references below this number in L003.
constexpr long long kOldReferenceBound = -10000;
// The key text of the lookup rows of T152 (group -1): "B0 " and twenty "0".
const std::string kSharedTextKey = "B0 " + std::string(20, '0');
constexpr const char* kRoundingPrefix = "小数第";
constexpr const char* kRoundingMark = "※";

std::string family_table(const std::string& table, char last) { return table.substr(0, 3) + last; }

// The first `n` characters of a text.
std::string first_chars(const std::string& text, int n) {
  std::size_t i = 0;
  for (int k = 0; k < n && i < text.size(); ++k) db::utf8::next(text, i);
  return text.substr(0, i);
}

// --- pass 1: T153's links to shared texts become lines of T151 --------------

// A new T151 line for the link row of T153 and the shared text of T152 it
// points at.
void append_shared_text_line(db::Recordset& lines, long long group, const std::string& code,
                             long long number, const db::Recordset& text) {
  const db::Value a010 = text.get("A010");
  lines.add_new();
  lines.set("L000", db::Value(group));
  lines.set("A000", db::Value(code));
  lines.set("L003", db::Value(0));
  lines.set("I000", db::Value(10));
  lines.set("I001", db::Value(0));
  lines.set("L004", db::Value(number));
  lines.set("A001", db::Value("共通" + (a010.is_null() ? std::string() : a010.to_text())));
  lines.set("A002", or_empty(text.get("M012")));
  lines.set("A003", or_empty(text.get("M013")));
  lines.set("A011", or_empty(text.get("M014")));
  lines.set("A012", or_empty(text.get("M015")));
  lines.set("A013", or_empty(text.get("M016")));
  lines.set("M010", or_empty(text.get("M011")));
  lines.update();
}

// The rows of kind 10 of T153 whose L011 names a shared text of T152 (by its
// absolute value) get a line of their own in T151. The link rows themselves
// go in the walk that follows.
void migrate_shared_text_links(rc::UpgradeContext& u) {
  db::Database& d = u.database();
  const std::string links_table = "T153";
  if (!d.has_table(links_table)) return;
  db::Recordset links = d.open_recordset("SELECT " + links_table + ".* From " + links_table +
                                         " WHERE (I000 = " + std::to_string(10) + ") AND (L011 < 0) ;");
  db::Recordset lines = open_on(d, family_table(links_table, '1'), "Key00");
  const std::string texts_table = family_table(links_table, '2');
  db::Recordset texts = open_on(d, texts_table, "Key00");
  if (links.record_count() == 0) return;
  for (links.move_first(); !links.eof(); links.move_next()) {
    u.step_caption(row_caption(links, " 更新中"));
    const long long group = required_number(d, links_table, links, "L000");
    const std::string code = required_text(d, links_table, links, "A000");
    const long long line = required_number(d, links_table, links, "L003");
    const long long link = required_number(d, links_table, links, "L011");
    const long long number = link < 0 ? -link : link;
    texts.seek("=", {db::Value(-1), db::Value(kSharedTextKey), db::Value(number)});
    if (!texts.no_match() && step20::number_is(texts.get("L000"), -1) &&
        texts.get("A000") == db::Value(kSharedTextKey) && step20::number_is(texts.get("L003"), number)) {
      append_shared_text_line(lines, group, code, line, texts);
    }
    rc::process_messages(u.rc);
  }
}

// --- pass 2: the branches ----------------------------------------------------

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
  const bool at_once =
      d.table_def(table).find_field("A020") != nullptr &&
      d.rewrite_rows(table, {"A020"}, {"A020"}, mark, {{"L000", "Is Null", {}}}) &&
      d.rewrite_rows(table, {"A020"}, {"A020"}, mark, {{"L000", "<", db::Value(kFirstUserDocument)}});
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

// T150: the fields M024 and M025 are gone.
void remove_header_memos(rc::UpgradeContext& u, const std::string& table) {
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 削除中");
  u.database().delete_fields(table, {"M024", "M025"});
  drop_caches(u, table);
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
    if (!step20::number_is(names.get("L000"), 0) || !step20::number_is(names.get("L002"), group) ||
        !step20::number_is(names.get("L004"), 1)) {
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
    for (;;) {
      lines.seek("<", {db::Value(0), db::Value(kOldReferenceBound)});
      if (lines.no_match()) break;
      const db::Value l003 = lines.get("L003");
      if (!step20::number_is(lines.get("L000"), 0) || l003.is_null() ||
          l003.to_int() >= kOldReferenceBound) {
        break;
      }
      u.step_caption(row_caption(lines, " 変換中"));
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
      rc::process_messages(u.rc);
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

// T161, new from the release's template, and the access rights of every
// document of the database.
void create_t161(rc::UpgradeContext& u, db::Database& templ) {
  u.step_caption("T161 作成中");
  rc::recreate_table_from_template(u.database(), templ, "T161", rc::TableDelete::none);
  rc::set_document_permissions(u.database(), rc::PermissionPass::a);
}

void run_branches(rc::UpgradeContext& u, db::Database& templ) {
  // A snapshot in name order: T161, created on the way, is not visited.
  const std::vector<std::string> tables = u.database().table_names();
  for (const std::string& table : tables) {
    if (table == "T131") {
      mark_rounding_texts(u, table);
    } else if (table == "T150") {
      remove_header_memos(u, table);
    } else if (table == "T151") {
      rekey_old_references(u, table);
    } else if (table == "T152" || table == "T172") {
      step20::restructure_detail_table(u, templ, table);
    } else if (table == "T162") {
      create_t161(u, templ);
      step20::restructure_detail_table(u, templ, table);
    } else if (table == "T153" || table == "T163" || table == "T173") {
      delete_kind10_links(u, table);
    }
  }
}

}  // namespace

void reorganise_table_families(rc::UpgradeContext& u) {
  {
    rc::UpdateDb update(u.rc);
    // Pass 1 reads the T153 rows that the walk deletes and the T152 rows it
    // restructures, so it comes first.
    migrate_shared_text_links(u);
    run_branches(u, update.db());
  }
  u.step_record(kStep);
  u.compact = true;
}

}  // namespace zq::standard
