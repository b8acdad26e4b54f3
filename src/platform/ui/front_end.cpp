/*
 * Picks the terminal or the window front end from environment variables and builds it.
 * choose_front_end depends only on its arguments and on the display_usable callback. It calls that
 * callback only when the window is built and ZQ_UI either asks for it or allows it as auto with no
 * answers file. make_front_end feeds it ZQ_UI, the build flag and ZQ_ANSWERS, prints any note,
 * then builds the chosen front end.
 */
#include "platform/ui/front_end.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ui/terminal_ui.h"
#ifdef ZQ_HAVE_FLTK
#include "platform/ui/window/window_ui.h"
#endif

namespace zq::ui {
namespace {

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable reads as empty, so an unset ZQ_UI behaves as auto.
  return v != nullptr ? v : "";
}

}  // namespace

FrontEndChoice choose_front_end(std::string_view zq_ui, bool window_built, bool answers_given,
                                const std::function<bool(std::string*)>& display_usable) {
  FrontEndChoice choice;
  if (zq_ui == "terminal") return choice;
  const bool asked_window = zq_ui == "window";
  // Any other non-empty value falls back to the terminal with a note.
  if (!asked_window && !zq_ui.empty() && zq_ui != "auto") {
    choice.note = "ZQ_UI=" + std::string(zq_ui) + " is none of terminal, window, auto; using the terminal";
    return choice;
  }
  if (!window_built) {
    if (asked_window) choice.note = "ZQ_UI=window: this program was built without the window; using the terminal";
    return choice;
  }
  // Under auto, an answers file keeps the terminal silently, and no display is opened to test it.
  if (!asked_window && answers_given) return choice;
  std::string why;
  if (!display_usable(&why)) {
    if (asked_window) choice.note = "ZQ_UI=window: " + why + "; using the terminal";
    return choice;
  }
  choice.front_end = FrontEnd::kWindow;
  // An explicit window request wins over an answers file, but the note says the answers will not
  // be read.
  if (answers_given) choice.note = "ZQ_UI=window: the answers file (ZQ_ANSWERS) is read only by the terminal";
  return choice;
}

bool window_front_end_built() {
#ifdef ZQ_HAVE_FLTK
  return true;
#else
  return false;
#endif
}

std::unique_ptr<Ui> make_front_end(std::string* error) {
  const std::string answers = env_text("ZQ_ANSWERS");
  const FrontEndChoice choice = choose_front_end(env_text("ZQ_UI"), window_front_end_built(), !answers.empty(),
                                                 [](std::string* why) {
#ifdef ZQ_HAVE_FLTK
                                                   return window_display_usable(why);
#else
                                                   *why = "no window";
                                                   return false;
#endif
                                                 });
  if (!choice.note.empty()) std::fprintf(stderr, "zqvup: %s\n", choice.note.c_str());
#ifdef ZQ_HAVE_FLTK
  if (choice.front_end == FrontEnd::kWindow) {
    WindowUi::Options options;
    options.snapshot_dir = env_text("ZQ_UI_SNAPSHOTS");
    return std::make_unique<WindowUi>(std::move(options));
  }
#endif
  // The terminal front end receives the answers path, which may be empty.
  return make_terminal_ui(answers, error);
}

}  // namespace zq::ui
