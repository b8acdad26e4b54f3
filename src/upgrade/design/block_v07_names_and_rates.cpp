// Block v<7: the text fields of the document list take the template's types,
// and the rate fields of T031 and T040 come from the templates with their
// starting values.
#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "runcontrol/schema_ops.h"
#include "runcontrol/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks.h"

namespace zq::design {

namespace {

void set_hundred(db::Recordset& r, std::initializer_list<const char*> fields) {
  for (const char* f : fields) r.set(f, db::Value(100));
}

void retype_document_names(rc::UpgradeContext& u, db::Database& templ) {
  require_template_fields(templ, "T030", {"A020", "A021", "A022", "A023", "A024"});
  rc::FieldSet names;
  names.range("A020", "A024");
  rc::retype_field_w(u.database(), templ, "T030", names);
  drop_caches(u, "T030");
}

void settings_rates(rc::UpgradeContext& u, db::Database& templ) {
  rc::FieldSet rates;
  rates.range("S030", "S039");
  rc::clone_template_field(u.database(), templ, "T031", rates, rc::FieldForm::replace);
  {
    SlotTable settings(u, kTableSlot, "T031");
    settings.edit_each([](db::Recordset& r) {
      set_hundred(r, {"S030", "S031", "S032", "S033", "S034", "S035"});
      r.set("I052", db::Value(1));
    });
  }
  drop_caches(u, "T031");
}

void line_rates(rc::UpgradeContext& u, db::Database& templ) {
  rc::FieldSet rates{"S010"};
  rates.range("S030", "S039").range("I050", "I055");
  rc::clone_template_field(u.database(), templ, "T040", rates, rc::FieldForm::replace);
  {
    SlotTable lines(u, kTableSlot, "T040");
    lines.edit_each([](db::Recordset& r) {
      set_hundred(r, {"S010", "S030", "S031", "S032", "S033", "S034", "S035"});
      r.set("I052", db::Value(0));
    });
  }
  drop_caches(u, "T040");
}

}  // namespace

void retype_document_names_and_add_rates(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  if (has_table(u, "T030")) retype_document_names(u, upd.db());
  if (has_table(u, "T031")) settings_rates(u, upd.db());
  if (has_table(u, "T040")) line_rates(u, upd.db());
}

}  // namespace zq::design
