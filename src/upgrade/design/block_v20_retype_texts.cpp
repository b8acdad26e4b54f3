// Block v<20: five text fields of the dedicated-name tables T014 and T024,
// and four of them in the document lines T040, take the templates' types
// and sizes, keeping their values. It writes no record of its own.
#include <initializer_list>
#include <string_view>

#include "platform/db/database.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks_late.h"

namespace zq::design {

namespace {

// A field the template lacks would keep its old type: the upgrade fails
// instead, as the other retypes from a template do.
void retype_texts(rc::UpgradeContext& u, const db::Database& templ, const char* table,
                  std::initializer_list<std::string_view> names) {
  require_template_fields(templ, table, names);
  rc::FieldSet fields;
  for (std::string_view n : names) fields.add(n);
  rc::retype_field_w(u.database(), templ, table, fields);
  drop_caches(u, table);
}

}  // namespace

void retype_reference_and_line_texts(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  for (const char* table : {"T014", "T024"}) {
    if (has_table(u, table)) retype_texts(u, upd.db(), table, {"A003", "A010", "A011", "A012", "A015"});
  }
  // T040 keeps its A003 as it is: that field is not retyped there.
  if (has_table(u, "T040")) retype_texts(u, upd.db(), "T040", {"A010", "A011", "A012", "A015"});
  u.compact = true;
}

}  // namespace zq::design
