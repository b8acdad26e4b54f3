// Block v<10: the reference tables get the template's missing indexes, and
// the settings rows of every listed document are filled from fields of their
// own and of the document.
#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks.h"
#include "upgrade/design/standard_set_entries.h"

namespace zq::design {

namespace {

// The row's value of `field` plus `add`; a Null stays Null.
db::Value plus(const db::Value& v, int add) {
  if (v.is_null() || add == 0) return v;
  return db::Value(static_cast<long long>(v.to_int()) + add);
}

void fill_document_settings(rc::UpgradeContext& u, db::Database& templ) {
  rc::clone_template_field(u.database(), templ, "T031",
                           rc::FieldSet{"I012", "I013", "L011", "I017", "I018"},
                           rc::FieldForm::replace);
  {
    SlotTable documents(u, kSideSlot, "T030");
    SlotTable settings(u, kTableSlot, "T031");
    each_row_of_each_document(documents, settings, [&](db::Recordset& doc, db::Recordset& row) {
      const bool has_units = required(u, doc, "I010").to_double() != 0;
      const db::Value i010 = row.get("I010");
      const db::Value i011 = row.get("I011");
      const db::Value l010 = row.get("L010");
      const db::Value i015 = row.get("I015");
      const db::Value i016 = row.get("I016");
      row.edit();
      row.set("I012", i010);
      row.set("I013", i011);
      row.set("L011", plus(l010, has_units ? 2 : 0));
      row.set("I017", i015);
      row.set("I018", i016);
      row.set("I065", db::Value(3));
      clear_repeated_standard_entries(row);
      row.update();
    });
  }
  drop_caches(u, "T031");
}

}  // namespace

void reference_indexes_and_document_settings(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  for (const char* table : {"T010", "T020"}) {
    if (!has_table(u, table)) continue;
    rc::clone_template_index(u.database(), upd.db(), table, rc::IndexForm::add_if_missing);
    drop_caches(u, table);
  }
  if (has_table(u, "T031")) fill_document_settings(u, upd.db());
}

}  // namespace zq::design
