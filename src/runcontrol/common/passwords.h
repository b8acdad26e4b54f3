// The database password of each kind of file, taken from the installation
// settings (never a constant of the program). Only this file knows where the
// settings keep them.
#pragma once

#include <string>

namespace zq::rc {

struct RunContext;

enum class DbKind {
  system,       // ZQsys.mdb (also the log database)
  design,       // design documents
  standard,     // standard prices and rules
  user,         // user prices and rules
  learning,     // learning data
  other,        // other settings
  work,         // work database with the cached copies
  update_data,  // ZQW.mdb beside the program
};

// The password of `kind` from ctx.settings. Raises db::Error when the run has
// no installation settings (a start-up fault, never a user's).
const std::string& db_password(const RunContext& ctx, DbKind kind);

}  // namespace zq::rc

namespace zq::rc {

// Starts the password checks of the files a full run opens first: the log
// (`log_path`),
// the system database and the update-data database, each on a thread of its
// own, so that the log's opening and the system database's check (which the
// data databases' checks wait for) no longer take their turns. Made after the
// run lock is taken: no file is read before.
void check_log_and_system_passwords_ahead(RunContext& ctx, const std::string& log_path);

// Checks the passwords of the system database, the update-data database and
// the data databases its list names (work, design, standard, user, learning,
// other) together, on threads of their own, before the kinds open them one by
// one (see db::Workspace::check_passwords_ahead). Whatever fails here is left
// to the openings, which check and report as always.
void check_passwords_ahead(RunContext& ctx);

}  // namespace zq::rc
