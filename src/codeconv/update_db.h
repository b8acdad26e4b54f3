// Opening the update-data database for a conversion.
#pragma once

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::codeconv {

// Opens the update-data database beside the program into database `slot`
// (without waiting for its lock file), replacing what the slot held.
void open_update_db_slot(rc::RunContext& ctx, int slot);

}  // namespace zq::codeconv
