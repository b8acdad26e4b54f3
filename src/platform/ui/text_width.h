// Display widths of UTF-8 texts on a terminal: East Asian wide and
// full-width characters take two columns, half-width katakana and most other
// characters one. Used to keep each line of the progress block within the
// terminal's width, so that redrawing the block never meets a wrapped line.
#pragma once

#include <string>
#include <string_view>

namespace zq::ui {

// Columns that text takes. Bytes that are not valid UTF-8 count one each.
int display_width(std::string_view text);

// The longest prefix of text (whole characters) that fits in columns.
std::string fit_width(std::string_view text, int columns);

// text with every CR, LF and tab turned into a blank and runs of them kept,
// for showing a multi-line label on one line.
std::string one_line(std::string_view text);

}  // namespace zq::ui
