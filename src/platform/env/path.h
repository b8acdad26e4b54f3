// Pure helpers on path texts and name patterns; they touch no file.
#pragma once

#include <string>
#include <string_view>

namespace zq::env {

// The folder that holds `path`: the text before its last "/", without a
// closing "/" except for the root ("/a" -> "/"). Trailing "/" of `path` are
// ignored ("/a/b/" -> "/a"). Empty when `path` has no "/".
std::string parent_folder(std::string_view path);
// The last part of `path` (after its last "/", trailing "/" ignored).
std::string file_name(std::string_view path);
// `folder` and `name` joined with exactly one "/".
std::string join_path(std::string_view folder, std::string_view name);

// True when `s` holds "*" or "?".
bool has_wildcards(std::string_view s);
// Directory-search matching: "*" any run of characters, "?" exactly one
// character (a whole UTF-8 sequence), ASCII letters without case; "*.*"
// matches every name, also names without a dot.
bool match_pattern(std::string_view pattern, std::string_view name);

// ASCII case-insensitive equality and suffix test (".mdb" extension tests).
bool iequals(std::string_view a, std::string_view b);
bool iends_with(std::string_view s, std::string_view suffix);

}  // namespace zq::env
