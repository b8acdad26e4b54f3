/*
 * Finds the standard database's path and holds one of its tables open in rs 5 on Key00 for as long
 * as a StandardTable lives.
 */
#include "upgrade/user/standard_database.h"

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::user {

std::string standard_database_path(rc::UpgradeContext& u) {
  // A path handed down wins; the database list is asked only when none was given.
  if (!u.args.standard_path.empty()) return u.args.standard_path;
  return dblist::standard_database_path(u.rc);
}

StandardTable::StandardTable(rc::RunContext& ctx, const std::string& path, const std::string& table)
    : ctx_(ctx), standard_(ctx, kStandardDbSlot, path, rc::DbKind::standard) {
  try {
    ctx_.rs[kStandardTableSlot] = standard_.db().open_recordset(table);
    ctx_.rs[kStandardTableSlot].set_index("Key00");
  } catch (...) {
    rc::release_rs_slot(ctx_, kStandardTableSlot);
    throw;
  }
}

StandardTable::~StandardTable() { rc::release_rs_slot(ctx_, kStandardTableSlot); }

db::Recordset& StandardTable::rs() { return ctx_.rs[kStandardTableSlot]; }
db::Database& StandardTable::db() { return standard_.db(); }

}  // namespace zq::user
