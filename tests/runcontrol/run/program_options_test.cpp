// The options answered before a run starts, and the lines left to the run
// modes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runcontrol/run/exit_statuses.h"
#include "runcontrol/run/program_options.h"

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

// The README's section on exit statuses is the table --help prints: a cause
// added to one and not the other fails here. On a failure, the expected
// section is printed whole, ready to replace the README's.
TEST(ProgramOptions, TheReadmesExitStatusesAreTheTableOfHelp) {
  std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in) << "README.md";
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string expected = exit_statuses_markdown();
  const std::size_t begin = readme.find("### Exit statuses\n");
  ASSERT_NE(begin, std::string::npos) << "README.md has no section \"### Exit statuses\"";
  std::size_t end = readme.find("\n#", begin + 1);
  end = end == std::string::npos ? readme.size() : end;
  // The section ends with one blank line before the next heading.
  std::string section = readme.substr(begin, end - begin);
  while (section.ends_with("\n\n")) section.pop_back();
  EXPECT_EQ(section, expected) << "expected section:\n" << expected;
  EXPECT_NE(usage_text().find(exit_statuses_help()), std::string::npos);
}

}  // namespace
}  // namespace zq::rc
