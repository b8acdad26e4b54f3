// The failed calls of the engine's files, with the system's error number
// of each: the engine's file layer keeps every call of a file that fails
// (a disk's failure or an opening's), and the errors the connections report
// take the cause from them.
//
// SQLite keeps the number only for a while: it reads errno when it reports
// certain errors, and by then a failed commit has rolled the file back
// (further calls, which may fail in their own way), and SQLite 3.40 reads
// none for a failed commit at all; a failed read of a failing disk (EIO)
// it reports as a damaged file. So a full disk met by a sync would read as
// a bare I/O error, and a failing disk as a file to replace.
//
// What is kept where, as the engine's own unix layer keeps the last errno
// of each of its files:
// - Each open file of the layer keeps its last failure (KeptFailure: the
//   code, the system's error number and a sequence number; one of another
//   kind that a newer failure replaces goes into the list below, since the
//   engine may report the older: a failed sync, then the rollback's failed
//   writes). The error of a
//   statement asks its connection's database file and rollback journal
//   for theirs, through the engine's pointers to them
//   (SQLITE_FCNTL_FILE_POINTER, SQLITE_FCNTL_JOURNAL_POINTER) and a file
//   control of the layer's own (kKeptFailureControl).
// - The engine gives no handle to the rest: its temporary files (statement
//   journals, sorts that spill, the temporary database), files it has
//   closed by the time it reports the error (a journal closed after a
//   failed commit) and calls of no open file (an opening, a deletion, a
//   look at a path). Their failures go into one
//   list, each with the connection under whose engine call the file was
//   opened (or the call made): a temporary file's as it is made, a named
//   file's as the file closes.
// - The engine's own layer reports some failures of its system calls only
//   through the engine's log (SQLITE_CONFIG_LOG), and passes over them: a
//   descriptor's close that fails, a folder it cannot open to flush. The
//   log's reports of a failed system call (they name the call, the file and
//   the system's error number) go into the list too, as the layer's own
//   failures of no open file do (keep_engine_reports).
// - A failure belongs to an engine call (a statement's preparing, a step,
//   an exec, an opening: EngineCall) when its sequence number is above the
//   one at the call's start, and to a connection when it was made on its
//   files: a statement never takes an older failure, nor another
//   connection's, also when two connections of one thread take turns.
//
// A connection is used by the thread that opened it: the engine calls of a
// thread are made one at a time, and a file opened under a call of
// connection A is A's.
#pragma once

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zq::db {

// What a failed call was made on: the file, or the folder that holds it
// (the flush that makes a new journal's name durable: buffered_journal.h;
// the engine's flush after a journal's deletion, the commit of its
// transaction, which fails with SQLITE_IOERR_DIR_FSYNC whatever call
// brings it).
enum class FailedOn : unsigned char { file, folder };

// A call of a file that failed.
struct FailedCall {
  std::string file;  // as the engine named it; "" for a temporary file
  int code;          // SQLite's extended result code of the call
  int system_error;  // the system's error number; 0 for a failure without one
  FailedOn on = FailedOn::file;
};

// What an open file of the layer keeps: its name, whose it is, and its last
// failure. A file answers kKeptFailureControl with its address.
struct KeptFailure {
  const char* name = nullptr;         // the engine's, valid while open; null: a temporary file
  const void* connection = nullptr;   // of the engine call it was opened under; null: none
  int code = SQLITE_OK;               // SQLite's extended result code of the call
  int system_error = 0;
  std::uint64_t sequence = 0;         // 0: no failure kept
  FailedOn on = FailedOn::file;
  // The sequence number of the last commit of the file that reached its
  // commit point (0: none): the engine tells the file so
  // (SQLITE_FCNTL_COMMIT_PHASETWO) once the commit stands, before it lets
  // go of its lock, so that a failure after that (the lock's release) is
  // told from one before it (commit_stood_in_last_call).
  std::uint64_t commit_point = 0;
};

// The file control of the layer's own: a file of the layer answers it with
// the address of its KeptFailure (the argument is a `KeptFailure**`);
// a layer over ours passes it down, as every file control it does not know.
// SQLite leaves the numbers above 100 to applications.
inline constexpr int kKeptFailureControl = 0x5A51;

// One call of the engine on a connection on this thread (its sqlite3*): a
// statement's preparing, a step, an exec; or, made with no connection, the
// opening of one. The files the engine opens during the call are the
// connection's, and the failures made from its start on are the call's
// (failed_call_behind). A call made inside one of the same connection (a
// function of SQL that runs a statement) belongs to the outer one.
class EngineCall {
 public:
  explicit EngineCall(const void* connection) noexcept;
  // An opening: the connection is not there yet; the call stands for it.
  EngineCall() noexcept : EngineCall(nullptr) {}
  ~EngineCall();
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

  const void* connection() const { return connection_; }
  std::uint64_t start() const { return start_; }

 private:
  const void* connection_;
  std::uint64_t start_;
  const EngineCall* outer_;
};

// The connection of the innermost engine call on this thread; null outside
// any.
const void* current_connection() noexcept;

// `file` has just been opened under the engine call running on this thread.
void opened(KeptFailure& file, const char* name) noexcept;

// The connection `db`, just opened under an opening's EngineCall, takes the
// main file that the opening opened for it as its own.
void adopt_main_file(sqlite3* db) noexcept;

// Keeps the failure `code` of a call on the open file `file` (or, `on` its
// folder, on the folder that holds it) with the system's error number
// `system_error`, when it is a disk's or an opening's failure (SQLite's
// I/O, disk-full and cannot-open errors; a short read is none): in the
// file (what it replaces into the list when of another code), and a
// temporary file's in the list as well. errno stays as it was.
void keep_failure(KeptFailure& file, int code, int system_error, FailedOn on = FailedOn::file) noexcept;

// The file `file` closes: a failure it keeps goes into the list.
void closing(const KeptFailure& file) noexcept;

// Has the engine report to the list what its log tells of failed system
// calls (see above); once per process, before the engine's first use (its
// log can only be set then). SQLITE_OK, or the engine's error (SQLITE_MISUSE
// when the engine was used before).
int keep_engine_reports();

// What the engine's log report `message` with the result code `code` says
// of a failed system call of its own layer ("os_unix.c:<line>: (<errno>)
// <call>(<file>) - <text>"), kept as the failure of `file`: none for any
// other report, or one of a code that is no disk's or opening's failure.
std::optional<FailedCall> reported_failure(int code, std::string_view message);

// Keeps the failure of a call of no open file (an opening, a deletion, a
// look) of `name` (null for a temporary file) in the list, for the
// connection of the engine call running on this thread.
void keep_failed_call(const char* name, int code, int system_error) noexcept;

// Runs `call` (a call that answers with SQLite's result code) with errno
// cleared, so that a failure whose layer set no errno keeps 0 and not a
// number left from an earlier call, and keeps its failure in `file`.
template <typename Call>
int call_keeping_failure(KeptFailure& file, Call&& call) {
  errno = 0;
  const int rc = call();
  if (rc != SQLITE_OK) keep_failure(file, rc, errno);
  return rc;
}

// The engine told the open file `file` that its commit stands (the layer's
// answer to SQLITE_FCNTL_COMMIT_PHASETWO): numbered as a failure is.
void commit_point_reached(KeptFailure& file) noexcept;

// Whether a commit of connection `db` reached its commit point during its
// last engine call on this thread.
bool commit_stood_in_last_call(sqlite3* db) noexcept;

// The failed call behind the engine's result `code` (extended, or primary
// for any of its extended codes) of connection `db`, among those made since
// the start of its last engine call on this thread, on the database file
// `database` (the engine's name: the connection's main file, or one it
// attached), its rollback journal and the connection's temporary files:
// the newest with that code, else the newest of any. A damaged file
// (SQLITE_CORRUPT) has a failed call behind it only when a read failed for
// the disk (SQLITE_IOERR_CORRUPTFS: EIO, ERANGE, ENXIO, which SQLite
// reports as a damaged file); a damaged page read without a failure has
// none. None when no such call is kept.
std::optional<FailedCall> failed_call_behind(sqlite3* db, int code, std::string_view database);

// The same for the opening `opening` of a connection that failed: among
// every call made under it.
std::optional<FailedCall> failed_call_behind_opening(const EngineCall& opening, int code);

// Whether the file `name` is the database file `database` or its rollback
// journal.
bool of_database(std::string_view name, std::string_view database);

}  // namespace zq::db
