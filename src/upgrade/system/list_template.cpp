// Blocks v<8 and v<10 of the system database: S000 takes fields and indexes
// from the template S000 of the update-data database.
#include <string>

#include "platform/db/database.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/system/system_blocks.h"

namespace zq::upgrade {

// Five fields, each (re)created with the template's definition; a field the
// list already has loses its values.
void add_template_fields(rc::UpgradeContext& u) {
  u.step_caption("sys(S000) 更新中");
  {
    rc::UpdateDb upd(u.rc, /*wait_first=*/true);
    rc::clone_template_field(u.database(), upd.db(), dblist::kTable,
                             rc::FieldSet{"A101", "I100", "M100", "M110", "M900"},
                             rc::FieldForm::replace);
  }
  u.step_record(8);
}

// Every template index whose name the list lacks; indexes the list has keep
// their definitions.
void add_template_indexes(rc::UpgradeContext& u) {
  u.step_caption("sys(S000 インデックス追加) 更新中");
  {
    rc::UpdateDb upd(u.rc);
    rc::clone_template_index(u.database(), upd.db(), dblist::kTable,
                             rc::IndexForm::add_if_missing);
  }
  u.info_record("更新=10", "zqsys.mdb  S000 インデックスを追加しました。");
}

}  // namespace zq::upgrade
