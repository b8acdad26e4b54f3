// A file another process holds locked: opening and reading it give Jet's lock
// errors (3260/3218), never "unrecognized format", so the log names the right
// reason and the callers' retries for locked files run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db_test_util.h"
#include "platform/db/workgroup.h"
#include "support/foreign_lock.h"

namespace zq::db {
namespace {

using test::ForeignWriteLock;

bool is_lock_error(int n) { return n == err::kLockedByUser || n == err::kRecordLocked; }

TEST(LockTest, OpeningAFileLockedElsewhereIsALockError) {
  const test::NoLockWait no_wait;
  testing::TempDir dir;
  const std::string path = dir.file("locked.mdb");
  Workspace ws;
  ws.create_database(path).close();
  ForeignWriteLock lock(path);
  ASSERT_TRUE(lock.held());
  Workspace other;
  const int n = testing::error_number([&] { other.open_database(path); });
  EXPECT_TRUE(is_lock_error(n)) << n;
}

TEST(LockTest, WorkgroupLockedElsewhereIsALockError) {
  const test::NoLockWait no_wait;
  testing::TempDir dir;
  const std::string path = dir.file("system.mdw");
  create_workgroup(path, {}, {{"user1", "pw", {}}});
  ForeignWriteLock lock(path);
  ASSERT_TRUE(lock.held());
  const int n = testing::error_number([&] { verify_workgroup_login(path, "user1", "pw"); });
  EXPECT_TRUE(is_lock_error(n)) << n;
}

}  // namespace
}  // namespace zq::db
