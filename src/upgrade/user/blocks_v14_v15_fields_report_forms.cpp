// Blocks v<14 and v<15: fields of T231, T254 and T260 re-created from the
// templates; the setting fields of T231 and the form fields of T284 of
// version 15, and the marked report forms carried from their lines (T282)
// to the forms (T284) and the rows that refer to the forms' codes (T281).
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/row_edits.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"
#include "upgrade/user/row_walks.h"
#include "upgrade/user/second_stage_blocks.h"

namespace zq::user {

namespace {

using Codes = std::set<std::string>;

// Record of a block-15 run that found no standard report codes to apply.
constexpr std::string_view kNoStandardCodes =
    "ZQW.mdb の T184 に標準の帳票コードがないため、標準の帳票コードによる T281 の更新はしていません。";

bool listed(const db::Recordset& row, std::string_view field, const Codes& codes) {
  const db::Value v = row.get(field);
  return !v.is_null() && codes.contains(v.to_text());
}

void recreate(rc::UpgradeContext& u, db::Database& templ, const std::string& table,
              const rc::FieldSet& fields) {
  rc::clone_template_field(u.database(), templ, table, fields, rc::FieldForm::replace);
  rc::drop_work_cache(u.rc, u.work_path(), table);
}

// I012 := 2, I013 := 2 ... on every row, in the fields made again.
void rate_flags(rc::UpgradeContext& u, db::Database& templ) {
  rc::clone_template_field_filled(u.database(), templ, "T231",
                                  rc::FieldSet{"I012", "I013", "L011", "I017", "I018"},
                                  rc::FieldForm::replace, [](std::string_view field) {
                                    return db::Value(field == "I013" || field == "I018" ? 2 : 0);
                                  });
  rc::drop_work_cache(u.rc, u.work_path(), "T231");
}

// M043 made again holding "0"; M050 and M060 take the names M041 and M042.
void form_fields(rc::UpgradeContext& u, db::Database& templ) {
  db::Database& d = u.database();
  rc::clone_template_field_filled(d, templ, "T284", rc::FieldSet{"M043"}, rc::FieldForm::replace,
                                  [](std::string_view) { return db::Value("0"); });
  d.rename_field("T284", "M050", "M041");
  d.rename_field("T284", "M060", "M042");
  rc::drop_work_cache(u.rc, u.work_path(), "T284");
}

std::optional<std::string> text_of(const db::Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.to_text();
}

void mark_trans_lines(rc::UpgradeContext& u) {
  if (rc::has_exact_fields(u.database(), "T282", {"A001"}, {"I010", "I012"})) {
    u.database().update_rows("T282", {{"I012", db::Value(2)}},
                             {{"A001", "==", db::Value("Trans")}, {"I010", "=", db::Value(2)}});
    return;
  }
  SlotTable t(u, kTableSlot, "T282");
  edit_rows(
      t, [](const db::Recordset& row) { return text_is(row, "A001", "Trans") && number_is(row, "I010", 2); },
      [](db::Recordset& row) { row.set("I012", db::Value(2)); });
}

// The lines with I010 = 2 and I060 = 1 get I012 = 2; every line with
// I010 = 2 of their forms then gets I010 = 3. Returns the forms' keys.
// Each is done in one pass when the rows can take the values; otherwise
// the walk meets the row that cannot.
Codes mark_form_lines(rc::UpgradeContext& u) {
  Codes forms;
  db::Database& d = u.database();
  const bool at_once = rc::has_exact_fields(u.database(), "T282", {"A000"}, {"I010", "I012", "I060"});
  const bool marked =
      at_once && d.rewrite_rows(
                     "T282", {"A000"}, {"I012"},
                     [&forms](const std::vector<db::Value>& row) {
                       if (const auto key = text_of(row[0])) forms.insert(*key);
                       return std::optional<std::vector<db::Value>>({db::Value(2)});
                     },
                     {{"I010", "=", db::Value(2)}, {"I060", "=", db::Value(1)}});
  SlotTable t(u, kTableSlot, "T282");
  if (!marked) {
    forms.clear();
    edit_rows(
        t, [](const db::Recordset& row) { return number_is(row, "I010", 2) && number_is(row, "I060", 1); },
        [&forms](db::Recordset& row) {
          const db::Value key = row.get("A000");
          if (!key.is_null()) forms.insert(key.to_text());
          row.set("I012", db::Value(2));
        });
  }
  if (forms.empty()) return forms;
  const bool raised =
      at_once && d.rewrite_rows(
                     "T282", {"A000"}, {"I010"},
                     [&forms](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
                       const auto key = text_of(row[0]);
                       if (!key || !forms.contains(*key)) return std::nullopt;
                       return std::vector<db::Value>{db::Value(3)};
                     },
                     {{"I010", "=", db::Value(2)}});
  if (!raised) {
    edit_rows(
        t, [&forms](const db::Recordset& row) { return listed(row, "A000", forms) && number_is(row, "I010", 2); },
        [](db::Recordset& row) { row.set("I010", db::Value(3)); });
  }
  return forms;
}

// The forms of T284 with those keys: M043 takes M042, M042 becomes "0".
// Returns the forms' codes (A004).
Codes mark_forms(rc::UpgradeContext& u, const Codes& forms) {
  Codes codes;
  if (forms.empty()) return codes;
  if (rc::has_exact_fields(u.database(), "T284", {"A000", "A004", "M042", "M043"})) {
    const auto done = u.database().rewrite_rows(
        "T284", {"A000", "M042", "A004"}, {"M043", "M042"},
        [&](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
          const auto key = text_of(row[0]);
          if (!key || !forms.contains(*key)) return std::nullopt;
          if (const auto code = text_of(row[2])) codes.insert(*code);
          return std::vector<db::Value>{row[1], db::Value("0")};
        });
    if (done) return codes;
    codes.clear();
  }
  SlotTable t(u, kTableSlot, "T284", "");
  edit_rows(
      t, [&forms](const db::Recordset& row) { return listed(row, "A000", forms); },
      [&codes](db::Recordset& row) {
        row.set("M043", row.get("M042"));
        row.set("M042", db::Value("0"));
        const db::Value code = row.get("A004");
        if (!code.is_null()) codes.insert(code.to_text());
      });
  return codes;
}

// The report codes the standard upgrade left in T184 of the update-data
// database (A000 of every row); empty when it left none or the table is
// missing.
Codes standard_report_codes(db::Database& templ) {
  Codes codes;
  if (!templ.has_table("T184")) return codes;
  db::Recordset rs = templ.open_recordset("T184");
  rs.set_index("Key00");
  if (rs.record_count() == 0) return codes;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    const db::Value code = rs.get("A000");
    if (!code.is_null()) codes.insert(code.to_text());
  }
  return codes;
}

// The rows of T281 that refer to one of the codes with A010 "2" get "3".
void mark_code_references(rc::UpgradeContext& u, const Codes& codes) {
  if (codes.empty()) return;
  if (rc::has_exact_fields(u.database(), "T281", {"A001", "A010"})) {
    const auto done = u.database().rewrite_rows(
        "T281", {"A001"}, {"A010"},
        [&codes](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
          const auto code = text_of(row[0]);
          if (!code || !codes.contains(*code)) return std::nullopt;
          return std::vector<db::Value>{db::Value("3")};
        },
        {{"A010", "==", db::Value("2")}});
    if (done) return;
  }
  SlotTable t(u, kTableSlot, "T281", "");
  edit_rows(
      t, [&codes](const db::Recordset& row) { return listed(row, "A001", codes) && text_is(row, "A010", "2"); },
      [](db::Recordset& row) { row.set("A010", db::Value("3")); });
}

}  // namespace

void recreate_rate_code_and_line_fields(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  for (const std::string& table : u.database().table_names()) {
    if (table == "T231") {
      recreate(u, upd.db(), table, rc::FieldSet{"E010"});
    } else if (table == "T254") {
      recreate(u, upd.db(), table, rc::FieldSet{"I011"});
    } else if (table == "T260") {
      recreate(u, upd.db(), table, rc::FieldSet{"A015", "C011", "C012"}.range("I010", "I015"));
    }
  }
}

void rate_flags_and_report_form_cascade(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  if (has_table(u, "T231")) rate_flags(u, upd.db());
  if (has_table(u, "T284")) form_fields(u, upd.db());
  if (has_table(u, "T282")) mark_trans_lines(u);

  const Codes forms = has_table(u, "T282") ? mark_form_lines(u) : Codes{};
  Codes codes = has_table(u, "T284") ? mark_forms(u, forms) : Codes{};
  if (has_table(u, "T281")) {
    const Codes standard_codes = standard_report_codes(upd.db());
    if (standard_codes.empty()) u.info_record("", kNoStandardCodes);
    codes.insert(standard_codes.begin(), standard_codes.end());
    mark_code_references(u, codes);
  }
}

}  // namespace zq::user
