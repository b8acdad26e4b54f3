// Block v<20: five text fields of the dedicated-name tables T014 and T024,
// and four of them in the document lines T040, take the templates' types
// and sizes, keeping their values. It writes no record of its own.
#include "platform/db/database.h"
#include "runcontrol/run_context.h"
#include "runcontrol/schema_ops.h"
#include "runcontrol/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks_late.h"

namespace zq::design {

void retype_reference_and_line_texts(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  // T040 keeps its A003 as it is: that field is not retyped there.
  const rc::FieldSet reference_texts{"A003", "A010", "A011", "A012", "A015"};
  const rc::FieldSet line_texts{"A010", "A011", "A012", "A015"};
  for (const char* table : {"T014", "T024", "T040"}) {
    if (!has_table(u, table)) continue;
    const bool lines = std::string_view(table) == "T040";
    rc::retype_field_w(u.database(), upd.db(), table, lines ? line_texts : reference_texts);
    drop_caches(u, table);
  }
  u.compact = true;
}

}  // namespace zq::design
