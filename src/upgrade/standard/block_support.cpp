/*
 * Helpers for the blocks of the standard upgrade: opening tables on Key00, refreshing a table's
 * product rows from a template database, converting codes and moving report item codes.
 * refresh_product_rows first deletes target product rows (L001 below rc::kFirstUserRow) whose
 * Key00 key occurs in the source table, then has rc::refresh_system_rows copy from the source.
 * move_item_codes gathers its changes in one pass and applies them in a second.
 */
#include "upgrade/standard/block_support.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "codeconv/code_update.h"
#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/work_cache.h"

namespace zq::standard {

namespace {

db::Recordset open_on_key00(db::Database& database, std::string_view table) {
  db::Recordset rs = database.open_recordset(std::string(table));
  rs.set_index("Key00");
  return rs;
}

// A Null L001 never counts as a product row.
bool is_product_row(const db::Recordset& row) {
  const db::Value l001 = row.get("L001");
  return !l001.is_null() && l001.to_double() < rc::kFirstUserRow;
}

// Deletes the product rows of `target` that hold the key of a row of
// `source`, so that the copy replaces them.
void delete_product_rows_with_source_keys(db::Database& target, db::Database& templ,
                                          std::string_view table, std::string_view source) {
  // The key fields come from the target's Key00; source rows are read by those same field names.
  const std::vector<std::string> fields = rc::key00_fields(target, table);
  db::Recordset rows = open_on_key00(target, table);
  db::Recordset src = open_on_key00(templ, source);
  // An empty source deletes nothing.
  if (src.record_count() == 0) return;
  for (src.move_first(); !src.eof(); src.move_next()) {
    std::vector<db::Value> key;
    for (const std::string& f : fields) key.push_back(src.get(f));
    rows.seek("=", key);
    // Only a matching product row is deleted; a user row with the same key stays.
    if (!rows.no_match() && is_product_row(rows)) rows.del();
  }
}

// The item code of a report-form row as a 16-bit number, when A010 reads as
// a number; rounded to the nearest, halves to even.
std::optional<int> numeric_code(rc::UpgradeContext& u, std::string_view table, const db::Recordset& row) {
  const db::Value a010 = row.get("A010");
  if (a010.is_null()) return std::nullopt;
  const std::string text = a010.to_text();
  const char* begin = text.c_str();
  while (*begin == ' ') ++begin;
  // Empty text, or text that is only spaces, gives no code.
  if (*begin == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  while (*end == ' ') ++end;
  // Anything but spaces after the number gives no code: " 1087 " gives 1087, "10a" gives nothing.
  // Overflowing or infinite values give nothing as well.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
  // In the default rounding mode, halves go to even: 1086.5 gives 1086 and 1087.5 gives 1088.
  const double rounded = std::nearbyint(v);
  // A value outside the 16-bit range throws and fails the block instead of returning nothing. The
  // message names the table, the row's Key00 key and the text.
  if (rounded < -32768 || rounded > 32767) {
    throw rc::UpgradeError(std::string(table) + " (" + rc::key00_text(u.database(), table, row) + ") の A010 「" +
                           text + "」は項目コードの範囲を超えています。");
  }
  return static_cast<int>(rounded);
}

// The moved codes are 1086 to 1089 inclusive.
bool moved_item_code(int code) { return code >= 1086 && code <= 1089; }

}  // namespace

bool has_table(rc::UpgradeContext& u, std::string_view table) {
  return u.database().has_table(std::string(table));
}

void drop_caches(rc::UpgradeContext& u, std::string_view table) {
  rc::drop_work_cache(u.rc, u.work_path(), table);
}

void convert_codes(rc::UpgradeContext& u, int generation) {
  std::string table;
  // The table string passed in is empty. A false result calls u.decline().
  if (!codeconv::code_update_b(u.rc, u.path(), table, u.label(), generation)) u.decline();
}

std::string variant_of(rc::UpgradeContext& u, std::string_view table, rc::SuffixRule rule) {
  return std::string(table) + rc::template_suffix(u.rc, rule);
}

void refresh_product_rows(rc::UpgradeContext& u, db::Database& templ, std::string_view table,
                          std::string_view source, std::span<const int> groups) {
  db::Database& target = u.database();
  delete_product_rows_with_source_keys(target, templ, table, source);
  // An empty group list uses the from_start form; otherwise the copy goes group by group.
  rc::refresh_system_rows(target, templ, table,
                          groups.empty() ? rc::RefreshForm::from_start : rc::RefreshForm::per_group,
                          groups, rc::CopyScope::all_rows, source);
}

void move_item_codes(rc::UpgradeContext& u, const std::string& table) {
  db::Database& d = u.database();
  const std::vector<std::string> key = rc::key00_fields(d, table);
  struct Move {
    std::vector<db::Value> key;
    std::string code;
  };
  std::vector<Move> moves;
  db::Recordset rs = open_on_key00(d, table);
  // An empty table has nothing to move.
  if (rs.record_count() == 0) return;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    const std::optional<int> code = numeric_code(u, table, rs);
    if (!code || !moved_item_code(*code)) continue;
    Move m;
    for (const std::string& f : key) m.key.push_back(rs.get(f));
    // The code moves up by 4, so 1086 gives 1090 and 1089 gives 1093. It is written back as plain
    // digits, so " 1087.0" becomes "1091".
    m.code = std::to_string(*code + 4);
    moves.push_back(std::move(m));
  }
  // Rows change only after the scan ends, each found again by its saved Key00 values, so the edits
  // cannot disturb the walk.
  for (const Move& m : moves) {
    rs.seek("=", m.key);
    rs.edit();
    rs.set("A010", db::Value(m.code));
    rs.update();
  }
}

}  // namespace zq::standard
