// A file another process holds locked: opening and reading it give Jet's lock
// errors (3260/3218), never "unrecognized format", so the log names the right
// reason and the callers' retries for locked files run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db_test_util.h"
#include "platform/db/workgroup.h"

namespace zq::db {
namespace {

// Another connection holding the file's write lock (as another process
// writing it would), released on destruction.
class ForeignWriteLock {
 public:
  explicit ForeignWriteLock(const std::string& path) {
    sqlite3_open(path.c_str(), &h_);
    rc_ = sqlite3_exec(h_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
  }
  ~ForeignWriteLock() {
    sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(h_);
  }
  ForeignWriteLock(const ForeignWriteLock&) = delete;
  ForeignWriteLock& operator=(const ForeignWriteLock&) = delete;
  bool held() const { return rc_ == SQLITE_OK; }

 private:
  sqlite3* h_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

bool is_lock_error(int n) { return n == err::kLockedByUser || n == err::kRecordLocked; }

TEST(LockTest, OpeningAFileLockedElsewhereIsALockError) {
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
