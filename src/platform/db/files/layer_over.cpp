/*
 * Builds an engine file layer that sits over a lower one and hands every call down to it. A
 * layer_over vfs carries its Layer in pAppData. Files opened through open_passed_file put a
 * PassedFile in front of the lower file in one allocation, so each file method finds the lower
 * file just past it. Before a read, write, truncate, sync, opening or deletion, the layer's hooks
 * may answer in the lower call's place. When the hooks ask for it, each failing result, a hook's
 * included, is kept with errno through failed_calls.h.
 */
#include "platform/db/files/layer_over.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zq::db {

namespace {

// --- passed-through files ---

// A file of the layer: SQLite allocates the object and sees only `base`;
// the lower layer's file follows in the same allocation. It keeps a copy
// of its layer's hooks: a test's layer may go before the file closes.
struct PassedFile {
  // The engine sees only this member; it stays first so that passed() can cast the engine's
  // pointer back to the whole object.
  sqlite3_file base;
  PassHooks hooks;
  int flags;          // as it was opened
  KeptFailure kept;   // its name, and its last failure when the layer keeps them
  // The lower file starts right after this object, so the layer's szOsFile must cover
  // sizeof(PassedFile) plus the lower layer's szOsFile.
  sqlite3_file* lower() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

PassedFile* passed(sqlite3_file* f) { return reinterpret_cast<PassedFile*>(f); }

// Hands the call `Method` to the lower file, keeping its failure when the
// layer keeps them.
template <auto Method, typename... Args>
int pass(PassedFile* p, Args... args) {
  // Without keeping, the call goes straight down and errno is left as the lower call set it.
  if (!p->hooks.keeps_failures) return lower_method<Method>(p, args...);
  return call_lower<Method>(p, args...);
}

// The same after the layer's hook `ask` let the call through; the hook's
// answer in its place is the call's (kept as the lower file's would be).
template <auto Method, typename Ask, typename... Args>
int pass_asking(PassedFile* p, Ask&& ask, Args... args) {
  const auto call = [&] {
    // A hook that refuses stops the call before the lower file sees it, and its code is what the
    // engine gets.
    if (const int rc = ask(CalledFile{p->kept.name, p->flags}); rc != SQLITE_OK) return rc;
    return lower_method<Method>(p, args...);
  };
  // When failures are kept, errno is cleared before the hook runs, so a refusal that sets no errno
  // keeps 0.
  return p->hooks.keeps_failures ? call_keeping_failure(p->kept, call) : call();
}

// The layer's hook before the change `change` of a file.
auto change_hook(const PassedFile* p, FileChange change) {
  // With no before_change hook, every change passes with SQLITE_OK.
  return [p, change](const CalledFile& file) {
    return p->hooks.before_change != nullptr ? p->hooks.before_change(change, file) : SQLITE_OK;
  };
}

int passed_close(sqlite3_file* f) {
  PassedFile* p = passed(f);
  // The close goes down first, so that a failure of the close itself is in kept before closing()
  // moves kept's failure into the list.
  const int rc = pass<&sqlite3_io_methods::xClose>(p);
  if (p->hooks.keeps_failures) closing(p->kept);
  return rc;
}
int passed_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  PassedFile* p = passed(f);
  // Reads have a hook of their own, before_read, which takes no FileChange.
  const auto ask = [p](const CalledFile& file) {
    return p->hooks.before_read != nullptr ? p->hooks.before_read(file) : SQLITE_OK;
  };
  return pass_asking<&sqlite3_io_methods::xRead>(p, ask, data, amount, offset);
}
int passed_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  PassedFile* p = passed(f);
  return pass_asking<&sqlite3_io_methods::xWrite>(p, change_hook(p, FileChange::write), data, amount, offset);
}
int passed_truncate(sqlite3_file* f, sqlite3_int64 size) {
  PassedFile* p = passed(f);
  return pass_asking<&sqlite3_io_methods::xTruncate>(p, change_hook(p, FileChange::truncate), size);
}
int passed_sync(sqlite3_file* f, int flags) {
  PassedFile* p = passed(f);
  return pass_asking<&sqlite3_io_methods::xSync>(p, change_hook(p, FileChange::sync), flags);
}
// Size and lock calls have no hook; their failures are kept like any other call's.
int passed_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return pass<&sqlite3_io_methods::xFileSize>(passed(f), size);
}
int passed_lock(sqlite3_file* f, int level) { return pass<&sqlite3_io_methods::xLock>(passed(f), level); }
int passed_unlock(sqlite3_file* f, int level) { return pass<&sqlite3_io_methods::xUnlock>(passed(f), level); }
int passed_check_reserved_lock(sqlite3_file* f, int* out) {
  return pass<&sqlite3_io_methods::xCheckReservedLock>(passed(f), out);
}
int passed_file_control(sqlite3_file* f, int op, void* arg) {
  PassedFile* p = passed(f);
  // This is answered only when the layer keeps failures; otherwise the control goes down like any
  // other.
  if (op == kKeptFailureControl && p->hooks.keeps_failures) {
    *static_cast<KeptFailure**>(arg) = &p->kept;
    return SQLITE_OK;
  }
  // The commit point is noted, and the control still goes down, so the lower file learns of the
  // commit as well.
  if (op == SQLITE_FCNTL_COMMIT_PHASETWO && p->hooks.keeps_failures) commit_point_reached(p->kept);
  return pass<&sqlite3_io_methods::xFileControl>(p, op, arg);
}
// These return a size, a set of flags or nothing rather than a result code, so there is no failure
// to keep and they go straight down.
int passed_sector_size(sqlite3_file* f) { return lower_method<&sqlite3_io_methods::xSectorSize>(passed(f)); }
int passed_device_characteristics(sqlite3_file* f) {
  return lower_method<&sqlite3_io_methods::xDeviceCharacteristics>(passed(f));
}
int passed_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return pass<&sqlite3_io_methods::xShmMap>(passed(f), region, size, extend, out);
}
int passed_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return pass<&sqlite3_io_methods::xShmLock>(passed(f), offset, n, flags);
}
void passed_shm_barrier(sqlite3_file* f) { lower_method<&sqlite3_io_methods::xShmBarrier>(passed(f)); }
int passed_shm_unmap(sqlite3_file* f, int delete_flag) {
  return pass<&sqlite3_io_methods::xShmUnmap>(passed(f), delete_flag);
}

// The methods of a passed-through file whose lower file has methods of
// `version` (1 or 2): the same version, so that the engine uses the shared
// memory the lower file offers. Never 3: no memory map (layer_over.h).
sqlite3_io_methods passed_methods(int version) {
  // Because the struct is value-initialized, the methods a version leaves out stay null.
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = passed_close;
  m.xRead = passed_read;
  m.xWrite = passed_write;
  m.xTruncate = passed_truncate;
  m.xSync = passed_sync;
  m.xFileSize = passed_file_size;
  m.xLock = passed_lock;
  m.xUnlock = passed_unlock;
  m.xCheckReservedLock = passed_check_reserved_lock;
  m.xFileControl = passed_file_control;
  m.xSectorSize = passed_sector_size;
  m.xDeviceCharacteristics = passed_device_characteristics;
  if (version >= 2) {
    m.xShmMap = passed_shm_map;
    m.xShmLock = passed_shm_lock;
    m.xShmBarrier = passed_shm_barrier;
    m.xShmUnmap = passed_shm_unmap;
  }
  return m;
}

// This table is indexed by version - 1, and it is static because the engine holds the pointer for
// as long as the file is open.
const sqlite3_io_methods kPassedMethods[] = {passed_methods(1), passed_methods(2)};

// --- the layer's calls ---

int open_file(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  // The default opening gives the engine the lower layer's file in the whole allocation, with no
  // PassedFile in front, so its calls go straight down and none of their failures is kept. The
  // file layer's own open_file replaces this one to pass files through.
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xOpen(lower, name, f, flags, out_flags);
}

// Runs `call`, a call of no open file of `name`, keeping its failure when
// `layer` keeps them.
template <typename Call>
int keeping_when_kept(const Layer& layer, const char* name, Call&& call) {
  if (!layer.hooks.keeps_failures) return call();
  // errno is cleared first, so a failure whose layer sets none keeps 0 rather than an earlier
  // call's number.
  errno = 0;
  const int rc = call();
  if (rc != SQLITE_OK) keep_failed_call(name, rc, errno);
  return rc;
}

int delete_file(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  const Layer& layer = layer_of(vfs);
  return keeping_when_kept(layer, name, [&] {
    if (layer.hooks.before_change != nullptr) {
      // A deletion counts as a change: before_change is asked with FileChange::remove and flags 0,
      // and its refusal is kept like a failure of the lower call.
      if (const int rc = layer.hooks.before_change(FileChange::remove, CalledFile{name, 0}); rc != SQLITE_OK) {
        return rc;
      }
    }
    return layer.lower->xDelete(layer.lower, name, sync_dir);
  });
}

int access_file(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  const Layer& layer = layer_of(vfs);
  return keeping_when_kept(layer, name, [&] { return layer.lower->xAccess(layer.lower, name, flags, out); });
}

int full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  // This call and the ones below have nothing to hook or keep: each hands its arguments to the
  // same method of the lower layer.
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xFullPathname(lower, name, size, out);
}

void* dl_open(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xDlOpen(lower, name);
}

void dl_error(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* lower = lower_layer(vfs);
  lower->xDlError(lower, size, out);
}

void (*dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xDlSym(lower, handle, symbol);
}

void dl_close(sqlite3_vfs* vfs, void* handle) {
  sqlite3_vfs* lower = lower_layer(vfs);
  lower->xDlClose(lower, handle);
}

int randomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xRandomness(lower, size, out);
}

int sleep_for(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xSleep(lower, microseconds);
}

int current_time(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xCurrentTime(lower, out);
}

int last_error(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xGetLastError(lower, size, out);
}

int current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xCurrentTimeInt64(lower, out);
}

int set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xSetSystemCall(lower, name, call);
}

sqlite3_syscall_ptr get_system_call(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xGetSystemCall(lower, name);
}

const char* next_system_call(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* lower = lower_layer(vfs);
  return lower->xNextSystemCall(lower, name);
}

}  // namespace

int open_lower_file(sqlite3_vfs* lower, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags,
                    bool keep) {
  // Zeroing leaves the lower file's pMethods null unless the lower xOpen sets it, and
  // open_passed_file reads that to tell whether there is a file to close.
  std::memset(file, 0, static_cast<std::size_t>(lower->szOsFile));
  errno = 0;
  const int rc = lower->xOpen(lower, name, file, flags, out_flags);
  if (rc != SQLITE_OK && keep) keep_failed_call(name, rc, errno);
  return rc;
}

int passed_file_bytes() { return static_cast<int>(sizeof(PassedFile)); }

int open_passed_file(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  const Layer& layer = layer_of(vfs);
  PassedFile* p = passed(f);
  // This stays null until the lower file has methods: if the opening is refused, the engine finds
  // no methods and calls no close.
  p->base.pMethods = nullptr;
  p->hooks = layer.hooks;
  p->flags = flags;
  // The file is marked as opened under the running engine call, with its name and connection,
  // before any of its calls can fail.
  opened(p->kept, name);
  if (layer.hooks.before_open != nullptr) {
    errno = 0;
    // A refusal of before_open opens nothing, so the failure is kept as a call of no open file
    // rather than in kept.
    if (const int rc = layer.hooks.before_open(CalledFile{name, flags}); rc != SQLITE_OK) {
      if (layer.hooks.keeps_failures) keep_failed_call(name, rc, errno);
      return rc;
    }
  }
  const int rc = open_lower_file(layer.lower, name, p->lower(), flags, out_flags, layer.hooks.keeps_failures);
  // A failed opening that left a file still needs its closing.
  if (const sqlite3_io_methods* m = p->lower()->pMethods; m != nullptr) {
    // A lower file of version 3 or more gets version 2 methods: iVersion 3 gives 2 and
    // kPassedMethods[1], while iVersion 1 gives kPassedMethods[0].
    const int version = m->iVersion < 2 ? 1 : 2;
    p->base.pMethods = &kPassedMethods[version - 1];
  }
  return rc;
}

sqlite3_vfs layer_over(const char* name, const Layer* layer, int file_bytes) {
  sqlite3_vfs* lower = layer->lower;
  sqlite3_vfs vfs{};
  // The version is capped at 3: a lower layer of version 3 or more gives 3, and one of version 2
  // gives 2, which leaves the version-3 fields null.
  vfs.iVersion = lower->iVersion < 3 ? lower->iVersion : 3;
  // file_bytes must hold this layer's file object and the lower layer's file after it.
  vfs.szOsFile = file_bytes;
  vfs.mxPathname = lower->mxPathname;
  vfs.zName = name;
  // pAppData is void*, so const is cast away only to store the Layer, which must outlive the vfs.
  vfs.pAppData = const_cast<Layer*>(layer);
  vfs.xOpen = open_file;
  vfs.xDelete = delete_file;
  vfs.xAccess = access_file;
  vfs.xFullPathname = full_pathname;
  // An optional method the lower layer lacks stays null here too, so the engine sees the same
  // capabilities through this layer.
  vfs.xDlOpen = lower->xDlOpen != nullptr ? dl_open : nullptr;
  vfs.xDlError = lower->xDlError != nullptr ? dl_error : nullptr;
  vfs.xDlSym = lower->xDlSym != nullptr ? dl_sym : nullptr;
  vfs.xDlClose = lower->xDlClose != nullptr ? dl_close : nullptr;
  vfs.xRandomness = randomness;
  vfs.xSleep = sleep_for;
  vfs.xCurrentTime = current_time;
  vfs.xGetLastError = lower->xGetLastError != nullptr ? last_error : nullptr;
  if (vfs.iVersion >= 2) {
    vfs.xCurrentTimeInt64 = lower->xCurrentTimeInt64 != nullptr ? current_time_int64 : nullptr;
  }
  if (vfs.iVersion >= 3) {
    vfs.xSetSystemCall = lower->xSetSystemCall != nullptr ? set_system_call : nullptr;
    vfs.xGetSystemCall = lower->xGetSystemCall != nullptr ? get_system_call : nullptr;
    vfs.xNextSystemCall = lower->xNextSystemCall != nullptr ? next_system_call : nullptr;
  }
  return vfs;
}

}  // namespace zq::db
