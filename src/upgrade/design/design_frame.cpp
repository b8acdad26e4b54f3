// data_update_a_sub: the upgrade frame for one design-document database.
#include "runcontrol/frame.h"
#include "upgrade/design/design_upgrade.h"

namespace zq::design {

const rc::KindDescription& design_kind() {
  static const rc::KindDescription kind = [] {
    rc::KindDescription k;
    k.password = rc::DbKind::design;
    k.full_run_label = kDesignLabel;
    k.target_version = 26;
    k.backup = rc::BackupRule::stamped_k;
    k.backup_kind_text = "data";
    k.backup_reminder = "設計書ﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。";
    k.backup_done = "設計書ﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。";
    k.file_text = "zq設計書.mdb";
    k.closing = rc::ClosingRecord::version;
    k.closing_message_compact = "zq設計書.mdb を更新しました。（最適化処理が必要）";
    k.compacts = true;
    k.compact_caption = "設計書 最適化中 ";
    return k;
  }();
  return kind;
}

void data_update_a_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path) {
  rc::FrameArgs args;
  args.path = path;
  args.name = name;
  args.label = label;
  args.work_path = work_path;
  rc::run_upgrade_frame(ctx, design_kind(), args, design_blocks());
}

}  // namespace zq::design
