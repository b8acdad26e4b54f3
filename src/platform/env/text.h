// Text conversion between UTF-8 (the program's own texts) and CP932, the
// Japanese Windows code page the original's files and byte counts use, and
// the two ways the original read text files: comma-separated items (VB's
// `Input #`) and whole lines (`Line Input`).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env/status.h"

namespace zq::env {

class Env;

// UTF-8 -> CP932 bytes; nullopt when `utf8` is not valid UTF-8 or holds a
// character CP932 lacks. Half-width katakana become one byte each.
std::optional<std::string> utf8_to_cp932(std::string_view utf8);
// CP932 bytes -> UTF-8; nullopt for a byte sequence that is not CP932.
std::optional<std::string> cp932_to_utf8(std::string_view cp932);

bool is_valid_utf8(std::string_view bytes);
// The contents of a text file as UTF-8: valid UTF-8 is taken as it is (a
// leading byte-order mark dropped), anything else is read as CP932.
// nullopt when it is neither.
std::optional<std::string> decode_text(std::string_view bytes);

// Splits text into items the way `Input #` reads them: items end at a comma
// or a line end (CR LF, LF or CR); blanks and tabs before an item are
// skipped and those after an unquoted one dropped; an item that starts with
// a double quote runs to the next double quote, commas and line ends
// included, and whatever follows it up to the next comma or line end is
// ignored. A line end right after an item's comma-less end closes the item;
// an empty line is one empty item. No trailing empty item at the end.
std::vector<std::string> split_input_items(std::string_view text);
// Splits text into lines the way `Line Input` reads them (line ends CR LF,
// LF or CR; a last line without a line end still counts; no empty line
// after a final line end).
std::vector<std::string> split_lines(std::string_view text);

// Reads the text file `path` (decode_text) and splits it. EILSEQ when the
// file is neither UTF-8 nor CP932.
Status read_text_items(Env& env, const std::string& path, std::vector<std::string>* items);
Status read_text_lines(Env& env, const std::string& path, std::vector<std::string>* lines);

}  // namespace zq::env
