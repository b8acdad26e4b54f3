// The program's run: start-up (settings files, registry root, system folder,
// workgroup and workspace, progress window, update log, run and sequence
// numbers, installation category), then the run mode, then the teardown.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zq::env {
class Env;
}  // namespace zq::env
namespace zq::ui {
class Ui;
}  // namespace zq::ui

namespace zq::rc {

struct RunContext;

// The run modes (full, continuous, folder, single database) chosen from
// ctx.command once the start-up is complete. They return normally; the
// teardown that follows closes the log, ends the window, restarts the
// estimation program when ctx.restart_answer is 6 and saves the version-up
// flag. An exception that escapes them ends the run through the last-resort
// error box.
using RunModes = std::function<void(RunContext&)>;

// Runs the whole program with `args` (the program's arguments, without its
// name; joined with single blanks they form the command line). Returns the
// process exit status: 0 after a run without failure; 2 when an upgrade of
// the run failed (run number -1) or the update log lost a record (what it
// lacks is then reported through Ui::report as well); 1 when the run ended
// through the last-resort error box or a missing workgroup file or log
// database.
int run_program(env::Env& env, ui::Ui& ui, const std::vector<std::string>& args,
                const RunModes& modes);

}  // namespace zq::rc
