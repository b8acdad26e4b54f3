/*
 * Measures UTF-8 text in CP932 bytes without converting it, and cuts it to a byte budget.
 * cp932_prefix stops before any character that would pass the budget, so a two-byte character is
 * never split.
 */
#include "platform/db/cp932.h"

#include "platform/db/utf8.h"

namespace zq::db {

int cp932_char_length(std::uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp >= 0xFF61 && cp <= 0xFF9F) return 1;  // half-width katakana
  if (cp == 0x80 || cp == 0xA5 || cp == 0x203E) return 1;
  if (cp >= 0xF8F0 && cp <= 0xF8F3) return 1;  // private-use stand-ins for 0xA0, 0xFD..0xFF
  return 2;
}

std::size_t cp932_length(std::string_view s) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {  // fast path for ASCII
      ++n;
      ++i;
      continue;
    }
    n += static_cast<std::size_t>(cp932_char_length(utf8::next(s, i)));
  }
  return n;
}

std::string_view cp932_prefix(std::string_view s, std::size_t max_bytes) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    const std::uint32_t cp = utf8::next(s, j);
    const auto w = static_cast<std::size_t>(cp932_char_length(cp));
    // With a budget of 3, "aあい" keeps "a" (1) and "あ" (3); "い" would make 5, so the prefix is
    // "aあ".
    if (n + w > max_bytes) break;
    n += w;
    i = j;
  }
  return s.substr(0, i);
}

}  // namespace zq::db
