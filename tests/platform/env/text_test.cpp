#include "platform/env/text.h"

#include <gtest/gtest.h>

#include "platform/env/fake_env.h"
#include "support/temp_dir.h"

namespace zq::env {
namespace {

using Items = std::vector<std::string>;

TEST(Cp932, ByteLengthsOfConvertedTexts) {
  struct Case {
    const char* utf8;
    std::size_t bytes;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"ｼｽﾃﾑ", 4},            // half-width katakana: one byte each
      {"設計書", 6},          // kanji: two bytes each
      {"基本_ﾕｰｻﾞｰ", 2 * 2 + 1 + 5},
      {"①", 2},               // NEC special characters are in CP932
      {"～", 2},              // full-width tilde, CP932's own mapping
  };
  for (const auto& c : cases) {
    auto out = utf8_to_cp932(c.utf8);
    ASSERT_TRUE(out) << c.utf8;
    EXPECT_EQ(out->size(), c.bytes) << c.utf8;
    EXPECT_EQ(cp932_to_utf8(*out), std::string(c.utf8)) << "round trip of " << c.utf8;
  }
}

TEST(Cp932, RefusesWhatItCannotHold) {
  EXPECT_FALSE(utf8_to_cp932("😀"));       // outside CP932
  EXPECT_FALSE(utf8_to_cp932("\xFF\xFE"));  // not UTF-8 at all
  EXPECT_FALSE(cp932_to_utf8("\x82"));      // a lead byte without its trail
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8("plain ｼｽﾃﾑ 設計書"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // a surrogate
  EXPECT_FALSE(is_valid_utf8("\x83\x56\x83\x58"));  // CP932 "シス"
}

TEST(InputItems, Table) {
  struct Case {
    const char* text;
    Items items;
  } cases[] = {
      {"a,b\r\n", {"a", "b"}},
      {"1,2,3,\"/est/zq.mdb\",zq.mdb", {"1", "2", "3", "/est/zq.mdb", "zq.mdb"}},
      {"\"a,b\",c", {"a,b", "c"}},                // comma inside quotes
      {"\"x\" junk,y", {"x", "y"}},               // after the quote: dropped
      {"  a  ,\tb", {"a", "b"}},                  // blanks around unquoted items
      {"\"  a  \"", {"  a  "}},                   // kept inside quotes
      {"k=A,B\nk2=C", {"k=A", "B", "k2=C"}},      // a line end ends an item
      {"a\r\n\r\nb", {"a", "", "b"}},             // an empty line: one empty item
      {"a,\nb", {"a", "", "b"}},                  // a comma before the line end
      {"a,", {"a", ""}},
      {"\"one\r\ntwo\",z", {"one\r\ntwo", "z"}},  // quotes span lines
      {"\"open", {"open"}},                       // unclosed quote runs to the end
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_input_items(c.text), c.items) << c.text;
}

TEST(Lines, Table) {
  struct Case {
    const char* text;
    Items lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a,b=\"c\"\n", {"a,b=\"c\""}},  // lines are taken whole
      {"\n\nx\n", {"", "", "x"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

TEST(TextFiles, ReadsUtf8AndCp932Alike) {
  test::TempDir dir;
  FakeEnv env;
  std::string utf8 = dir.write("u.ini", "\xEF\xBB\xBFレジストリ=A,B\r\n");
  std::string sjis = dir.write("s.ini", *utf8_to_cp932("レジストリ=A,B\r\n"));
  for (const auto& path : {utf8, sjis}) {
    Items lines, items;
    ASSERT_TRUE(read_text_lines(env, path, &lines).ok());
    EXPECT_EQ(lines, Items{"レジストリ=A,B"}) << path;
    ASSERT_TRUE(read_text_items(env, path, &items).ok());
    EXPECT_EQ(items, (Items{"レジストリ=A", "B"})) << path;
  }
}

TEST(TextFiles, ErrorsNameTheFile) {
  test::TempDir dir;
  FakeEnv env;
  Items lines;
  Status missing = read_text_lines(env, dir.file("none.ini"), &lines);
  EXPECT_EQ(missing.code(), ENOENT);
  EXPECT_NE(missing.message().find("none.ini"), std::string::npos);
  std::string bad = dir.write("bad.ini", "\x82\x82\x82");  // neither UTF-8 nor CP932
  EXPECT_EQ(read_text_items(env, bad, &lines).code(), EILSEQ);
}

}  // namespace
}  // namespace zq::env
