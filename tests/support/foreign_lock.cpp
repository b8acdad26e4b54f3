#include "support/foreign_lock.h"

#include "platform/db/files/layer_over.h"

namespace zq::test {
namespace {

bool waits_skipped = false;
long sleeps_asked = 0;
long long micros_asked = 0;
int longest_asked = 0;

int sleep_unless_skipped(sqlite3_vfs* vfs, int microseconds) {
  if (waits_skipped) {
    ++sleeps_asked;
    micros_asked += microseconds;
    if (microseconds > longest_asked) longest_asked = microseconds;
    return microseconds;
  }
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
  static db::Layer below{sqlite3_vfs_find(nullptr), {}};
  static sqlite3_vfs layer = [] {
    // The lower layer's files as they are: only the sleep is the layer's.
    sqlite3_vfs v = db::layer_over("zq-test-no-lock-wait", &below, below.lower->szOsFile);
    v.xSleep = sleep_unless_skipped;
    return v;
  }();
  // Over whatever stack is the default now (a test may have put its own
  // there since the layer was first made, when its files fit the layer's
  // room), and the default itself.
  if (sqlite3_vfs* now = sqlite3_vfs_find(nullptr); now != &layer && now->szOsFile <= layer.szOsFile) {
    below.lower = now;
    sqlite3_vfs_register(&layer, 1);
  }
  waits_skipped = true;
  sleeps_asked = 0;
  micros_asked = 0;
  longest_asked = 0;
}

NoLockWait::~NoLockWait() { waits_skipped = false; }

long NoLockWait::sleeps() const { return sleeps_asked; }
long long NoLockWait::slept_micros() const { return micros_asked; }
int NoLockWait::longest_sleep_micros() const { return longest_asked; }

}  // namespace zq::test
