// The end of every run. The steps are separate because the early exits of
// the start-up join the sequence part-way: a missing workgroup file only
// saves the version-up flag, a missing log database starts at end_window.
#pragma once

#include <string_view>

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
// Saves "1" under the application's "mainte"/"Mainte.verflg". When the
// registry refuses it, reports kVerflgNotSavedText with the reason
// (Ui::report: it must outlive the window) and returns false.
bool save_verflg(RunContext& ctx);

// The first line of the report of a version-up flag that was not saved.
inline constexpr std::string_view kVerflgNotSavedText =
    "バージョンアップのフラグ（mainte/Mainte.verflg）をレジストリに保存できませんでした。";

// All of the above in order: the end of a run that reached its mode.
// False when the version-up flag was not saved.
bool teardown(RunContext& ctx);

}  // namespace zq::rc
