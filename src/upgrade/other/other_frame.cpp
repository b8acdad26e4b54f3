// data_update_e_sub: the upgrade frame for one other-settings database. Its
// blocks are the three step procedures, each run whenever the frame upgrades
// (their places test the version themselves); the frame writes version 282
// after the last of them, with no closing record.
#include "runcontrol/frame.h"
#include "upgrade/other/other_upgrade.h"
#include "upgrade/other/step_procedures.h"

namespace zq::other {

namespace {

constexpr rc::Block kBlocks[] = {
    {rc::kAlways, data_update_e_sub01, "data_update_e_sub01"},
    {rc::kAlways, data_update_e_sub02, "data_update_e_sub02"},
    {rc::kAlways, data_update_e_sub03, "data_update_e_sub03"},
};

}  // namespace

const rc::KindDescription& other_kind() {
  static const rc::KindDescription kind = [] {
    rc::KindDescription k;
    k.password = rc::DbKind::other;
    k.full_run_label = kOtherLabel;
    k.target_version = kOtherVersion;
    k.backup = rc::BackupRule::interactive;
    k.backup_kind_text = "";
    k.backup_reminder = "その他ﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。";
    k.backup_done = "その他ﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。";
    k.file_text = "zqその他.mdb";
    k.closing = rc::ClosingRecord::none;
    k.compacts = false;
    return k;
  }();
  return kind;
}

std::span<const rc::Block> other_blocks() { return kBlocks; }

void data_update_e_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label) {
  rc::FrameArgs args;
  args.path = path;
  args.name = name;
  args.label = label;
  rc::run_upgrade_frame(ctx, other_kind(), args, other_blocks());
}

}  // namespace zq::other
