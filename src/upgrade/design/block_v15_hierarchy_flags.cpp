// Block v<15: the generation-3 code conversion for installation categories
// 0 and 6, the hierarchy flag I006 of T000, and fixed values in T030.
#include "platform/db/database.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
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
      // I006 is 1 for a node with a code (L006 above 0), else 0; a Null
      // code becomes 0.
      rc::clone_template_field_filled(u.database(), upd.db(), "T000", rc::FieldSet{"I006"},
                                      rc::FieldForm::replace, [](std::string_view) { return db::Value(0); });
      db::Database& design = u.database();
      design.update_rows("T000", {{"I006", db::Value(1)}}, {{"L006", ">", db::Value(0)}});
      design.update_rows("T000", {{"L006", db::Value(0)}}, {{"L006", "Is Null", db::Value()}});
      drop_caches(u, "T000");
    }
    if (has_table(u, "T030")) {
      u.database().update_rows("T030", {{"L023", db::Value(0)}, {"L024", db::Value(0)}, {"L025", db::Value(4)}});
    }
  }
  u.step_record(15);
}

}  // namespace zq::design
