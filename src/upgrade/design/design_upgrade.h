// The design-document upgrade: brings every design-document database of the
// installation to the data version built into the program.
//
// data_update_a walks the database list S000 of the system database and
// upgrades the file of each design row "T000"; data_update_a_sub upgrades
// one file through the generic upgrade frame with the kind's ordered list of
// version blocks (design_blocks.cpp).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "runcontrol/frame/frame.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::design {

// Label of the version row in a full run.
inline constexpr const char* kDesignLabel = "設計書";

// The driver. Opens ZQsys.mdb of the system folder into db 1 and S000 into
// rs 1 (index Key00), and calls data_update_a_sub for every row "T000",
// leaving rs 1 on that row while the frame runs. In a full run the work
// path is A011 of the row "\LINK"; in the single-database mode (kind key
// "data") the file is ctx.gstrfile under ctx.gstrname (or "設計書"). A
// failure of its own gives an error record and ctx.run = -1.
void data_update_a(rc::RunContext& ctx);

// Upgrades one design-document database. `work_path` is empty outside the
// full run (then no work cache is dropped). Failure: error record, ctx.run
// = -1, the file left as it was.
void data_update_a_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path);

// What the frame needs to know about design-document databases.
const rc::KindDescription& design_kind();

// The version blocks, in release order.
std::span<const rc::Block> design_blocks();

// `blocks` as the frame runs them: where blocks v<2 to v<6 follow one
// another as design_blocks lists them, block v<2 writes the lines' notes
// with the separator of v<6 in place where it can (the blocks run or not
// together, below 2).
std::vector<rc::Block> design_frame_blocks(std::span<const rc::Block> blocks);

}  // namespace zq::design
