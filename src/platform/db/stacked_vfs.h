// A file layer of the engine stacked over another (the system's, or a layer
// of its own): the layer keeps the one under it in the object's pAppData and
// hands it every call that does not open a file, so that it offers exactly
// what the lower layer offers. The layer's own work is in its xOpen, and in
// the io methods of the files it opens.
#pragma once

#include <sqlite3.h>

namespace zq::db {

// The layer `name` over `lower`, whose files take `file_bytes` (its own
// part, the lower layer's file after it, as SQLite allocates them). Every
// call but xOpen goes to `lower`; the caller sets xOpen (and may set
// xDelete in place of the lower layer's).
sqlite3_vfs stacked_vfs(const char* name, sqlite3_vfs* lower, int file_bytes);

// The layer under a layer that stacked_vfs made.
inline sqlite3_vfs* lower_of(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

}  // namespace zq::db
