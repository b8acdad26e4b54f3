// The failed calls of the engine's files, with the system's error number
// of each: the layers of the engine's file layer keep every call of a file
// that fails (a disk's failure or an opening's), and the errors the
// connections report take the cause from them.
//
// SQLite keeps the number only for a while: it reads errno when it reports
// certain errors, and by then a failed commit has rolled the file back
// (further calls, which may fail in their own way), and SQLite 3.40 reads
// none for a failed commit at all; a failed read of a failing disk (EIO)
// it reports as a damaged file. So a full disk met by a sync would read as
// a bare I/O error, and a failing disk as a file to replace.
//
// What is kept belongs to the statement that runs: every statement that
// begins on the thread forgets what was kept before it
// (forget_failed_calls), so a failure never takes the number of an older
// one. Connections are used by the thread that opened them and run one
// statement at a time, so a statement's failures are among those its
// thread kept since it began.
#pragma once

#include <sqlite3.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace zq::db {

// A call of a file that failed.
struct FailedCall {
  std::string file;  // as the engine named it; "" for a temporary file
  int code;          // SQLite's extended result code of the call
  int system_error;  // the system's error number; 0 for a failure without one
};

// Keeps, for this thread, the failure `code` of a call on the file `name`
// (null for a temporary file) with the system's error number
// `system_error`: when it is a disk's or an opening's failure (SQLite's
// I/O, disk-full and cannot-open errors; a short read is none). errno
// stays as it was.
void keep_failed_call(const char* name, int code, int system_error) noexcept;

// Runs `call` (a call that answers with SQLite's result code) with errno
// cleared, so that a failure whose layer set no errno keeps 0 and not a
// number left from an earlier call, and keeps its failure for the file
// `name`.
template <typename Call>
int call_keeping_failure(const char* name, Call&& call) {
  errno = 0;
  const int rc = call();
  if (rc != SQLITE_OK) keep_failed_call(name, rc, errno);
  return rc;
}

// Forgets every failed call this thread kept: a statement begins.
void forget_failed_calls() noexcept;

// The failed call behind the engine's result `code` (extended, or primary
// for any of its extended codes), among those kept since the statement
// began on the database file `database`, its rollback journal and the
// temporary files: the newest with that code, else the newest of any. A
// damaged file (SQLITE_CORRUPT) has a failed call behind it only when a
// read failed for the disk (SQLITE_IOERR_CORRUPTFS: EIO, ERANGE, ENXIO,
// which SQLite reports as a damaged file); a damaged page read without a
// failure has none. None when no such call is kept.
std::optional<FailedCall> failed_call_behind(std::string_view database, int code);

// The same for the opening of a database, whose file's name the engine
// makes itself: among every call kept since the opening began.
std::optional<FailedCall> failed_call_behind_opening(int code);

// Whether the file `name` is the database file `database` or its rollback
// journal.
bool of_database(std::string_view name, std::string_view database);

}  // namespace zq::db
