#include "support/fault_vfs.h"

#include <cstring>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/db/files/file_layer.h"
#include "support/hooked_vfs.h"

namespace zq::test {
namespace {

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

unsigned call_of(Change change) {
  switch (change) {
    case Change::write:
      return kWrites;
    case Change::truncate:
      return kTruncations;
    case Change::sync:
      return kSyncs;
    case Change::remove:
      break;
  }
  return 0;
}

// Whether the call `call` on `file` fails; sets errno to the fault's when
// it does.
bool fails(unsigned call, const ChangedFile& file) {
  if (!armed) return false;
  const bool later = failed > 0 && fault.lasting;
  const unsigned calls = later && fault.later_calls != 0 ? fault.later_calls : fault.calls;
  if ((calls & call) == 0) return false;
  if (!fault.file_part.empty() &&
      (file.name == nullptr || std::strstr(file.name, fault.file_part.c_str()) == nullptr)) {
    return false;
  }
  if (fault.files != 0 && (file.open_flags & fault.files) == 0) return false;
  if (matched++ < fault.pass) return false;
  if (failed > 0 && !fault.lasting) return false;
  ++failed;
  errno = later && fault.later_error != 0 ? fault.later_error : fault.error;
  return true;
}

// Whether this change of `file` fails; answers as SQLite's own layer
// answers for it: a write on a full disk with SQLITE_FULL, every other
// failure with its call's I/O error.
int on_change(Change change, const ChangedFile& file) {
  if (!fails(call_of(change), file)) return SQLITE_OK;
  switch (change) {
    case Change::write:
      return errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    case Change::truncate:
      return SQLITE_IOERR_TRUNCATE;
    default:
      return SQLITE_IOERR_FSYNC;
  }
}

// SQLite's layer takes a read that a failing device refuses for a damaged
// file system.
int on_read(const ChangedFile& file) {
  if (!fails(kReads, file)) return SQLITE_OK;
  return errno == EIO || errno == ERANGE || errno == ENXIO ? SQLITE_IOERR_CORRUPTFS : SQLITE_IOERR_READ;
}

// SQLite's layer answers an opening the system refuses so.
int on_open(const ChangedFile& file) { return fails(kOpens, file) ? SQLITE_CANTOPEN : SQLITE_OK; }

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
  // Stays for the process: connections opened through it may outlive any
  // one test.
  static HookedVfs layer("zq-test-fault", on_change, sqlite3_vfs_find("unix"), 0, on_read, on_open);
  static const int registered = layer.register_vfs(false);
  ASSERT_EQ(registered, SQLITE_OK);
  // Made the default again each time: a test may have put another there.
  ASSERT_EQ(db::register_file_layer("zq-test-files", layer.vfs(), true), SQLITE_OK);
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
