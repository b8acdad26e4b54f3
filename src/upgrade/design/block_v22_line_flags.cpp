// Block v<22: the document lines T040 get I046-I049, set to 0. Its record
// carries the number 20, as the release that made it wrote.
#include "runcontrol/frame/frame.h"
#include "upgrade/design/design_blocks_late.h"
#include "upgrade/design/line_field_blocks.h"

namespace zq::design {

void add_line_flags(rc::UpgradeContext& u) {
  u.step_caption("設計書(T040) 更新中");
  add_zeroed_line_fields(u, "I046", "I049");
  u.step_record(20);
}

}  // namespace zq::design
