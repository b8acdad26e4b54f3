// The two stages of the user database upgrade, each one run of the upgrade
// frame with its own description and ordered block list.
#include <string>

#include "runcontrol/frame/frame.h"
#include "upgrade/user/user_upgrade.h"

namespace zq::user {

namespace {

// What both stages share.
constexpr rc::KindDescription kUserKind{
    .password = rc::DbKind::user,
    .full_run_label = kUserLabel,
    .backup = rc::BackupRule::interactive,
    .backup_reminder = "ﾕｰｻﾞｰﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。",
    .backup_done = "ﾕｰｻﾞｰﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。",
    .file_text = "zqﾕｰｻﾞｰ.mdb",
};

// Copies the shared description and changes only what the first stage differs in: target version
// 10 and the closing-record choice empty_a012. The immediately called lambda lets this
// copy-and-edit happen at compile time.
constexpr rc::KindDescription kFirstStageKind = [] {
  rc::KindDescription k = kUserKind;
  k.target_version = kFirstStageVersion;
  k.closing = rc::ClosingRecord::empty_a012;
  return k;
}();

// The second stage targets version 37 and writes the closing record of kind version. It also turns
// compaction on, with the caption below.
constexpr rc::KindDescription kSecondStageKind = [] {
  rc::KindDescription k = kUserKind;
  k.target_version = kSecondStageVersion;
  k.closing = rc::ClosingRecord::version;
  k.compacts = true;
  k.compact_caption = "ユーザー 最適化中 ";
  return k;
}();

}  // namespace

// Both return references to the namespace-scope constants, which live for the whole program.
const rc::KindDescription& first_stage_kind() { return kFirstStageKind; }
const rc::KindDescription& second_stage_kind() { return kSecondStageKind; }

// Runs only the first-stage frame. No standard path is passed, unlike in data_update_c_sub.
bool data_update_c_v10(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path) {
  return rc::run_upgrade_frame(ctx, first_stage_kind(),
                               {.path = path, .name = name, .label = label, .work_path = work_path},
                               first_stage_blocks());
}

// Hands run_two_stages one set of frame arguments and both stage descriptions with their block
// lists, the first stage first.
bool data_update_c_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path,
                       const std::string& standard_path) {
  return rc::run_two_stages(ctx,
                            {.path = path,
                             .name = name,
                             .label = label,
                             .work_path = work_path,
                             .standard_path = standard_path},
                            {first_stage_kind(), first_stage_blocks()},
                            {second_stage_kind(), second_stage_blocks()});
}

}  // namespace zq::user
