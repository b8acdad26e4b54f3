// The standard-database upgrade: brings every standard database of the
// installation, and the companion file beside each ("2.mdb"), to the data
// version built into the program, in two stages.
//
//   first stage  (data_update_b_v10): stored version below 10 -> 10
//   second stage (data_update_b_sub): stored version 10 to 37 -> 38, then
//                                     compaction when a block asked for it
//
// One run applies one stage to a database, so a database below 10 reaches
// 38 in the next run. Both stages are the generic upgrade frame with the
// kind's ordered lists of version blocks (standard_blocks.cpp); the second
// stage's list is its three step procedures in order.
//
// category_resolve settles installation category 5 as 1 or 4 from the
// standard database before any kind runs.
#pragma once

#include <span>
#include <string>

#include "runcontrol/frame/frame.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::standard {

// Label of the version row in a full run.
inline constexpr const char* kStandardLabel = "基本_標準";
// The first stage's target, and the lowest version the second stage takes.
inline constexpr int kFirstStageVersion = 10;

// The version blocks of both stages. The second stage runs its three step
// procedures in this order; a step procedure ends the stage by throwing (a
// failure) or by declining (a refused confirmation gate).
struct StandardBlocks {
  std::span<const rc::Block> first_stage;  // data_update_b_v10: thresholds 4 to 10
  std::span<const rc::Block> sub01;        // data_update_b_sub01: 31, 12 to 15
  std::span<const rc::Block> sub02;        // data_update_b_sub02: 16 to 22
  std::span<const rc::Block> sub03;        // data_update_b_sub03: 23 to 38
};

// The blocks of the program, in release order.
const StandardBlocks& standard_blocks();

// What the frame needs to know about each stage.
const rc::KindDescription& first_stage_kind();
const rc::KindDescription& second_stage_kind();

// The driver. Opens ZQsys.mdb into db 1 and S000 into rs 1 (Key00) and, for
// every row "T154", runs the first stage and, when it had nothing to do, the
// second. `flag` -1 upgrades the companion file of each database instead
// (any other value: the databases). In a full run (ctx.strkub empty) each
// row gives path A011, name A012, label "基本_標準", and the work path is
// A011 of the list's first row; with kind key "datb" the file is
// ctx.gstrfile, named "T154", under ctx.gstrname (or "基本_標準"), without a
// work path. A failure of a stage is its own; a failure to read the list
// gives an error record, ctx.run = -1, and stops the walk.
void data_update_b(rc::RunContext& ctx, int flag);
void data_update_b(rc::RunContext& ctx, int flag, const StandardBlocks& blocks);

// The first stage of one database.
rc::FrameOutcome data_update_b_v10(rc::RunContext& ctx, const rc::FrameArgs& args,
                                   const StandardBlocks& blocks = standard_blocks());

// The second stage of one database, as the driver calls it after the first
// stage had nothing to do. True when it wrote version 38.
bool second_stage(rc::RunContext& ctx, const rc::FrameArgs& args,
                  const StandardBlocks& blocks = standard_blocks());

// The second stage as the folder and single-database modes call it (no
// name, no work path). A database still below version 10 gets the first
// stage instead, as the driver would give it: the second stage's blocks
// rely on the first stage's changes. True when it wrote version 38.
bool data_update_b_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path);
bool data_update_b_sub(rc::RunContext& ctx, const rc::FrameArgs& args,
                       const StandardBlocks& blocks);

// The companion file of the standard database at `path`: the same folder,
// the file name up to its first "." and "2.mdb" ("a.b.mdb" -> "a2.mdb",
// "std" -> "std2.mdb"). Empty when `path` is empty or nothing stands there;
// rc::PathFault when it cannot be looked at or holds no file (a folder, a
// FIFO).
std::string companion_path(rc::RunContext& ctx, const std::string& path);

// Settles installation category 5: 4 when the standard database's T176 row
// (0, 101, 1997-01-01, 2099-12-31) names "漁港漁場関係事業" in M010, else 1.
// No list row, no file, no such row, another text or a Null give 1
// silently; a database that does not tell (a wrong password, no T176) gives
// 1 with a record saying why. A fault of the machine (a lock held past the
// engine's wait, a failing or full disk, a damaged file) fails the run
// instead (error record, ctx.run = -1): no kind may then start. The run
// control calls it only while ctx.gintkub is 5.
void category_resolve(rc::RunContext& ctx);

}  // namespace zq::standard
