// ScriptedUi: a Ui for tests. It answers questions and dialogs from a queue
// and keeps a transcript of everything shown, in order.
//
//   ui::ScriptedUi ui;
//   ui.answer(ui::kNo).choose("/tmp/b/x.lzh");
//   ... run the code under test ...
//   EXPECT_EQ(ui.boxes().at(0).text, "...");
//   EXPECT_THAT(ui.transcript(), Contains("beep"));
//
// As with TerminalUi without a terminal, only questions (Yes/No) and dialogs
// take answers from the queue; OK boxes pass with kOk. When the queue is
// empty a question takes its default button and a dialog reports kNoAnswer.
// An answer of the wrong sort for what is asked (a path for a question, a
// code for a dialog, a code a question cannot give) is recorded in
// script_errors() and the default is taken instead.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "platform/ui/window_state.h"

namespace zq::ui {

class ScriptedUi : public Ui {
 public:
  struct Box {
    std::string text;
    std::string title;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    int default_answer = kOk;  // the effective default
    int answer = kOk;
  };
  struct Dialog {
    FileDialogRequest request;
    FileDialogResult result;
  };

  // ---- The queue, consumed in order; each returns *this for chaining ----
  ScriptedUi& answer(int code);           // the next question's answer
  ScriptedUi& choose(std::string path);   // the next dialog chooses path as given
  ScriptedUi& cancel();                   // the next dialog is cancelled
  ScriptedUi& no_answer();                // the next dialog gets no answer
  std::size_t pending_answers() const { return queue_.size(); }
  // Plays a front end without a terminal (attended() false).
  ScriptedUi& unattended() {
    attended_ = false;
    return *this;
  }

  // ---- What was shown ----
  // One line per event, in order: "caption T", "kind T", "step T", "max N",
  // "progress N", "bar shown"/"bar hidden", "show", "hide",
  // "lowered"/"centred", "refuse close"/"allow close", "beep", "busy on"/"busy off",
  // "box TITLE|ICON|BUTTONS|default=N: TEXT -> N", "dialog TITLE -> PATH"
  // (or "-> cancel", "-> no answer"), "report TEXT". Pumps are only counted.
  const std::vector<std::string>& transcript() const { return transcript_; }
  const std::vector<Box>& boxes() const { return boxes_; }
  const std::vector<Dialog>& dialogs() const { return dialogs_; }
  const std::vector<std::string>& reports() const { return reports_; }
  const std::vector<std::string>& kind_texts() const { return kind_texts_; }
  const std::vector<std::string>& step_texts() const { return step_texts_; }
  const std::vector<int>& progress_values() const { return progress_values_; }
  int beeps() const { return beeps_; }
  int pumps() const { return pumps_; }
  bool shown() const { return state_.shown; }
  bool busy_on() const { return busy_; }
  bool close_refused() const { return state_.close_refused; }
  bool lowered() const { return lowered_; }
  bool progress_visible() const { return state_.progress_visible; }
  std::string caption() const { return state_.caption; }
  const std::vector<std::string>& script_errors() const { return script_errors_; }

  // ---- Ui ----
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
  bool attended() const override { return attended_; }
  void report(std::string_view text) override;

 private:
  struct Scripted {
    enum class Sort { kCode, kDialog } sort;
    int code = 0;
    FileDialogResult dialog;
  };

  std::deque<Scripted> queue_;
  WindowState state_;
  std::vector<std::string> transcript_;
  std::vector<Box> boxes_;
  std::vector<Dialog> dialogs_;
  std::vector<std::string> reports_;
  std::vector<std::string> kind_texts_;
  std::vector<std::string> step_texts_;
  std::vector<int> progress_values_;
  std::vector<std::string> script_errors_;
  int beeps_ = 0;
  int pumps_ = 0;
  bool busy_ = false;
  bool lowered_ = false;
  bool attended_ = true;
};

// Names used in the transcript: "None", "Information", "Exclamation",
// "Critical"; "Ok", "YesNo", "OkHelp".
const char* icon_name(Icon icon);
const char* buttons_name(Buttons buttons);

}  // namespace zq::ui
