/*
 * Opens a database into a context slot and keeps one read transaction on it until destruction,
 * when the slot is released.
 */
#include "runcontrol/ops/side_database.h"

#include "platform/db/database.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

SideDatabase::SideDatabase(RunContext& ctx, int slot, const std::string& path, DbKind kind)
    : ctx_(ctx), slot_(slot) {
  ctx_.db[slot_] = ctx_.ws.open_database(path, false, false, db_password(ctx_, kind));
  try {
    // If the read transaction cannot begin, the slot just opened is released before the error goes
    // on, because no destructor runs for an object whose constructor threw.
    reads_.emplace(ctx_.db[slot_]);
  } catch (...) {
    release_db_slot(ctx_, slot_);
    throw;
  }
}

SideDatabase::~SideDatabase() {
  // The transaction ends before its database's slot is released.
  reads_.reset();
  release_db_slot(ctx_, slot_);
}

db::Database& SideDatabase::db() { return ctx_.db[slot_]; }

}  // namespace zq::rc
