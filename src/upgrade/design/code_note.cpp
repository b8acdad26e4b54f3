#include "upgrade/design/code_note.h"

namespace zq::design {

namespace {

constexpr std::string_view kCodeKey = "ｺｰﾄﾞ=";

std::string_view trim_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

CodeNote split_code_note(std::string_view a016) {
  const std::string_view s = trim_trailing_blanks(a016);
  CodeNote note;
  const std::size_t p = s.find(kCodeKey);
  if (p == std::string_view::npos) {
    note.m900 = "\r";
    note.a016 = s;
    return note;
  }

  // ";" is ASCII, so byte positions are safe in UTF-8.
  const std::string_view t = s.substr(p);
  const std::size_t end = t.find(';');
  const std::string_view code = end == std::string_view::npos ? t : t.substr(0, end);
  note.m900 = "\r;" + std::string(code) + ";";

  if (p == 0) {
    const std::size_t semi = s.find(';');
    note.a016 = semi == std::string_view::npos ? std::string() : std::string(s.substr(semi + 1));
  } else if (s[p - 1] == ';') {
    note.a016 = s.substr(0, p - 1);
  }
  return note;
}

}  // namespace zq::design
