// The two stage frames of one standard database: data_update_b_v10 (to 10)
// and the second stage (to 38, with compaction).
#include <vector>

#include "runcontrol/frame.h"
#include "upgrade/standard/standard_upgrade.h"

namespace zq::standard {

namespace {

constexpr const char* kFileText = "zq標準.mdb";

// The second stage's blocks: its three step procedures, one after the other.
// A step procedure that fails or declines ends the stage, so running them as
// one list is running them in turn.
std::vector<rc::Block> second_stage_list(const StandardBlocks& blocks) {
  std::vector<rc::Block> all;
  for (std::span<const rc::Block> step : {blocks.sub01, blocks.sub02, blocks.sub03}) {
    all.insert(all.end(), step.begin(), step.end());
  }
  return all;
}

}  // namespace

const rc::KindDescription& first_stage_kind() {
  static const rc::KindDescription kind = [] {
    rc::KindDescription k;
    k.password = rc::DbKind::standard;
    k.full_run_label = kStandardLabel;
    k.target_version = kFirstStageVersion;
    k.backup = rc::BackupRule::none;
    k.file_text = kFileText;
    // "zq標準.mdb を更新しました。" without "バージョン=", also for a
    // companion file.
    k.closing = rc::ClosingRecord::empty_a012;
    k.compacts = false;
    return k;
  }();
  return kind;
}

const rc::KindDescription& second_stage_kind() {
  static const rc::KindDescription kind = [] {
    rc::KindDescription k;
    k.password = rc::DbKind::standard;
    k.full_run_label = kStandardLabel;
    k.target_version = 38;
    k.backup = rc::BackupRule::none;
    k.file_text = kFileText;
    k.closing = rc::ClosingRecord::version;
    k.compacts = true;
    k.compact_caption = "標準 最適化中 ";
    return k;
  }();
  return kind;
}

rc::FrameOutcome data_update_b_v10(rc::RunContext& ctx, const rc::FrameArgs& args,
                                   const StandardBlocks& blocks) {
  return rc::run_upgrade_frame_outcome(ctx, first_stage_kind(), args, blocks.first_stage);
}

bool second_stage(rc::RunContext& ctx, const rc::FrameArgs& args, const StandardBlocks& blocks) {
  const std::vector<rc::Block> list = second_stage_list(blocks);
  return rc::run_upgrade_frame(ctx, second_stage_kind(), args, list);
}

bool data_update_b_sub(rc::RunContext& ctx, const rc::FrameArgs& args,
                       const StandardBlocks& blocks) {
  // The first stage has nothing to do for a database at 10 or above, and
  // takes one below 10 to 10; only the next run goes on to 38.
  if (data_update_b_v10(ctx, args, blocks) != rc::FrameOutcome::not_run) return false;
  return second_stage(ctx, args, blocks);
}

bool data_update_b_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path) {
  rc::FrameArgs args;
  args.path = path;
  args.name = name;
  args.label = label;
  args.work_path = work_path;
  return data_update_b_sub(ctx, args, standard_blocks());
}

}  // namespace zq::standard
