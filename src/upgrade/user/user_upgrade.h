// The user database upgrade: brings every user database of the installation
// (row "T254" of the database list) to the data version built into the
// program, in two stages. The first stage takes a database below version 10
// to 10; the second takes a database at 10 or above to 37. One run applies
// one stage to a database, so a database below 10 reaches 37 in the next run.
#pragma once

#include <span>
#include <string>

#include "runcontrol/frame/frame.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::user {

// Label of the version row in a full run.
inline constexpr const char* kUserLabel = "基本_ﾕｰｻﾞｰ";
inline constexpr int kFirstStageVersion = 10;
inline constexpr int kSecondStageVersion = 37;

// The driver. Walks S000 of the system database (db 1, rs 1) in Key00 order:
// the work path from the first row (full run only), the standard path from
// the row "T154", and data_update_c_sub for every row "T254". In the
// single-database mode (kind key "datc") the file is ctx.gstrfile under
// ctx.gstrname (or "基本_ﾕｰｻﾞｰ"), named "T254" in the records. A failure to
// read the list: error record, ctx.run = -1.
void data_update_c(rc::RunContext& ctx);

// The first stage for one database. True when it wrote version 10; false
// when the path is empty, the file missing, the version 10 or above (or
// Null), or the stage failed (error record, ctx.run = -1, file unchanged).
bool data_update_c_v10(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path);

// Both stages for one database, as the driver and the run modes (folder
// mode, single-database mode with a code) call it: the first stage, and the
// second only when the first had nothing to do (rc::run_two_stages). True
// when it wrote version 37.
bool data_update_c_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path,
                       const std::string& standard_path);

// What the frame needs to know of user databases, per stage.
const rc::KindDescription& first_stage_kind();
const rc::KindDescription& second_stage_kind();

// The version blocks of each stage, in program order.
std::span<const rc::Block> first_stage_blocks();
std::span<const rc::Block> second_stage_blocks();

}  // namespace zq::user
