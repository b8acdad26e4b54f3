// The learning-database upgrade: brings every learning database of the
// installation to data version 69.
//
// data_update_d walks the database list S000 and upgrades the file of the
// row "T330"; data_update_d_sub upgrades one file through the generic
// upgrade frame: the code conversions of the old generations, then the four
// step procedures in order (data_update_d_sub01 .. _sub04), each a list of
// (step number, step) run when the stored version is below the number.
//
// A step procedure that is not complete in this program stands in as a
// failure at its place: the steps before it run, then the upgrade fails and
// is rolled back, so that no database is marked 69 before every step exists.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runcontrol/frame/frame.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::learning {

// Label of the version row in a full run.
inline constexpr const char* kLearningLabel = "学習";
inline constexpr std::int16_t kTargetVersion = 69;

// The driver. Opens ZQsys.mdb into db 1 and S000 into rs 1 (Key00), takes
// the standard and user databases' paths from the rows "T154" and "T254",
// and calls data_update_d_sub for the row "T330": in a full run its A011,
// A012 and the label "学習"; in the single-database mode (kind key "datd")
// ctx.gstrfile, the name "T330" and ctx.gstrname (or "学習"). A failure of
// its own gives an error record and ctx.run = -1.
void data_update_d(rc::RunContext& ctx);

// Upgrades one learning database; the standard and user paths are empty
// outside the driver. Failure: error record, ctx.run = -1, file unchanged.
void data_update_d_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& standard_path,
                       const std::string& user_path);

// What the frame needs to know about learning databases.
const rc::KindDescription& learning_kind();

// One step procedure: its steps in ascending order, and whether it holds
// every step of its range.
struct StepProcedure {
  std::string_view name;
  std::span<const rc::Block> steps;
  bool complete = false;
};

// The four step procedures of the learning upgrade, in order.
std::span<const StepProcedure> learning_step_procedures();

// The frame with the given step procedures (tests give their own).
bool run_learning_frame(rc::RunContext& ctx, const rc::FrameArgs& args,
                        std::span<const StepProcedure> procedures);

// The steps of each procedure.
std::span<const rc::Block> steps_sub01();
std::span<const rc::Block> steps_sub02();
std::span<const rc::Block> steps_sub03();
std::span<const rc::Block> steps_sub04();

}  // namespace zq::learning
