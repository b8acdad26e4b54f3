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
