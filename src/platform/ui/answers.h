// Answer words and the answers file.
//
// The same words answer a question typed on the terminal and a question read
// from an answers file: "yes", "y", "はい" and "no", "n", "いいえ" (ASCII
// letters in any case), and "default" for the box's default button. A dialog
// is answered by a path or by "cancel". The file's format is described in
// docs/answers-file.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui.h"

namespace zq::ui {

// The text without leading and trailing blanks, tabs, CRs and LFs.
std::string_view trim_blanks(std::string_view text);

// The answer code that word gives for a box with those buttons and default;
// nullopt when the word does not answer such a box. An empty word takes the
// default.
std::optional<int> parse_box_answer(std::string_view word, Buttons buttons, int default_answer);

// The button's name as a box shows it: "OK", "はい", "いいえ".
std::string answer_name(int code);

// A queue of answers read from an answers file, consumed in order.
class AnswerQueue {
 public:
  struct Line {
    int number = 0;  // line number in the file, from 1
    std::string text;
  };

  AnswerQueue() = default;
  // Keeps the lines that hold an answer: blank lines and lines whose first
  // non-blank character is "#" are left out; the others are trimmed.
  static AnswerQueue from_text(std::string_view text);
  // Reads the file at path; nullopt with *error set when it cannot be read.
  static std::optional<AnswerQueue> load(const std::string& path, std::string* error);

  bool empty() const { return next_ >= lines_.size(); }
  std::optional<Line> take();
  // Drops every remaining answer (used once the file is out of step).
  void abandon() { next_ = lines_.size(); }

 private:
  std::vector<Line> lines_;
  std::size_t next_ = 0;
};

}  // namespace zq::ui
