// The FLTK headers the window front end uses. Some of them bring in Xlib,
// whose macros None and Status would replace names of this program (such as
// Icon::None); they are undone here, so include this before the program's
// own headers.
#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#undef None
#undef Status
