#include "codeconv/code_shape.h"

#include <cstddef>

namespace zq::codeconv {

namespace {

// Byte length of the UTF-8 sequence that starts with `lead`. Stray
// continuation bytes count as one character so that no byte is lost.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Byte offset of character `index` (0-based) of `text`, or text.size().
std::size_t char_offset(std::string_view text, int index) {
  std::size_t at = 0;
  for (int i = 0; i < index && at < text.size(); ++i) {
    at += sequence_length(static_cast<unsigned char>(text[at]));
  }
  return at < text.size() ? at : text.size();
}

int code_position(CodeShape shape) {
  switch (shape) {
    case CodeShape::kHead6:
      return 7;
    case CodeShape::kHead3:
      return 4;
    case CodeShape::kPlain:
      break;
  }
  return 1;
}

}  // namespace

std::string mid_chars(std::string_view text, int first, int count) {
  if (first < 1) first = 1;
  const std::size_t begin = char_offset(text, first - 1);
  const std::size_t end = count < 0 ? text.size() : char_offset(text, first - 1 + count);
  return std::string(text.substr(begin, end - begin));
}

std::string lookup_key(CodeShape shape, std::string_view field) {
  return mid_chars(field, code_position(shape));
}

std::string reshape(CodeShape shape, int generation, std::string_view field,
                    std::string_view new_code) {
  std::string out;
  if (generation == kZeroingGeneration) {
    switch (shape) {
      case CodeShape::kHead6:
        out = mid_chars(field, 1, 4) + "0" + mid_chars(field, 6, 1);
        break;
      case CodeShape::kHead3:
        out = mid_chars(field, 1, 1) + "0" + mid_chars(field, 3, 1);
        break;
      case CodeShape::kPlain:
        break;
    }
  } else {
    out = mid_chars(field, 1, code_position(shape) - 1);
  }
  out += new_code;
  return out;
}

}  // namespace zq::codeconv
