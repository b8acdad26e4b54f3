// data_update_e: finds the other-settings databases through the database
// list S000 of the system database and upgrades each.
#include <exception>
#include <string>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/other/other_upgrade.h"

namespace zq::other {

namespace {

constexpr std::string_view kOtherKey = "date";

// Walks S000 and calls the frame for each row "T400". A frame's failure is
// its own (error record, run number -1); the walk goes on.
void walk_list(rc::RunContext& ctx) {
  db::Recordset& list = ctx.rs[dblist::kSlot];
  if (rc::rs_movefirst(ctx, dblist::kSlot) != 0) return;
  for (; !list.eof(); list.move_next()) {
    if (dblist::text(list, "A000") != dblist::kOtherRow) continue;
    const rc::FrameArgs a =
        dblist::row_frame_args(ctx, list, dblist::kOtherRow, kOtherKey, kOtherLabel);
    data_update_e_sub(ctx, a.path, a.name, a.label);
  }
}

}  // namespace

void data_update_e(rc::RunContext& ctx) {
  dblist::run_list_walk(ctx, "", [&] { walk_list(ctx); });
}

}  // namespace zq::other
