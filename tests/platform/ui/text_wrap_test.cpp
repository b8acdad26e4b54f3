// Line breaking of window labels, with a measure where every character is one
// unit wide (so width is a count of characters).
#include "platform/ui/text_wrap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zq::ui {
namespace {

using ::testing::ElementsAreArray;

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx), so each character measures
// one unit whatever its byte length.
double chars(std::string_view text) {
  double n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

TEST(WrapLines, BreaksAtLineEndsAndWidthLikeALabel) {
  struct Case {
    const char* name;
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  // Widths are in the units of chars, so a width of 6 holds six characters of either script,
  // half-width katakana included.
  const Case cases[] = {
      {"fits", "設計書 メンテナンス中 ", 20, {"設計書 メンテナンス中 "}},
      {"CR, LF and CR LF each break; two give an empty line", "a\rb\nc\r\n\r\nd", 20, {"a", "b", "c", "", "d"}},
      {"Japanese breaks anywhere", "ﾌｧｲﾙが指定されていません。", 6, {"ﾌｧｲﾙが指", "定されていま", "せん。"}},
      {"an ASCII word moves whole to the next line", "copy file.mdb now", 12, {"copy", "file.mdb now"}},
      {"the blank at a break is dropped", "abc def", 3, {"abc", "def"}},
      {"a word longer than the line breaks where it must", "abcdefgh", 3, {"abc", "def", "gh"}},
      {"Japanese before a word: the word moves", "パス /a/b", 6, {"パス", "/a/b"}},
      {"empty text is one empty line", "", 5, {""}},
      {"a width below one character keeps one a line", "あい", 0.5, {"あ", "い"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The measure is passed in, so these cases test only the breaking rules and not any font's
    // widths.
    EXPECT_THAT(wrap_lines(c.text, c.width, chars), ElementsAreArray(c.lines));
  }
}

}  // namespace
}  // namespace zq::ui
