// Block v<19: the reference tables of the user database take the layout of
// version 19. Each family has a first, second and third table (names ending
// in 1, 2 and 3): T251/T252/T253, T261/T262/T263, T271/T272/T273. The texts
// the second tables kept in old fields move into new fields or, for the
// kinds -10, -11 and -12, into rows of the first table; T253 rows that
// referred to a shared definition get rows of their own in T251; T261 is
// new. The tables are handled in name order, so that a first table is
// converted before rows are moved into it and a second table before its
// third table loses the rows the move reads.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "runcontrol/access_rights.h"
#include "runcontrol/captions.h"
#include "runcontrol/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/schema_ops.h"
#include "runcontrol/update_db.h"
#include "runcontrol/work_cache.h"
#include "upgrade/user/block_v19_support.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace v19 {

std::string partner(std::string_view table, char digit) {
  std::string out(table.substr(0, 3));
  out += digit;
  return out;
}

std::string row_caption(const db::Recordset& row, std::string_view step) {
  std::string out;
  const db::Value a000 = row.get("A000");
  if (!a000.is_null()) out += a000.to_text();
  out += '-';
  const db::Value l003 = row.get("L003");
  if (!l003.is_null()) out += l003.to_text();
  out += step;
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

using v19::equals;
using v19::kThirdSlot;
using v19::partner;
using v19::required_number;
using v19::required_text;
using v19::row_caption;

// Group key of the shared definitions in a second table: L000 -1 and A000
// "B0 " followed by twenty "0".
constexpr std::int64_t kSharedGroup = -1;
const std::string kSharedCode = "B0 " + std::string(20, '0');

// The rate rows a rounding text belongs to lie below this L000.
constexpr std::int64_t kFirstSpecialRate = 100000;

// Kinds of a third-table row: 10 a reference to a shared definition (now in
// the first table), 23 a user list entry that becomes an ordinary one (20).
constexpr int kSharedReference = 10;
constexpr int kOldUserList = 23;
constexpr int kUserList = 20;

// The fields of a second table whose contents the conversion moved.
const std::vector<std::string> kRetiredFields = {"I014", "I015", "A010", "A011", "A012", "A020",
                                                "M013", "M014", "M015", "M016", "M018", "M019"};

// X := Y of a row being edited: the value of Y, or "" when it is Null.
db::Value text_or_empty(const db::Value& v) { return v.is_null() ? db::Value("") : v; }
void copy_field(db::Recordset& row, const char* to, const char* from) {
  row.set(to, text_or_empty(row.get(from)));
}

// --- shared definitions of the third table copied into the first ---------

// The texts of a shared definition of a second table.
struct SharedDefinition {
  db::Value a010, m011, m012, m013, m014, m015, m016;
};

// The shared definition numbered `number` in the second table held by
// `defs`, found by a seek on its key; nothing when there is none.
std::optional<SharedDefinition> find_shared_definition(db::Recordset& defs, std::int64_t number) {
  defs.seek("=", {db::Value(kSharedGroup), db::Value(kSharedCode), db::Value(number)});
  if (defs.no_match() || !equals(defs.get("L000"), kSharedGroup) || !equals(defs.get("A000"), kSharedCode) ||
      !equals(defs.get("L003"), number)) {
    return std::nullopt;
  }
  return SharedDefinition{defs.get("A010"), defs.get("M011"), defs.get("M012"), defs.get("M013"),
                          defs.get("M014"), defs.get("M015"), defs.get("M016")};
}

// Every T253 row of kind 10 that refers (by -L011) to a shared definition of
// T252 gets a T251 row of its own holding the definition's texts. The T253
// rows stay; the third table's own pass deletes them later.
void copy_shared_definitions(rc::UpgradeContext& u, const std::string& third) {
  const std::string first_table = partner(third, '1');
  SlotTable references(u, kTableSlot,
                       "SELECT " + third + ".* From " + third + " WHERE (I000 = " +
                           std::to_string(kSharedReference) + ") AND (L011 < 0) ;",
                       "");
  SlotTable first(u, kSideSlot, first_table);
  SlotTable definitions(u, kThirdSlot, partner(third, '2'));
  if (!references.first()) return;
  db::Recordset& r = references.rs();
  db::Recordset& out = first.rs();
  // The definitions do not change during the walk, and many references
  // share one: each is looked up once.
  std::map<std::int64_t, std::optional<SharedDefinition>> found_by_number;
  rc::RowPace pace;
  for (; !r.eof(); r.move_next()) {
    if (pace.due()) {
      u.step_caption(row_caption(r, " 更新中"));
      rc::process_messages(u.rc);
    }
    const std::int64_t l000 = required_number(u.database(), third, r, "L000");
    const std::string a000 = required_text(u.database(), third, r, "A000");
    const std::int64_t l003 = required_number(u.database(), third, r, "L003");
    const std::int64_t number = std::llabs(required_number(u.database(), third, r, "L011"));

    auto found = found_by_number.find(number);
    if (found == found_by_number.end()) {
      found = found_by_number.emplace(number, find_shared_definition(definitions.rs(), number)).first;
    }
    if (!found->second) continue;
    const SharedDefinition& def = *found->second;
    out.add_new();
    out.set("L000", db::Value(l000));
    out.set("A000", db::Value(a000));
    out.set("L003", db::Value(0));
    out.set("I000", db::Value(kSharedReference));
    out.set("I001", db::Value(0));
    out.set("L004", db::Value(l003));
    out.set("A001", db::Value("共通" + (def.a010.is_null() ? std::string() : def.a010.to_text())));
    out.set("A002", text_or_empty(def.m012));
    out.set("A003", text_or_empty(def.m013));
    out.set("A011", text_or_empty(def.m014));
    out.set("A012", text_or_empty(def.m015));
    out.set("A013", text_or_empty(def.m016));
    out.set("M010", text_or_empty(def.m011));
    out.update();
  }
}

// --- T231 and T250 ---------------------------------------------------------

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
  const bool at_once =
      def.find_field("A020") != nullptr &&
      d.rewrite_rows(table, {"A020"}, {"A020"}, mark, {{"L000", "Is Null", {}}}) &&
      d.rewrite_rows(table, {"A020"}, {"A020"}, mark, {{"L000", "<", db::Value(kFirstSpecialRate)}});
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

void drop_retired_memo_fields(rc::UpgradeContext& u, const std::string& table) {
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 削除中");
  u.database().delete_fields(table, {"M024", "M025"});
  rc::drop_work_cache(u.rc, u.work_path(), table);
}

// --- second tables ---------------------------------------------------------

// T261, new in this version: the template's table, then the access rights of
// every document of the database set again.
void create_first_table(rc::UpgradeContext& u, db::Database& templ, const std::string& table) {
  u.step_caption(table + " 作成中");
  rc::recreate_table_from_template(u.database(), templ, table, rc::TableDelete::none);
  rc::set_document_permissions(u.database(), rc::PermissionPass::a);
}

// A row of kind -10, -11 or -12 becomes a row of the first table, numbered
// within its group (L000, A000, 0, kind, 0) there, and leaves the second
// table. Kind -10 takes its number from the third table's kind-10 row that
// refers to it, when there is one.
void move_into_first_table(rc::UpgradeContext& u, const std::string& table, db::Recordset& row,
                           db::Recordset& first, db::Recordset& third) {
  const std::int64_t l000 = required_number(u.database(), table, row, "L000");
  const std::string a000 = required_text(u.database(), table, row, "A000");
  const std::int64_t l003 = required_number(u.database(), table, row, "L003");
  const int kind = static_cast<int>(std::llabs(row.get("I011").to_int()));
  std::int64_t n = required_number(u.database(), table, row, "L011");

  if (kind == kSharedReference) {
    third.seek(">=", {db::Value(l000), db::Value(a000), db::Value(kSharedReference), db::Value(l003)});
    if (!third.no_match() && !third.eof() && equals(third.get("L000"), l000) &&
        equals(third.get("A000"), a000) && equals(third.get("I000"), kSharedReference) &&
        equals(third.get("L011"), l003)) {
      n = required_number(u.database(), partner(table, '3'), third, "L003");
    }
  }

  // A taken number moves past the group's highest.
  first.seek("=", {db::Value(l000), db::Value(a000), db::Value(0), db::Value(kind), db::Value(0),
                   db::Value(n)});
  if (!first.no_match()) {
    const std::string first_table = partner(table, '1');
    n = required_number(u.database(), first_table, first, "L004") + 1;
    first.move_next();
    while (!first.eof() && equals(first.get("L000"), l000) && equals(first.get("A000"), a000) &&
           equals(first.get("L003"), 0) && equals(first.get("I000"), kind) &&
           equals(first.get("I001"), 0)) {
      n = required_number(u.database(), first_table, first, "L004") + 1;
      first.move_next();
    }
  }

  first.add_new();
  first.set("L000", db::Value(l000));
  first.set("A000", db::Value(a000));
  first.set("L003", db::Value(0));
  first.set("I000", db::Value(kind));
  first.set("I001", db::Value(0));
  first.set("L004", db::Value(n));
  first.set("A001", row.get("A010"));
  first.set("A002", text_or_empty(row.get("M012")));
  first.set("A003", text_or_empty(row.get("M013")));
  first.set("A011", text_or_empty(row.get("M014")));
  first.set("A012", text_or_empty(row.get("M015")));
  first.set("A013", text_or_empty(row.get("M016")));
  first.set("M010", text_or_empty(row.get("M011")));
  first.update();
  row.del();
}

// The texts of the current row moved into A013, A014 and A015 by its kind.
// False when the kind leaves the row as it is.
bool convert_row(db::Recordset& row, std::int64_t kind) {
  switch (kind) {
    case 3: {
      row.edit();
      copy_field(row, "A013", "M013");
      copy_field(row, "A014", "M016");
      const db::Value i014 = row.get("I014");
      const db::Value i015 = row.get("I015");
      std::string a015 = i014.is_null() ? std::string(" ") : i014.to_text();
      if (!i015.is_null()) a015 += i015.to_text();
      row.set("A015", db::Value(a015));
      break;
    }
    case 4:
    case 5:
    case 6:
      row.edit();
      copy_field(row, "A013", "M013");
      copy_field(row, "A014", kind == 5 ? "M015" : "M014");
      if (kind == 6) copy_field(row, "M011", "M016");
      copy_field(row, "A015", "M017");
      copy_field(row, "M017", "M018");
      break;
    case -1:
    case -3:
      row.edit();
      copy_field(row, "A013", "M017");
      copy_field(row, "A014", "M018");
      copy_field(row, "A015", "M019");
      break;
    case -2:
      row.edit();
      copy_field(row, "A013", "A010");
      break;
    default:
      return false;
  }
  row.update();
  return true;
}

// Every row of the second table by its kind I011: converted in place, moved
// into the first table (-10, -11, -12), or left alone.
void convert_rows(rc::UpgradeContext& u, const std::string& table) {
  SlotTable second(u, kTableSlot, table);
  SlotTable first(u, kSideSlot, partner(table, '1'));
  SlotTable third(u, kThirdSlot, partner(table, '3'), "Key01");
  if (!second.first()) return;
  db::Recordset& r = second.rs();
  rc::RowPace pace;
  while (!r.eof()) {
    if (pace.due()) {
      u.step_caption(row_caption(r, " 移動中"));
      rc::process_messages(u.rc);
    }
    const db::Value kind = r.get("I011");
    if (!kind.is_null()) {
      const std::int64_t k = kind.to_int();
      if (k == -10 || k == -11 || k == -12) {
        move_into_first_table(u, table, r, first.rs(), third.rs());
      } else {
        convert_row(r, k);
      }
    }
    r.move_next();
  }
}

void drop_retired_fields(rc::UpgradeContext& u, const std::string& table) {
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 削除中");
  db::Database& d = u.database();
  d.delete_index(table, "Key03");
  d.delete_fields(table, kRetiredFields);
  static const std::string kCaches[] = {"C252", "U252", "C262", "U262", "C272", "U272"};
  rc::drop_work_cache(u.rc, u.work_path(), kCaches);
}

// T252, T262, T272: new text fields from the template, the rows converted,
// the retired fields removed. T262's first table T261 is made first.
void convert_second_table(rc::UpgradeContext& u, db::Database& templ, const std::string& table) {
  if (table == "T262") create_first_table(u, templ, partner(table, '1'));
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 作成中");
  rc::clone_template_field(u.database(), templ, table, rc::FieldSet{"A013", "A014", "A015"},
                           rc::FieldForm::replace);
  convert_rows(u, table);
  drop_retired_fields(u, table);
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
  u.step_caption(row_caption(rows.rs(), step));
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

bool is_one_of(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

}  // namespace

void restructure_reference_tables(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  db::Database& templ = upd.db();

  // T253's shared references first, so that T251 holds their rows before
  // its own conversion and before rows move into it.
  for (const std::string& table : u.database().table_names()) {
    if (table == "T253") copy_shared_definitions(u, table);
  }

  // A snapshot in name order: T261, made during the walk, is not visited.
  for (const std::string& table : u.database().table_names()) {
    if (table == "T231") {
      mark_rounding_texts(u, table);
    } else if (table == "T250") {
      drop_retired_memo_fields(u, table);
    } else if (table == "T251") {
      v19::rekey_name_references(u, table);
    } else if (is_one_of(table, {"T252", "T262", "T272"})) {
      convert_second_table(u, templ, table);
    } else if (is_one_of(table, {"T253", "T263", "T273"})) {
      clean_third_table(u, table);
    }
  }
  u.compact = true;
}

}  // namespace zq::user
