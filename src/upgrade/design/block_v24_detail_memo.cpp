// Block v<24: the field E010 of T041 is re-created from the template: its
// old values go, every row is left Null.
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks_late.h"

namespace zq::design {

void recreate_line_detail_memo(rc::UpgradeContext& u) {
  u.step_caption("設計書(T041) 更新中");
  {
    rc::UpdateDb upd(u.rc, /*wait_first=*/true);
    if (has_table(u, "T041")) {
      rc::clone_template_field(u.database(), upd.db(), "T041", rc::FieldSet{"E010"},
                               rc::FieldForm::replace);
      drop_caches(u, "T041");
    }
    u.compact = true;
  }
  u.step_record(24);
}

}  // namespace zq::design
