// data_update_e_sub: the upgrade frame for one other-settings database. Its
// blocks are the three step procedures, each run whenever the frame upgrades
// (their places test the version themselves); the frame writes version 282
// after the last of them, with no closing record: only a record under way
// ahead of the commit, taken back once the commit stands (frame.h).
#include "runcontrol/frame/frame.h"
#include "upgrade/other/other_upgrade.h"
#include "upgrade/other/step_procedures.h"

namespace zq::other {

namespace {

constexpr rc::Block kBlocks[] = {
    ZQ_BLOCK(rc::kAlways, data_update_e_sub01),
    ZQ_BLOCK(rc::kAlways, data_update_e_sub02),
    ZQ_BLOCK(rc::kAlways, data_update_e_sub03),
};

constexpr rc::KindDescription kOtherKind{
    .password = rc::DbKind::other,
    .full_run_label = kOtherLabel,
    .target_version = kOtherVersion,
    .backup = rc::BackupRule::interactive,
    .backup_reminder = "その他ﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。",
    .backup_done = "その他ﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。",
    .file_text = "zqその他.mdb",
    .closing = rc::ClosingRecord::none,
};

}  // namespace

const rc::KindDescription& other_kind() { return kOtherKind; }

std::span<const rc::Block> other_blocks() { return kBlocks; }

void data_update_e_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label) {
  rc::run_upgrade_frame(ctx, other_kind(), {.path = path, .name = name, .label = label},
                        other_blocks());
}

}  // namespace zq::other
