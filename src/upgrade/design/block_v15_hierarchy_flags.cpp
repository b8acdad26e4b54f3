// Block v<15: the generation-3 code conversion for installation categories
// 0 and 6, the hierarchy flag I006 of T000, and fixed values in T030.
#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "runcontrol/schema_ops.h"
#include "runcontrol/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks_late.h"

namespace zq::design {

void convert_codes_and_add_hierarchy_flags(rc::UpgradeContext& u) {
  // A conversion that fails has written its error record; the upgrade ends
  // there rather than write the new version over half-converted codes.
  if (u.rc.gintkub == 0 || u.rc.gintkub == 6) convert_codes(u, 3);
  u.step_caption("設計書階層(T000) 更新中");
  {
    rc::UpdateDb upd(u.rc);
    if (has_table(u, "T000")) {
      rc::clone_template_field(u.database(), upd.db(), "T000", rc::FieldSet{"I006"},
                               rc::FieldForm::replace);
      {
        SlotTable hierarchy(u, kTableSlot, "T000");
        hierarchy.edit_each([](db::Recordset& node) {
          const db::Value code = node.get("L006");
          if (code.is_null()) node.set("L006", db::Value(0));
          const bool coded = !code.is_null() && code.to_double() > 0;
          node.set("I006", db::Value(coded ? 1 : 0));
        });
      }
      drop_caches(u, "T000");
    }
    if (has_table(u, "T030")) {
      SlotTable documents(u, kTableSlot, "T030");
      documents.edit_each([](db::Recordset& doc) {
        doc.set("L023", db::Value(0));
        doc.set("L024", db::Value(0));
        doc.set("L025", db::Value(4));
      });
    }
  }
  u.step_record(15);
}

}  // namespace zq::design
