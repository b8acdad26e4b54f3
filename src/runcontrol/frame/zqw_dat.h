// ZQW.DAT: a small text file beside the program that other programs of the
// installation write to name the database file a backup should take. It
// holds five items, separated by commas or line ends, read like a BASIC
// sequential input: three integers (not used here), the database path and a
// file name. Items may be quoted ("a, b" keeps its comma).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq::rc {

inline constexpr std::string_view kZqwDatName = "ZQW.DAT";

struct ZqwDat {
  std::string path;       // the database file named by the writer
  std::string file_name;  // the name the writer proposes for the backup
};

// The two texts of `contents`, or nothing when it does not hold three
// integers followed by two more items (a file that is not understood is
// ignored rather than guessed at).
std::optional<ZqwDat> parse_zqw_dat(std::string_view contents);

// True when `a` and `b` name the same file by their text: both absolute and
// equal once "." and ".." parts and repeated "/" are resolved. Names are
// compared exactly (Linux file names are case-sensitive).
bool same_file_path(std::string_view a, std::string_view b);

}  // namespace zq::rc
