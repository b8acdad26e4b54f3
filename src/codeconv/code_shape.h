// The three shapes in which a field stores a unit-price-table code, and how a
// field of each shape is rewritten when its code is converted. Positions
// count characters (UTF-8 code points), not bytes.
#pragma once

#include <string>
#include <string_view>

namespace zq::codeconv {

enum class CodeShape {
  kPlain,  // the whole field is the code
  kHead6,  // six head characters, then the code from position 7
  kHead3,  // three head characters, then the code from position 4
};

// Generation 3 is the one whose rewrite also zeroes a head character and
// whose code prefix is "S".
inline constexpr int kZeroingGeneration = 3;

// The code held by `field`: the text from the code's position to the end
// (empty when the field is shorter).
std::string lookup_key(CodeShape shape, std::string_view field);

// The field's new value after its code became `new_code`. In generations 0
// to 2 the head stays; in generation 3 the 5th character of a six-character
// head and the 2nd of a three-character head become "0".
std::string reshape(CodeShape shape, int generation, std::string_view field,
                    std::string_view new_code);

// Characters [first, first + count) of `text`, counted from 1, as Mid$ cuts
// them (clamped to the text). count < 0 takes the rest.
std::string mid_chars(std::string_view text, int first, int count = -1);

}  // namespace zq::codeconv
