// data_update_c: finds the user databases through the database list S000 of
// the system database and takes each through one stage.
#include <exception>
#include <string>

#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/user/user_upgrade.h"

namespace zq::user {

namespace {

// Walks S000 in Key00 order to its end. "T154" sorts before "T254", so the
// standard path is known when a user row is reached.
void walk_list(rc::RunContext& ctx) {
  db::Recordset& list = ctx.rs[dblist::kSlot];
  if (rc::rs_movefirst(ctx, dblist::kSlot) != 0) return;

  // The work database is the first row's file; only the full run drops caches.
  std::string work_path;
  if (ctx.strkub.empty()) work_path = dblist::text(list, "A011");
  std::string standard_path;

  for (; !list.eof(); list.move_next()) {
    const std::string code = dblist::text(list, "A000");
    if (code == dblist::kStandardRow) {
      if (!list.get("A011").is_null()) standard_path = dblist::text(list, "A011");
      continue;
    }
    if (code != dblist::kUserRow) continue;
    const rc::FrameArgs a = dblist::row_frame_args(ctx, list, dblist::kUserRow, "datc", kUserLabel);
    data_update_c_sub(ctx, a.path, a.name, a.label, work_path, standard_path);
  }
}

}  // namespace

void data_update_c(rc::RunContext& ctx) {
  dblist::run_list_walk(ctx, "ユーザーのバージョンアップ: データ表一覧 S000 を読めませんでした。",
                        [&] { walk_list(ctx); });
}

}  // namespace zq::user
