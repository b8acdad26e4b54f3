#include "platform/ui/window/x_display.h"

#include <FL/x.H>

#include <cstdlib>

namespace zq::ui::window {

bool open_display(std::string* why) {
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

void sync_display() {
  if (fl_display != nullptr) XSync(fl_display, False);
}

}  // namespace zq::ui::window
