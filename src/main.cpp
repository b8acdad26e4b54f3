// zqvup: brings the databases of an estimation-system installation to the
// data version built into this program.
//
// The arguments, joined with single blanks, are the command line the run
// modes read. ZQ_UI picks the window or the terminal (see
// platform/ui/front_end.h); ZQ_ANSWERS may name an answers file for runs
// without a terminal.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env/env.h"
#include "platform/ui/front_end.h"
#include "kind_wiring.h"
#include "runcontrol/run/program_options.h"
#include "runcontrol/run/run_modes.h"
#include "runcontrol/run/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // "--help" and "--version" are answered before anything is opened.
  if (std::optional<int> status = zq::rc::answer_program_option(args, std::cout, std::cerr)) {
    return *status;
  }

  std::string error;
  const std::unique_ptr<zq::ui::Ui> ui = zq::ui::make_front_end(&error);
  if (!ui) {
    std::fprintf(stderr, "zqvup: %s\n", error.c_str());
    return 1;
  }

  const zq::rc::KindDrivers kinds = zq::make_kind_drivers();
  zq::rc::RunModes modes = [&kinds](zq::rc::RunContext& ctx) { zq::rc::run_modes(ctx, kinds); };
  return zq::rc::run_program(zq::env::default_env(), *ui, args, modes);
}
