// Block v<21: removes the field A003W that an earlier release's retyping
// left in the document lines T040. It writes no record of its own.
#include "platform/db/database.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks_late.h"

namespace zq::design {

void remove_line_text_leftover(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  if (has_table(u, "T040")) {
    // Only where the template of T040 has an A003 can the leftover exist.
    const db::TableDef templ = upd.db().table_def("T040");
    const db::TableDef lines = u.database().table_def("T040");
    if (templ.find_field("A003") != nullptr && lines.find_field("A003W") != nullptr) {
      u.database().delete_field("T040", "A003W");
    }
    drop_caches(u, "T040");
  }
  u.compact = true;
}

}  // namespace zq::design
