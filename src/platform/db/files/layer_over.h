// A file layer of the engine over another (the system's, or a layer of its
// own): the layer keeps the one under it in the object's pAppData and
// hands it every call that does not open a file, so that it offers exactly
// what the lower layer offers. The layer's own work is in its xOpen, and in
// the io methods of the files it opens. The calls it hands down keep their
// failures (failed_calls.h).
#pragma once

#include <sqlite3.h>

#include "platform/db/files/failed_calls.h"

namespace zq::db {

// The layer `name` over `lower`, whose files take `file_bytes` (its own
// part, the lower layer's file after it, as SQLite allocates them). Every
// call but xOpen goes to `lower`, the failures of xDelete and xAccess kept;
// the caller sets xOpen (and may set xDelete in place of the lower
// layer's).
sqlite3_vfs layer_over(const char* name, sqlite3_vfs* lower, int file_bytes);

// The layer under a layer that layer_over made.
inline sqlite3_vfs* lower_layer(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// Calls the method `Method` of the lower layer's file under `file` with
// `args`. `file` is a file of a layer: its lower() is the lower layer's
// file, its `name` the engine's name of the file (null for a temporary
// file). Nothing is kept: for the methods that cannot fail (the sector
// size, the device's characteristics, the barrier of shared memory) and
// the layer's own calls, whose failure the engine never meets; call_lower
// for the others.
template <auto Method, typename File, typename... Args>
auto lower_method(File* file, Args... args) {
  sqlite3_file* lower = file->lower();
  return (lower->pMethods->*Method)(lower, args...);
}

// lower_method, keeping the failure of the call.
template <auto Method, typename File, typename... Args>
int call_lower(File* file, Args... args) {
  return call_keeping_failure(file->name, [&] { return lower_method<Method>(file, args...); });
}

// Opens `name` with `lower` into `file` (room for the lower layer's file,
// cleared first), keeping the failure of the opening.
int open_lower_file(sqlite3_vfs* lower, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags);

// --- Files passed through ----------------------------------------------------

// The bytes a passed-through file takes before the lower layer's file.
int passed_file_bytes();

// Opens `name` with `lower` as a file of the layer that hands every call to
// the lower layer's file and keeps its failures. `f` has room for
// passed_file_bytes(), then the lower layer's file.
int open_passed_file(sqlite3_vfs* lower, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags);

}  // namespace zq::db
