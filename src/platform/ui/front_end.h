// Which front end a run uses: the terminal or the window.
//
// The environment variable ZQ_UI picks it: "terminal", "window", or
// "auto" (also when unset or empty): the window when the program was built
// with it, an X display can be opened and no answers file (ZQ_ANSWERS) is
// given, since an answers file is for runs nobody watches; otherwise the
// terminal. A window that cannot be had falls back to the terminal with a
// note on standard error. The command line belongs to the run modes, so no
// argument picks the front end.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/ui.h"

namespace zq::ui {

enum class FrontEnd { kTerminal, kWindow };

struct FrontEndChoice {
  FrontEnd front_end = FrontEnd::kTerminal;
  std::string note;  // why the choice differs from what was asked; empty when it does not
};

// The choice for the value of ZQ_UI. display_usable (asked only when the
// window is in question) tells whether an X display opens, and sets its
// argument to the reason when it does not.
FrontEndChoice choose_front_end(std::string_view zq_ui, bool window_built, bool answers_given,
                                const std::function<bool(std::string*)>& display_usable);

// Whether this program was built with the window front end.
bool window_front_end_built();

// The front end for this run, from ZQ_UI, ZQ_ANSWERS and (for the window)
// ZQ_UI_SNAPSHOTS. Notes go to standard error. Returns nullptr and sets
// *error when the answers file cannot be read.
std::unique_ptr<Ui> make_front_end(std::string* error);

}  // namespace zq::ui
