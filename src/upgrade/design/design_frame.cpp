// data_update_a_sub: the upgrade frame for one design-document database.
#include "runcontrol/frame/frame.h"
#include "upgrade/design/design_blocks.h"
#include "upgrade/design/design_upgrade.h"

namespace zq::design {

namespace {

constexpr rc::KindDescription kDesignKind{
    .password = rc::DbKind::design,
    .full_run_label = kDesignLabel,
    .target_version = 26,
    .backup = rc::BackupRule::stamped_k,
    .backup_kind_text = "data",
    .backup_reminder = "設計書ﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。",
    .backup_done = "設計書ﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。",
    .file_text = "zq設計書.mdb",
    .closing = rc::ClosingRecord::version,
    .closing_message_compact = "zq設計書.mdb を更新しました。（最適化処理が必要）",
    .compacts = true,
    .compact_caption = "設計書 最適化中 ",
};

}  // namespace

const rc::KindDescription& design_kind() { return kDesignKind; }

std::vector<rc::Block> design_frame_blocks(std::span<const rc::Block> blocks) {
  std::vector<rc::Block> out(blocks.begin(), blocks.end());
  // Blocks v<3 to v<5 neither read nor write M900 nor add an index to
  // T040; v<6's code conversion writes A001 and A004 of T040 only.
  static constexpr void (*kChain[])(rc::UpgradeContext&) = {
      fraction_rates_code_notes_and_labour_corrections, round_rates_and_add_line_flag,
      document_unit_lists_and_dates, renumber_document_categories, code_conversion_and_note_separator};
  rc::join_chain(out, 2, kChain, fraction_rates_code_notes_and_labour_corrections_separating);
  return out;
}

void data_update_a_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path) {
  rc::run_upgrade_frame(ctx, design_kind(),
                        {.path = path, .name = name, .label = label, .work_path = work_path},
                        design_frame_blocks(design_blocks()));
}

}  // namespace zq::design
