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

  // Only the code part and its ";" leave the text; what stood before and
  // after it stays. A ";" that only separated the code from the text
  // before it goes with the code when nothing follows.
  std::string_view before = s.substr(0, p);
  const std::string_view after =
      end == std::string_view::npos ? std::string_view() : t.substr(end + 1);
  if (after.empty() && !before.empty() && before.back() == ';') before.remove_suffix(1);
  note.a016 = std::string(before) + std::string(after);
  return note;
}

std::string separated_note(std::string m900) {
  const std::size_t cr = m900.find('\r');
  if (cr != std::string::npos) m900.replace(cr, 1, ";=;");
  return m900;
}

}  // namespace zq::design
