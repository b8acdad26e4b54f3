// Ui: everything the program shows to the user and asks of the user. There is
// a progress window (a caption, a kind line, a step line and a bar), message
// boxes, one file dialog, a beep and a busy pointer.
//
// TerminalUi (terminal_ui.h) is the front end on a text terminal, WindowUi
// (window/window_ui.h, built when FLTK is found) the one on an X display;
// make_front_end (front_end.h) picks one. ScriptedUi (scripted_ui.h) answers
// from a queue and keeps a transcript for tests.
//
// Every text is UTF-8. Setting a line's text shows it at once: callers never
// need a separate repaint.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace zq::ui {

// Answer codes of a message box, numbered as the Windows message box numbers
// them, since callers store and compare them as numbers (6 = Yes).
inline constexpr int kOk = 1;
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;

enum class Icon { None, Information, Exclamation, Critical };

// OkHelp is an OK box with a Help button beside it. The Help button never
// closes the box, so its only answer is kOk.
enum class Buttons { Ok, YesNo, OkHelp };

// Flags of the file dialog, numbered as the Windows open-file dialog numbers
// them so that callers can pass the original's flag value unchanged. Only
// kPathMustExist and kFileMustExist change what the dialog accepts; the others
// are carried for the record.
namespace dialog_flags {
inline constexpr long kReadOnly = 0x1;
inline constexpr long kOverwritePrompt = 0x2;
inline constexpr long kHideReadOnly = 0x4;
inline constexpr long kExtensionDifferent = 0x400;
inline constexpr long kPathMustExist = 0x800;
inline constexpr long kFileMustExist = 0x1000;
}  // namespace dialog_flags

struct FileDialogRequest {
  std::string title;
  std::string default_ext;  // appended (with a ".") to a name without one
  std::string file_name;    // proposed name; may be a bare name or a path
  // Pairs of description and pattern, all separated by "|", as in
  // "Data (*.mdb)|*.mdb|Text (*.txt)|*.txt".
  std::string filter;
  std::string initial_dir;  // folder that a relative name is taken from
  long flags = 0;           // dialog_flags
};

struct FileDialogResult {
  enum class Status {
    kChosen,     // path holds the chosen file's full path
    kCancelled,  // the user cancelled (the original's error 32755)
    kNoAnswer,   // nobody can answer (no terminal, no answer left); asking
                 // again would never end, so the caller must give up
  };
  Status status = Status::kNoAnswer;
  std::string path;

  bool chosen() const { return status == Status::kChosen; }
  static FileDialogResult make_chosen(std::string p) { return {Status::kChosen, std::move(p)}; }
  static FileDialogResult make_cancelled() { return {Status::kCancelled, {}}; }
  static FileDialogResult make_no_answer() { return {Status::kNoAnswer, {}}; }
};

class Ui {
 public:
  virtual ~Ui() = default;

  // ---- Progress window ----
  virtual void set_caption(std::string_view text) = 0;
  // The kind line (which database kind is being upgraded or compacted) and
  // the step line (what the upgrade does now). A carriage return in a text
  // breaks the line where the window has room and shows as a blank where not.
  virtual void set_kind_text(std::string_view text) = 0;
  virtual void set_step_text(std::string_view text) = 0;
  // The bar runs from 0 to its maximum; values outside are clamped.
  virtual void set_progress_max(int max) = 0;
  virtual void set_progress(int value) = 0;
  virtual void set_progress_visible(bool visible) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Where the window sits once shown: centred on the screen, or, lowered,
  // its own height plus 500 twips below that (the continuous run's place,
  // which keeps it clear of the program that started the run). Only a front
  // end with a screen has a place to change.
  virtual void set_lowered(bool lowered) {}
  // While refused, the user's request to close the window (on a terminal:
  // Ctrl+C) is ignored; closing by the program is never refused.
  virtual void refuse_user_close(bool refuse) = 0;

  virtual std::string kind_text() const = 0;
  virtual std::string step_text() const = 0;
  virtual int progress() const = 0;
  virtual int progress_max() const = 0;

  // Raises the bar by one step, as the run control does between kinds.
  void advance_progress() { set_progress(progress() + 1); }

  // ---- Boxes and the dialog ----
  // Shows a box and returns the answer code (kOk, kYes, kNo). default_answer
  // is the code of the button that Enter takes; 0 means the first button.
  virtual int message_box(std::string_view text, std::string_view title, Icon icon,
                          Buttons buttons, int default_answer = 0) = 0;
  virtual FileDialogResult file_dialog(const FileDialogRequest& request) = 0;

  // ---- Other signals ----
  virtual void beep() = 0;
  virtual void busy(bool on) = 0;
  // Lets the window process what is pending (one pass, no waiting).
  virtual void pump() = 0;

  // Whether someone can see and answer the boxes: false for a front end that
  // has no terminal to show them on (its boxes only pass into the output).
  virtual bool attended() const { return true; }

  // A text that must still be readable when the window is gone, also after
  // a run that shows no closing box: each of its lines after "zqvup: ", on
  // standard error (the terminal front end prints them with its output,
  // which goes there too).
  virtual void report(std::string_view text);
};

// The effective default of a box: default_answer when it names one of the
// box's buttons, otherwise the box's first button.
int effective_default(Buttons buttons, int default_answer);

}  // namespace zq::ui
