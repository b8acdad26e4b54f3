// A file layer for tests, stacked over another, that asks a hook before
// each change of a file: a write, a truncation, a sync, and the deletion of
// a file. The hook lets the call through (SQLITE_OK) or answers in its
// place (any other code), which the layer keeps as the engine's file layer
// keeps a failed call, with the errno the hook set (failed_calls.h); it may
// also count, or end the process. A second, optional hook is asked in the
// same way before each read. The files it opens take io methods of
// version 1: no shared memory and no memory map, so every change and every
// read of a file is a call the hooks see.
//
// A file keeps the hook it was opened with: it may outlive the layer (a
// connection opened through a test's layer and closed after it).
#pragma once

#include <sqlite3.h>

namespace zq::test {

enum class Change { write, truncate, sync, remove };

// The file a change is made to: its name (null for a temporary file) and
// the flags it was opened with (0 for a deletion).
struct ChangedFile {
  const char* name;
  int open_flags;
};

// SQLITE_OK lets the call through; any other code is the call's answer.
using ChangeHook = int (*)(Change change, const ChangedFile& file);
// The same for a read of `file`.
using ReadHook = int (*)(const ChangedFile& file);

class HookedVfs {
 public:
  // The layer `name` over `lower` (the engine's default of the moment when
  // null). `wrapped`: open flags of which a file must have one to go
  // through the layer; the others are the lower layer's own, untouched. 0:
  // every file. `read`: asked before each read (none: reads go through).
  HookedVfs(const char* name, ChangeHook hook, sqlite3_vfs* lower = nullptr, int wrapped = 0,
            ReadHook read = nullptr);
  // Unregisters the layer; when it was the default, the lower one is again.
  ~HookedVfs();
  HookedVfs(const HookedVfs&) = delete;
  HookedVfs& operator=(const HookedVfs&) = delete;

  // Registers the layer, as the default with `as_default`.
  int register_vfs(bool as_default);
  sqlite3_vfs* vfs() { return &layer_.vfs; }
  sqlite3_vfs* lower() const;

 private:
  struct Layer {
    sqlite3_vfs vfs;  // first: xOpen finds the layer from its object
    ChangeHook hook;
    int wrapped;
    ReadHook read;
  };
  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags);
  static int remove(sqlite3_vfs* vfs, const char* name, int sync_dir);

  Layer layer_;
};

}  // namespace zq::test
