// Locks that another program holds, for tests: another connection holding
// a database file's write lock, and a file layer under which the engine's
// wait for such a lock takes no time.
#pragma once

#include <sqlite3.h>

#include <string>

namespace zq::test {

// Another connection holding the write lock of the database file `path`
// from its making to its end, as another process writing the file would:
// no other connection can read the file meanwhile.
class ForeignWriteLock {
 public:
  explicit ForeignWriteLock(const std::string& path);
  ~ForeignWriteLock();
  ForeignWriteLock(const ForeignWriteLock&) = delete;
  ForeignWriteLock& operator=(const ForeignWriteLock&) = delete;

  bool held() const { return rc_ == SQLITE_OK; }

 private:
  sqlite3* h_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// While one lives, the engine's wait for a lock another connection holds
// (its busy timeout, which it measures by the sleeps it asks of its file
// layer) ends at once: a lock held past the wait costs a test no time and
// no race with the clock. Only connections opened after the first one was
// made go through its layer, which stays from then on (a connection opened
// through it may outlive any one test) and sleeps as the layer under it
// while none lives. It counts the sleeps asked of it meanwhile, so that a
// test sees whether, and how, a connection waited.
class NoLockWait {
 public:
  NoLockWait();
  ~NoLockWait();
  NoLockWait(const NoLockWait&) = delete;
  NoLockWait& operator=(const NoLockWait&) = delete;

  // The sleeps asked since it was made: how many, their sum and the
  // longest (microseconds).
  long sleeps() const;
  long long slept_micros() const;
  int longest_sleep_micros() const;
};

}  // namespace zq::test
