// A file layer for tests that makes one write to a rollback journal fail,
// beneath the journals' buffered layer: "zq-faulty" is the journal layer
// over the fault layer over the system's. A connection opened through it
// (by name, or as the default while a JournalFaults is armed as default)
// meets the failure where the program's connections would meet a full or
// failing disk.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "platform/db/journal_vfs.h"

namespace zq::db::testing {

inline constexpr const char* kFaultyVfs = "zq-faulty";

class JournalFaults {
 public:
  // Counts the main journals' writes from here on; the `fail_at`-th (1 for
  // the next) fails with `error`, once; 0 fails none.
  static void arm(int fail_at, int error) {
    State& s = state();
    s.fail_at = fail_at;
    s.error = error;
    s.writes = 0;
    s.fired = false;
  }
  static void disarm() { arm(0, SQLITE_OK); }
  // Writes to main journals since arm().
  static int writes() { return state().writes; }
  static bool fired() { return state().fired; }

  // Registers the layers once per process; with `as_default`, the stack
  // becomes the engine's default (restore_default() gives it back).
  static void install(bool as_default) {
    static sqlite3_vfs fault = make_fault_vfs();
    static const int registered = sqlite3_vfs_register(&fault, 0);
    ASSERT_EQ(registered, SQLITE_OK);
    ASSERT_EQ(register_journal_vfs(kFaultyVfs, &fault, as_default), SQLITE_OK);
  }
  static void restore_default() {
    if (sqlite3_vfs* ours = sqlite3_vfs_find("zq-journal")) sqlite3_vfs_register(ours, 1);
  }

 private:
  struct State {
    int fail_at = 0;
    int error = SQLITE_OK;
    int writes = 0;
    bool fired = false;
  };
  static State& state() {
    static State s;
    return s;
  }

  struct File {
    sqlite3_file base;
    sqlite3_file* real;
  };
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
  static sqlite3_vfs* lower(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

  static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    State& s = state();
    ++s.writes;
    if (s.fail_at > 0 && s.writes == s.fail_at) {
      s.fired = true;
      return s.error;
    }
    return real(f)->pMethods->xWrite(real(f), data, amount, offset);
  }
  static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
  static int read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return real(f)->pMethods->xRead(real(f), data, amount, offset);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
  static int sync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
  static int file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
  static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
  static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
  static int check_reserved_lock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
  }
  static int file_control(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
  }
  static int sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
  static int device_characteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }

  static const sqlite3_io_methods* methods() {
    static const sqlite3_io_methods m = {
        1,
        close,
        read,
        write,
        truncate,
        sync,
        file_size,
        lock,
        unlock,
        check_reserved_lock,
        file_control,
        sector_size,
        device_characteristics,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &m;
  }

  // Main journals are wrapped; every other file is the system's, in place.
  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    sqlite3_vfs* low = lower(vfs);
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) == 0) return low->xOpen(low, name, f, flags, out_flags);
    File* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(f) + sizeof(File));
    std::memset(file->real, 0, static_cast<std::size_t>(low->szOsFile));
    if (const int rc = low->xOpen(low, name, file->real, flags, out_flags); rc != SQLITE_OK) return rc;
    file->base.pMethods = methods();
    return SQLITE_OK;
  }

  static sqlite3_vfs make_fault_vfs() {
    sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
    sqlite3_vfs v = *unix_vfs;
    v.pNext = nullptr;
    v.zName = "zq-fault";
    v.szOsFile = static_cast<int>(sizeof(File)) + unix_vfs->szOsFile;
    // The system's other calls take the system's own object.
    v.pAppData = unix_vfs;
    v.xOpen = open;
    v.xDelete = [](sqlite3_vfs* vfs, const char* n, int d) { return lower(vfs)->xDelete(lower(vfs), n, d); };
    v.xAccess = [](sqlite3_vfs* vfs, const char* n, int fl, int* o) {
      return lower(vfs)->xAccess(lower(vfs), n, fl, o);
    };
    v.xFullPathname = [](sqlite3_vfs* vfs, const char* n, int sz, char* o) {
      return lower(vfs)->xFullPathname(lower(vfs), n, sz, o);
    };
    return v;
  }
};

}  // namespace zq::db::testing
