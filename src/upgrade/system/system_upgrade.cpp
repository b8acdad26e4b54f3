// The system database upgrade: ZQsys.mdb and its list S000 to system
// version 10.
#include <string>

#include "runcontrol/ops/database_list.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/run_context.h"
#include "upgrade/system/system_blocks.h"
#include "upgrade/system/system_upgrade.h"

namespace zq::upgrade {

namespace {

// The list's release history, one block per version that changed it (none
// for version 6). Steps 3 to 7 rework rows, 8 to 10 the table's definition.
constexpr rc::Block kSystemBlocks[] = {
    ZQ_BLOCK(3, renumber_from_ten),
    ZQ_BLOCK(4, move_slot_registrations),
    ZQ_BLOCK(5, add_expense_rows_and_renumber),
    ZQ_BLOCK(7, replace_keyword_row),
    ZQ_BLOCK(8, add_template_fields),
    ZQ_BLOCK(9, remove_duplicate_base_prices),
    ZQ_BLOCK(10, add_template_indexes),
};

constexpr std::string_view kSystemLabel = "ｼｽﾃﾑ";
constexpr std::string_view kSystemKey = "sys";

rc::KindDescription make_system_kind() {
  rc::KindDescription k;
  k.password = rc::DbKind::system;
  k.full_run_label = kSystemLabel;
  k.target_version = 10;
  k.backup = rc::BackupRule::none;
  k.file_text = "zqsys.mdb";
  k.closing = rc::ClosingRecord::version;
  k.closing_message = "zqsys.mdb システムを更新しました。";
  k.compacts = false;
  return k;
}

}  // namespace

std::span<const rc::Block> system_blocks() { return kSystemBlocks; }

const rc::KindDescription& system_kind() {
  static const rc::KindDescription kind = make_system_kind();
  return kind;
}

void data_update_sys(rc::RunContext& ctx) {
  rc::FrameArgs args;
  if (ctx.strkub == kSystemKey) {
    args.path = ctx.gstrfile;
    args.label = ctx.gstrname.empty() ? std::string(kSystemLabel) : ctx.gstrname;
  } else {
    args.path = ctx.gstrsys + std::string(dblist::kFile);
    args.label = kSystemLabel;
  }
  // Every record of this upgrade names the list.
  args.name = dblist::kTable;
  rc::run_upgrade_frame(ctx, system_kind(), args, system_blocks());
}

}  // namespace zq::upgrade
