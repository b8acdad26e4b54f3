// A file layer of the engine over another (the system's, or a layer of its
// own): the layer keeps the one under it (Layer, in the object's pAppData)
// and hands it every call that does not open a file, so that it offers
// what the lower layer offers. The layer's own work is in its xOpen, and in
// the io methods of the files it opens: files passed through to the lower
// layer's (here), or files of its own (the buffered journals).
//
// A passed-through file has one hook point, set per layer (PassHooks):
// hooks asked before each opening, read, write, truncation, sync and
// deletion, which a test's fault layer answers in the call's place; and
// whether the layer keeps the failures of its calls (failed_calls.h), which
// the program's layer does and a test's layer under it does not.
//
// The files never offer the engine a memory map: their io methods are of
// version 2 at most, without xFetch, so the engine reads every page with a
// read call whatever its mmap_size, and a read that the disk fails reaches
// it as a failed call (through a map it would be a SIGBUS).
#pragma once

#include <sqlite3.h>

#include "platform/db/files/failed_calls.h"

namespace zq::db {

// The changes of a file a layer's hook is asked before.
enum class FileChange { write, truncate, sync, remove };

// The file a call is made on: the engine's name of it (null for a temporary
// file) and the flags it was opened with (0 for a deletion).
struct CalledFile {
  const char* name;
  int open_flags;
};

// What a layer made by layer_over does around the calls of the files it
// passes through, and around the deletions it hands down.
struct PassHooks {
  // Asked before each write, truncation and sync of a file and each
  // deletion: SQLITE_OK lets the call through; any other code is the call's
  // answer, with errno as the hook leaves it. Null: every one goes through.
  int (*before_change)(FileChange change, const CalledFile& file) = nullptr;
  // The same before each read.
  int (*before_read)(const CalledFile& file) = nullptr;
  // The same before each opening of a file the layer passes through.
  int (*before_open)(const CalledFile& file) = nullptr;
  // Whether the layer keeps the failures of the calls it hands down, and
  // answers kKeptFailureControl for its files.
  bool keeps_failures = false;
};

// A layer made by layer_over: the layer under it and its hooks. It must
// live as long as the layer's registration; the files it opens keep a copy
// of the hooks, so they may outlive it.
struct Layer {
  sqlite3_vfs* lower;
  PassHooks hooks;
};

// The layer `name` over `layer.lower`, whose files take `file_bytes` (its
// own part, the lower layer's file after it, as SQLite allocates them).
// Every call but xOpen goes to the lower layer, xDelete through the hooks
// (the failures of xDelete and xAccess kept when the layer keeps them); the
// caller sets xOpen.
sqlite3_vfs layer_over(const char* name, const Layer* layer, int file_bytes);

inline const Layer& layer_of(sqlite3_vfs* vfs) { return *static_cast<const Layer*>(vfs->pAppData); }

// The layer under a layer that layer_over made.
inline sqlite3_vfs* lower_layer(sqlite3_vfs* vfs) { return layer_of(vfs).lower; }

// Calls the method `Method` of the lower layer's file under `file` with
// `args`. `file` is a file of the layer: its lower() is the lower layer's
// file. Nothing is kept: for the methods that cannot fail (the sector
// size, the device's characteristics) and the layer's own calls, whose
// failure the engine never meets; call_lower for the others.
template <auto Method, typename File, typename... Args>
auto lower_method(File* file, Args... args) {
  sqlite3_file* lower = file->lower();
  return (lower->pMethods->*Method)(lower, args...);
}

// lower_method, keeping the failure of the call in the file's `kept`.
template <auto Method, typename File, typename... Args>
int call_lower(File* file, Args... args) {
  return call_keeping_failure(file->kept, [&] { return lower_method<Method>(file, args...); });
}

// Opens `name` with `lower` into `file` (room for the lower layer's file,
// cleared first); a failure is kept when `keep` (failed_calls.h).
int open_lower_file(sqlite3_vfs* lower, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags,
                    bool keep);

// --- Files passed through ----------------------------------------------------

// The bytes a passed-through file takes before the lower layer's file.
int passed_file_bytes();

// Opens `name` through the layer `vfs` (made by layer_over) as a file that
// hands every call to the lower layer's file, through the layer's hooks.
// `f` has room for passed_file_bytes(), then the lower layer's file.
int open_passed_file(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags);

}  // namespace zq::db
