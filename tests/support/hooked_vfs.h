// A file layer for tests, stacked over another, that asks a hook before
// each change of a file: a write, a truncation, a sync, and the deletion of
// a file. The hook lets the call through (SQLITE_OK) or answers in its
// place (any other code, with the errno it set); it may also count, or end
// the process. A second, optional hook is asked in the same way before each
// read, and a third before each opening. The layer only injects: it keeps no failure (the program's file
// layer over it does that, failed_calls.h), so a test of what the program
// names fails when the program's keeping fails.
//
// The files are the program's passed-through files (layer_over.h) with the
// hooks set: they offer no memory map, so every change and every read of a
// file is a call the hooks see. A file keeps the hooks it was opened with:
// it may outlive the layer (a connection opened through a test's layer and
// closed after it).
#pragma once

#include <sqlite3.h>

#include "platform/db/files/layer_over.h"

namespace zq::test {

using Change = db::FileChange;

// The file a change is made to: its name (null for a temporary file) and
// the flags it was opened with (0 for a deletion).
using ChangedFile = db::CalledFile;

// SQLITE_OK lets the call through; any other code is the call's answer.
using ChangeHook = int (*)(Change change, const ChangedFile& file);
// The same for a read of `file`, and for its opening.
using ReadHook = int (*)(const ChangedFile& file);
using OpenHook = int (*)(const ChangedFile& file);

class HookedVfs {
 public:
  // The layer `name` over `lower` (the engine's default of the moment when
  // null). `wrapped`: open flags of which a file must have one to go
  // through the layer; the others are the lower layer's own, untouched. 0:
  // every file. `read`: asked before each read (none: reads go through);
  // `open` before each opening.
  HookedVfs(const char* name, ChangeHook hook, sqlite3_vfs* lower = nullptr, int wrapped = 0,
            ReadHook read = nullptr, OpenHook open = nullptr);
  // Unregisters the layer; when it was the default, the lower one is again.
  ~HookedVfs();
  HookedVfs(const HookedVfs&) = delete;
  HookedVfs& operator=(const HookedVfs&) = delete;

  // Registers the layer, as the default with `as_default`.
  int register_vfs(bool as_default);
  sqlite3_vfs* vfs() { return &registered_.vfs; }
  sqlite3_vfs* lower() const { return layer_.lower; }

 private:
  struct Registered {
    sqlite3_vfs vfs;  // first: xOpen finds the rest from its object
    int wrapped;
  };
  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags);

  db::Layer layer_;
  Registered registered_;
};

}  // namespace zq::test
