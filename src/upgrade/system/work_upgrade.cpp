// The work database upgrade: every work database that S000 names in a
// "\LINK" row to work version 7. Its work tables are re-created from the
// same-named tables of the update-data database (never edited row by row)
// and its documents get the access rights of the work database (pass B).
//
// Records name the table at hand: the last table a block handled, as the
// error record of a failure at that moment would.
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "platform/env/env.h"
#include "runcontrol/ops/access_rights.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/common/passwords.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/system/system_blocks.h"
#include "upgrade/system/system_upgrade.h"

namespace zq::upgrade {

namespace {

constexpr std::string_view kWorkLabel = "作業";
constexpr std::string_view kWorkKey = "link";
constexpr std::string_view kFileText = "zq作業.mdb";

void work_record(rc::UpgradeContext& u, int number, std::string_view m010) {
  rc::log_write(u.rc, 0, u.path(), u.error_name(), "更新=" + std::to_string(number), rc::kLogInfo,
                m010, "");
}

// Re-creates each table (deleted first when present) and then sets pass B
// on the whole database, so the new tables carry the work database's rights.
void recreate_work_tables(rc::UpgradeContext& u, std::initializer_list<std::string_view> tables) {
  rc::UpdateDb upd(u.rc);
  for (std::string_view table : tables) {
    u.set_error_name(table);
    rc::recreate_table_from_template(u.database(), upd.db(), table, rc::TableDelete::if_present);
  }
  rc::set_document_permissions(u.database(), rc::PermissionPass::b);
}

// The release's work tables run through the blocks in threshold order 3, 4,
// 7, 6: U530 was re-created with its fields' descriptions only after the
// step that introduced U500 to U530, so a database below 6 gets U530 twice
// and keeps the second one.
constexpr rc::Block kWorkBlocks[] = {
    ZQ_BLOCK(3, recreate_u430_u436),
    ZQ_BLOCK(4, grant_database_open),
    ZQ_BLOCK(7, recreate_u500_to_u530),
    ZQ_BLOCK(6, recreate_u530_with_descriptions),
};

rc::KindDescription make_work_kind() {
  rc::KindDescription k;
  k.password = rc::DbKind::work;
  k.full_run_label = kWorkLabel;
  k.target_version = 7;
  k.backup = rc::BackupRule::none;
  k.file_text = kFileText;
  k.closing = rc::ClosingRecord::version;
  // Every upgrade runs the block below 7, whose last table is U530.
  k.closing_a011 = "U530";
  k.compacts = false;
  return k;
}

}  // namespace

void recreate_u430_u436(rc::UpgradeContext& u) { recreate_work_tables(u, {"U430", "U436"}); }

// "Users" may open the work database; every other document as pass B.
void grant_database_open(rc::UpgradeContext& u) {
  rc::set_document_permissions(u.database(), rc::PermissionPass::b, /*databases_rule=*/true);
}

void recreate_u500_to_u530(rc::UpgradeContext& u) {
  recreate_work_tables(u, {"U500", "U510", "U520", "U530"});
  work_record(u, 7, "zq作業.mdb を更新しました。");
}

// U530 once more, now with its fields' descriptions, and with the rights of
// every other work table.
void recreate_u530_with_descriptions(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  u.step_caption("U530 作成中");
  u.set_error_name("U530");
  rc::recreate_table_from_template(u.database(), upd.db(), "U530", rc::TableDelete::repeatedly,
                                   /*copy_field_descriptions=*/true);
  rc::set_document_permissions(u.database(), rc::PermissionPass::b);
  work_record(u, 6, "zq作業.mdb U530 を更新しました。");
}

std::span<const rc::Block> work_blocks() { return kWorkBlocks; }

const rc::KindDescription& work_kind() {
  static const rc::KindDescription kind = make_work_kind();
  return kind;
}

void data_update_link(rc::RunContext& ctx) {
  // A010 and A011 of an error record outside the frame: as they stand.
  std::string path;
  std::string name;
  // Slot 1 holds the system database and S000 for the walk; released on
  // every way out.
  dblist::ListSlotsGuard slots(ctx);
  try {
    db::Recordset& list = dblist::open_list_slots(ctx);
    if (rc::rs_movefirst(ctx, dblist::kSlot) != 0) return;
    for (; !list.eof(); list.move_next()) {
      if (dblist::text(list, "A000") != dblist::kWorkRow) continue;
      if (ctx.strkub == kWorkKey) {
        path = ctx.gstrfile;
        name = dblist::kWorkRow;
      } else {
        path = dblist::text(list, "A011");
        name = dblist::text(list, "A012");
      }
      // Only nothing there is passed over: a path that cannot be looked at,
      // or holds no file, fails in the frame, which ends the walk.
      if (path.empty() || ctx.env.presence(path).absent()) continue;
      rc::FrameArgs args;
      args.path = path;
      args.name = name;
      args.label = kWorkLabel;
      const bool failed_before = ctx.run == -1;
      rc::run_upgrade_frame(ctx, work_kind(), args, work_blocks());
      // A failed upgrade ends the walk.
      if (ctx.run == -1 && !failed_before) return;
    }
  } catch (const db::Error& e) {
    rc::log_upgrade_error(ctx, path, name, e.description());
  } catch (const std::exception& e) {
    rc::log_upgrade_error(ctx, path, name, e.what());
  }
}

}  // namespace zq::upgrade
