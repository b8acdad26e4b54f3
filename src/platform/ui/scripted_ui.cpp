/*
 * A scripted front end for tests. answer(), choose(), cancel() and no_answer() queue replies in
 * order, and each question consumes the next reply. Every call that changes the window state, asks
 * a question, beeps or reports adds a line to transcript_; questions are also kept in boxes_ and
 * dialogs_. A queued reply of the wrong sort is still consumed, but it is recorded in
 * script_errors_ instead of being used.
 */
#include "platform/ui/scripted_ui.h"

#include <utility>

namespace zq::ui {

const char* icon_name(Icon icon) {
  switch (icon) {
    case Icon::None:
      return "None";
    case Icon::Information:
      return "Information";
    case Icon::Exclamation:
      return "Exclamation";
    case Icon::Critical:
      return "Critical";
  }
  // "?" covers values outside the enum.
  return "?";
}

const char* buttons_name(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
      return "Ok";
    case Buttons::YesNo:
      return "YesNo";
    case Buttons::OkHelp:
      return "OkHelp";
  }
  return "?";
}

ScriptedUi& ScriptedUi::answer(int code) {
  // Each queuing method returns *this so that a test can chain its replies.
  queue_.push_back({Scripted::Sort::kCode, code, {}});
  return *this;
}

ScriptedUi& ScriptedUi::choose(std::string path) {
  queue_.push_back({Scripted::Sort::kDialog, 0, FileDialogResult::make_chosen(std::move(path))});
  return *this;
}

ScriptedUi& ScriptedUi::cancel() {
  queue_.push_back({Scripted::Sort::kDialog, 0, FileDialogResult::make_cancelled()});
  return *this;
}

ScriptedUi& ScriptedUi::no_answer() {
  queue_.push_back({Scripted::Sort::kDialog, 0, FileDialogResult::make_no_answer()});
  return *this;
}

void ScriptedUi::set_caption(std::string_view text) {
  state_.caption = text;
  transcript_.push_back("caption " + state_.caption);
}

void ScriptedUi::set_kind_text(std::string_view text) {
  state_.kind_text = text;
  kind_texts_.push_back(state_.kind_text);
  transcript_.push_back("kind " + state_.kind_text);
}

void ScriptedUi::set_step_text(std::string_view text) {
  state_.step_text = text;
  step_texts_.push_back(state_.step_text);
  transcript_.push_back("step " + state_.step_text);
}

void ScriptedUi::set_progress_max(int max) {
  state_.set_max(max);
  // The transcript records the maximum that set_max kept, not the argument; set_progress below
  // does the same with the value.
  transcript_.push_back("max " + std::to_string(state_.progress_max));
}

void ScriptedUi::set_progress(int value) {
  state_.set_value(value);
  progress_values_.push_back(state_.progress);
  transcript_.push_back("progress " + std::to_string(state_.progress));
}

void ScriptedUi::set_progress_visible(bool visible) {
  state_.progress_visible = visible;
  transcript_.push_back(visible ? "bar shown" : "bar hidden");
}

void ScriptedUi::show() {
  state_.shown = true;
  transcript_.push_back("show");
}

void ScriptedUi::hide() {
  state_.shown = false;
  transcript_.push_back("hide");
}

void ScriptedUi::set_lowered(bool lowered) {
  lowered_ = lowered;
  // Unlowering is logged as "centred".
  transcript_.push_back(lowered ? "lowered" : "centred");
}

void ScriptedUi::refuse_user_close(bool refuse) {
  state_.close_refused = refuse;
  transcript_.push_back(refuse ? "refuse close" : "allow close");
}

int ScriptedUi::message_box(std::string_view text, std::string_view title, Icon icon,
                            Buttons buttons, int default_answer) {
  Box box{std::string(text), std::string(title), icon, buttons,
          effective_default(buttons, default_answer), kOk};
  // The default stands when nothing is queued or the queued reply is rejected.
  box.answer = box.default_answer;
  // Only YesNo boxes consume a reply. Ok and OkHelp boxes take their default and leave the queue
  // alone for later questions.
  if (buttons == Buttons::YesNo && !queue_.empty()) {
    const Scripted next = queue_.front();
    queue_.pop_front();
    if (next.sort != Scripted::Sort::kCode) {
      script_errors_.push_back("a dialog answer met the question: " + box.text);
    } else if (next.code != kYes && next.code != kNo) {
      script_errors_.push_back("answer " + std::to_string(next.code) + " met the question: " + box.text);
    } else {
      box.answer = next.code;
    }
  }
  transcript_.push_back("box " + box.title + "|" + icon_name(icon) + "|" + buttons_name(buttons) +
                        "|default=" + std::to_string(box.default_answer) + ": " + box.text + " -> " +
                        std::to_string(box.answer));
  boxes_.push_back(box);
  return box.answer;
}

FileDialogResult ScriptedUi::file_dialog(const FileDialogRequest& request) {
  // With an empty queue the dialog answers "no answer".
  FileDialogResult result = FileDialogResult::make_no_answer();
  if (!queue_.empty()) {
    Scripted next = queue_.front();
    queue_.pop_front();
    if (next.sort == Scripted::Sort::kDialog) {
      result = std::move(next.dialog);
    } else {
      // A code reply that meets a dialog is consumed, and the result stays "no answer".
      script_errors_.push_back("answer " + std::to_string(next.code) + " met the dialog: " + request.title);
    }
  }
  std::string shown;
  switch (result.status) {
    case FileDialogResult::Status::kChosen:
      shown = result.path;
      break;
    case FileDialogResult::Status::kCancelled:
      shown = "cancel";
      break;
    case FileDialogResult::Status::kNoAnswer:
      shown = "no answer";
      break;
  }
  transcript_.push_back("dialog " + request.title + " -> " + shown);
  dialogs_.push_back({request, result});
  return result;
}

void ScriptedUi::beep() {
  ++beeps_;
  transcript_.push_back("beep");
}

void ScriptedUi::busy(bool on) {
  busy_ = on;
  transcript_.push_back(on ? "busy on" : "busy off");
}

// Pumps are only counted, so the transcript does not depend on how often the caller pumps.
void ScriptedUi::pump() { ++pumps_; }

void ScriptedUi::report(std::string_view text) {
  reports_.emplace_back(text);
  transcript_.push_back("report " + std::string(text));
}

}  // namespace zq::ui
