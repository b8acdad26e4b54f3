#include "support/fault_vfs.h"

#include <cstring>
#include <string_view>

namespace zq::test {
namespace {

sqlite3_vfs* real = nullptr;
sqlite3_vfs vfs;
sqlite3_io_methods methods;

bool armed = false;
Fault fault;
long matched = 0;  // matching calls since the arming
long failed = 0;   // of them failed

// A statement that arms a fault as it starts.
struct StatementArming {
  sqlite3* db = nullptr;
  std::string head;
  Fault fault;
};
StatementArming at_statement;

struct File {
  sqlite3_file base;
  sqlite3_file* real;
  const char* name;  // valid until the file is closed; null for a temporary file
};

File* file_of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
sqlite3_file* real_of(sqlite3_file* f) { return file_of(f)->real; }

// Whether this change (one of FaultCalls) of `f` fails; sets errno to the
// fault's when it does.
bool fails(sqlite3_file* f, unsigned call) {
  if (!armed || (fault.calls & call) == 0) return false;
  const char* name = file_of(f)->name;
  if (!fault.file_part.empty() && (name == nullptr || std::strstr(name, fault.file_part.c_str()) == nullptr)) {
    return false;
  }
  if (matched++ < fault.pass) return false;
  if (failed > 0 && !fault.lasting) return false;
  ++failed;
  errno = fault.error;
  return true;
}

int x_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  return real_of(f)->pMethods->xRead(real_of(f), buf, n, at);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  // SQLite's own layer reports a write on a full disk as a full disk, any
  // other failed write as a write error.
  if (fails(f, kWrites)) return fault.error == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
  return real_of(f)->pMethods->xWrite(real_of(f), buf, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (fails(f, kTruncations)) return SQLITE_IOERR_TRUNCATE;
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (fails(f, kSyncs)) return SQLITE_IOERR_FSYNC;
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int x_lock(sqlite3_file* f, int lock) { return real_of(f)->pMethods->xLock(real_of(f), lock); }
int x_unlock(sqlite3_file* f, int lock) { return real_of(f)->pMethods->xUnlock(real_of(f), lock); }
int x_check_reserved(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int x_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int x_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = file_of(f);
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->name = name;
  const int rc = real->xOpen(real, name, file->real, flags, out_flags);
  if (file->real->pMethods != nullptr) file->base.pMethods = &methods;
  return rc;
}

int on_statement(unsigned type, void*, void*, void* sql) {
  if (type != SQLITE_TRACE_STMT || at_statement.db == nullptr || sql == nullptr) return 0;
  if (std::string_view(static_cast<const char*>(sql)).starts_with(at_statement.head)) {
    at_statement.db = nullptr;
    arm_fault(at_statement.fault);
  }
  return 0;
}

}  // namespace

void install_fault_vfs() {
  if (real != nullptr) return;
  real = sqlite3_vfs_find(nullptr);
  vfs = *real;
  vfs.zName = "zq-test-fault";
  vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
  vfs.xOpen = x_open;
  methods = sqlite3_io_methods{};
  // Version 1: no shared memory and no memory map, so that every change
  // of a file is a call the layer sees.
  methods.iVersion = 1;
  methods.xClose = x_close;
  methods.xRead = x_read;
  methods.xWrite = x_write;
  methods.xTruncate = x_truncate;
  methods.xSync = x_sync;
  methods.xFileSize = x_file_size;
  methods.xLock = x_lock;
  methods.xUnlock = x_unlock;
  methods.xCheckReservedLock = x_check_reserved;
  methods.xFileControl = x_file_control;
  methods.xSectorSize = x_sector_size;
  methods.xDeviceCharacteristics = x_device;
  sqlite3_vfs_register(&vfs, 1);
}

void arm_fault(const Fault& f) {
  install_fault_vfs();
  fault = f;
  matched = 0;
  failed = 0;
  armed = true;
}

void disarm_fault() {
  armed = false;
  at_statement.db = nullptr;
}

long faults_made() { return failed; }

void arm_fault_at_statement(sqlite3* db, const std::string& sql_head, const Fault& f) {
  install_fault_vfs();
  at_statement = StatementArming{db, sql_head, f};
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_statement, nullptr);
}

}  // namespace zq::test
