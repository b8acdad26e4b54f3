// Breaks a label's text into the lines a window shows, for any font: the
// caller passes how wide a piece of text is drawn.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::ui {

using TextMeasure = std::function<double(std::string_view)>;

// CR LF, CR and LF each end a line. A line wider than width breaks before
// the first character that does not fit; inside a word of ASCII letters,
// digits and signs it breaks at the blank before the word instead (a word
// longer than the line still breaks where it must), and the blank at such a
// break is dropped. Japanese text breaks between any two characters. Every
// line keeps at least one character, so a narrow width cannot loop.
std::vector<std::string> wrap_lines(std::string_view text, double width, const TextMeasure& measure);

}  // namespace zq::ui
