// data_update_d: finds the learning database through the database list S000
// of the system database and upgrades it.
#include <exception>
#include <string>

#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/learning/learning_upgrade.h"

namespace zq::learning {

namespace {

// Walks S000 in Key00 order to its end. "T154" and "T254" sort before
// "T330", so the standard and user paths are known when the frame runs.
void walk_list(rc::RunContext& ctx) {
  db::Recordset& list = ctx.rs[dblist::kSlot];
  if (rc::rs_movefirst(ctx, dblist::kSlot) != 0) return;

  std::string standard_path;
  std::string user_path;
  for (; !list.eof(); list.move_next()) {
    const std::string code = dblist::text(list, "A000");
    if (code == dblist::kStandardRow) {
      standard_path = dblist::text(list, "A011");
    } else if (code == dblist::kUserRow) {
      user_path = dblist::text(list, "A011");
    } else if (code == dblist::kLearningRow) {
      const rc::FrameArgs a =
          dblist::row_frame_args(ctx, list, dblist::kLearningRow, "datd", kLearningLabel);
      data_update_d_sub(ctx, a.path, a.name, a.label, standard_path, user_path);
    }
  }
}

}  // namespace

void data_update_d(rc::RunContext& ctx) {
  dblist::run_list_walk(ctx, "学習のバージョンアップ: データ表一覧 S000 を読めませんでした。",
                        [&] { walk_list(ctx); });
}

}  // namespace zq::learning
