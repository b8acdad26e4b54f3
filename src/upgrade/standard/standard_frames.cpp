// The two stage frames of one standard database: data_update_b_v10 (to 10)
// and the second stage (to 38, with compaction).
#include <span>
#include <vector>

#include "runcontrol/frame/frame.h"
#include "upgrade/standard/standard_upgrade.h"

namespace zq::standard {

namespace {

// Both stage descriptions below share this file text.
constexpr std::string_view kFileText = "zq標準.mdb";

// The first stage leaves compacts and compact_caption at the KindDescription defaults; only the
// second stage sets them.
constexpr rc::KindDescription kFirstStageKind{
    .password = rc::DbKind::standard,
    .full_run_label = kStandardLabel,
    .target_version = kFirstStageVersion,
    .file_text = kFileText,
    // "zq標準.mdb を更新しました。" without "バージョン=", also for a
    // companion file.
    .closing = rc::ClosingRecord::empty_a012,
};

// With compacts set, the frame may compact the file at the end of this stage, which step 20 asks
// for through u.compact.
constexpr rc::KindDescription kSecondStageKind{
    .password = rc::DbKind::standard,
    .full_run_label = kStandardLabel,
    .target_version = 38,
    .file_text = kFileText,
    .closing = rc::ClosingRecord::version,
    .compacts = true,
    .compact_caption = "標準 最適化中 ",
};

// The second stage's blocks: its three step procedures, one after the other.
std::vector<rc::Block> second_stage_list(const StandardBlocks& blocks) {
  // This order is the run order: sub01's block 31 comes before block 12, and every step of sub03
  // runs after step 20's reorganisation in sub02.
  const std::span<const rc::Block> procedures[] = {blocks.sub01, blocks.sub02, blocks.sub03};
  return rc::chain_blocks(procedures);
}

}  // namespace

const rc::KindDescription& first_stage_kind() { return kFirstStageKind; }
const rc::KindDescription& second_stage_kind() { return kSecondStageKind; }

rc::FrameOutcome data_update_b_v10(rc::RunContext& ctx, const rc::FrameArgs& args,
                                   const StandardBlocks& blocks) {
  // This returns the frame's outcome rather than a bool, so the caller can tell whether the first
  // stage had nothing to do.
  return rc::run_upgrade_frame_outcome(ctx, first_stage_kind(), args, blocks.first_stage);
}

bool second_stage(rc::RunContext& ctx, const rc::FrameArgs& args, const StandardBlocks& blocks) {
  return rc::run_upgrade_frame(ctx, second_stage_kind(), args, second_stage_list(blocks));
}

bool data_update_b_sub(rc::RunContext& ctx, const rc::FrameArgs& args,
                       const StandardBlocks& blocks) {
  const std::vector<rc::Block> second = second_stage_list(blocks);
  // Both stages go to the frame together; a database still below version 10 gets only the first
  // stage in this run.
  return rc::run_two_stages(ctx, args, {first_stage_kind(), blocks.first_stage},
                            {second_stage_kind(), second});
}

bool data_update_b_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path) {
  // This wraps the loose strings in FrameArgs and uses the program's own blocks.
  return data_update_b_sub(ctx,
                           {.path = path, .name = name, .label = label, .work_path = work_path},
                           standard_blocks());
}

}  // namespace zq::standard
