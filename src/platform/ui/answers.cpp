/*
 * Parses answer words for message boxes and builds the queue of answers from an answers file.
 * parse_box_answer lowers the ASCII letters of the trimmed word and matches it against the box's
 * buttons. An empty word or "default" gives effective_default. AnswerQueue keeps the lines that
 * hold an answer, each with its 1-based line number, and take() hands them out in order by
 * advancing next_.
 */
#include "platform/ui/answers.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace zq::ui {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  // Text made only of blanks gives an empty view.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::optional<int> parse_box_answer(std::string_view word, Buttons buttons, int default_answer) {
  const std::string w = ascii_lower(trim_blanks(word));
  const int def = effective_default(buttons, default_answer);
  if (w.empty() || w == "default") return def;
  if (buttons == Buttons::YesNo) {
    if (w == "y" || w == "yes" || w == "はい") return kYes;
    if (w == "n" || w == "no" || w == "いいえ") return kNo;
    return std::nullopt;
  }
  if (w == "ok") return kOk;
  return std::nullopt;
}

std::string answer_name(int code) {
  switch (code) {
    case kYes:
      return "はい";
    case kNo:
      return "いいえ";
    case kOk:
      return "OK";
    default:
      // A code with no button name is shown as its number.
      return std::to_string(code);
  }
}

AnswerQueue AnswerQueue::from_text(std::string_view text) {
  AnswerQueue q;
  int number = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto end = text.find('\n', pos);
    const auto raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Every line is counted, including blank and comment lines, so "# c\n\nyes" yields one Line
    // {3, "yes"}. trim_blanks also removes the CR of a CR LF line end.
    ++number;
    const auto line = trim_blanks(raw);
    if (!line.empty() && line.front() != '#') {
      q.lines_.push_back(Line{number, std::string(line)});
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return q;
}

std::optional<AnswerQueue> AnswerQueue::load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read the answers file " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Only a read error (badbit) on the file counts as a failure here.
  if (in.bad()) {
    if (error) *error = "cannot read the answers file " + path;
    return std::nullopt;
  }
  return from_text(text.str());
}

std::optional<AnswerQueue::Line> AnswerQueue::take() {
  if (empty()) return std::nullopt;
  // Post-increment returns the current line and moves next_ on to the following one.
  return lines_[next_++];
}

}  // namespace zq::ui
