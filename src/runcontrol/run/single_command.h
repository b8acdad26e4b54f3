// The fixed columns of a single-database command line (1-based character
// positions; each piece loses its leading and trailing blanks):
//   1       message selector: "S" success box, "K" no box, else the question
//   2 to 5  kind key ("sys", "link", "data", "datb", ... )
//   6 to 8  set code (optional)
//   9 ...   path of the database
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zq::rc {

struct SingleCommand {
  std::string selector;
  std::string kind;
  std::string set_code;
  std::string path;
};

// Columns count characters, not bytes, so a path with non-ASCII characters
// (or a kind key typed with one) is cut where the user sees the columns.
SingleCommand parse_single_command(std::string_view line);

// The number of characters of `text` as the columns count them: a UTF-8
// sequence is one character; a byte that belongs to none (a stray
// continuation byte, an invalid byte) is one of its own.
std::size_t char_count(std::string_view text);

// `text` without leading and trailing blanks (spaces only).
std::string trim_blanks(std::string_view text);

}  // namespace zq::rc
