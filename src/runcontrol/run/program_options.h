// The options a person types at a terminal: "--help" (also "-h" and "-?")
// and "--version". The estimation program starts zqvup with a mode's command
// line, never with one that starts with "--" nor with "-h" or "-?" (whose
// kind key "h" or "?" names no kind), so these never meet a run mode.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zq::rc {

// The usage text of "--help": the modes, the settings files, the answers
// file and the exit statuses.
std::string usage_text();

// When the command line (the arguments joined with blanks) starts with
// "--" or is "-h" or "-?", answers it without opening any database and
// returns the exit status: "--help", "-h" and "-?" print the usage and
// "--version" the program's version on `out` (0); anything else that starts
// with "--" prints an error and a hint on `err` (1).
// nullopt: the command line is a run mode's.
std::optional<int> answer_program_option(const std::vector<std::string>& args, std::ostream& out,
                                         std::ostream& err);

}  // namespace zq::rc
