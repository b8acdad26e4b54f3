// Block v<19: the reference tables of the user database take the layout of
// version 19, by the walk the standard database's families share
// (runcontrol/ops/family_restructure.h): T251/T252/T253, T261/T262/T263,
// T271/T272/T273. The user database's own branches: the rounding texts of
// T231, the name references of T251 and the third tables' kind-10 and
// kind-23 rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/family_restructure.h"
#include "runcontrol/ops/row_ops.h"
#include "upgrade/user/block_v19_support.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace v19 {

std::string partner(std::string_view table, char digit) {
  std::string out(table.substr(0, 3));
  out += digit;
  return out;
}

db::Value required(const db::Database& database, std::string_view table, const db::Recordset& row,
                   std::string_view field) {
  db::Value v = row.get(field);
  if (v.is_null()) {
    throw db::Error(db::err::kInvalidUseOfNull,
                    std::string(table) + " (" + rc::key00_text(database, table, row) +
                        "): " + std::string(field) + " が Null です。");
  }
  return v;
}

std::int64_t required_number(const db::Database& database, std::string_view table,
                             const db::Recordset& row, std::string_view field) {
  return required(database, table, row, field).to_int();
}

std::string required_text(const db::Database& database, std::string_view table,
                          const db::Recordset& row, std::string_view field) {
  return required(database, table, row, field).to_text();
}

bool equals(const db::Value& v, std::int64_t n) { return !v.is_null() && v.to_int() == n; }

bool equals(const db::Value& v, const std::string& text) { return !v.is_null() && v.to_text() == text; }

}  // namespace v19

namespace {

// The rate rows a rounding text belongs to lie below this L000.
constexpr std::int64_t kFirstSpecialRate = 100000;

// Kinds of a third-table row: 10 a reference to a shared definition (now in
// the first table), 23 a user list entry that becomes an ordinary one (20).
constexpr int kSharedReference = 10;
constexpr int kOldUserList = 23;
constexpr int kUserList = 20;

// --- T231 -------------------------------------------------------------------

// Rounding texts of the ordinary rates (those before the first rate from
// 100000 on in Key00 order, where an empty L000 sorts first): one that begins
// "小数第" is marked with "※"; a missing text becomes the empty text. The
// marks and the empty texts are written in one pass; when some row cannot
// take its value, the walk meets that row.
void mark_rounding_texts(rc::UpgradeContext& u, const std::string& table) {
  db::Database& d = u.database();
  {
    SlotTable rates(u, kTableSlot, table);
    if (!rates.first()) return;
    const db::Value l000 = rates.rs().get("L000");
    if (!l000.is_null() && l000.to_int() >= kFirstSpecialRate) return;
  }
  u.step_caption("初期値 変換中");
  // The marks and the empty texts in the same pass.
  auto mark = [](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
    if (row[0].is_null()) return std::vector<db::Value>{db::Value("")};
    if (!row[0].to_text().starts_with("小数第")) return std::nullopt;
    return std::vector<db::Value>{db::Value("※" + row[0].to_text())};
  };
  const db::TableDef def = d.table_def(table);
  // The conditions built ahead of the chain below: GCC 12 takes the strings
  // of temporaries built only on some of its paths as maybe uninitialised.
  const std::vector<db::Where> no_number{{"L000", "Is Null", {}}};
  const std::vector<db::Where> ordinary_rates{{"L000", "<", db::Value(kFirstSpecialRate)}};
  const bool at_once = def.find_field("A020") != nullptr &&
                       d.rewrite_rows(table, {"A020"}, {"A020"}, mark, no_number) &&
                       d.rewrite_rows(table, {"A020"}, {"A020"}, mark, ordinary_rates);
  if (at_once) return;
  {
    SlotTable rates(u, kTableSlot, table);
    rates.first();
    for (db::Recordset& r = rates.rs(); !r.eof(); r.move_next()) {
      const db::Value l000 = r.get("L000");
      if (!l000.is_null() && l000.to_int() >= kFirstSpecialRate) break;
      const db::Value a020 = r.get("A020");
      if (a020.is_null()) continue;  // set below, with every other Null text
      const std::string text = a020.to_text();
      if (!text.starts_with("小数第")) continue;
      r.edit();
      r.set("A020", db::Value("※" + text));
      r.update();
    }
  }
  const db::Where no_text{"A020", "Is Null", {}};
  d.update_rows(table, {{"A020", db::Value("")}},
                {{"L000", "<", db::Value(kFirstSpecialRate)}, no_text});
  d.update_rows(table, {{"A020", db::Value("")}}, {{"L000", "Is Null", {}}, no_text});
}

// --- third tables ----------------------------------------------------------

// Shows the caption of the first row of `table` of `kind`; false when the
// table has no such row.
bool caption_first_of_kind(rc::UpgradeContext& u, const std::string& table, int kind,
                           std::string_view step) {
  SlotTable rows(u, kTableSlot,
                 "SELECT " + table + ".* From " + table + " WHERE (I000 = " + std::to_string(kind) +
                     ") ;",
                 "");
  if (!rows.first()) return false;
  u.step_caption(rc::family_row_caption(rows.rs(), step));
  return true;
}

// The references to shared definitions (kind 10), now rows of the first
// table, go; user list entries of kind 23 become kind 20.
void clean_third_table(rc::UpgradeContext& u, const std::string& table) {
  db::Database& d = u.database();
  if (caption_first_of_kind(u, table, kSharedReference, " 削除中")) {
    d.delete_rows(table, {{"I000", "=", db::Value(kSharedReference)}});
  }
  if (caption_first_of_kind(u, table, kOldUserList, " ﾕｰｻﾞｰ一覧 移動中")) {
    d.update_rows(table, {{"I000", db::Value(kUserList)}},
                  {{"I000", "=", db::Value(kOldUserList)}});
  }
}

}  // namespace

void restructure_reference_tables(rc::UpgradeContext& u) {
  rc::TableFamilies families;
  families.kind_digit = '2';
  families.missing = [](const db::Database& d, const std::string& table, const db::Recordset& row,
                        const char* field) { v19::required(d, table, row, field); };
  families.rate_table = [&u](const std::string& table) { mark_rounding_texts(u, table); };
  families.name_references = [&u](const std::string& table) { v19::rekey_name_references(u, table); };
  families.third_table = [&u](const std::string& table) { clean_third_table(u, table); };
  rc::restructure_table_families(u, families);
  u.compact = true;
}

}  // namespace zq::user
