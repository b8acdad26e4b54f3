// The other-settings upgrade: brings every other-settings database of the
// installation (label "その他", and the other-settings export sets) to data
// version 282.
//
// data_update_e walks the database list S000 and upgrades the file of each
// row "T400"; data_update_e_sub upgrades one file through the generic
// upgrade frame, whose blocks are the three step procedures (each a walk
// over the database's tables, with the version-gated places of each table).
#pragma once

#include <span>
#include <string>

#include "runcontrol/frame/frame.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::other {

// Label of the version row of an installation's other-settings database.
inline constexpr const char* kOtherLabel = "その他";
inline constexpr int kOtherVersion = 282;

// The driver. Opens ZQsys.mdb of the system folder into db 1 and S000 into
// rs 1, and calls data_update_e_sub for every row "T400": in a full run with
// its A011 and A012 under "その他"; with the kind key "date" with
// ctx.gstrfile under ctx.gstrname (or "その他"). A failure of its own gives an
// error record and ctx.run = -1; a failed database does not stop the walk.
void data_update_e(rc::RunContext& ctx);

// Upgrades one other-settings database. Failure: error record, ctx.run = -1,
// the file left as it was.
void data_update_e_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label);

const rc::KindDescription& other_kind();

// The frame's blocks: data_update_e_sub01, _sub02 and _sub03, in this order.
std::span<const rc::Block> other_blocks();

}  // namespace zq::other
