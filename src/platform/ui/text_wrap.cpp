#include "platform/ui/text_wrap.h"

namespace zq::ui {
namespace {

// Length in bytes of the UTF-8 character that starts at text[i]; a byte that
// does not start a valid sequence counts as one character.
std::size_t char_length(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t n = 1;
  if (c >= 0xF0 && c < 0xF8) n = 4;
  else if (c >= 0xE0) n = 3;
  else if (c >= 0xC0) n = 2;
  if (c >= 0xF8 || i + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

bool is_word_byte(char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; }

void wrap_paragraph(std::string_view para, double width, const TextMeasure& measure,
                    std::vector<std::string>& out) {
  std::string line;
  for (std::size_t i = 0; i < para.size();) {
    const std::size_t n = char_length(para, i);
    const std::string_view ch = para.substr(i, n);
    i += n;
    std::string candidate = line + std::string(ch);
    if (line.empty() || measure(candidate) <= width) {
      line = std::move(candidate);
      continue;
    }
    if (ch == " ") {  // a blank at the break is dropped
      out.push_back(std::move(line));
      line.clear();
      continue;
    }
    // Inside an ASCII word: go back to the blank before the word, when the
    // line holds one before the word starts.
    if (is_word_byte(ch[0]) && is_word_byte(line.back())) {
      const std::size_t blank = line.find_last_of(' ');
      bool whole_word = blank != std::string::npos && blank > 0;
      for (std::size_t k = blank + 1; whole_word && k < line.size(); ++k) {
        whole_word = is_word_byte(line[k]);
      }
      if (whole_word) {
        out.push_back(line.substr(0, blank));
        line = line.substr(blank + 1) + std::string(ch);
        continue;
      }
    }
    out.push_back(std::move(line));
    line = std::string(ch);
  }
  out.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> wrap_lines(std::string_view text, double width, const TextMeasure& measure) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    wrap_paragraph(text.substr(start, i - start), width, measure, out);
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return out;
}

}  // namespace zq::ui
