// data_update_b: finds the standard databases through the database list S000
// of the system database and takes each, or the companion file beside each,
// through the standard upgrade.
#include <exception>
#include <string>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/env/path.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/standard/standard_upgrade.h"

namespace zq::standard {

namespace {

constexpr int kCompanionFlag = -1;

// Walks S000 and upgrades the file of each standard row. A stage's failure
// is its own (error record, run number -1); the walk goes on.
void walk_list(rc::RunContext& ctx, bool companions, const StandardBlocks& blocks) {
  db::Recordset& list = ctx.rs[dblist::kSlot];
  if (rc::rs_movefirst(ctx, dblist::kSlot) != 0) return;

  // The work database's row sorts first in the list; only the full run has
  // a work path.
  std::string work_path;
  if (ctx.strkub.empty()) work_path = dblist::text(list, "A011");

  for (; !list.eof(); list.move_next()) {
    if (dblist::text(list, "A000") != dblist::kStandardRow) continue;
    rc::FrameArgs args =
        dblist::row_frame_args(ctx, list, dblist::kStandardRow, "datb", kStandardLabel);
    args.work_path = work_path;
    // The companion file goes under the name and label of its database.
    if (companions) {
      try {
        args.path = companion_path(ctx, args.path);
      } catch (const rc::PathFault& e) {
        // A standard database that cannot be looked at (or holds no file)
        // may have a companion to upgrade: that stage fails, as one that
        // cannot be opened does.
        rc::log_upgrade_error(ctx, args.path, args.name, e.what());
        continue;
      }
    }
    data_update_b_sub(ctx, args, blocks);
  }
}

}  // namespace

std::string companion_path(rc::RunContext& ctx, const std::string& path) {
  // A standard database that is not there has no companion to upgrade; it
  // is passed over as quietly as the first pass passes over it. One that
  // cannot be looked at, or holds no file, fails as the first pass fails it.
  if (!rc::regular_file_there(ctx, path)) return {};
  std::string folder = path;
  std::string name;
  if (rc::filesystemobject(ctx, "Path", folder, name) != 0) return {};
  const std::string base = name.substr(0, name.find('.'));
  return env::join_path(folder, base + "2.mdb");
}

void data_update_b(rc::RunContext& ctx, int flag) { data_update_b(ctx, flag, standard_blocks()); }

void data_update_b(rc::RunContext& ctx, int flag, const StandardBlocks& blocks) {
  dblist::run_list_walk(ctx, "標準のバージョンアップ: データ表一覧 S000 を読めませんでした。",
                        [&] { walk_list(ctx, flag == kCompanionFlag, blocks); });
}

}  // namespace zq::standard
