/*
 * Measures and trims UTF-8 text in terminal columns. decode reads one character, char_width gives
 * it 0, 1 or 2 columns, and display_width and fit_width walk the text with the two. A malformed
 * byte decodes to U+FFFD one byte at a time, so each walk always moves forward.
 */
#include "platform/ui/text_width.h"

#include <cstdint>

namespace zq::ui {

namespace {

// Decodes the character at text[pos]; sets *len to its byte length (1 for a
// byte that does not start a valid sequence).
char32_t decode(std::string_view text, std::size_t pos, std::size_t* len) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  int n = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    *len = 1;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3;
    cp = b0 & 0x07;
  } else {
    *len = 1;
    return 0xFFFD;
  }
  // The n bytes after pos must all exist; for "\xE3\x81", n is 2 and 0+2 >= 2, so the cut-off
  // sequence counts as one bad byte.
  if (pos + n >= text.size()) {
    *len = 1;
    return 0xFFFD;
  }
  for (int i = 1; i <= n; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    // Only the lead byte is used up, so the byte that broke the sequence is decoded on its own
    // next.
    if ((b & 0xC0) != 0x80) {
      *len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  *len = static_cast<std::size_t>(n) + 1;
  return cp;
}

int char_width(char32_t cp) {
  // Control characters, tab and newline included, take no columns.
  if (cp < 0x20 || cp == 0x7F) return 0;
  if (cp >= 0x0300 && cp <= 0x036F) return 0;  // combining marks
  // Hangul Jamo and syllables, CJK symbols, kana and ideographs, full-width forms and some emoji
  // take two columns; half-width katakana above U+FF60 stays at one.
  if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
      (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
      (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
      (cp >= 0x20000 && cp <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

}  // namespace

int display_width(std::string_view text) {
  int width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = 1;
    width += char_width(decode(text, pos, &len));
    pos += len;
  }
  return width;
}

std::string fit_width(std::string_view text, int columns) {
  int width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 1;
    const int w = char_width(decode(text, pos, &len));
    // Stops before the first character that would overflow, so no sequence is split; a zero-width
    // character at the limit is still taken.
    if (width + w > columns) break;
    width += w;
    pos += len;
  }
  return std::string(text.substr(0, pos));
}

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  return out;
}

}  // namespace zq::ui
