#include "support/foreign_lock.h"

#include "platform/db/files/layer_over.h"

namespace zq::test {
namespace {

bool waits_skipped = false;

int sleep_unless_skipped(sqlite3_vfs* vfs, int microseconds) {
  if (waits_skipped) return microseconds;
  sqlite3_vfs* lower = db::lower_layer(vfs);
  return lower->xSleep(lower, microseconds);
}

}  // namespace

ForeignWriteLock::ForeignWriteLock(const std::string& path) {
  if (sqlite3_open(path.c_str(), &h_) != SQLITE_OK) return;
  rc_ = sqlite3_exec(h_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
}

ForeignWriteLock::~ForeignWriteLock() {
  sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(h_);
}

NoLockWait::NoLockWait() {
  static const db::Layer below{sqlite3_vfs_find(nullptr), {}};
  static sqlite3_vfs layer = [] {
    // The lower layer's files as they are: only the sleep is the layer's.
    sqlite3_vfs v = db::layer_over("zq-test-no-lock-wait", &below, below.lower->szOsFile);
    v.xSleep = sleep_unless_skipped;
    return v;
  }();
  static const int registered = sqlite3_vfs_register(&layer, 1);
  (void)registered;
  waits_skipped = true;
}

NoLockWait::~NoLockWait() { waits_skipped = false; }

}  // namespace zq::test
