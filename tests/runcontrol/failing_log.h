// A file layer over the engine's own that makes the update log's disk fail
// on demand: once armed, a write, truncation or sync of ZQS.MDB or of its
// journal fails with SQLITE_FULL, as a full disk fails it (the next one
// only, or every one from then on). Everything else passes through, so it
// can stay installed for a whole test.
//
//   FailingLog failing;              // installs; a file opened from now on
//   ... open the log ...             // goes through the layer
//   FailingLog::arm(FailingLog::kFromNowOn);
//
// Only files opened while it is installed go through it; it uninstalls
// when it goes (the files opened through it keep working).
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "support/hooked_vfs.h"

namespace zq::rc::testing {

class FailingLog {
 public:
  enum Mode { kOff, kOnce, kFromNowOn };

  FailingLog() {
    mode_ = kOff;
    skip_ = 0;
    failures_ = 0;
    layer_.register_vfs(true);
  }
  ~FailingLog() { mode_ = kOff; }
  FailingLog(const FailingLog&) = delete;
  FailingLog& operator=(const FailingLog&) = delete;

  // Fails as `mode` says from the change after the next `skip` ones of the
  // log on.
  static void arm(Mode mode, int skip = 0) {
    mode_ = mode;
    skip_ = skip;
  }
  // How many changes of the log failed so far.
  static int failures() { return failures_; }

 private:
  static int on_change(test::Change change, const test::ChangedFile& file) {
    const bool log = file.name != nullptr && std::string_view(file.name).find("/ZQS.MDB") != std::string_view::npos;
    if (change == test::Change::remove || !log || mode_ == kOff) return SQLITE_OK;
    if (skip_ > 0) {
      --skip_;
      return SQLITE_OK;
    }
    if (mode_ == kOnce) mode_ = kOff;
    ++failures_;
    return SQLITE_FULL;
  }

  test::HookedVfs layer_{"zq-failing-log", on_change};
  static inline Mode mode_ = kOff;
  static inline int skip_ = 0;
  static inline int failures_ = 0;
};

}  // namespace zq::rc::testing
