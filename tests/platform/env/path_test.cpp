/*
 * Tests the path helpers. Wildcard matching ignores case, and "?" takes one whole character rather
 * than one byte of a multibyte name. Splitting a path gives its folder and name, and joining puts
 * one slash between a folder and a name. The suffix and equality tests also ignore case.
 */
#include "platform/env/path.h"

#include <gtest/gtest.h>

namespace zq::env {
namespace {

TEST(MatchPattern, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.mdb", "zq.mdb", true},
      {"*.mdb", "ZQ.MDB", true},  // the directory search ignores case
      {"*.mdb", "zq.mdb.bak", false},
      {"*.mdb", ".mdb", true},
      {"*.mdb", "zqmdb", false},
      {"zq?.mdb", "zq1.mdb", true},
      {"zq?.mdb", "zq.mdb", false},  // "?" needs one character
      {"zq?.mdb", "zq12.mdb", false},
      {"?", "設", true},  // one character, not one byte
      {"??", "設", false},
      {"*", "", true},
      {"*.*", "noext", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"ZQSYS.MDW", "zqsys.mdw", true},
      {"T*.ldb", "T000.LDB", true},
  };
  // The streamed pattern and name identify which table row failed.
  for (const auto& c : cases)
    EXPECT_EQ(match_pattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(PathParts, FolderAndName) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"/est/sys/ZQS.MDB", "/est/sys", "ZQS.MDB"},
      {"/ZQS.MDB", "/", "ZQS.MDB"},  // the root keeps its "/"
      {"/est/sys/", "/est", "sys"},
      {"ZQS.MDB", "", "ZQS.MDB"},
      {"/", "/", ""},
  };
  for (const auto& c : cases) {
    // A trailing slash is dropped before splitting, so "/est/sys/" splits into folder "/est" and
    // name "sys"; a bare name has an empty folder.
    EXPECT_EQ(parent_folder(c.path), c.folder) << c.path;
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
  }
  EXPECT_EQ(join_path("/est/sys/", "ZQS.MDB"), "/est/sys/ZQS.MDB");
  EXPECT_EQ(join_path("/est/sys", "ZQS.MDB"), "/est/sys/ZQS.MDB");
  // The root already ends in a slash, so no second one is added, just as with the folder given
  // with a trailing slash.
  EXPECT_EQ(join_path("/", "x"), "/x");
}

TEST(PathParts, CaseBlindExtensionTest) {
  EXPECT_TRUE(iends_with("a/B.MDB", ".mdb"));
  EXPECT_TRUE(iends_with("b.Lzh", ".LZH"));
  // A text shorter than the suffix never matches, even when it equals the suffix's tail.
  EXPECT_FALSE(iends_with("mdb", ".mdb"));
  // These half-width katakana texts differ only by a trailing letter, so a prefix must not compare
  // equal.
  EXPECT_FALSE(iequals("ｼｽﾃﾑ", "ｼｽﾃﾑx"));
}

}  // namespace
}  // namespace zq::env
