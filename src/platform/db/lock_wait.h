// How a connection waits for a lock that another program holds on its file.
//
// The engine's own wait sleeps longer and longer between its tries, up to
// a tenth of a second, and so may miss every gap between the short writes
// of a program that commits every few milliseconds: the upgrade would then
// fail on a lock that was free most of the time. This wait tries again
// after a short sleep, as often at its end as at its start, for the whole
// of its time (about two seconds of sleep in all): it gets in between short
// writes, while a lock held longer still fails the call with the lock's
// error. The sleeps are the file layer's (the VFS's xSleep), so that a
// test's layer below can see every wait.
#pragma once

#include <sqlite3.h>

namespace zq::db {

// The number of tries after the first and the sleep before each: 4000 x
// 0.5 ms, two seconds of sleep.
inline constexpr int kLockTries = 4000;
inline constexpr int kLockSleepMicros = 500;

// Sets the connection `db` to wait for other programs' locks as above.
// SQLITE_OK, or the engine's error.
int wait_for_locks(sqlite3* db);

// For its lifetime, the connection does not wait at all: a lock another
// program holds fails at once with SQLITE_BUSY. For the probes that only
// look whether some other program is at work on the file, which it may
// well be for as long as it likes.
class NoLockWait {
 public:
  explicit NoLockWait(sqlite3* db);
  ~NoLockWait();
  NoLockWait(const NoLockWait&) = delete;
  NoLockWait& operator=(const NoLockWait&) = delete;

 private:
  sqlite3* db_;
};

}  // namespace zq::db
