// Generations of the code conversion: each picks one conversion table of the
// update-data database and the first character of the codes it converts.
#pragma once

#include <optional>
#include <string>

namespace zq::codeconv {

// "H000".."H003" for generations 0..3; nothing for any other generation.
std::optional<std::string> conversion_table_name(int generation);

// "S" for generation 3, "B" for the others.
char code_prefix(int generation);

}  // namespace zq::codeconv
