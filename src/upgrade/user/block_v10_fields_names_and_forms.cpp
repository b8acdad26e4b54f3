// Block v<10: the tables of the user database taken one after another;
// T230's A020 to A024 take the template's definitions (values kept), T231's
// S030 to S039 are made again with the rates at 100, the T250 and T260
// families get their numeric names enclosed, and T286 gets the rows of the
// "2010" report forms.
#include <string>
#include <string_view>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/value.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"
#include "upgrade/user/block_v10.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace {

constexpr const char* kT230Fields[] = {"A020", "A021", "A022", "A023", "A024"};

// The five fields keep every row's value under the template's type. Each
// must be in the template and in the user table: a field missing on either
// side would leave T230 half retyped. A field whose values an earlier run
// left in its "W" field alone is resumed from there first.
void retype_t230(rc::UpgradeContext& u, const db::Database& templ) {
  db::Database& d = u.database();
  const db::TableDef tdef = templ.table_def("T230");
  rc::resume_retype_w(d, "T230", rc::FieldSet{}.range("A020", "A024"));
  const db::TableDef udef = d.table_def("T230");
  for (const char* f : kT230Fields) {
    if (tdef.find_field(f) == nullptr) {
      throw db::Error(db::err::kItemNotFound, rc::template_lacks("T230", f));
    }
    if (udef.find_field(f) == nullptr) {
      throw db::Error(db::err::kItemNotFound, std::string("T230 に ") + f + " がありません。");
    }
  }
  // A value that its new type cannot hold (a text too long, a text that is
  // no number) ends the stage naming the row that holds it.
  rc::RetypeOptions options;
  options.value = [&d, &tdef](const db::Recordset& row, std::string_view field) -> db::Value {
    db::Value v = row.get(field);
    const db::Field* target = tdef.find_field(field);
    try {
      db::convert_for_field(v, target->type, target->size);
    } catch (const db::Error& e) {
      throw db::Error(e.number(), "T230 (" + rc::key00_text(d, "T230", row) + "): " + std::string(field) + " の値 " +
                                      v.to_text() + " は新しい型に入りません。" + e.description());
    }
    return v;
  };
  // A field that keeps its type (a Text of another size) is retyped in the
  // catalog alone, the others through their "W" field, one at a time in the
  // template's order: the result the copy of all five gives, without a
  // rewrite of every row for each field. Where a value does not fit, that
  // is undone and the copy of all five meets the first such value, in key
  // order, and names it. A failure of the machine fails the stage.
  d.begin();
  try {
    for (const db::Field& tf : tdef.fields) {
      if (!rc::FieldSet{}.range("A020", "A024").contains(tf.name)) continue;
      const bool same_form = tf.type == udef.find_field(tf.name)->type && tf.type == db::DataType::Text;
      rc::retype_field_w(d, templ, "T230", rc::FieldSet{tf.name}, same_form ? rc::RetypeOptions{} : options);
    }
    d.commit();
    return;
  } catch (const db::Error& e) {
    if (e.environmental()) {
      rc::rollback_passing_on(d);
      throw;
    }
    d.rollback();
  }
  rc::retype_field_w(d, templ, "T230", rc::FieldSet{}.range("A020", "A024"), options);
}

// S030 to S039 made again from the template (their values are lost); every
// row then holds 100 in S030 to S035 and 0 in I052. An empty table only gets
// the fields.
void recreate_t231_rates(rc::UpgradeContext& u, const db::Database& templ) {
  db::Database& d = u.database();
  rc::clone_template_field(d, templ, "T231", rc::FieldSet{}.range("S030", "S039"), rc::FieldForm::replace);
  bool has_rows = false;
  {
    SlotTable t(u, kTableSlot, "T231");
    has_rows = t.first();
  }
  if (!has_rows) return;
  const db::Value full(100);
  d.update_rows("T231", {{"S030", full},
                         {"S031", full},
                         {"S032", full},
                         {"S033", full},
                         {"S034", full},
                         {"S035", full},
                         {"I052", db::Value(0)}});
}

}  // namespace

void version_ten_fields_names_and_forms(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  const db::Database& templ = upd.db();
  for (const std::string& table : u.database().table_names()) {
    if (table == "T230") {
      retype_t230(u, templ);
      rc::drop_work_cache(u.rc, u.work_path(), table);
    } else if (table == "T231") {
      recreate_t231_rates(u, templ);
      rc::drop_work_cache(u.rc, u.work_path(), table);
    } else if (table == "T254" || table == "T264") {
      enclose_family_names(u, table);
    } else if (table == "T286") {
      derive_form_name_rows(u);
    }
  }
}

}  // namespace zq::user
