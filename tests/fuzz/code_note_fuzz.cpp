// The code part of a line text ("ｺｰﾄﾞ=" up to the next ";"): any text splits
// without a crash; M900 is a CR alone, or a CR, ";", a code part that begins
// with "ｺｰﾄﾞ=" and holds no ";", and ";"; the text keeps every character but
// the code part and its closing ";" (and a ";" that only separated the code
// from the text before it), so nothing else is lost and no character is cut.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "upgrade/design/code_note.h"

namespace {

constexpr std::string_view kCodeKey = "ｺｰﾄﾞ=";

std::string_view without_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zq;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string_view s = without_trailing_blanks(line);
  const design::CodeNote note = design::split_code_note(line);
  const std::size_t p = s.find(kCodeKey);
  if (p == std::string_view::npos) {
    fuzz::require(note.m900 == "\r", "M900 of a text without a code is not a CR alone");
    fuzz::require(note.a016 == s, "a text without a code changes");
    return 0;
  }
  fuzz::require(note.m900.size() >= 2 + kCodeKey.size() + 1 && note.m900.starts_with("\r;") &&
                    note.m900.ends_with(";"),
                "M900 is not CR ; code ;");
  const std::string_view code = std::string_view(note.m900).substr(2, note.m900.size() - 3);
  fuzz::require(code.starts_with(kCodeKey), "the code part does not begin with the code key");
  fuzz::require(code.find(';') == std::string_view::npos, "the code part holds a ';'");
  fuzz::require(s.substr(p, code.size()) == code, "the code part is not the text's first one");

  // What stood before and after the code part stays.
  std::string_view before = s.substr(0, p);
  const std::size_t end = p + code.size();
  const std::string_view after = end < s.size() ? s.substr(end + 1) : std::string_view();
  if (after.empty() && before.ends_with(';')) before.remove_suffix(1);
  fuzz::require(note.a016 == std::string(before) + std::string(after), "the text loses more than its code part");
  return 0;
}
