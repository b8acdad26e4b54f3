// The rewrite of formula texts: the input's first byte is the mode ('0' to
// '3'; any other byte is a mode outside them), the rest the find text, a NUL,
// the replacement, a NUL and the formula text. Every rewrite ends; each
// occurrence of the original text is replaced once, so the result's length
// follows from the number of occurrences; the fixed modes change nothing the
// second time; a mode outside 0 to 3 changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "upgrade/standard/formula_text.h"

namespace {

// The input's pieces after the mode byte, split at the first two NULs.
std::string_view piece(std::string_view& rest) {
  const std::size_t nul = rest.find('\0');
  const std::string_view out = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zq;
  if (size == 0) return 0;
  const int mode = static_cast<int>(data[0]) - '0';
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view find = piece(rest);
  const std::string_view replacement = piece(rest);
  const std::string_view text = rest;

  const std::optional<std::string> result = standard::rewrite_formula(mode, text, find, replacement);
  if (mode < standard::kCalRemarksToSpare || mode > standard::kCalFree) {
    fuzz::require(!result, "a mode outside 0 to 3 changes the text");
    return 0;
  }
  if (mode == standard::kCalFree) {
    fuzz::require(result.has_value() == (!find.empty() && text.find(find) != std::string_view::npos),
                  "a text is written although it lacks the find text, or not although it has it");
    if (result) {
      // k occurrences, each replaced once: |result| = |text| + k (|R| - |F|),
      // with 1 <= k <= |text| / |F|.
      const long long grow = static_cast<long long>(replacement.size()) - static_cast<long long>(find.size());
      const long long diff = static_cast<long long>(result->size()) - static_cast<long long>(text.size());
      if (grow == 0) {
        fuzz::require(diff == 0, "equal-length texts change the length");
      } else {
        fuzz::require(diff % grow == 0, "the length is not that of whole replacements");
        const long long k = diff / grow;
        fuzz::require(k >= 1 && k <= static_cast<long long>(text.size() / find.size()),
                      "more replacements than occurrences");
      }
    }
    return 0;
  }
  // The fixed patterns never form again out of what they inserted.
  if (result) {
    fuzz::require(!standard::rewrite_formula(mode, *result, find, replacement),
                  "a fixed rewrite changes its own result again");
  }
  return 0;
}
