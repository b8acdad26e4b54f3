// TerminalUi: the program's front end on a text terminal.
//
// On a terminal (input and output both one) the progress window is a small
// block at the bottom of the output, redrawn in place: caption, kind line,
// step line and bar. A box prints its title, icon and text and asks for the
// button (Enter takes the default); the dialog asks for a path.
//
// Without a terminal every change of a line is printed as a plain line, and
// nothing is asked: answers come from the answers file when one is given
// (docs/answers-file.md); otherwise OK boxes pass, questions take their
// default button and the dialog reports kNoAnswer, which its caller must
// turn into an error rather than ask again.
//
// Only questions (Yes/No) and the dialog take answers; OK boxes never do.
//
// A user's close is refused by ignoring Ctrl+C (SIGINT) while the program
// asks for it, when the UI was made with catch_interrupt: a note tells the
// user to wait. SIGTERM and Ctrl+\ (SIGQUIT) still end the process.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/answers.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_state.h"

namespace zq::ui {

class TerminalUi : public Ui {
 public:
  struct Options {
    bool terminal = false;         // draw in place and ask on the terminal
    std::function<int()> columns;  // the terminal's width; 80 when unset
    AnswerQueue answers;           // answers file, consumed in order
    bool catch_interrupt = false;  // install a SIGINT handler while refused
  };

  TerminalUi(std::istream& in, std::ostream& out, Options options);
  ~TerminalUi() override;

  TerminalUi(const TerminalUi&) = delete;
  TerminalUi& operator=(const TerminalUi&) = delete;

  void set_caption(std::string_view text) override;
  void set_kind_text(std::string_view text) override;
  void set_step_text(std::string_view text) override;
  void set_progress_max(int max) override;
  void set_progress(int value) override;
  void set_progress_visible(bool visible) override;
  void show() override;
  void hide() override;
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
  bool attended() const override { return options_.terminal; }
  void report(std::string_view text) override;

 private:
  int columns() const;
  void redraw();
  void erase_block();
  void print_line(std::string_view line);
  void note_interrupt();
  std::optional<std::string> read_line(std::string_view prompt);
  int ask_box(Buttons buttons, int def);
  std::optional<int> box_answer_from_file(Buttons buttons, int def);
  std::optional<FileDialogResult> dialog_answer_from_file(const FileDialogRequest& request);
  FileDialogResult ask_dialog(const FileDialogRequest& request);
  void install_interrupt_handler(bool on);

  std::istream& in_;
  std::ostream& out_;
  Options options_;
  WindowState state_;
  int drawn_lines_ = 0;  // lines of the block now on the terminal
  bool handler_installed_ = false;
};

// The front end on standard input and standard error; a terminal when both
// are one. answers_path names an answers file (empty: none). Returns nullptr
// and sets *error when the answers file cannot be read. The UI refuses the
// user's close through SIGINT (see above).
std::unique_ptr<Ui> make_terminal_ui(const std::string& answers_path, std::string* error);

}  // namespace zq::ui
