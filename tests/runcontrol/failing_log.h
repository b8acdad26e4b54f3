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
// when it goes (the files opened through it keep working: the layer's
// tables are static).
#pragma once

#include <sqlite3.h>

#include <string_view>

namespace zq::rc::testing {

class FailingLog {
 public:
  enum Mode { kOff, kOnce, kFromNowOn };

  FailingLog() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.iVersion = 1;
    vfs_.pNext = nullptr;
    vfs_.zName = "zq-failing-log";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.xOpen = x_open;
    methods_ = sqlite3_io_methods{};
    methods_.iVersion = 1;
    methods_.xClose = [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); };
    methods_.xRead = [](sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
      return real_of(f)->pMethods->xRead(real_of(f), buf, n, at);
    };
    methods_.xWrite = [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
      if (fails(f)) return SQLITE_FULL;
      return real_of(f)->pMethods->xWrite(real_of(f), buf, n, at);
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      if (fails(f)) return SQLITE_FULL;
      return real_of(f)->pMethods->xTruncate(real_of(f), size);
    };
    methods_.xSync = [](sqlite3_file* f, int flags) {
      if (fails(f)) return SQLITE_FULL;
      return real_of(f)->pMethods->xSync(real_of(f), flags);
    };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return real_of(f)->pMethods->xFileSize(real_of(f), size);
    };
    methods_.xLock = [](sqlite3_file* f, int lock) { return real_of(f)->pMethods->xLock(real_of(f), lock); };
    methods_.xUnlock = [](sqlite3_file* f, int lock) { return real_of(f)->pMethods->xUnlock(real_of(f), lock); };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
    };
    methods_.xSectorSize = [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
    };
    mode_ = kOff;
    skip_ = 0;
    failures_ = 0;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FailingLog() {
    mode_ = kOff;
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(&vfs_);
  }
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
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool log;  // the update log or its journal
  };

  static sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static bool fails(sqlite3_file* f) {
    if (!reinterpret_cast<File*>(f)->log || mode_ == kOff) return false;
    if (skip_ > 0) {
      --skip_;
      return false;
    }
    if (mode_ == kOnce) mode_ = kOff;
    ++failures_;
    return true;
  }

  static int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    File* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->log = name != nullptr && std::string_view(name).find("/ZQS.MDB") != std::string_view::npos;
    const int rc = real_->xOpen(real_, name, file->real, flags, out_flags);
    if (file->real->pMethods != nullptr) file->base.pMethods = &methods_;
    return rc;
  }

  static inline sqlite3_vfs* real_ = nullptr;
  static inline sqlite3_vfs vfs_{};
  static inline sqlite3_io_methods methods_{};
  static inline Mode mode_ = kOff;
  static inline int skip_ = 0;
  static inline int failures_ = 0;
};

}  // namespace zq::rc::testing
