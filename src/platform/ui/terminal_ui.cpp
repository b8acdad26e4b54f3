/*
 * Implements the terminal front end. Each setter updates the shared WindowState, then redraw
 * repaints the progress block in place with ANSI cursor moves when options_.terminal is set;
 * without a terminal the setters print plain lines instead. Boxes and the dialog first erase the
 * block and print their text. They take an answer from the answers file, then from the terminal,
 * then from the default, and finish with a redraw that puts the block back below them.
 * drawn_lines_ ties redraw and erase_block together by counting the block's lines on screen. The
 * SIGINT handler only sets a flag, which note_interrupt turns into a printed note at the next
 * redraw, read or pump.
 */
#include "platform/ui/terminal_ui.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <istream>
#include <ostream>
#include <variant>
#include <vector>

#include "platform/ui/dialog_path.h"
#include "platform/ui/progress_block.h"
#include "platform/ui/text_width.h"

namespace zq::ui {

namespace {

// Set by the SIGINT handler; read and cleared on the program's thread.
volatile std::sig_atomic_t g_interrupted = 0;
// One global shared by every TerminalUi, filled when the handler goes in and put back by
// install_interrupt_handler(false).
struct sigaction g_previous_sigint {};

// Only stores the flag, which is all a handler may do with a sig_atomic_t; the printing waits for
// note_interrupt.
extern "C" void on_sigint(int) { g_interrupted = 1; }

// Printed once for each Ctrl+C caught while the handler is installed.
constexpr const char* kInterruptNote = "この処理は中断できません。終わるまでお待ちください。";

std::string icon_mark(Icon icon) {
  switch (icon) {
    case Icon::Information:
      return " (i)";
    case Icon::Exclamation:
      return " (!)";
    case Icon::Critical:
      return " (x)";
    case Icon::None:
      break;
  }
  return "";
}

// Splits a box text at CR, LF or CR LF; two breaks in a row give an empty
// line, as in a message box.
std::vector<std::string> box_lines(std::string_view text) {
  // Starts with one empty line, so an empty text gives one empty line and a trailing break gives a
  // final empty one; "a\r\n\nb" gives "a", "", "b".
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// True when parse_box_answer accepts the line for either a Yes/No or an OK box, so the dialog can
// tell such a line from a file name.
bool is_answer_word(std::string_view line) {
  return parse_box_answer(line, Buttons::YesNo, 0).has_value() ||
         parse_box_answer(line, Buttons::Ok, 0).has_value();
}

}  // namespace

TerminalUi::TerminalUi(std::istream& in, std::ostream& out, Options options)
    : in_(in), out_(out), options_(std::move(options)) {}

// Puts back the earlier SIGINT disposition if this UI still holds the handler; with none installed
// the call returns at once.
TerminalUi::~TerminalUi() { install_interrupt_handler(false); }

int TerminalUi::columns() const {
  // A callback that returns zero or less also falls back to 80, so the block is never fitted to a
  // width below one column.
  const int c = options_.columns ? options_.columns() : 80;
  return c > 0 ? c : 80;
}

void TerminalUi::print_line(std::string_view line) {
  out_ << line << '\n';
  out_.flush();
}

void TerminalUi::erase_block() {
  if (drawn_lines_ > 0) {
    // Up to the block's first line, then clear to the end of the screen.
    out_ << "\x1b[" << drawn_lines_ << "F\x1b[J";
    out_.flush();
    // With the count at zero, the next redraw draws a new block below what was printed in between
    // instead of moving up over it.
    drawn_lines_ = 0;
  }
}

void TerminalUi::note_interrupt() {
  // The flag is cleared before printing, so each Ctrl+C gives one note; the block is erased first
  // so the note does not land inside it.
  if (!g_interrupted) return;
  g_interrupted = 0;
  if (options_.terminal) erase_block();
  print_line(kInterruptNote);
}

void TerminalUi::redraw() {
  note_interrupt();
  // Nothing is drawn without a terminal, since the setters print the plain lines there, or while
  // the window is hidden.
  if (!options_.terminal || !state_.shown) return;
  const auto lines = render_progress_block(state_, columns());
  // Moves up to the block's first line so the new lines overwrite the old; 2K clears each line and
  // the final J removes left-over lines when the block got shorter. A line that wrapped would
  // leave drawn_lines_ too small.
  if (drawn_lines_ > 0) out_ << "\x1b[" << drawn_lines_ << "F";
  for (const auto& line : lines) out_ << "\x1b[2K" << line << '\n';
  out_ << "\x1b[J";
  out_.flush();
  drawn_lines_ = static_cast<int>(lines.size());
}

void TerminalUi::set_caption(std::string_view text) {
  state_.caption = text;
  redraw();
}

void TerminalUi::set_kind_text(std::string_view text) {
  // An unchanged text returns early, so plain output does not repeat the same line.
  if (state_.kind_text == text) return;
  state_.kind_text = text;
  if (!options_.terminal && state_.shown && !text.empty()) {
    // With progress 2 of 5 and text "X", this prints "(2/5) X"; one_line keeps a multi-line label
    // on one printed line.
    print_line("(" + std::to_string(state_.progress) + "/" + std::to_string(state_.progress_max) +
               ") " + one_line(text));
  }
  redraw();
}

void TerminalUi::set_step_text(std::string_view text) {
  if (state_.step_text == text) return;
  state_.step_text = text;
  // Step lines are indented under their kind line.
  if (!options_.terminal && state_.shown && !text.empty()) print_line("    " + one_line(text));
  redraw();
}

void TerminalUi::set_progress_max(int max) {
  state_.set_max(max);
  redraw();
}

void TerminalUi::set_progress(int value) {
  state_.set_value(value);
  redraw();
}

void TerminalUi::set_progress_visible(bool visible) {
  state_.progress_visible = visible;
  redraw();
}

void TerminalUi::show() {
  // A second show is ignored, so the plain "== caption ==" header prints once per showing.
  if (state_.shown) return;
  state_.shown = true;
  if (!options_.terminal) print_line("== " + one_line(state_.caption) + " ==");
  redraw();
}

void TerminalUi::hide() {
  if (!state_.shown) return;
  state_.shown = false;
  erase_block();
}

void TerminalUi::refuse_user_close(bool refuse) {
  state_.close_refused = refuse;
  // The handler is swapped only with catch_interrupt; otherwise the refusal is just recorded in
  // state_ and Ctrl+C keeps its earlier effect.
  if (options_.catch_interrupt) install_interrupt_handler(refuse);
}

void TerminalUi::install_interrupt_handler(bool on) {
  // Returning when already in the asked state keeps a repeated refusal from saving this UI's own
  // handler into g_previous_sigint.
  if (on == handler_installed_) return;
  if (on) {
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a prompt's read goes on after Ctrl+C
    // Drops a stale flag, so an earlier Ctrl+C does not produce a note now.
    g_interrupted = 0;
    // handler_installed_ is set only on success, so a failed sigaction leaves nothing to restore.
    if (sigaction(SIGINT, &action, &g_previous_sigint) == 0) handler_installed_ = true;
  } else {
    sigaction(SIGINT, &g_previous_sigint, nullptr);
    handler_installed_ = false;
  }
}

std::optional<std::string> TerminalUi::read_line(std::string_view prompt) {
  out_ << prompt;
  out_.flush();
  std::string line;
  // On end of input or a read error, the newline closes the prompt's line and nullopt lets callers
  // fall back.
  if (!std::getline(in_, line)) {
    out_ << '\n';
    return std::nullopt;
  }
  // Under SA_RESTART a Ctrl+C does not end the read, so its note appears only after the line is
  // entered.
  note_interrupt();
  return line;
}

std::optional<int> TerminalUi::box_answer_from_file(Buttons buttons, int def) {
  // The answers file only answers Yes/No questions; OK and OK/Help boxes never use up a line.
  if (buttons != Buttons::YesNo) return std::nullopt;
  const auto line = options_.answers.take();
  if (!line) return std::nullopt;
  if (const auto code = parse_box_answer(line->text, buttons, def)) {
    print_line("  -> " + answer_name(*code) + " (answers file, line " + std::to_string(line->number) + ")");
    return code;
  }
  print_line("  answers file, line " + std::to_string(line->number) + ": \"" + line->text +
             "\" does not answer this question; the rest of the file is not used");
  // Abandoning the file instead of skipping the line keeps later lines from being read against
  // questions they were not written for.
  options_.answers.abandon();
  return std::nullopt;
}

int TerminalUi::ask_box(Buttons buttons, int def) {
  // Loops until it has an answer: a Help request, or a reply to a Yes/No question that does not
  // parse, asks again.
  for (;;) {
    std::string prompt;
    switch (buttons) {
      case Buttons::Ok:
        prompt = "  OK (Enter) ";
        break;
      case Buttons::OkHelp:
        prompt = "  OK (Enter) / ヘルプ (h) ";
        break;
      case Buttons::YesNo:
        prompt = "  はい (y) / いいえ (n) [Enter: " + answer_name(def) + "] ";
        break;
    }
    const auto line = read_line(prompt);
    if (!line) return def;  // end of input: the default button
    if (buttons == Buttons::OkHelp) {
      const std::string w(trim_blanks(*line));
      if (w == "h" || w == "H" || w == "help" || w == "ヘルプ") {
        print_line("  ヘルプはありません。");
        continue;
      }
      // Any reply other than a help word, an empty line included, presses OK.
      return kOk;
    }
    if (buttons == Buttons::Ok) return kOk;
    // def goes to parse_box_answer along with the reply, matching the Enter default the prompt
    // shows.
    if (const auto code = parse_box_answer(*line, buttons, def)) return *code;
  }
}

int TerminalUi::message_box(std::string_view text, std::string_view title, Icon icon,
                            Buttons buttons, int default_answer) {
  // Settled first, so the prompt, the answers file and the no-terminal line all use the same code:
  // a Yes/No box with 0 or kOk gets kYes.
  const int def = effective_default(buttons, default_answer);
  if (options_.terminal) erase_block();
  print_line("[" + std::string(title) + "]" + icon_mark(icon));
  for (const auto& line : box_lines(text)) print_line("  " + line);

  int answer = def;
  // Sources in order: the answers file, the terminal prompt, then the default; without a terminal
  // a question's line is marked "(default)".
  if (const auto from_file = box_answer_from_file(buttons, def)) {
    answer = *from_file;
  } else if (options_.terminal) {
    answer = ask_box(buttons, def);
  } else {
    print_line("  -> " + answer_name(def) + (buttons == Buttons::YesNo ? " (default)" : ""));
  }
  redraw();
  return answer;
}

void TerminalUi::report(std::string_view text) {
  if (options_.terminal) erase_block();
  // Uses the same prefix as Ui::report but writes to out_ and also splits at CR; the block is
  // cleared first so the report is not drawn over.
  for (const auto& line : box_lines(text)) print_line("zqvup: " + line);
  redraw();
}

std::optional<FileDialogResult> TerminalUi::dialog_answer_from_file(const FileDialogRequest& request) {
  // Loops because a refused name uses up one line and the next line answers again; running out of
  // lines returns nullopt, leaving the choice to file_dialog.
  while (const auto line = options_.answers.take()) {
    const std::string where = " (answers file, line " + std::to_string(line->number) + ")";
    // Matched exactly here, while the terminal prompt also accepts cancel with blanks around it.
    if (line->text == "cancel") {
      print_line("  -> cancel" + where);
      return FileDialogResult::make_cancelled();
    }
    // A yes/no word means the file has fallen out of step with the questions, so the rest of it is
    // given up, as in box_answer_from_file.
    if (is_answer_word(line->text)) {
      print_line("  answers file, line " + std::to_string(line->number) + ": \"" + line->text +
                 "\" does not answer a file dialog; the rest of the file is not used");
      options_.answers.abandon();
      return std::nullopt;
    }
    auto resolved = resolve_dialog_input(line->text, request);
    if (auto* refusal = std::get_if<DialogRefusal>(&resolved)) {
      print_line("  " + refusal->message + where);
      continue;  // a refused name: the dialog asks again, the file's next line answers
    }
    auto& path = std::get<std::string>(resolved);
    print_line("  -> " + path + where);
    return FileDialogResult::make_chosen(std::move(path));
  }
  return std::nullopt;
}

FileDialogResult TerminalUi::ask_dialog(const FileDialogRequest& request) {
  const std::string shown_default = request.file_name.empty() ? "" : " (Enter: " + request.file_name + ")";
  for (;;) {
    const auto line = read_line("  ファイル名" + shown_default + ", cancel で中止: ");
    // End of input gives kNoAnswer, not a cancel, so the caller treats it as nobody being there to
    // answer.
    if (!line) return FileDialogResult::make_no_answer();
    if (trim_blanks(*line) == "cancel") return FileDialogResult::make_cancelled();
    auto resolved = resolve_dialog_input(*line, request);
    if (auto* refusal = std::get_if<DialogRefusal>(&resolved)) {
      print_line("  " + refusal->message);
      continue;
    }
    return FileDialogResult::make_chosen(std::get<std::string>(std::move(resolved)));
  }
}

FileDialogResult TerminalUi::file_dialog(const FileDialogRequest& request) {
  if (options_.terminal) erase_block();
  print_line("[" + request.title + "]");
  std::string types;
  for (const auto& d : filter_descriptions(request.filter)) types += (types.empty() ? "" : ", ") + d;
  // The types line is left out when the filter gives no description.
  if (!types.empty()) print_line("  種類: " + types);
  if (!request.initial_dir.empty()) print_line("  フォルダー: " + request.initial_dir);

  // kNoAnswer is what is left when neither the answers file nor a terminal answers.
  FileDialogResult result = FileDialogResult::make_no_answer();
  if (auto from_file = dialog_answer_from_file(request)) {
    result = std::move(*from_file);
  } else if (options_.terminal) {
    result = ask_dialog(request);
  } else {
    print_line("  -> no answer (no terminal and no answer left in the answers file)");
  }
  redraw();
  return result;
}

void TerminalUi::beep() {
  // Without a terminal the bell is dropped, so the plain output holds no BEL character.
  if (options_.terminal) {
    out_ << '\a';
    out_.flush();
  }
}

void TerminalUi::busy(bool) {
  // A terminal has no pointer to change; the block itself shows the work.
}

// Pumping only brings out a pending Ctrl+C note; there is no event queue to run.
void TerminalUi::pump() { note_interrupt(); }

std::unique_ptr<Ui> make_terminal_ui(const std::string& answers_path, std::string* error) {
  TerminalUi::Options options;
  // Both must be terminals: standard input for the prompts, standard error because the block is
  // drawn there.
  options.terminal = isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
  // The width is read on each call, so a resized terminal takes effect at the next redraw; a
  // failed ioctl or a zero width gives 80.
  options.columns = [] {
    struct winsize ws {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return static_cast<int>(ws.ws_col);
    return 80;
  };
  options.catch_interrupt = true;
  // An empty path means no answers file; a file that cannot be loaded makes the whole call fail,
  // with the reason left in *error.
  if (!answers_path.empty()) {
    auto answers = AnswerQueue::load(answers_path, error);
    if (!answers) return nullptr;
    options.answers = std::move(*answers);
  }
  return std::make_unique<TerminalUi>(std::cin, std::cerr, std::move(options));
}

}  // namespace zq::ui
