/*
 * Maps a generation to its conversion table name and code prefix.
 */
#include "codeconv/generation.h"

#include "codeconv/code_shape.h"

namespace zq::codeconv {

std::optional<std::string> conversion_table_name(int generation) {
  // Generation 2 gives "H002"; -1 or 4 give nothing.
  if (generation < 0 || generation > 3) return std::nullopt;
  return "H00" + std::to_string(generation);
}

char code_prefix(int generation) { return generation == kZeroingGeneration ? 'S' : 'B'; }

}  // namespace zq::codeconv
