#include "platform/db/files/buffered_journal.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/db/files/layer_over.h"
#include "platform/env/path.h"
#include "platform/env/posix_file.h"
#include "platform/env/system_calls.h"

namespace zq::db {

namespace {

// Bytes gathered before a write call: about fifteen journalled pages of
// 4 KB. The system's layer writes at most 128 KB a call.
constexpr int kBufferBytes = 64 * 1024;

// The first bytes of a journal header that SQLite writes complete at once,
// as it does for a connection without syncs.
constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// A buffered journal. SQLite allocates the object (the size the layer
// declares) and sees only `base`; the lower layer's file follows in the
// same allocation. The buffer holds the bytes from `start` on that are not
// yet written; it is the engine's memory, freed at the closing.
struct JournalFile {
  sqlite3_file base;
  unsigned char* buffer;
  sqlite3_int64 start;
  int used;
  bool discard_at_close;  // a file deleted at its closing: its bytes need no write
  bool main_journal;
  bool first_write_seen;
  bool unbuffered;  // a main journal of a connection without syncs
  // A main journal the engine made: its folder is not yet flushed, and its
  // name may not survive a power cut until it is (at the first sync).
  bool folder_unflushed;
  // Once a write of the buffer failed: the error every later call returns,
  // and the system's error number of that write.
  int failure;
  int failure_errno;
  FailedOn failure_on;  // the journal, or its folder (its first sync's flush)
  bool ever_failed;  // for the checks below: a failure never goes
  // To delete the journal at its closing: the layer under this one.
  sqlite3_vfs* vfs_below;
  // The journal's name (the engine's, valid until the closing) and its last
  // failure (failed_calls.h).
  KeptFailure kept;
  sqlite3_file* lower() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

JournalFile* journal(sqlite3_file* f) { return reinterpret_cast<JournalFile*>(f); }

// --- what the buffer promises (buffered_journal.h), checked in Debug builds ---
//
// The buffer holds at most kBufferBytes, and nothing in a journal written
// unbuffered; a journal once failed stays failed (its failure a disk-full or
// an I/O error) and holds nothing; every call that reads, sizes, syncs or
// truncates the journal, or hands it a file control, meets it with the
// buffer written out; and the write of the buffer writes exactly the bytes
// gathered, where they belong.

void check_state([[maybe_unused]] const JournalFile* j) {
  assert(j->used >= 0 && j->used <= kBufferBytes);
  assert(!j->unbuffered || j->used == 0);
  assert(j->failure == SQLITE_OK || j->used == 0);
  assert(j->failure == SQLITE_OK || (j->failure & 0xFF) == SQLITE_FULL || (j->failure & 0xFF) == SQLITE_IOERR);
  assert(j->failure != SQLITE_IOERR_SHORT_READ);
  assert(!j->ever_failed || j->failure != SQLITE_OK);
}

// Before a call other than a write or the closing reaches the lower file.
void check_written_out([[maybe_unused]] const JournalFile* j) {
  check_state(j);
  assert(j->used == 0);
}

// The error a failed journal answers with: the lower layer's own when it
// is a disk-full or an I/O error (what the pager's error state is made
// for), else a write's I/O error. Never the short read, which callers take
// for an end of file.
int failure_code(int rc) {
  const int primary = rc & 0xFF;
  if (primary == SQLITE_FULL || (primary == SQLITE_IOERR && rc != SQLITE_IOERR_SHORT_READ)) return rc;
  return SQLITE_IOERR_WRITE;
}

// The answer of a failed journal to a call: its failure, kept again as
// this call's, so that the error the engine reports for it (in a later
// statement, say) has the system's error number of the write that failed.
int failed(JournalFile* j) {
  check_state(j);
  assert(j->failure != SQLITE_OK);
  keep_failure(j->kept, j->failure, j->failure_errno, j->failure_on);
  return j->failure;
}

// Writes `amount` bytes at `offset` to the lower file; a failure makes the
// journal failed, for good.
int write_through(JournalFile* j, const void* data, int amount, sqlite3_int64 offset) {
  assert(j->failure == SQLITE_OK && j->used == 0);
  const int rc = call_lower<&sqlite3_io_methods::xWrite>(j, data, amount, offset);
  if (rc == SQLITE_OK) return SQLITE_OK;
  j->failure = failure_code(rc);
  j->failure_errno = errno;
  j->failure_on = FailedOn::file;
  j->ever_failed = true;
  return failed(j);
}

// Writes the gathered bytes out. A failure drops them and makes the
// journal failed (see buffered_journal.h).
int flush(JournalFile* j) {
  check_state(j);
  if (j->failure != SQLITE_OK) return failed(j);
  if (j->used == 0) return SQLITE_OK;
  // Exactly the bytes gathered, at the offset of the first of them.
  const int n = j->used;
  const sqlite3_int64 at = j->start;
  j->used = 0;
  const int rc = write_through(j, j->buffer, n, at);
  check_written_out(j);
  return rc;
}

int journal_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  JournalFile* j = journal(f);
  check_state(j);
  if (j->failure != SQLITE_OK) return failed(j);
  if (j->main_journal && !j->first_write_seen) {
    // The journal's header, written first: complete (magic number and an
    // open count) only from a connection without syncs.
    j->first_write_seen = true;
    j->unbuffered = offset == 0 && amount >= static_cast<int>(sizeof kJournalMagic) &&
                    std::memcmp(data, kJournalMagic, sizeof kJournalMagic) == 0;
  }
  if (j->unbuffered) {
    check_written_out(j);
    return call_lower<&sqlite3_io_methods::xWrite>(j, data, amount, offset);
  }
  if (j->used > 0 && offset == j->start + j->used && amount <= kBufferBytes - j->used) {
    std::memcpy(j->buffer + j->used, data, static_cast<std::size_t>(amount));
    j->used += amount;
    check_state(j);
    return SQLITE_OK;
  }
  // Not an append to what is gathered: that goes first, so that the file
  // takes every write in the engine's order.
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  // Nothing acknowledged is lost by a failure here, but the journal is
  // failed all the same: the engine meets one rule whichever write failed.
  if (amount >= kBufferBytes) return write_through(j, data, amount, offset);
  std::memcpy(j->buffer, data, static_cast<std::size_t>(amount));
  j->start = offset;
  j->used = amount;
  check_state(j);
  return SQLITE_OK;
}

int journal_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  check_written_out(j);
  return call_lower<&sqlite3_io_methods::xRead>(j, data, amount, offset);
}

int journal_truncate(sqlite3_file* f, sqlite3_int64 size) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  check_written_out(j);
  return call_lower<&sqlite3_io_methods::xTruncate>(j, size);
}

// Flushes the folder that holds the file `name` (an absolute path, as the
// engine names its journals), through the database layer's table of system
// calls. 0, or the system's error number.
int flush_folder_of(const char* name) {
  return env::internal::sync_folder(env::parent_folder(name), env::internal::system_calls()).code();
}

// The first sync of a journal the engine made flushes its folder as well,
// so that the journal's name is on disk before the engine writes a page of
// the database in place: a power cut after that write must find the
// journal to roll it back. The engine's own layer flushes the folder too,
// in the lower sync, but heeds no failure of it; and once a flush of a
// folder has reported a failure, the system may let a later one succeed
// although the name never reached the disk. So this flush, which decides,
// comes first, before the lower sync. A failed flush fails the sync and
// the journal, for good: nothing of the database has been written in place
// yet (that waits for this sync), so the engine's rollback finds the file
// as it was; the journal's failure names the folder (failed_calls.h).
int journal_sync(sqlite3_file* f, int flags) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  check_written_out(j);
  if (j->folder_unflushed) {
    j->folder_unflushed = false;
    if (const int error = flush_folder_of(j->kept.name); error != 0) {
      j->failure = SQLITE_IOERR_FSYNC;
      j->failure_errno = error;
      j->failure_on = FailedOn::folder;
      j->ever_failed = true;
      return failed(j);
    }
  }
  return call_lower<&sqlite3_io_methods::xSync>(j, flags);
}

int journal_file_size(sqlite3_file* f, sqlite3_int64* size) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  check_written_out(j);
  return call_lower<&sqlite3_io_methods::xFileSize>(j, size);
}

int journal_lock(sqlite3_file* f, int level) { return call_lower<&sqlite3_io_methods::xLock>(journal(f), level); }

int journal_unlock(sqlite3_file* f, int level) {
  return call_lower<&sqlite3_io_methods::xUnlock>(journal(f), level);
}

int journal_check_reserved_lock(sqlite3_file* f, int* out) {
  return call_lower<&sqlite3_io_methods::xCheckReservedLock>(journal(f), out);
}

int journal_file_control(sqlite3_file* f, int op, void* arg) {
  JournalFile* j = journal(f);
  // The question of an error's report: what the journal keeps, as it is.
  if (op == kKeptFailureControl) {
    *static_cast<KeptFailure**>(arg) = &j->kept;
    return SQLITE_OK;
  }
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  check_written_out(j);
  return call_lower<&sqlite3_io_methods::xFileControl>(j, op, arg);
}

int journal_sector_size(sqlite3_file* f) { return lower_method<&sqlite3_io_methods::xSectorSize>(journal(f)); }

int journal_device_characteristics(sqlite3_file* f) {
  return lower_method<&sqlite3_io_methods::xDeviceCharacteristics>(journal(f));
}

// Whether a failed main journal holds nothing to roll back: empty, or its
// first byte on disk zero (its header never written), as the engine reads
// it when it looks for a journal to roll back.
bool inert(JournalFile* j) {
  if (!j->main_journal || j->failure == SQLITE_OK || j->unbuffered) return false;
  unsigned char first = 1;
  const int rc = lower_method<&sqlite3_io_methods::xRead>(j, &first, 1, sqlite3_int64{0});
  // A short read fills with zeros.
  return (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ) && first == 0;
}

// A failed journal closes without a write: what it lost stays lost, and
// the file keeps what was written before the failure. One that holds
// nothing to roll back is deleted: the engine would only delete it at the
// file's next write transaction, and a run that ends here would leave it.
// The engine closes a journal before it lets go of the database's lock, so
// no other writer can have made a journal of the same name yet.
int journal_close(sqlite3_file* f) {
  JournalFile* j = journal(f);
  check_state(j);
  if (j->discard_at_close) j->used = 0;
  const int written = j->failure != SQLITE_OK ? SQLITE_OK : flush(j);
  check_written_out(j);
  const bool remove = inert(j);
  const int closed = call_lower<&sqlite3_io_methods::xClose>(j);
  sqlite3_free(j->buffer);
  j->buffer = nullptr;
  if (remove && j->kept.name != nullptr) j->vfs_below->xDelete(j->vfs_below, j->kept.name, 0);
  // What it kept outlives it: the engine may report its failure later.
  closing(j->kept);
  return written != SQLITE_OK ? written : closed;
}

// Version 1: a journal is neither mapped nor shared.
const sqlite3_io_methods kJournalMethods = {
    1,
    journal_close,
    journal_read,
    journal_write,
    journal_truncate,
    journal_sync,
    journal_file_size,
    journal_lock,
    journal_unlock,
    journal_check_reserved_lock,
    journal_file_control,
    journal_sector_size,
    journal_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

int buffered_journal_bytes() { return static_cast<int>(sizeof(JournalFile)); }

int open_buffered_journal(sqlite3_vfs* lower, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  JournalFile* j = journal(f);
  j->base.pMethods = nullptr;
  j->buffer = nullptr;
  j->start = 0;
  j->used = 0;
  j->discard_at_close = (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
  j->main_journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
  j->first_write_seen = false;
  j->unbuffered = false;
  j->folder_unflushed = j->main_journal && !j->discard_at_close && name != nullptr && (flags & SQLITE_OPEN_CREATE) != 0;
  j->failure = SQLITE_OK;
  j->failure_errno = 0;
  j->failure_on = FailedOn::file;
  j->ever_failed = false;
  j->vfs_below = lower;
  opened(j->kept, name);
  if (const int rc = open_lower_file(lower, name, j->lower(), flags, out_flags, true); rc != SQLITE_OK) return rc;
  j->buffer = static_cast<unsigned char*>(sqlite3_malloc(kBufferBytes));
  if (j->buffer == nullptr) {
    lower_method<&sqlite3_io_methods::xClose>(j);
    return SQLITE_NOMEM;
  }
  j->base.pMethods = &kJournalMethods;
  return SQLITE_OK;
}

}  // namespace zq::db
