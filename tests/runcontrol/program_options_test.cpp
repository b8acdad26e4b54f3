// The options answered before a run starts, and the lines left to the run
// modes.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runcontrol/program_options.h"

namespace zq::rc {
namespace {

TEST(ProgramOptions, HelpAndVersionAreAnsweredAndRunModeLinesPass) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;  // nullopt: the line is a run mode's
    const char* out;            // the start of standard output
    bool err;                   // something on standard error
  } cases[] = {
      {{"--help"}, 0, "Usage:", false},
      {{"-h"}, 0, "Usage:", false},
      {{"-?"}, 0, "Usage:", false},
      {{"--version"}, 0, "zqvup ", false},
      {{"--frobnicate"}, 1, "", true},
      {{"--help", "x"}, 1, "", true},
      // Only the whole line "-h" is the option; anything longer is a mode's.
      {{"-h", "x"}, std::nullopt, "", false},
      {{"-x"}, std::nullopt, "", false},
      {{"M-h"}, std::nullopt, "", false},
      {{}, std::nullopt, "", false},
      {{"Sdatb", "", "", "/d/x.mdb"}, std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "]";
    SCOPED_TRACE(line);
    std::ostringstream out, err;
    EXPECT_EQ(answer_program_option(c.args, out, err), c.status);
    if (*c.out == '\0') {
      EXPECT_EQ(out.str(), "");
    } else {
      EXPECT_TRUE(out.str().starts_with(c.out)) << out.str();
    }
    EXPECT_EQ(!err.str().empty(), c.err) << err.str();
  }
}

}  // namespace
}  // namespace zq::rc
