// The password checks a run starts ahead of its first openings, on threads
// of their own: the files each check needs are found through the system
// database's list and the update-data database (ops/), so they live with
// the run rather than with the passwords themselves (common/).
#pragma once

#include <string>

namespace zq::rc {

struct RunContext;

// Starts the password checks of the files a full run opens first: the log
// (`log_path`), the system database and the update-data database, each on a
// thread of its own, so that the log's opening and the system database's
// check (which the data databases' checks wait for) no longer take their
// turns. Made after the run lock is taken: no file is read before.
void check_log_and_system_passwords_ahead(RunContext& ctx, const std::string& log_path);

// Checks the passwords of the system database, the update-data database and
// the data databases its list names (work, design, standard, user, learning,
// other) together, on threads of their own, before the kinds open them one by
// one (see db::Workspace::check_passwords_ahead). Whatever fails here is left
// to the openings, which check and report as always.
void check_passwords_ahead(RunContext& ctx);

}  // namespace zq::rc
