// Decoding of UTF-8 text one code point at a time, shared by the collation and
// the CP932 length. Malformed input never stops the walk: each byte that does
// not start a well-formed sequence comes back as its own "invalid" unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zq::db::utf8 {

// Code points above this value stand for one malformed byte each (the byte's
// value is added to it), so they sort after every real character.
inline constexpr std::uint32_t kInvalidBase = 0x110000;

// Decodes the code point starting at s[i] and advances i past it.
inline std::uint32_t next(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  std::uint32_t cp = 0;
  std::uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kInvalidBase + b0;
  }
  if (i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return kInvalidBase + b0;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kInvalidBase + b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kInvalidBase + b0;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

}  // namespace zq::db::utf8
