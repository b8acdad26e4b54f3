#include "runcontrol/run/single_command.h"

#include <cstddef>

namespace zq::rc {
namespace {

// Length in bytes of the character that starts at s[pos]: a UTF-8 lead
// byte with the continuation bytes it announces (as many as follow); any
// other byte -- ASCII, or a stray continuation or invalid byte -- stands for
// itself, so broken input never loses bytes nor joins them to a neighbour.
std::size_t char_length(std::string_view s, std::size_t pos) {
  const unsigned char lead = static_cast<unsigned char>(s[pos]);
  std::size_t want = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    want = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    want = 2;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    want = 3;
  }
  std::size_t n = 1;
  while (want > 0 && pos + n < s.size() &&
         (static_cast<unsigned char>(s[pos + n]) & 0xC0) == 0x80) {
    ++n;
    --want;
  }
  return n;
}

// Byte offset of the character at 0-based character index `index`, or the
// text's size when it has fewer characters.
std::size_t char_offset(std::string_view s, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < index && pos < s.size(); ++n) pos += char_length(s, pos);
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

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += char_length(text, pos)) ++n;
  return n;
}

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
