/*
 * Path and file-name helpers on '/'-separated strings, with ASCII-only case-insensitive comparison
 * and a glob matcher whose '?' steps over a whole UTF-8 sequence.
 */
#include "platform/env/path.h"

#include <cstddef>

namespace zq::env {

namespace {

// Stops at one character, so "/" stays the root rather than becoming empty.
std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the UTF-8 sequence that starts with byte `c` (1 for stray bytes).
std::size_t seq_len(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

// "/a/b/" gives "/a", "/a" gives "/", and a bare "a" gives an empty string.
std::string parent_folder(std::string_view path) {
  path = strip_trailing_slashes(path);
  auto pos = path.rfind('/');
  if (pos == std::string_view::npos) return {};
  if (pos == 0) return "/";
  return std::string(path.substr(0, pos));
}

std::string file_name(std::string_view path) {
  path = strip_trailing_slashes(path);
  if (path == "/") return {};
  auto pos = path.rfind('/');
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

// Exactly one '/' separates the parts: ("/a//", "/b") gives "/a/b" and ("/", "b") gives "/b". An
// empty folder yields the name without its leading slashes.
std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (!out.empty() && out.back() == '/' && !name.empty() && out.size() > 1) out.pop_back();
  if (!out.empty() && out.back() != '/') out += '/';
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  out += name;
  return out;
}

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool match_pattern(std::string_view pattern, std::string_view name) {
  // "*.*" matches every name, including ones that have no dot.
  if (pattern == "*.*") return true;
  // Iterative glob with one backtrack point (the last "*").
  std::size_t p = 0, n = 0;
  std::size_t star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_n = n;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += seq_len(static_cast<unsigned char>(name[n]));
      continue;
    }
    if (p < pattern.size() && fold(pattern[p]) == fold(name[n])) {
      ++p;
      ++n;
      continue;
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    // On a mismatch, the last '*' absorbs one more UTF-8 sequence of the name and matching resumes
    // just after that star.
    star_n += seq_len(static_cast<unsigned char>(name[star_n]));
    n = star_n;
  }
  // A '?' or star step over a truncated multi-byte sequence can carry n past the end, which counts
  // as no match.
  if (n > name.size()) return false;
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool iends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace zq::env
