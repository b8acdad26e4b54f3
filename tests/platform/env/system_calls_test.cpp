// The table of system calls: a replacement is in force while it lives, and
// the table before it comes back when it goes, also from nested ones.
#include "support/replaced_system_calls.h"

#include "platform/env/system_calls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/temp_dir.h"

namespace zq::env::internal {
namespace {

using test::ReplacedSystemCalls;

int refuse_access(const char*, int) {
  errno = EACCES;
  return -1;
}

int fail_access(const char*, int) {
  errno = EIO;
  return -1;
}

SystemCalls with_access(int (*access)(const char*, int)) {
  SystemCalls calls = system_calls();
  calls.access = access;
  return calls;
}

// The error of the access call in force on `path`; 0 when it succeeds.
int access_error(const std::string& path) {
  errno = 0;
  return system_calls().access(path.c_str(), F_OK) == 0 ? 0 : errno;
}

TEST(SystemCallsTest, AReplacementIsInForceWhileItLives) {
  test::TempDir dir;
  const std::string file = dir.write("f", "x");
  EXPECT_EQ(&system_calls(), &real_system_calls());
  EXPECT_EQ(access_error(file), 0);
  {
    const ReplacedSystemCalls outer(with_access(refuse_access));
    EXPECT_EQ(access_error(file), EACCES);
    {
      const ReplacedSystemCalls inner(with_access(fail_access));
      EXPECT_EQ(access_error(file), EIO);
      EXPECT_EQ(inner.previous().access, refuse_access);
      // The calls it does not replace are those before it.
      struct stat st {};
      EXPECT_EQ(system_calls().stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, 1);
    }
    EXPECT_EQ(access_error(file), EACCES);
  }
  EXPECT_EQ(&system_calls(), &real_system_calls());
  EXPECT_EQ(access_error(file), 0);
  EXPECT_EQ(access_error(dir.file("missing")), ENOENT);
}

}  // namespace
}  // namespace zq::env::internal
