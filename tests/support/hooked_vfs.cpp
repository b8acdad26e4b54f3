#include "support/hooked_vfs.h"

#include <cstring>
#include <type_traits>

#include "platform/db/files/failed_calls.h"
#include "platform/db/files/layer_over.h"

namespace zq::test {
namespace {

// SQLite allocates the object (the size the layer declares) and sees only
// `base`; the lower layer's file follows in the same allocation.
struct File {
  sqlite3_file base;
  ChangeHook hook;
  ReadHook read;  // may be null
  const char* name;  // valid until the file is closed
  int flags;
  sqlite3_file* lower() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* file_of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
sqlite3_file* lower_of(sqlite3_file* f) { return file_of(f)->lower(); }

// Asks the hook; an answer in the call's place is kept as the engine's
// file layer keeps a failed call, with the errno the hook set (none when it
// set none).
int ask(sqlite3_file* f, Change change) {
  File* file = file_of(f);
  return db::call_keeping_failure(file->name,
                                  [&] { return file->hook(change, ChangedFile{file->name, file->flags}); });
}

int x_close(sqlite3_file* f) { return lower_of(f)->pMethods->xClose(lower_of(f)); }
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  const File* file = file_of(f);
  if (file->read != nullptr) {
    const int rc =
        db::call_keeping_failure(file->name, [&] { return file->read(ChangedFile{file->name, file->flags}); });
    if (rc != SQLITE_OK) return rc;
  }
  return lower_of(f)->pMethods->xRead(lower_of(f), buf, n, at);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  if (const int rc = ask(f, Change::write); rc != SQLITE_OK) return rc;
  return lower_of(f)->pMethods->xWrite(lower_of(f), buf, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (const int rc = ask(f, Change::truncate); rc != SQLITE_OK) return rc;
  return lower_of(f)->pMethods->xTruncate(lower_of(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (const int rc = ask(f, Change::sync); rc != SQLITE_OK) return rc;
  return lower_of(f)->pMethods->xSync(lower_of(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return lower_of(f)->pMethods->xFileSize(lower_of(f), size);
}
int x_lock(sqlite3_file* f, int level) { return lower_of(f)->pMethods->xLock(lower_of(f), level); }
int x_unlock(sqlite3_file* f, int level) { return lower_of(f)->pMethods->xUnlock(lower_of(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) {
  return lower_of(f)->pMethods->xCheckReservedLock(lower_of(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return lower_of(f)->pMethods->xFileControl(lower_of(f), op, arg);
}
int x_sector_size(sqlite3_file* f) { return lower_of(f)->pMethods->xSectorSize(lower_of(f)); }
int x_device(sqlite3_file* f) { return lower_of(f)->pMethods->xDeviceCharacteristics(lower_of(f)); }

const sqlite3_io_methods kMethods = [] {
  sqlite3_io_methods m{};
  m.iVersion = 1;
  m.xClose = x_close;
  m.xRead = x_read;
  m.xWrite = x_write;
  m.xTruncate = x_truncate;
  m.xSync = x_sync;
  m.xFileSize = x_file_size;
  m.xLock = x_lock;
  m.xUnlock = x_unlock;
  m.xCheckReservedLock = x_check_reserved;
  m.xFileControl = x_file_control;
  m.xSectorSize = x_sector_size;
  m.xDeviceCharacteristics = x_device;
  return m;
}();

}  // namespace

HookedVfs::HookedVfs(const char* name, ChangeHook hook, sqlite3_vfs* lower, int wrapped, ReadHook read) {
  static_assert(std::is_standard_layout_v<Layer>);
  if (lower == nullptr) lower = sqlite3_vfs_find(nullptr);
  layer_.vfs = db::layer_over(name, lower, static_cast<int>(sizeof(File)) + lower->szOsFile);
  layer_.vfs.xOpen = open;
  layer_.vfs.xDelete = remove;
  layer_.hook = hook;
  layer_.wrapped = wrapped;
  layer_.read = read;
}

HookedVfs::~HookedVfs() {
  if (sqlite3_vfs_find(nullptr) == &layer_.vfs) sqlite3_vfs_register(lower(), 1);
  sqlite3_vfs_unregister(&layer_.vfs);
}

int HookedVfs::register_vfs(bool as_default) { return sqlite3_vfs_register(&layer_.vfs, as_default ? 1 : 0); }

sqlite3_vfs* HookedVfs::lower() const { return db::lower_layer(const_cast<sqlite3_vfs*>(&layer_.vfs)); }

int HookedVfs::open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  const Layer* layer = reinterpret_cast<const Layer*>(vfs);
  sqlite3_vfs* lower = db::lower_layer(vfs);
  if (layer->wrapped != 0 && (flags & layer->wrapped) == 0) return lower->xOpen(lower, name, f, flags, out_flags);
  File* file = file_of(f);
  file->base.pMethods = nullptr;
  file->hook = layer->hook;
  file->read = layer->read;
  file->name = name;
  file->flags = flags;
  std::memset(file->lower(), 0, static_cast<std::size_t>(lower->szOsFile));
  const int rc = lower->xOpen(lower, name, file->lower(), flags, out_flags);
  // A failed opening that left a file still needs its closing.
  if (file->lower()->pMethods != nullptr) file->base.pMethods = &kMethods;
  return rc;
}

int HookedVfs::remove(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  const Layer* layer = reinterpret_cast<const Layer*>(vfs);
  if (const int rc = db::call_keeping_failure(name, [&] { return layer->hook(Change::remove, ChangedFile{name, 0}); });
      rc != SQLITE_OK) {
    return rc;
  }
  sqlite3_vfs* lower = db::lower_layer(vfs);
  return lower->xDelete(lower, name, sync_dir);
}

}  // namespace zq::test
