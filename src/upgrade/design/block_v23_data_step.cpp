// Block v<23: a release that changed nothing in the design database; only
// its step is recorded.
#include "runcontrol/frame/frame.h"
#include "upgrade/design/design_blocks_late.h"

namespace zq::design {

void record_data_step(rc::UpgradeContext& u) {
  u.step_caption("設計書(DATA) 更新中");
  u.step_record(23);
}

}  // namespace zq::design
