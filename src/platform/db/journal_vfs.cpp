#include "platform/db/journal_vfs.h"

#include <sqlite3.h>

#include <cstring>

namespace zq::db {

namespace {

// Bytes gathered before a write call: about fifteen journalled pages of
// 4 KB. The system's layer writes at most 128 KB a call.
constexpr int kBufferBytes = 64 * 1024;

// A journal opened through the layer. SQLite allocates the object (the
// size the layer declares) and sees only `base`; the system's file follows
// in the same allocation. The buffer holds the bytes from `start` on that
// are not yet written; it is the engine's memory, freed at the closing.
struct JournalFile {
  sqlite3_file base;
  sqlite3_file* real;
  unsigned char* buffer;
  sqlite3_int64 start;
  int used;
  bool discard_at_close;  // a file deleted at its closing: its bytes need no write
};

// The system's layer, set once at registration.
sqlite3_vfs* system_vfs = nullptr;

JournalFile* journal(sqlite3_file* f) { return reinterpret_cast<JournalFile*>(f); }

// Writes the gathered bytes out. After a failure they are dropped: the
// engine gives the transaction up at the first failing journal call.
int flush(JournalFile* j) {
  if (j->used == 0) return SQLITE_OK;
  const int n = j->used;
  j->used = 0;
  return j->real->pMethods->xWrite(j->real, j->buffer, n, j->start);
}

int journal_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  JournalFile* j = journal(f);
  if (j->used > 0 && offset == j->start + j->used && amount <= kBufferBytes - j->used) {
    std::memcpy(j->buffer + j->used, data, static_cast<std::size_t>(amount));
    j->used += amount;
    return SQLITE_OK;
  }
  // Not an append to what is gathered: that goes first, so that the file
  // takes every write in the engine's order.
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  if (amount >= kBufferBytes) return j->real->pMethods->xWrite(j->real, data, amount, offset);
  std::memcpy(j->buffer, data, static_cast<std::size_t>(amount));
  j->start = offset;
  j->used = amount;
  return SQLITE_OK;
}

int journal_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  return j->real->pMethods->xRead(j->real, data, amount, offset);
}

int journal_truncate(sqlite3_file* f, sqlite3_int64 size) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  return j->real->pMethods->xTruncate(j->real, size);
}

int journal_sync(sqlite3_file* f, int flags) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  return j->real->pMethods->xSync(j->real, flags);
}

int journal_file_size(sqlite3_file* f, sqlite3_int64* size) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  return j->real->pMethods->xFileSize(j->real, size);
}

int journal_lock(sqlite3_file* f, int level) {
  sqlite3_file* real = journal(f)->real;
  return real->pMethods->xLock(real, level);
}

int journal_unlock(sqlite3_file* f, int level) {
  sqlite3_file* real = journal(f)->real;
  return real->pMethods->xUnlock(real, level);
}

int journal_check_reserved_lock(sqlite3_file* f, int* out) {
  sqlite3_file* real = journal(f)->real;
  return real->pMethods->xCheckReservedLock(real, out);
}

int journal_file_control(sqlite3_file* f, int op, void* arg) {
  JournalFile* j = journal(f);
  if (const int rc = flush(j); rc != SQLITE_OK) return rc;
  return j->real->pMethods->xFileControl(j->real, op, arg);
}

int journal_sector_size(sqlite3_file* f) {
  sqlite3_file* real = journal(f)->real;
  return real->pMethods->xSectorSize(real);
}

int journal_device_characteristics(sqlite3_file* f) {
  sqlite3_file* real = journal(f)->real;
  return real->pMethods->xDeviceCharacteristics(real);
}

int journal_close(sqlite3_file* f) {
  JournalFile* j = journal(f);
  if (j->discard_at_close) j->used = 0;
  const int written = flush(j);
  const int closed = j->real->pMethods->xClose(j->real);
  sqlite3_free(j->buffer);
  j->buffer = nullptr;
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
// every other file is the system's own, opened in place.
int open_file(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  if ((flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUBJOURNAL)) == 0) {
    return system_vfs->xOpen(system_vfs, name, f, flags, out_flags);
  }
  JournalFile* j = journal(f);
  j->base.pMethods = nullptr;
  j->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(f) + sizeof(JournalFile));
  j->buffer = nullptr;
  j->start = 0;
  j->used = 0;
  j->discard_at_close = (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
  std::memset(j->real, 0, static_cast<std::size_t>(system_vfs->szOsFile));
  if (const int rc = system_vfs->xOpen(system_vfs, name, j->real, flags, out_flags); rc != SQLITE_OK) return rc;
  j->buffer = static_cast<unsigned char*>(sqlite3_malloc(kBufferBytes));
  if (j->buffer == nullptr) {
    j->real->pMethods->xClose(j->real);
    return SQLITE_NOMEM;
  }
  j->base.pMethods = &kJournalMethods;
  return SQLITE_OK;
}

}  // namespace

int install_journal_vfs() {
  static sqlite3_vfs vfs;
  static const int rc = [] {
    system_vfs = sqlite3_vfs_find(nullptr);
    if (system_vfs == nullptr) return SQLITE_ERROR;
    // Everything but the opening is the system's, with its own data: its
    // other calls find what they need there.
    vfs = *system_vfs;
    vfs.pNext = nullptr;
    vfs.zName = "zq-journal";
    vfs.szOsFile = static_cast<int>(sizeof(JournalFile)) + system_vfs->szOsFile;
    vfs.xOpen = open_file;
    return sqlite3_vfs_register(&vfs, 1);
  }();
  return rc;
}

}  // namespace zq::db
