// Step 24: the settings table T330 converted from its old layout (section
// with a "$" or "%" prefix, column number, numeric value) to the keyed
// layout (level, section, sub-kind, item key, value text), its index rebuilt
// from the release's template, the product defaults (level 0) reloaded, three
// settings of the spreadsheet "E200_ss" mended, and the user's settings
// imported from the registry.
//
// Not safe to repeat after a failure half-way (the fields are renamed): the
// frame's transaction undoes a failed run as a whole.
#include <string>
#include <vector>

#include "codeconv/code_update.h"
#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/registry_import.h"
#include "upgrade/learning/settings_step.h"

namespace zq::learning {

namespace {

constexpr int kStep = 24;

// The old fields and the temporary names they carry while the new ones are
// filled.
constexpr const char* kOldFields[][2] = {
    {"A000", "A000W"}, {"I000", "I000W"}, {"L000", "L000W"}, {"L010", "L010W"}};

std::string table_caption(std::string_view what) { return std::string(kSettingsTable) + std::string(what); }

// Fills the new fields of every row from its old ones, in the old index's
// order.
void convert_rows(rc::RunContext& ctx, StepSlots& slots) {
  db::Recordset& rs = slots.open_settings();  // Key00 still over the old fields
  if (rs.record_count() == 0) return;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    const converted_row row = convert_old_row(rs.get("A000W"), rs.get("L000W"), rs.get("L010W"));
    rc::set_step_line(ctx, rs.get("A000W").to_text() + "-" + rs.get("I000W").to_text() + " 移動中");
    rs.edit();
    rs.set("L000", db::Value(row.level));
    rs.set("A000", db::Value(row.section));
    rs.set("I000", rs.get("I000W"));
    rs.set("A001", db::Value(row.item));
    rs.set("M010", db::Value(row.value));
    rs.update();
    rc::process_messages(ctx);
  }
  rc::release_rs_slot(ctx, kTableSlot);
}

// Level 0 replaced by the defaults table's level-0 rows.
void reload_product_level(SettingsTable& t) {
  db::Recordset& rs = t.rows();
  t.show_deleting(kSettingsTable);
  t.database().delete_rows(std::string(kSettingsTable), {{"L000", "=", db::Value(kProductLevel)}});
  db::Recordset& d = t.defaults();
  d.seek(">", {db::Value(kProductLevel)});
  while (!d.no_match() && !d.eof() && d.get("L000").to_int() == kProductLevel) {
    t.show_updating(d.get("A000").to_text());
    rc::copy_current_row(rs, d);
    d.move_next();
  }
}

// The user's "E200_ss" layouts 231 and 200: item 9 of 231 set to "0", items
// 14 to 18 of 231 and the whole of 200 removed.
void mend_e200_layouts(SettingsTable& t) {
  const int user[] = {kUserLevel};
  const Group g231{"E200_ss", 231};
  set_item_value(t, user, g231, item_key(9), "0");
  for (int k = 14; k <= 18; ++k) delete_item(t, user, g231, item_key(k), true);
  delete_group(t, user, Group{"E200_ss", 200});
}

void restructure(rc::UpgradeContext& u, db::Database& update) {
  rc::RunContext& ctx = u.rc;
  db::Database& target = u.database();
  const std::string table(kSettingsTable);

  rc::set_step_line(ctx, table_caption("ﾌｨｰﾙﾄﾞ 作成中"));
  for (const auto& [old_name, temp_name] : kOldFields) target.rename_field(table, old_name, temp_name);
  rc::clone_template_field(target, update, table, rc::FieldSet{"L000", "A000", "I000", "A001", "M010"},
                           rc::FieldForm::replace);

  StepSlots slots(ctx);
  convert_rows(ctx, slots);

  rc::set_step_line(ctx, table_caption("ﾌｨｰﾙﾄﾞ 削除中"));
  target.delete_index(table, "Key00");
  std::vector<std::string> old_fields;
  for (const auto& names : kOldFields) old_fields.emplace_back(names[1]);
  target.delete_fields(table, old_fields);

  rc::set_step_line(ctx, table_caption("ｲﾝﾃﾞｯｸｽ 作成中"));
  rc::clone_template_index(target, update, table, rc::IndexForm::add_all);

  rc::set_step_line(ctx, "初期値 更新中");
  SettingsTable t(ctx, slots.open_settings(), &slots.open_defaults(rc::SuffixRule::r1_4_0));
  reload_product_level(t);
  mend_e200_layouts(t);
  registry_import(t);
}

}  // namespace

converted_row convert_old_row(const db::Value& section, const db::Value& column,
                              const db::Value& value) {
  converted_row row;
  const std::string old = section.to_text();
  if (old.starts_with('$')) {
    row.level = kProductLevel;
    row.section = old.substr(1) + "_ss";
  } else if (old.starts_with('%')) {
    row.level = kUserLevel;
    row.section = "INI_" + old.substr(1);
  } else {
    row.level = kUserLevel;
    row.section = old + "_ss";
  }
  const long long n = column.to_int();
  if (n == -1) {
    row.item = "ColsFrozen";
  } else if (n == -2) {
    row.item = "RowHidden";
  } else {
    row.item = item_key(n);
  }
  row.value = value.to_text();
  return row;
}

void restructure_settings_table(rc::UpgradeContext& u) {
  if (u.rc.gintkub == 0 || u.rc.gintkub == 6) {
    std::string table;
    if (!codeconv::code_update_d(u.rc, u.path(), table, u.label(), 3)) u.decline();
  }
  {
    rc::UpdateDb update(u.rc);
    if (has_settings_table(u.database())) restructure(u, update.db());
  }
  u.step_record(kStep, kSettingsTable);
}

}  // namespace zq::learning
