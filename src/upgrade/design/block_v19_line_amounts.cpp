// Block v<19: the document lines T040 get C060-C065, set to 0.
#include "runcontrol/frame/frame.h"
#include "upgrade/design/design_blocks_late.h"
#include "upgrade/design/line_field_blocks.h"

namespace zq::design {

void add_line_amount_fields(rc::UpgradeContext& u) {
  u.step_caption("設計書(T040) 更新中");
  add_zeroed_line_fields(u, "C060", "C065");
  u.step_record(19);
}

}  // namespace zq::design
