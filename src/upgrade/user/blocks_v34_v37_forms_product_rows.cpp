// Steps 34 to 37 of the user second stage: the product's material-summary
// report forms merged into the user's, the product rows of T276, the fields
// E010 to E013 of T282, and the dated row 9 of T216.
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codeconv/code_shape.h"
#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/ops/row_edits.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"
#include "upgrade/user/row_walks.h"
#include "upgrade/user/second_stage_steps.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace {

constexpr std::string_view kFormsCaption = "部材集計帳票フォーム 更新中";
constexpr std::string_view kT276Caption = "ﾕｰｻﾞｰ(T276) 更新中";

// A form key: a three-character prefix, a 20-digit number, "0000".
constexpr int kPrefixChars = 3;
constexpr int kNumberDigits = 20;
constexpr std::string_view kKeyTail = "0000";

constexpr std::array<int, 2> kGroups01{0, 1};
constexpr std::array<int, 1> kGroup0{0};

std::string text_of(const db::Recordset& row, std::string_view field) {
  const db::Value v = row.get(field);
  return v.is_null() ? std::string() : v.to_text();
}

// The key whose number is `number` (at most 20 digits) under `prefix`.
std::string form_key(const std::string& prefix, const std::string& number) {
  return prefix + std::string(static_cast<std::size_t>(kNumberDigits) - number.size(), '0') + number +
         std::string(kKeyTail);
}

// The key after `key`: its characters 4 to 23 read as a decimal number (too
// long for a 64-bit integer, so added to digit by digit), plus one, under
// `prefix`.
std::string next_form_key(const std::string& prefix, const std::string& key) {
  std::string digits = codeconv::mid_chars(key, kPrefixChars + 1, kNumberDigits);
  const bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  if (!number) throw rc::UpgradeError("T284 のキー \"" + key + "\" の4文字目から23文字目が数字ではありません。");
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i - 1];
  }
  if (digits.size() > static_cast<std::size_t>(kNumberDigits)) {
    throw rc::UpgradeError("T284 のキー \"" + key + "\" の次の番号は20桁に収まりません。");
  }
  return form_key(prefix, digits);
}

// A template form the merge copies: at L000 0, with a key and a code.
bool copied_form(const db::Recordset& row) {
  return number_is(row, "L000", 0) && !row.get("A000").is_null() && !row.get("A004").is_null();
}

// What the template's T284 brings: the codes of its copied forms and the
// prefix of their keys (the last form's in Key00 order).
struct TemplateForms {
  std::string prefix;
  std::set<std::string> codes;
};

TemplateForms scan_template_forms(db::Database& templ) {
  TemplateForms out;
  db::Recordset rs = templ.open_recordset("T284");
  rs.set_index("Key00");
  if (rs.record_count() == 0) return out;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    if (!copied_form(rs)) continue;
    out.prefix = codeconv::mid_chars(rs.get("A000").to_text(), 1, kPrefixChars);
    out.codes.insert(rs.get("A004").to_text());
  }
  return out;
}

// The key the first copied form receives: one above the highest key of the
// prefix at L000 0 (number 1 when there is none). `forms` is on Key00.
std::string first_form_key(db::Recordset& forms, const std::string& prefix) {
  forms.seek("<=", {db::Value(0), db::Value(prefix + std::string(kNumberDigits, '9'))});
  if (!forms.no_match() && number_is(forms, "L000", 0)) {
    const std::string key = text_of(forms, "A000");
    if (codeconv::mid_chars(key, 1, kPrefixChars) == prefix) return next_form_key(prefix, key);
  }
  return form_key(prefix, "1");
}

// The state of one merge: the keys of the user's forms it deleted, and the
// key each copied template form received.
struct FormMerge {
  std::vector<std::string> deleted_keys;
  std::map<std::string, std::string> new_keys;
};

// The user's forms at L000 0 of the template's codes are deleted; every
// copied template form is added under the next key after the user's own.
// All deletions come before the copies, so that a code the template holds
// twice keeps both of its forms.
void merge_forms(rc::UpgradeContext& u, db::Database& templ, const TemplateForms& tf, FormMerge& merge) {
  SlotTable forms(u, kTableSlot, "T284");
  std::string next = first_form_key(forms.rs(), tf.prefix);

  if (forms.first()) {
    for (db::Recordset& rs = forms.rs(); !rs.eof(); rs.move_next()) {
      if (!number_is(rs, "L000", 0)) continue;
      const db::Value code = rs.get("A004");
      if (code.is_null() || !tf.codes.contains(code.to_text())) continue;
      merge.deleted_keys.push_back(text_of(rs, "A000"));
      u.step_caption(code.to_text() + " 削除中");
      rs.del();
    }
  }

  db::Recordset src = templ.open_recordset("T284");
  src.set_index("Key00");
  if (src.record_count() == 0) return;
  for (src.move_first(); !src.eof(); src.move_next()) {
    if (!copied_form(src)) continue;
    u.step_caption(src.get("A004").to_text() + " 更新中");
    merge.new_keys[src.get("A000").to_text()] = next;
    rc::copy_current_row_with(forms.rs(), src, {{"A000", db::Value(next)}});
    next = next_form_key(tf.prefix, next);
  }
}

// The lines of the deleted forms go; the template's lines of the prefix at
// L000 0 are added, under the new key of their form when it was copied.
void merge_lines(rc::UpgradeContext& u, db::Database& templ, const TemplateForms& tf, const FormMerge& merge) {
  db::Database& d = u.database();
  for (const std::string& key : merge.deleted_keys) {
    u.step_caption(key + " 削除中");
    d.delete_rows("T282", {{"L000", "=", db::Value(0)}, {"A000", "==", db::Value(key)}});
  }

  SlotTable lines(u, kTableSlot, "T282");
  db::Recordset src = templ.open_recordset("T282");
  src.set_index("Key00");
  if (src.record_count() == 0) return;
  for (src.move_first(); !src.eof(); src.move_next()) {
    if (!number_is(src, "L000", 0) || src.get("A000").is_null()) continue;
    const std::string key = src.get("A000").to_text();
    if (codeconv::mid_chars(key, 1, kPrefixChars) != tf.prefix) continue;
    u.step_caption(key + " 更新中");
    const auto form = merge.new_keys.find(key);
    rc::FieldValues rekey;
    if (form != merge.new_keys.end()) rekey.emplace_back("A000", db::Value(form->second));
    rc::copy_current_row_with(lines.rs(), src, rekey);
  }
}

bool forms_left_alone(int category) { return category == 3 || category == 9 || category == 15 || category == 18; }

}  // namespace

void merge_material_report_forms(rc::UpgradeContext& u) {
  {
    rc::UpdateDb update(u.rc, true);
    // A database upgraded by itself keeps its forms.
    if (u.rc.gintsingle != 1) {
      db::Database& templ = update.db();
      const TemplateForms tf = scan_template_forms(templ);
      // Without a template form there is nothing to merge.
      const bool merge = !forms_left_alone(u.rc.gintkub) && !tf.codes.empty();
      FormMerge state;
      if (has_table(u, "T284")) {
        u.step_caption(kFormsCaption);
        if (merge) merge_forms(u, templ, tf, state);
      }
      if (has_table(u, "T282")) {
        u.step_caption(kFormsCaption);
        // The template's lines are read even when nothing is merged.
        templ.table_def("T282");
        if (merge) merge_lines(u, templ, tf, state);
      }
    }
  }
  u.step_record(34);
}

void refresh_t276_groups_0_and_1(rc::UpgradeContext& u) {
  u.step_caption(kT276Caption);
  {
    rc::UpdateDb update(u.rc);
    if (has_table(u, "T276")) {
      rc::refresh_system_rows(u.database(), update.db(), "T276", rc::RefreshForm::per_group, kGroups01,
                              rc::CopyScope::group_product_rows);
    }
  }
  u.step_record(35, "T276");
}

void recreate_t282_e_fields(rc::UpgradeContext& u) {
  u.step_caption("ﾕｰｻﾞｰ(T282) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T282")) {
      rc::clone_template_field(u.database(), update.db(), "T282", rc::FieldSet{"E010", "E011", "E012", "E013"},
                               rc::FieldForm::replace);
      rc::drop_work_cache(u.rc, u.work_path(), "T282");
    }
  }
  u.step_record(35, "T282");
}

void refresh_t276_group_0(rc::UpgradeContext& u) {
  u.step_caption(kT276Caption);
  {
    rc::UpdateDb update(u.rc);
    if (has_table(u, "T276")) {
      rc::refresh_system_rows(u.database(), update.db(), "T276", rc::RefreshForm::per_group, kGroup0,
                              rc::CopyScope::group_product_rows);
    }
  }
  u.step_record(36, "T276");
}

void add_dated_t216_row(rc::UpgradeContext& u) {
  u.step_caption("ﾕｰｻﾞｰ(T216) 更新中");
  {
    rc::UpdateDb update(u.rc);
    if (has_table(u, "T216")) {
      const std::vector<db::Value> key{db::Value(0), db::Value(9), db::Value::date(db::date_serial(1997, 1, 1)),
                                       db::Value::date(db::date_serial(2099, 12, 31))};
      db::Recordset src = update.db().open_recordset("T216");
      src.set_index("Key00");
      src.seek("=", key);
      if (!src.no_match()) {
        SlotTable names(u, kTableSlot, "T216");
        names.rs().seek("=", key);
        if (names.rs().no_match()) rc::copy_current_row(names.rs(), src);
      }
    }
  }
  u.step_record(37, "T216");
}

}  // namespace zq::user
