#include "platform/db/collation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/db/cp932.h"

namespace zq::db {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

struct OrderCase {
  const char* a;
  const char* b;
  int expected;  // sign of jet_compare(a, b)
};

TEST(JetCompare, OrdersByCharacterClass) {
  const OrderCase cases[] = {
      {"\\LINK", "T000", -1},        // punctuation before letters (byte order says otherwise)
      {"\rT000", "T000", -1},        // a leading CR sorts before the codes beside it
      {"\r", " ", -1},               // control < space
      {" ", "!", -1},                // space < punctuation
      {"~", "0", -1},                // every ASCII symbol before digits
      {"_", "0", -1},
      {"9", "A", -1},                // digits before letters
      {"Z", "a0", 1},
      {"abc", "ABC", 0},             // letters without case
      {"T000", "t000", 0},
      {"abc", "abd", -1},
      {"ab", "abc", -1},             // prefix first
      {"", "a", -1},
      {"z", "\xEF\xBD\xB1", -1},     // half-width katakana after ASCII letters
      {"Z", "\xE6\xBC\xA2", -1},     // kanji after letters
      {"\xE3\x81\x82", "\xE3\x82\xA2", -1},  // hiragana before katakana by code point
      {"\xE3\x82\xA2", "\xEF\xBD\xB1", -1},  // full-width before half-width katakana by code point
      {"\xC3\xA9", "\xC3\x89", 1},   // non-ASCII letters keep their case (by code point)
      {"B0 ", "B00", -1},
      {"K01", "K01 ", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(jet_compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(jet_compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(JetCompare, MalformedUtf8SortsAfterEverythingAndNeverCrashes) {
  EXPECT_LT(jet_compare("\xF0\x9F\x98\x80", "\xFF"), 0);
  EXPECT_EQ(jet_compare("\xC3", "\xC3"), 0);
  EXPECT_GT(jet_compare("a\xE3\x81", "a\xE3\x81\x82\xFF"), 0);  // a stray byte sorts after any character
}

// Texts hash alike by their equality keys exactly when Jet compares them
// equal: ASCII letters without case, every other character (a malformed
// byte, a NUL, a non-ASCII letter) as it is.
TEST(JetEqualityKey, SameExactlyForTextsThatCompareEqual) {
  using namespace std::string_literals;
  const std::vector<std::string> texts = {
      "abc", "ABC", "aBc", "abd", "ab", "abc ", "K0A", "k0a", "K0a ",
      "\xC3\xA9", "\xC3\x89",                 // é and É keep their case
      "\xEF\xBD\xB1", "\xE3\x82\xA2",        // half- and full-width katakana
      "\xE3" "A", "\xE3" "a", "\xE3", "\xC3",  // malformed bytes, with a letter after one
      "a\0b"s, "A\0B"s, "a\0c"s, "", "[", "{",  // NUL inside; punctuation beside the letters
  };
  auto key = [](const std::string& t) {
    std::string k = "prefix|";
    append_jet_equality_key(t, k);
    return k;
  };
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      EXPECT_EQ(key(a) == key(b), jet_compare(a, b) == 0) << "[" << a << "] [" << b << "]";
    }
  }
}

TEST(JetCompare, SortsAListing) {
  std::vector<std::string> names = {"T000", "data", "\\LINK", "S000", "t001", "H000_0", "10"};
  std::sort(names.begin(), names.end(), JetLess());
  EXPECT_EQ(names, (std::vector<std::string>{"\\LINK", "10", "data", "H000_0", "S000", "T000", "t001"}));
}

struct LengthCase {
  const char* text;
  std::size_t bytes;
};

TEST(Cp932Length, CountsBytesAsShiftJis) {
  const LengthCase cases[] = {
      {"", 0},
      {"ABC 123", 7},
      {"\xEF\xBD\xB1\xEF\xBD\xB2", 2},             // half-width katakana: 1 byte each
      {"\xE8\xA8\xAD\xE8\xA8\x88\xE6\x9B\xB8", 6},  // kanji: 2 bytes each
      {"\xE3\x81\x82", 2},                          // hiragana
      {"\xEF\xBC\xA1", 2},                          // full-width letter
      {"\xC2\xA5", 1},                              // yen sign becomes 0x5C
      {"\xE2\x80\xBE", 1},                          // overline becomes 0x7E
      {"\xF0\x9F\x98\x80", 2},                      // not encodable: counted 2
      {"\xC3\xA9", 2},                              // not encodable: counted 2
      {"\xFF", 2},                                  // malformed byte
      {"ZQ\xEF\xBE\x95\xEF\xBD\xB0\xEF\xBD\xBB\xEF\xBE\x9E", 6},  // "ZQﾕｰｻﾞ"
  };
  for (const auto& c : cases) EXPECT_EQ(cp932_length(c.text), c.bytes) << c.text;
}

TEST(Cp932Length, PrefixCutsBetweenWholeCharacters) {
  const std::string s = "A\xE8\xA8\xAD\xE8\xA8\x88";  // A + two kanji = 5 bytes
  EXPECT_EQ(cp932_prefix(s, 5), s);
  EXPECT_EQ(cp932_prefix(s, 4), "A\xE8\xA8\xAD");
  EXPECT_EQ(cp932_prefix(s, 2), "A");
  EXPECT_EQ(cp932_prefix(s, 0), "");
}

}  // namespace
}  // namespace zq::db
