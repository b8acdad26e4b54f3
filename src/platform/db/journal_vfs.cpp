#include "platform/db/journal_vfs.h"

#include "platform/db/stacked_vfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <forward_list>
#include <mutex>
#include <string>

namespace zq::db {

namespace {

// Bytes gathered before a write call: about fifteen journalled pages of
// 4 KB. The system's layer writes at most 128 KB a call.
constexpr int kBufferBytes = 64 * 1024;

// The first bytes of a journal header that SQLite writes complete at once,
// as it does for a connection without syncs.
constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// A journal opened through the layer. SQLite allocates the object (the
// size the layer declares) and sees only `base`; the lower layer's file
// follows in the same allocation. The buffer holds the bytes from `start`
// on that are not yet written; it is the engine's memory, freed at the
// closing.
struct JournalFile {
  sqlite3_file base;
  sqlite3_file* real;
  unsigned char* buffer;
  sqlite3_int64 start;
  int used;
  bool discard_at_close;  // a file deleted at its closing: its bytes need no write
  bool main_journal;
  bool first_write_seen;
  bool unbuffered;  // a main journal of a connection without syncs
  // Once a write of the buffer failed: the error every later call returns.
  int failure;
  // To delete the journal at its closing: the layer under this one, and
  // the journal's name (the engine's, valid until the closing).
  sqlite3_vfs* lower;
  const char* name;
};

JournalFile* journal(sqlite3_file* f) { return reinterpret_cast<JournalFile*>(f); }

// The error a failed journal answers with: the lower layer's own when it
// is a disk-full or an I/O error (what the pager's error state is made
// for), else a write's I/O error. Never the short read, which callers take
// for an end of file.
int failure_code(int rc) {
  const int primary = rc & 0xFF;
  if (primary == SQLITE_FULL || (primary == SQLITE_IOERR && rc != SQLITE_IOERR_SHORT_READ)) return rc;
  return SQLITE_IOERR_WRITE;
}

// Calls the lower file's method `Method`, keeping its failure (see
// stacked_vfs.h).
template <auto Method, typename... Args>
int lower_call(JournalFile* j, Args... args) {
  sqlite3_file* real = j->real;
  return kept_call(j->name, [&] { return (real->pMethods->*Method)(real, args...); });
}

// Writes `amount` bytes at `offset` to the lower file; a failure makes the
// journal failed, and the system's error number of the write stays kept
// with the code every later call answers.
int write_through(JournalFile* j, const void* data, int amount, sqlite3_int64 offset) {
  errno = 0;
  const int rc = j->real->pMethods->xWrite(j->real, data, amount, offset);
  if (rc == SQLITE_OK) return SQLITE_OK;
  j->failure = failure_code(rc);
  keep_failed_call(j->name, j->failure, errno);
  return j->failure;
}

// Writes the gathered bytes out. A failure drops them and makes the
// journal failed (see journal_vfs.h).
int flush(JournalFile* j) {
  if (j->failure != SQLITE_OK) return j->failure;
  if (j->used == 0) return SQLITE_OK;
  const int n = j->used;
  j->used = 0;
  return write_through(j, j->buffer, n, j->start);
}

int journal_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  JournalFile* j = journal(f);
  if (j->failure != SQLITE_OK) return j->failure;
  if (j->main_journal && !j->first_write_seen) {
    // The journal's header, written first: complete (magic number and an
    // open count) only from a connection without syncs.
    j->first_write_seen = true;
    j->unbuffered = offset == 0 && amount >= static_cast<int>(sizeof kJournalMagic) &&
                    std::memcmp(data, kJournalMagic, sizeof kJournalMagic) == 0;
  }
  if (j->unbuffered) return lower_call<&sqlite3_io_methods::xWrite>(j, data, amount, offset);
  if (j->used > 0 && offset == j->start + j->used && amount <= kBufferBytes - j->used) {
    std::memcpy(j->buffer + j->used, data, static_cast<std::size_t>(amount));
    j->used += amount;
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
  return SQLITE_OK;
}

int journal_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  return lower_call<&sqlite3_io_methods::xRead>(j, data, amount, offset);
}

int journal_truncate(sqlite3_file* f, sqlite3_int64 size) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  return lower_call<&sqlite3_io_methods::xTruncate>(j, size);
}

int journal_sync(sqlite3_file* f, int flags) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  return lower_call<&sqlite3_io_methods::xSync>(j, flags);
}

int journal_file_size(sqlite3_file* f, sqlite3_int64* size) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  return lower_call<&sqlite3_io_methods::xFileSize>(j, size);
}

int journal_lock(sqlite3_file* f, int level) { return lower_call<&sqlite3_io_methods::xLock>(journal(f), level); }

int journal_unlock(sqlite3_file* f, int level) {
  return lower_call<&sqlite3_io_methods::xUnlock>(journal(f), level);
}

int journal_check_reserved_lock(sqlite3_file* f, int* out) {
  return lower_call<&sqlite3_io_methods::xCheckReservedLock>(journal(f), out);
}

int journal_file_control(sqlite3_file* f, int op, void* arg) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  return lower_call<&sqlite3_io_methods::xFileControl>(j, op, arg);
}

int journal_sector_size(sqlite3_file* f) {
  sqlite3_file* real = journal(f)->real;
  return real->pMethods->xSectorSize(real);
}

int journal_device_characteristics(sqlite3_file* f) {
  sqlite3_file* real = journal(f)->real;
  return real->pMethods->xDeviceCharacteristics(real);
}

// Whether a failed main journal holds nothing to roll back: empty, or its
// first byte on disk zero (its header never written), as the engine reads
// it when it looks for a journal to roll back.
bool inert(JournalFile* j) {
  if (!j->main_journal || j->failure == SQLITE_OK || j->unbuffered) return false;
  unsigned char first = 1;
  const int rc = j->real->pMethods->xRead(j->real, &first, 1, 0);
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
  if (j->discard_at_close) j->used = 0;
  const int written = j->failure != SQLITE_OK ? SQLITE_OK : flush(j);
  const bool remove = inert(j);
  const int closed = lower_call<&sqlite3_io_methods::xClose>(j);
  sqlite3_free(j->buffer);
  j->buffer = nullptr;
  if (remove && j->name != nullptr) j->lower->xDelete(j->lower, j->name, 0);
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

// The journals (a transaction's and a statement's) go through the buffer;
// every other file is passed through to the lower layer's. Either keeps
// the failures of its calls.
int open_file(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  sqlite3_vfs* lower = lower_of(vfs);
  if ((flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUBJOURNAL)) == 0) {
    return open_passed_file(lower, name, f, flags, out_flags);
  }
  JournalFile* j = journal(f);
  j->base.pMethods = nullptr;
  j->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(f) + sizeof(JournalFile));
  j->buffer = nullptr;
  j->start = 0;
  j->used = 0;
  j->discard_at_close = (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
  j->main_journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
  j->first_write_seen = false;
  j->unbuffered = false;
  j->failure = SQLITE_OK;
  j->lower = lower;
  j->name = name;
  std::memset(j->real, 0, static_cast<std::size_t>(lower->szOsFile));
  if (const int rc = kept_call(name, [&] { return lower->xOpen(lower, name, j->real, flags, out_flags); });
      rc != SQLITE_OK) {
    return rc;
  }
  j->buffer = static_cast<unsigned char*>(sqlite3_malloc(kBufferBytes));
  if (j->buffer == nullptr) {
    j->real->pMethods->xClose(j->real);
    return SQLITE_NOMEM;
  }
  j->base.pMethods = &kJournalMethods;
  return SQLITE_OK;
}

}  // namespace

int register_journal_vfs(const char* name, sqlite3_vfs* lower, bool make_default) {
  if (name == nullptr || lower == nullptr) return SQLITE_MISUSE;
  // The engine keeps pointers to the registered objects: they live, each
  // with its name, as long as the process.
  struct Instance {
    std::string name;
    sqlite3_vfs vfs;
  };
  static std::mutex mutex;
  static std::forward_list<Instance> instances;
  const std::lock_guard<std::mutex> lock(mutex);
  for (Instance& i : instances) {
    if (i.name != name) continue;
    if (lower_of(&i.vfs) != lower) return SQLITE_MISUSE;
    return make_default ? sqlite3_vfs_register(&i.vfs, 1) : SQLITE_OK;
  }
  Instance& i = instances.emplace_front();
  i.name = name;
  const int own_bytes = std::max(static_cast<int>(sizeof(JournalFile)), passed_file_bytes());
  i.vfs = stacked_vfs(i.name.c_str(), lower, own_bytes + lower->szOsFile);
  i.vfs.xOpen = open_file;
  return sqlite3_vfs_register(&i.vfs, make_default ? 1 : 0);
}

namespace {

// What a journal on disk holds, as the engine reads it when it looks for a
// journal to roll back.
enum class JournalOnDisk { none, blank, records, unopened, unread };

// The error code of a journal that could not be looked at.
int look_error(JournalOnDisk found) {
  return found == JournalOnDisk::unopened ? SQLITE_IOERR_ACCESS : SQLITE_IOERR_READ;
}

// `system_error` gets the errno of one that could not be looked at.
JournalOnDisk journal_on_disk(const char* journal_name, int* system_error) {
  const int fd = ::open(journal_name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return JournalOnDisk::none;
    *system_error = errno;
    return JournalOnDisk::unopened;
  }
  unsigned char first = 1;
  const ssize_t n = ::read(fd, &first, 1);
  const int read_error = errno;
  ::close(fd);
  if (n < 0) {
    *system_error = read_error;
    return JournalOnDisk::unread;
  }
  // Empty, or its first byte zero (its header never synced): the engine
  // finds nothing to roll back in it.
  return n == 0 || first == 0 ? JournalOnDisk::blank : JournalOnDisk::records;
}

// Deletes a blank journal; the caller holds a lock that keeps every live
// writer away. SQLITE_OK when none is left.
int remove_blank_journal(const char* journal_name, int* system_error) {
  if (::unlink(journal_name) == 0 || errno == ENOENT) return SQLITE_OK;
  *system_error = errno;
  return SQLITE_IOERR_DELETE;
}

const char* main_journal_name(sqlite3* db) {
  const char* name = sqlite3_filename_journal(sqlite3_db_filename(db, "main"));
  return name != nullptr && name[0] != '\0' ? name : nullptr;
}

}  // namespace

int settle_failed_rollback(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) return SQLITE_MISUSE;
  // The engine's check for a journal to roll back comes with the shared
  // lock that the transaction begins with; the reserved lock then keeps
  // any other writer, and so any journal but a dead one, away.
  if (const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK) return rc;
  int rc = SQLITE_OK;
  if (const char* journal_name = main_journal_name(db)) {
    int system_error = 0;
    const JournalOnDisk found = journal_on_disk(journal_name, &system_error);
    switch (found) {
      case JournalOnDisk::none:
        break;
      case JournalOnDisk::blank:
        rc = remove_blank_journal(journal_name, &system_error);
        break;
      case JournalOnDisk::records:
        // Any journal with records the engine has rolled back and deleted
        // by now.
        rc = SQLITE_ERROR;
        break;
      case JournalOnDisk::unopened:
      case JournalOnDisk::unread:
        rc = look_error(found);
        break;
    }
  }
  const int ended = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return rc != SQLITE_OK ? rc : ended;
}

int clear_blank_journal(sqlite3* db, int* system_error) {
  *system_error = 0;
  if (!sqlite3_get_autocommit(db)) return SQLITE_MISUSE;
  const char* journal_name = main_journal_name(db);
  if (journal_name == nullptr) return SQLITE_OK;
  // Most openings find no journal, or one with records that the engine
  // rolls back itself: they take no lock. Read without the lock, a blank
  // journal may still be a live writer's.
  JournalOnDisk found = journal_on_disk(journal_name, system_error);
  if (found != JournalOnDisk::blank) {
    return found == JournalOnDisk::unopened || found == JournalOnDisk::unread ? look_error(found) : SQLITE_OK;
  }
  // Deleting a journal is safe only while no live connection can own it. A
  // connection makes and writes its journal only while it holds the
  // reserved lock of the file or more, and the engine closes a journal
  // before it lets go of its last lock on the file (one that it keeps from
  // one transaction to the next as well). Under the exclusive lock no other
  // connection holds any lock on the file, so none has the journal open or
  // can make one until the lock goes, and this one has none open (no
  // transaction): the journal found is a dead writer's. A blank one holds
  // nothing to roll back (no page of the file can have been written from
  // its transaction: that comes only after the sync that would have filled
  // its header in); one with records the engine has rolled back, and
  // deleted, as it took the lock.
  if (const int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr); rc != SQLITE_OK) return rc;
  int rc = SQLITE_OK;
  found = journal_on_disk(journal_name, system_error);
  if (found == JournalOnDisk::blank) {
    rc = remove_blank_journal(journal_name, system_error);
  } else if (found == JournalOnDisk::unopened || found == JournalOnDisk::unread) {
    rc = look_error(found);
  }
  const int ended = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return rc != SQLITE_OK ? rc : ended;
}

int install_journal_vfs() {
  static const int rc = [] {
    sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
    if (system == nullptr) return SQLITE_ERROR;
    return register_journal_vfs("zq-journal", system, true);
  }();
  return rc;
}

}  // namespace zq::db
