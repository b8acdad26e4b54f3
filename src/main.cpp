// zqvup: brings the databases of an estimation-system installation to the
// data version built into this program.
//
// The arguments, joined with single blanks, are the command line the run
// modes read. ZQ_ANSWERS may name an answers file for runs without a
// terminal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/env/env.h"
#include "platform/ui/answers.h"
#include "platform/ui/terminal_ui.h"
#include "kind_wiring.h"
#include "runcontrol/program_options.h"
#include "runcontrol/run_modes.h"
#include "runcontrol/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // "--help" and "--version" are answered before anything is opened.
  if (std::optional<int> status = zq::rc::answer_program_option(args, std::cout, std::cerr)) {
    return *status;
  }

  zq::ui::TerminalUi::Options options;
  options.terminal = isatty(STDIN_FILENO) != 0 && isatty(STDERR_FILENO) != 0;
  options.catch_interrupt = true;
  if (const char* answers = std::getenv("ZQ_ANSWERS"); answers != nullptr && *answers != '\0') {
    std::string error;
    auto queue = zq::ui::AnswerQueue::load(answers, &error);
    if (!queue) {
      std::fprintf(stderr, "zqvup: %s\n", error.c_str());
      return 1;
    }
    options.answers = std::move(*queue);
  }
  zq::ui::TerminalUi ui(std::cin, std::cerr, std::move(options));

  const zq::rc::KindDrivers kinds = zq::make_kind_drivers();
  zq::rc::RunModes modes = [&kinds](zq::rc::RunContext& ctx) { zq::rc::run_modes(ctx, kinds); };
  return zq::rc::run_program(zq::env::default_env(), ui, args, modes);
}
