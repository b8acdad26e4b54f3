/*
 * Table-driven tests of key_get and key_set on lists of "key=value;" entries. key_get reads only
 * entries closed by ";", matches whole keys case-sensitively and takes the first duplicate.
 * key_set replaces the first match, removes it when the value is empty, or appends. It also closes
 * an unclosed last entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "runcontrol/common/helpers.h"

namespace zq::rc {
namespace {

// One lookup: the list, the key asked for, and the value expected, which is "" when no entry is
// read.
struct GetCase {
  const char* list;
  const char* key;
  const char* value;
};

TEST(KeyGet, ReadsOnlyWholeClosedEntries) {
  const GetCase cases[] = {
      {"k1=a;k2=b;", "k2", "b"},
      {"k1=a;k2=b;", "k1", "a"},
      {"k1=a;k2=b", "k2", ""},   // no closing ";": not read
      {"xk=1;k=2;", "k", "2"},   // "k" inside "xk" is no entry
      {"xk=1;", "k", ""},
      {"", "k", ""},
      {"k1=;k2=b;", "k1", ""},
      {"K1=a;", "k1", ""},       // case-sensitive
      {"k1=a;k1=b;", "k1", "a"}, // the first entry counts
  };
  for (const GetCase& c : cases) {
    // Seeded with "stale" so a missing key must clear the output rather than leave it untouched.
    std::string value = "stale";
    key_get(c.list, c.key, value);
    EXPECT_EQ(value, c.value) << c.list << " / " << c.key;
  }
}

struct SetCase {
  const char* list;
  const char* key;
  const char* value;
  // The whole list expected after key_set, not just the changed entry.
  const char* result;
};

TEST(KeySet, ReplacesRemovesAndAppends) {
  const SetCase cases[] = {
      {"k1=a;k2=b;", "k2", "c", "k1=a;k2=c;"},
      {"k1=a;k2=b;", "k2", "", "k1=a;"},
      {"k1=a;k2=b;", "k3", "c", "k1=a;k2=b;k3=c;"},
      {"k1=a", "k3", "c", "k1=a;k3=c;"},
      {"k1=a;k2=b;", "k1", "", "k2=b;"},
      {"k1=a;k2=b;", "k3", "", "k1=a;k2=b;"},
      {"", "k", "v", "k=v;"},
      {"k1=a;k2=b;", "k1", "zz", "k1=zz;k2=b;"},
      {"xk=1;k=2;", "k", "3", "xk=1;k=3;"},
      {"k1=a", "k1", "b", "k1=b;"},  // an unclosed entry gets its ";"
      {"k1=a;k1=b;", "k1", "c", "k1=c;k1=b;"},
  };
  for (const SetCase& c : cases) {
    std::string list = c.list;
    key_set(list, c.key, c.value);
    EXPECT_EQ(list, c.result) << c.list << " / " << c.key << " := " << c.value;
  }
}

// Interleaved writes: rewriting "a" must leave "b" intact and read back as "3".
TEST(KeySet, WrittenValueReadsBack) {
  std::string list;
  key_set(list, "a", "1");
  key_set(list, "b", "2");
  key_set(list, "a", "3");
  std::string v;
  key_get(list, "a", v);
  EXPECT_EQ(v, "3");
  key_get(list, "b", v);
  EXPECT_EQ(v, "2");
}

}  // namespace
}  // namespace zq::rc
