// Blocks v<9 and v<13: releases that changed the document list T030 without
// a change of its own here; its work caches go and the file is compacted.
#include "runcontrol/frame/frame.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks.h"

namespace zq::design {

void drop_document_list_caches(rc::UpgradeContext& u) {
  if (has_table(u, "T030")) drop_caches(u, "T030");
  u.compact = true;
}

}  // namespace zq::design
