// WindowUi: the program's front end on an X display, with FLTK.
//
// The progress window is the original's small fixed window: its caption,
// the kind line (centred), the step line and the bar, 5490 × 1710 twips at
// 15 twips a pixel, centred on the screen (lower in a continuous run). A
// user's close (the window manager's close button, Escape) is ignored while
// refused. Boxes and the file dialog are modal windows of their own (see
// box_window.h; the dialog is FLTK's file chooser with Japanese labels).
// Texts are drawn with a font that has Japanese glyphs, found through
// fontconfig.
//
// The thread stays with the run: every change of a line or of the bar is
// drawn at once and pending window events are handled then, so the window
// stays drawn while the run works.
//
// With a snapshot folder (ZQ_UI_SNAPSHOTS), the window keeps pictures of
// what it shows: the progress window at each new kind line and just before
// it hides, each box and each dialog once drawn, as PNG files named by the
// process id and a count, with an index (snapshots.tsv: file, what, title,
// width, height, text) that runs sharing the folder append to. Support and
// the tests read them.
#pragma once

#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>

#include <string>

#include "platform/ui/ui.h"
#include "platform/ui/window/widgets.h"
#include "platform/ui/window_state.h"

namespace zq::ui {

// Opens the X display (DISPLAY) for the window, or says why it cannot.
bool window_display_usable(std::string* why);

class WindowUi : public Ui {
 public:
  struct Options {
    std::string snapshot_dir;  // empty: no pictures
  };

  // Opens the display; window_display_usable() must have said yes.
  explicit WindowUi(Options options);
  ~WindowUi() override;

  WindowUi(const WindowUi&) = delete;
  WindowUi& operator=(const WindowUi&) = delete;

  void set_caption(std::string_view text) override;
  void set_kind_text(std::string_view text) override;
  void set_step_text(std::string_view text) override;
  void set_progress_max(int max) override;
  void set_progress(int value) override;
  void set_progress_visible(bool visible) override;
  void show() override;
  void hide() override;
  void set_lowered(bool lowered) override;
  void refuse_user_close(bool refuse) override;

  std::string kind_text() const override { return state_.kind_text; }
  std::string step_text() const override { return state_.step_text; }
  int progress() const override { return state_.progress; }
  int progress_max() const override { return state_.progress_max; }

  int message_box(std::string_view text, std::string_view title, Icon icon, Buttons buttons,
                  int default_answer = 0) override;
  FileDialogResult file_dialog(const FileDialogRequest& request) override;

  void beep() override;
  void busy(bool on) override;
  void pump() override;

 private:
  // The progress window and its controls, as the original's form lays them
  // out.
  class ProgressWindow : public Fl_Window {
   public:
    ProgressWindow();
    window::TextLabel kind;
    window::TextLabel step;
    Fl_Progress bar;
  };

  void update();  // draws what changed and handles pending events
  void place();
  void snapshot(Fl_Window& w, std::string_view what, std::string_view text);
  static void on_close(Fl_Widget* w, void* self);

  Options options_;
  window::JapaneseFont font_;
  WindowState state_;
  bool lowered_ = false;
  bool busy_ = false;
  ProgressWindow window_;
  int snapshots_ = 0;
};

}  // namespace zq::ui
