// The end of every run. The steps are separate because the early exits of
// the start-up join the sequence part-way: a missing workgroup file only
// saves the version-up flag, a missing log database starts at end_window.
#pragma once

namespace zq::rc {

struct RunContext;

// Closes the log table and the log database (slot 0 of both arrays).
void close_log(RunContext& ctx);
// In a continuous run, deletes ZQW.LOG of the program folder when present.
void delete_zqw_log(RunContext& ctx);
// Raises the bar by one, hides it and the window, pointer back to normal.
void end_window(RunContext& ctx);
// When ctx.restart_answer is Yes, starts the estimation program (the
// Pavisto command for categories 6 and 19); a failure is shown in a box.
void restart_program(RunContext& ctx);
// Saves "1" under the application's "mainte"/"Mainte.verflg".
void save_verflg(RunContext& ctx);

// All of the above in order: the end of a run that reached its mode.
void teardown(RunContext& ctx);

}  // namespace zq::rc
