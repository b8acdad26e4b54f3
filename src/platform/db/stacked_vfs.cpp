/*
 * Builds an SQLite VFS that passes every call to a lower VFS. stacked_vfs fills an sqlite3_vfs
 * whose pAppData is the lower VFS. Each forwarding function gets the lower VFS from lower_of and
 * calls the matching method on it, with the lower VFS as the first argument, returning its result
 * unchanged. Opened files therefore belong to the lower VFS, which fills the file block SQLite
 * allocates.
 */
#include "platform/db/stacked_vfs.h"

namespace zq::db {

namespace {

int open_file(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  sqlite3_vfs* lower = lower_of(vfs);
  // The lower VFS fills f, so f must be at least the lower VFS's szOsFile bytes, a size set by the
  // file_bytes given to stacked_vfs.
  return lower->xOpen(lower, name, f, flags, out_flags);
}

int delete_file(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xDelete(lower, name, sync_dir);
}

int access_file(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xAccess(lower, name, flags, out);
}

int full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xFullPathname(lower, name, size, out);
}

void* dl_open(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xDlOpen(lower, name);
}

void dl_error(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* lower = lower_of(vfs);
  lower->xDlError(lower, size, out);
}

void (*dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xDlSym(lower, handle, symbol);
}

void dl_close(sqlite3_vfs* vfs, void* handle) {
  sqlite3_vfs* lower = lower_of(vfs);
  lower->xDlClose(lower, handle);
}

int randomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xRandomness(lower, size, out);
}

int sleep_for(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xSleep(lower, microseconds);
}

int current_time(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xCurrentTime(lower, out);
}

int last_error(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xGetLastError(lower, size, out);
}

int current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xCurrentTimeInt64(lower, out);
}

int set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xSetSystemCall(lower, name, call);
}

sqlite3_syscall_ptr get_system_call(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xGetSystemCall(lower, name);
}

const char* next_system_call(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* lower = lower_of(vfs);
  return lower->xNextSystemCall(lower, name);
}

}  // namespace

sqlite3_vfs stacked_vfs(const char* name, sqlite3_vfs* lower, int file_bytes) {
  sqlite3_vfs vfs{};
  // Capped at 3 because members are filled only up to xNextSystemCall; a lower VFS of version 1 or
  // 2 passes on its own number, so SQLite never asks for members it lacks.
  vfs.iVersion = lower->iVersion < 3 ? lower->iVersion : 3;
  // SQLite allocates this many bytes for each open file and hands them to open_file.
  vfs.szOsFile = file_bytes;
  vfs.mxPathname = lower->mxPathname;
  // Only the pointer is stored, so the name string must outlive the registered VFS.
  vfs.zName = name;
  vfs.pAppData = lower;
  vfs.xOpen = open_file;
  vfs.xDelete = delete_file;
  vfs.xAccess = access_file;
  vfs.xFullPathname = full_pathname;
  // An optional method stays null when the lower VFS has none, so SQLite sees the same gap and no
  // forwarder calls through a null pointer.
  vfs.xDlOpen = lower->xDlOpen != nullptr ? dl_open : nullptr;
  vfs.xDlError = lower->xDlError != nullptr ? dl_error : nullptr;
  vfs.xDlSym = lower->xDlSym != nullptr ? dl_sym : nullptr;
  vfs.xDlClose = lower->xDlClose != nullptr ? dl_close : nullptr;
  vfs.xRandomness = randomness;
  vfs.xSleep = sleep_for;
  vfs.xCurrentTime = current_time;
  vfs.xGetLastError = lower->xGetLastError != nullptr ? last_error : nullptr;
  // Members of a later version than iVersion keep the zero from vfs{}.
  if (vfs.iVersion >= 2) {
    vfs.xCurrentTimeInt64 = lower->xCurrentTimeInt64 != nullptr ? current_time_int64 : nullptr;
  }
  if (vfs.iVersion >= 3) {
    vfs.xSetSystemCall = lower->xSetSystemCall != nullptr ? set_system_call : nullptr;
    vfs.xGetSystemCall = lower->xGetSystemCall != nullptr ? get_system_call : nullptr;
    vfs.xNextSystemCall = lower->xNextSystemCall != nullptr ? next_system_call : nullptr;
  }
  // SQLite keeps the address of a registered VFS, so the copy the caller registers must stay in
  // place while registered.
  return vfs;
}

}  // namespace zq::db
