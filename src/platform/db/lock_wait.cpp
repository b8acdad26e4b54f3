#include "platform/db/lock_wait.h"

namespace zq::db {

namespace {

// The engine's busy handler: `tries` counts the calls of this one wait so
// far; `vfs` is the connection's file layer, which sleeps.
int wait_a_moment(void* vfs, int tries) {
  if (tries >= kLockTries) return 0;
  auto* layer = static_cast<sqlite3_vfs*>(vfs);
  layer->xSleep(layer, kLockSleepMicros);
  return 1;
}

}  // namespace

int wait_for_locks(sqlite3* db) {
  sqlite3_vfs* vfs = nullptr;
  if (const int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs); rc != SQLITE_OK) return rc;
  if (vfs == nullptr || vfs->xSleep == nullptr) return SQLITE_MISUSE;
  return sqlite3_busy_handler(db, wait_a_moment, vfs);
}

NoLockWait::NoLockWait(sqlite3* db) : db_(db) { sqlite3_busy_handler(db_, nullptr, nullptr); }

NoLockWait::~NoLockWait() { wait_for_locks(db_); }

}  // namespace zq::db
