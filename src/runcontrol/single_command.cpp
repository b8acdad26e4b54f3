#include "runcontrol/single_command.h"

#include <cstddef>

namespace zq::rc {
namespace {

// Byte offset of the character at 0-based character index `index`, or the
// text's size when it has fewer characters. A byte that does not start a
// UTF-8 sequence counts as a character of its own, so broken input never
// loses bytes.
std::size_t char_offset(std::string_view s, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < index && pos < s.size(); ++n) {
    ++pos;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  }
  return pos;
}

// Characters [first, first + count) (0-based; count npos: to the end).
std::string_view mid(std::string_view s, std::size_t first, std::size_t count) {
  std::size_t begin = char_offset(s, first);
  std::string_view rest = s.substr(begin);
  if (count == std::string_view::npos) return rest;
  return rest.substr(0, char_offset(rest, count));
}

}  // namespace

std::string trim_blanks(std::string_view text) {
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

SingleCommand parse_single_command(std::string_view line) {
  SingleCommand c;
  c.selector = trim_blanks(mid(line, 0, 1));
  c.kind = trim_blanks(mid(line, 1, 4));
  c.set_code = trim_blanks(mid(line, 5, 3));
  c.path = trim_blanks(mid(line, 8, std::string_view::npos));
  return c;
}

}  // namespace zq::rc
