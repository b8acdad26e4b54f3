// The system database and work database upgrades, as the run control calls
// them: first in a full run (system, then work), and in the single-database
// mode for the kind keys "sys" and "link". Neither raises: a failure shows as
// an error record in the update log and ctx.run == -1.
#pragma once

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::upgrade {

// Brings the system database (ctx.gstrsys + "ZQsys.mdb", or ctx.gstrfile for
// the kind key "sys") and its list S000 to system version 10. Nothing
// happens when the file does not exist.
void data_update_sys(rc::RunContext& ctx);

// Brings every work database that a "\LINK" row of S000 names (ctx.gstrfile
// for the kind key "link") to work version 7: its work tables re-created
// from the update-data database and its access rights set.
void data_update_link(rc::RunContext& ctx);

}  // namespace zq::upgrade
