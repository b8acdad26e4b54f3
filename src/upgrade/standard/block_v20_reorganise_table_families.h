// Step 20 of the standard database's second stage: the three table families
// T151-T153, T161-T163 and T171-T173 reorganised (runcontrol's
// restructure_table_families), with the standard database's own branches:
//     T131  rounding texts "小数第..." marked with "※";
//     T151  old references of group 0 re-keyed through T154/T156, Key02 gone;
//     T153, T163, T173  rows of kind 10 deleted (after their families' T152,
//           T162, T172, which still look them up);
// then the step record "更新=20", and the stage compacts the file at its end.
//
// The step expects the layout before it; a repeat after a failed run starts
// from unchanged data because the frame's transaction undoes the failed run.
#pragma once

#include "runcontrol/frame/frame.h"

namespace zq::standard {

// The version block of step 20 (threshold 20).
void reorganise_table_families(rc::UpgradeContext& u);

}  // namespace zq::standard
