// data_update_a: finds the design-document databases through the database
// list S000 of the system database and upgrades each.
#include <exception>
#include <string>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/design/design_upgrade.h"

namespace zq::design {

namespace {

// Walks S000 and calls the frame for each design row. A frame's failure is
// its own (error record, run number -1); the walk goes on.
void walk_list(rc::RunContext& ctx) {
  const bool full_run = ctx.strkub.empty();
  db::Recordset& list = ctx.rs[dblist::kSlot];

  // The work database's path: A011 of the row "\LINK".
  const std::string work_path = full_run ? dblist::path_of_row(list, dblist::kWorkRow) : std::string();
  if (rc::rs_movefirst(ctx, dblist::kSlot) != 0) return;

  while (!list.eof()) {
    if (dblist::text(list, "A000") == dblist::kDesignRow) {
      const rc::FrameArgs a =
          dblist::row_frame_args(ctx, list, dblist::kDesignRow, "data", kDesignLabel);
      data_update_a_sub(ctx, a.path, a.name, a.label, work_path);
      // A block may have walked the list on (to its end, or off every row).
      if (!list.is_open() || list.eof() || list.bof() || list.no_match()) break;
    }
    list.move_next();
  }
}

}  // namespace

void data_update_a(rc::RunContext& ctx) {
  // The list is closed only at the end: the blocks walk it on from the design row.
  dblist::run_list_walk(ctx, "設計書のバージョンアップ: データ表一覧 S000 を読めませんでした。",
                        [&] { walk_list(ctx); });
}

}  // namespace zq::design
