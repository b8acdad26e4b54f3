#include "platform/db/files/file_layer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <forward_list>
#include <mutex>
#include <string>

#include "platform/db/files/buffered_journal.h"
#include "platform/db/files/failed_calls.h"
#include "platform/db/files/layer_over.h"
#include "platform/env/posix_file.h"
#include "platform/env/system_calls.h"

namespace zq::db {

namespace {

// The journals (a transaction's and a statement's) go through the buffer;
// every other file is passed through to the lower layer's. Either keeps
// the failures of its calls.
int open_file(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  if ((flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUBJOURNAL)) != 0) {
    return open_buffered_journal(lower_layer(vfs), name, f, flags, out_flags);
  }
  return open_passed_file(vfs, name, f, flags, out_flags);
}

}  // namespace

int register_file_layer(const char* name, sqlite3_vfs* lower, bool make_default) {
  if (name == nullptr || lower == nullptr) return SQLITE_MISUSE;
  // The engine keeps pointers to the registered objects: they live, each
  // with its name, as long as the process.
  struct Instance {
    std::string name;
    Layer layer;
    sqlite3_vfs vfs;
  };
  static std::mutex mutex;
  static std::forward_list<Instance> instances;
  const std::lock_guard<std::mutex> lock(mutex);
  for (Instance& i : instances) {
    if (i.name != name) continue;
    if (lower_layer(&i.vfs) != lower) return SQLITE_MISUSE;
    return make_default ? sqlite3_vfs_register(&i.vfs, 1) : SQLITE_OK;
  }
  Instance& i = instances.emplace_front();
  i.name = name;
  // The layer keeps the failures of every call it hands down, and asks no
  // hook: it injects nothing.
  i.layer = Layer{lower, PassHooks{nullptr, nullptr, nullptr, true}};
  const int own_bytes = std::max(buffered_journal_bytes(), passed_file_bytes());
  i.vfs = layer_over(i.name.c_str(), &i.layer, own_bytes + lower->szOsFile);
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
  const env::internal::SystemCalls& sys = env::internal::system_calls();
  const env::internal::Fd fd(sys.open(journal_name, O_RDONLY | O_CLOEXEC, 0));
  if (fd.get() < 0) {
    if (errno == ENOENT) return JournalOnDisk::none;
    *system_error = errno;
    return JournalOnDisk::unopened;
  }
  unsigned char first = 1;
  const ssize_t n = sys.read(fd.get(), &first, 1);
  if (n < 0) {
    *system_error = errno;
    return JournalOnDisk::unread;
  }
  // Empty, or its first byte zero (its header never synced): the engine
  // finds nothing to roll back in it.
  return n == 0 || first == 0 ? JournalOnDisk::blank : JournalOnDisk::records;
}

// Deletes a blank journal; the caller holds a lock that keeps every live
// writer away. SQLITE_OK when none is left.
int remove_blank_journal(const char* journal_name, int* system_error) {
  if (env::internal::system_calls().unlink(journal_name) == 0 || errno == ENOENT) return SQLITE_OK;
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
  const EngineCall call(db);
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
  const EngineCall call(db);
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

int install_file_layer() {
  static const int rc = [] {
    // The engine's log first: it can be set only before the engine's first
    // use, which looking for its layer is.
    const int logged = keep_engine_reports();
    sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
    if (system == nullptr) return SQLITE_ERROR;
    const int registered = register_file_layer("zq-files", system, true);
    return logged != SQLITE_OK ? logged : registered;
  }();
  return rc;
}

}  // namespace zq::db
