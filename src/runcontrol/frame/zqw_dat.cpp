#include "runcontrol/frame/zqw_dat.h"

#include <filesystem>
#include <vector>

namespace zq::rc {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return c == ',' || c == '\n' || c == '\r'; }

// Splits `s` into items the way a sequential input reads them: leading and
// trailing blanks dropped, a quoted item taken up to its closing quote (what
// follows the quote up to the next separator is dropped), an unquoted item up
// to the next comma or line end. Empty lines give no item.
std::vector<std::string> split_items(std::string_view s) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    while (i < n && (is_blank(s[i]) || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i >= n) break;
    std::string item;
    if (s[i] == '"') {
      size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) close = n;
      item.assign(s.substr(i + 1, close - i - 1));
      i = close < n ? close + 1 : n;
      while (i < n && !is_separator(s[i])) ++i;
    } else {
      size_t end = i;
      while (end < n && !is_separator(s[end])) ++end;
      size_t last = end;
      while (last > i && is_blank(s[last - 1])) --last;
      item.assign(s.substr(i, last - i));
      i = end;
    }
    items.push_back(std::move(item));
    if (i < n && s[i] == ',') ++i;
  }
  return items;
}

bool is_integer(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<ZqwDat> parse_zqw_dat(std::string_view contents) {
  // A file written on Windows may start with a byte-order mark.
  if (contents.substr(0, 3) == "\xEF\xBB\xBF") contents.remove_prefix(3);
  std::vector<std::string> items = split_items(contents);
  if (items.size() < 5) return std::nullopt;
  for (int k = 0; k < 3; ++k) {
    if (!is_integer(items[k])) return std::nullopt;
  }
  if (items[3].empty()) return std::nullopt;
  return ZqwDat{items[3], items[4]};
}

bool same_file_path(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a.front() != '/' || b.front() != '/') return false;
  auto norm = [](std::string_view p) {
    std::string s = std::filesystem::path(std::string(p)).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  return norm(a) == norm(b);
}

}  // namespace zq::rc
