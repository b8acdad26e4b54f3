// data_update_d_sub: the upgrade frame for one learning database.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "codeconv/code_update.h"
#include "runcontrol/frame/frame.h"
#include "upgrade/learning/blocks_v52_v69.h"
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/learning_upgrade.h"

namespace zq::learning {

namespace {

// The code conversion of one generation. A failed conversion has written its
// error record and set the run number to -1; the upgrade then ends and its
// changes are undone.
template <int Generation>
void convert_codes(rc::UpgradeContext& u) {
  std::string table;
  if (!codeconv::code_update_d(u.rc, u.path(), table, u.label(), Generation)) u.decline();
}

const rc::Block kConversions[] = {
    {5, convert_codes<0>, "code_update_d generation 0"},
    {6, convert_codes<1>, "code_update_d generation 1"},
    {10, convert_codes<2>, "code_update_d generation 2"},
};

[[noreturn]] void missing_steps(std::string_view procedure) {
  throw rc::UpgradeError("学習ﾃﾞｰﾀの更新処理 " + std::string(procedure) +
                         " の手順がまだ揃っていないため、バージョン 69 には更新しません。");
}

// Places of the step procedures that are not complete yet, one per place.
void missing_sub01(rc::UpgradeContext&) { missing_steps("data_update_d_sub01"); }
void missing_sub02(rc::UpgradeContext&) { missing_steps("data_update_d_sub02"); }
void missing_sub03(rc::UpgradeContext&) { missing_steps("data_update_d_sub03"); }
void missing_sub04(rc::UpgradeContext&) { missing_steps("data_update_d_sub04"); }

constexpr rc::Block kMissing[] = {
    {rc::kAlways, missing_sub01, "missing step procedure"},
    {rc::kAlways, missing_sub02, "missing step procedure"},
    {rc::kAlways, missing_sub03, "missing step procedure"},
    {rc::kAlways, missing_sub04, "missing step procedure"},
};

constexpr rc::KindDescription kLearningKind{
    .password = rc::DbKind::learning,
    .full_run_label = kLearningLabel,
    .target_version = kTargetVersion,
    .backup = rc::BackupRule::interactive,
    .backup_reminder = "学習ﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。",
    .backup_done = "学習ﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。",
    .file_text = "zq学習.mdb",
    .closing = rc::ClosingRecord::version,
};

}  // namespace

const rc::KindDescription& learning_kind() { return kLearningKind; }

std::span<const StepProcedure> learning_step_procedures() {
  // Every place is complete: the frame writes 69 after data_update_d_sub04.
  static const StepProcedure procedures[] = {
      {"data_update_d_sub01", steps_sub01(), true},
      {"data_update_d_sub02", steps_sub02(), true},
      {"data_update_d_sub03", steps_sub03(), true},
      {"data_update_d_sub04", steps_sub04(), true},
  };
  return procedures;
}

bool run_learning_frame(rc::RunContext& ctx, const rc::FrameArgs& args,
                        std::span<const StepProcedure> procedures) {
  std::vector<std::span<const rc::Block>> lists{kConversions};
  for (std::size_t place = 0; place < procedures.size(); ++place) {
    lists.push_back(procedures[place].steps);
    if (!procedures[place].complete) {
      // Places past the fourth fail as the fourth does.
      lists.push_back(std::span(kMissing).subspan(std::min(place, std::size(kMissing) - 1), 1));
      break;
    }
  }
  std::vector<rc::Block> blocks = rc::chain_blocks(lists);
  // Steps 51 to 53 in a row (step 52 only rewrites a setting): step 51
  // hands its moves on to step 53, and the learning tables' keys are
  // rewritten once. The blocks run or not together, below 51.
  static constexpr void (*kRekeyChain[])(rc::UpgradeContext&) = {rekey_learning_rows, set_standard_code_format,
                                                                 code_update_numbers};
  rc::join_chain(blocks, 51, kRekeyChain, rekey_learning_rows_handing_on);
  return rc::run_upgrade_frame(ctx, learning_kind(), args, blocks);
}

void data_update_d_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& standard_path,
                       const std::string& user_path) {
  run_learning_frame(ctx,
                     {.path = path,
                      .name = name,
                      .label = label,
                      .standard_path = standard_path,
                      .user_path = user_path},
                     learning_step_procedures());
}

}  // namespace zq::learning
