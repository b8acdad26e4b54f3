// The few direct calls on the X display. Kept apart because Xlib's macros
// (None, Status, ...) clash with names of the rest of the program.
#pragma once

#include <string>

namespace zq::ui::window {

// Opens the X display named by DISPLAY for FLTK, once; false with *why set
// when it cannot be opened. The connection stays open: closing it and
// opening again could meet a server that resets when its last client leaves.
bool open_display(std::string* why);

// Asks the window manager to give the shown top-level window x (an X
// window id) a border and a title only: no minimise, maximise or close
// button, and no resizing (Motif hints, which common window managers honour).
void use_fixed_frame(unsigned long x);

// Waits until the server has handled every request sent so far, so that the
// events they cause (exposures) are queued.
void sync_display();

}  // namespace zq::ui::window
