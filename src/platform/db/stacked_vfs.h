// A file layer of the engine stacked over another (the system's, or a layer
// of its own): the layer keeps the one under it in the object's pAppData and
// hands it every call that does not open a file, so that it offers exactly
// what the lower layer offers. The layer's own work is in its xOpen, and in
// the io methods of the files it opens.
//
// The layers also keep the system's error number of each failed call, for
// the errors the connections report (kept_system_error). SQLite keeps it
// only for a while: it reads errno when it reports certain errors, and by
// then a failed commit has rolled the file back (further calls), and SQLite
// 3.40 reads none for a failed commit at all, so a full disk met by a sync
// or a truncation would read as a bare I/O error.
#pragma once

#include <sqlite3.h>

#include <cerrno>
#include <optional>
#include <string_view>

namespace zq::db {

// The layer `name` over `lower`, whose files take `file_bytes` (its own
// part, the lower layer's file after it, as SQLite allocates them). Every
// call but xOpen goes to `lower`, the failures of xDelete and xAccess kept
// as keep_failed_call keeps them; the caller sets xOpen (and may set
// xDelete in place of the lower layer's).
sqlite3_vfs stacked_vfs(const char* name, sqlite3_vfs* lower, int file_bytes);

// The layer under a layer that stacked_vfs made.
inline sqlite3_vfs* lower_of(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// --- Files passed through ----------------------------------------------------

// The bytes a passed-through file takes before the lower layer's file.
int passed_file_bytes();

// Opens `name` with `lower` as a file of the layer that hands every call to
// the lower layer's file and keeps the failures (keep_failed_call). `f`
// has room for passed_file_bytes(), then the lower layer's file.
int open_passed_file(sqlite3_vfs* lower, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags);

// --- Failed calls ------------------------------------------------------------

// Keeps, for this thread, `system_error` as the system's error number of
// the call on the file `name` (as the engine named it; null for a temporary
// file) that failed with `code`: the last such failure of each file, a
// disk's or an opening's (SQLite's I/O, disk-full and cannot-open errors;
// a short read is none). 0 for a failure without one.
void keep_failed_call(const char* name, int code, int system_error) noexcept;

// Runs `call` (a call of a lower layer or of its file that answers with
// SQLite's result code) with errno cleared, so that a failure whose layer
// set no errno keeps 0 and not a number left from an earlier call, and
// keeps its failure for the file `name`.
template <typename Call>
int kept_call(const char* name, Call&& call) {
  errno = 0;
  const int rc = call();
  if (rc != SQLITE_OK) keep_failed_call(name, rc, errno);
  return rc;
}

// The system's error number of the last failed call that this thread's
// layers kept for the database file `file` (its own file or its rollback
// journal; "" for the temporary files) with `code` (an extended code, or a
// primary one that stands for any of its extended codes); none when no
// such failure is kept. Connections are used by the thread that opened
// them, so a connection's failure is among those of its thread; the code
// ties it to the failure reported (a failure whose code came back with
// no new call, from a file the engine holds failed, keeps its number).
std::optional<int> kept_system_error(std::string_view file, int code);

}  // namespace zq::db
