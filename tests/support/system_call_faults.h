// Failures of the system calls that the database layer makes on files
// outside the engine (platform/env/system_calls.h), for tests that run as
// root, whom no file mode stops: while a SystemCallFaults lives, its table
// is in force, and each call goes on to the table that was in force before
// unless a fault armed on it fails it with the fault's error number.
//
// A fault names its file by path; a call on another spelling of the same
// path (a link, "./", "..") is a call on it too. A read is on the file when
// its descriptor has the file open, and so is a flush (fsync, of a file or
// a folder). One SystemCallFaults lives at a time.
#pragma once

#include <string>

namespace zq::test {

enum class SystemCall { stat, access, open, read, unlink, fsync };

class SystemCallFaults {
 public:
  SystemCallFaults();
  ~SystemCallFaults();
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // Fails every call `call` on the file `path` from now on with `error`,
  // once `pass` of them went through; `times` of them at most when it is
  // not below 0 (the later ones go through again).
  void fail(SystemCall call, const std::string& path, int error, int pass = 0, int times = -1);
  // Counts the calls `call` on `path` from now on, failing none.
  void watch(SystemCall call, const std::string& path) { fail(call, path, 0); }
  // The calls `call` on `path` that the faults armed on them met so far,
  // failed or let through.
  int calls(SystemCall call, const std::string& path) const;
  // The calls failed so far.
  int failed() const;
  // Disarms every fault; the calls go through again.
  void clear();
};

}  // namespace zq::test
