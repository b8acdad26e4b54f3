/*
 * Keeps the direct Xlib calls: opening FLTK's display from DISPLAY, setting Motif window-manager
 * hints on a window, and a round trip to the server. Each relies on FLTK's global fl_display,
 * which open_display fills through fl_open_display; the other two do nothing while it is null.
 */
#include "platform/ui/window/x_display.h"

#include <FL/x.H>

#include <cstdlib>

namespace zq::ui::window {

bool open_display(std::string* why) {
  // A display FLTK already has counts as usable, so a second call opens nothing.
  if (fl_display != nullptr) return true;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    *why = "no display (DISPLAY is not set)";
    return false;
  }
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    *why = std::string("the display ") + name + " cannot be opened";
    return false;
  }
  fl_open_display(display);
  return true;
}

void use_fixed_frame(unsigned long x) {
  if (fl_display == nullptr || x == 0) return;
  // flags: functions and decorations given; functions: move only;
  // decorations: border and title.
  const long hints[5] = {1 | 2, 4, 2 | 8, 0, 0};
  const Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, x, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints),
                  5);
  XFlush(fl_display);
}

void sync_display() {
  if (fl_display != nullptr) XSync(fl_display, False);
}

}  // namespace zq::ui::window
