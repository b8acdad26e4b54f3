// The program's exit statuses and what leads to each: one table, from which
// both `zqvup --help` and the README's section "Exit statuses" are written,
// so that the two cannot say different things (a test compares the README
// with exit_statuses_markdown()).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zq::rc {

// One cause of an exit status. `doc` (may be empty) is the page of docs/
// that tells more; only the README links it.
struct ExitCause {
  int status;
  std::string_view text;
  std::string_view doc;
};

// What each status means, in its order: the causes of a status follow its
// heading entry (the first with that status).
std::span<const ExitCause> exit_causes();

// The section as `--help` prints it: "Exit status:" and the table, wrapped
// to 80 columns.
std::string exit_statuses_help();

// The section as the README shows it, from "### Exit statuses" to its last
// line.
std::string exit_statuses_markdown();

}  // namespace zq::rc
