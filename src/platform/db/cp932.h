// Length of UTF-8 text once converted to CP932 (Windows Shift-JIS). Text
// fields are sized in these bytes, and the update log cuts its texts with the
// same function, so a text that fits the log fits the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zq::db {

// Bytes that one code point takes in CP932: 1 for ASCII, the half-width
// katakana U+FF61..U+FF9F and the few other code points CP932 writes as a
// single byte (U+0080, U+00A5 and U+203E as written by the Windows and iconv
// converters, U+F8F0..U+F8F3); 2 for every other character. Characters that
// CP932 cannot encode also count 2: the converters of the platform replace
// them, and counting the larger width keeps every cut text within its field.
int cp932_char_length(std::uint32_t code_point);

// Sum of cp932_char_length over the text; a malformed UTF-8 byte counts 2.
std::size_t cp932_length(std::string_view utf8);

// The longest prefix of `utf8` (cut between whole characters) whose CP932
// length is at most `max_bytes`.
std::string_view cp932_prefix(std::string_view utf8, std::size_t max_bytes);

}  // namespace zq::db
