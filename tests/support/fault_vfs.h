// A file layer for tests that fails the engine's calls as a full or a
// failing disk would: it lies under the program's own file layer, in the
// place of the disk, lets every call through until a fault is armed, then
// fails the writes, truncations and syncs the fault names (and the reads
// and openings, when it names them), answering as SQLite's own layer
// answers for that system error: a write on a full disk (ENOSPC) with
// SQLITE_FULL, a read of a failing device (EIO, ERANGE, ENXIO) with
// SQLITE_IOERR_CORRUPTFS, an opening with SQLITE_CANTOPEN, every other
// failure with the I/O error of its call, and the system's error number in
// errno. It keeps nothing: the program's layer over it does.
//
// The stack (the program's layer over this one over the system's) becomes
// the engine's default on first use and stays: a connection opened through
// it may outlive any one test. Connections opened before it was installed
// do not go through it.
#pragma once

#include <sqlite3.h>

#include <cerrno>
#include <string>

namespace zq::test {

// The calls a fault can fail. Reads and openings count only where named.
enum FaultCalls : unsigned { kWrites = 1, kTruncations = 2, kSyncs = 4, kEveryChange = 7, kReads = 8, kOpens = 16 };

struct Fault {
  explicit Fault(int error_number = EIO, unsigned which = kEveryChange, bool every_later = false)
      : error(error_number), calls(which), lasting(every_later) {}

  int error;              // the system's error number the calls fail with
  unsigned calls;         // which calls count
  bool lasting;           // every matching call after the first failure fails too
  unsigned later_calls = 0;  // with `lasting`: the calls that fail after the first (0: `calls`)
  int later_error = 0;       // the error they fail with (0: `error`)
  long pass = 0;          // matching calls let through before the first failure
  std::string file_part;  // only files whose name holds this; empty: every file
  int files = 0;          // only files opened with one of these flags
                          // (SQLITE_OPEN_MAIN_DB, ...); 0: every file
};

// Makes the stack the engine's default; then connections opened from now
// on go through it.
void install_fault_vfs();

// Arms `fault` (installing the layer); the calls made from now on count.
void arm_fault(const Fault& fault);
// Lets every call through again.
void disarm_fault();
// The calls failed since the last arming.
long faults_made();

// Arms `fault` as a statement whose SQL begins with `sql_head` starts on
// connection `db` (the first such statement only): the fault meets the
// writes of that statement and what comes after it.
void arm_fault_at_statement(sqlite3* db, const std::string& sql_head, const Fault& fault);

}  // namespace zq::test
