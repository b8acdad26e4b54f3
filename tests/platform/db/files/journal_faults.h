// A file layer for tests that makes one write to a rollback journal fail,
// beneath the engine's file layer: "zq-faulty" is the file layer over the
// fault layer over the system's. A connection opened through it
// (by name, or as the default while a JournalFaults is armed as default)
// meets the failure where the program's connections would meet a full or
// failing disk.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

#include "platform/db/files/file_layer.h"
#include "support/hooked_vfs.h"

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
    // Main journals go through the fault layer; every other file is the
    // system's, in place.
    static test::HookedVfs fault("zq-fault", on_change, sqlite3_vfs_find("unix"), SQLITE_OPEN_MAIN_JOURNAL);
    static const int registered = fault.register_vfs(false);
    ASSERT_EQ(registered, SQLITE_OK);
    ASSERT_EQ(register_file_layer(kFaultyVfs, fault.vfs(), as_default), SQLITE_OK);
  }
  static void restore_default() {
    if (sqlite3_vfs* ours = sqlite3_vfs_find("zq-files")) sqlite3_vfs_register(ours, 1);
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

  static int on_change(test::Change change, const test::ChangedFile&) {
    if (change != test::Change::write) return SQLITE_OK;
    State& s = state();
    ++s.writes;
    if (s.fail_at > 0 && s.writes == s.fail_at) {
      s.fired = true;
      // An I/O error leaves the system's error number as a failed write of
      // a failing disk does; the engine's report reads it.
      if ((s.error & 0xFF) == SQLITE_IOERR) errno = EIO;
      return s.error;
    }
    return SQLITE_OK;
  }
};

}  // namespace zq::db::testing
