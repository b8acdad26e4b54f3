// Block v<8: the hierarchy's link fields and the types of the settings
// texts.
#include "platform/db/database.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks.h"

namespace zq::design {

void hierarchy_links_and_settings_texts(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  if (has_table(u, "T000")) {
    rc::FieldSet links;
    links.range("L007", "L008");
    rc::clone_template_field(u.database(), upd.db(), "T000", links, rc::FieldForm::replace);
    drop_caches(u, "T000");
  }
  if (has_table(u, "T031")) {
    require_template_fields(upd.db(), "T031", {"A016", "A017", "A018", "A019", "A020"});
    rc::FieldSet texts;
    texts.range("A016", "A020");
    rc::RetypeOptions options;
    // E010 is re-created empty in the same pass, in the template's order.
    options.clone_alongside.add("E010");
    rc::retype_field_w(u.database(), upd.db(), "T031", texts, options);
    drop_caches(u, "T031");
  }
}

}  // namespace zq::design
