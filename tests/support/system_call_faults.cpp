/*
 * Fails or counts the system calls that the database layer makes outside the Env, by faults armed
 * in a list that a mutex guards. Making a SystemCallFaults puts a table of faulty_* functions in
 * force; each asks fault_for whether the first fault matching its call and file gives an error,
 * then fails with it or goes on to the table in force before. Paths are compared after spelt();
 * reads and flushes are matched by device and inode of the open descriptor. Only one
 * SystemCallFaults may live at a time.
 */
#include "support/system_call_faults.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/env/system_calls.h"
#include "support/replaced_system_calls.h"

namespace zq::test {
namespace {

using env::internal::SystemCalls;

struct Fault {
  SystemCall call;
  std::string path;  // as spelt without links, "." and ".."
  int error;         // 0: the calls are only counted
  // Calls let through before failing starts, compared against seen.
  int pass;
  int times;  // failures at most; below 0: no limit
  // seen counts every call this fault matched; failed counts only those it failed.
  int seen = 0;
  int failed = 0;
};

// The state of the one living SystemCallFaults. The calls may come from
// the threads a test starts (the workspace's password checks).
std::mutex mutex;
std::vector<Fault> faults;
// The total across all faults; clear() leaves it.
int failures = 0;
// Set only while a SystemCallFaults lives; the constructor refuses a second one by it.
std::unique_ptr<ReplacedSystemCalls> replaced;

// Resolves links, "." and ".." where the path exists, e.g. "/tmp/d/./x/../f" gives "/tmp/d/f"; on
// an error the path stays as given.
std::string spelt(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

// The file open as `fd`, and whether it is the file at `path` now.
bool is_open_file(int fd, const std::string& path) {
  // stat follows links, so a file opened through a link still matches; a path that no longer
  // exists matches nothing.
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

// The error the call `call` meets, by the first fault that matches it (0:
// none). `matches` tells whether a fault's path is the call's file.
template <typename Matches>
int fault_for(SystemCall call, Matches matches) {
  const std::lock_guard<std::mutex> lock(mutex);
  // The first matching fault decides in every branch, so a later fault on the same call and path
  // never sees the call.
  for (Fault& f : faults) {
    if (f.call != call || !matches(f.path)) continue;
    // With pass 2 and times 1: calls 1 and 2 pass (seen 1, 2), call 3 fails, calls 4 on pass again
    // while seen keeps counting.
    if (++f.seen <= f.pass || f.error == 0) return 0;
    if (f.times >= 0 && f.failed >= f.times) return 0;
    ++f.failed;
    ++failures;
    return f.error;
  }
  return 0;
}

int fault_for_path(SystemCall call, const char* path) {
  const std::string at = spelt(path);
  return fault_for(call, [&](const std::string& p) { return p == at; });
}

// Valid only while replaced lives.
const SystemCalls& before() { return replaced->previous(); }

// -1 with errno set, as the system calls report a failure.
int failing(int error) {
  errno = error;
  return -1;
}

int faulty_stat(const char* path, struct stat* st) {
  if (const int e = fault_for_path(SystemCall::stat, path)) return failing(e);
  return before().stat(path, st);
}

int faulty_access(const char* path, int mode) {
  if (const int e = fault_for_path(SystemCall::access, path)) return failing(e);
  return before().access(path, mode);
}

int faulty_open(const char* path, int flags, mode_t mode) {
  if (const int e = fault_for_path(SystemCall::open, path)) return failing(e);
  return before().open(path, flags, mode);
}

ssize_t faulty_read(int fd, void* buffer, std::size_t bytes) {
  // A read has no path, so each fault's path is compared with what the descriptor has open.
  if (const int e = fault_for(SystemCall::read, [&](const std::string& p) { return is_open_file(fd, p); })) {
    return failing(e);
  }
  return before().read(fd, buffer, bytes);
}

int faulty_unlink(const char* path) {
  if (const int e = fault_for_path(SystemCall::unlink, path)) return failing(e);
  return before().unlink(path);
}

int faulty_fsync(int fd) {
  if (const int e = fault_for(SystemCall::fsync, [&](const std::string& p) { return is_open_file(fd, p); })) {
    return failing(e);
  }
  return before().fsync(fd);
}

}  // namespace

SystemCallFaults::SystemCallFaults() {
  const std::lock_guard<std::mutex> lock(mutex);
  // Throws before anything is changed.
  if (replaced) throw std::logic_error("one SystemCallFaults at a time");
  faults.clear();
  failures = 0;
  replaced = std::make_unique<ReplacedSystemCalls>(
      SystemCalls{faulty_stat, faulty_access, faulty_open, faulty_read, faulty_unlink, faulty_fsync});
}

SystemCallFaults::~SystemCallFaults() {
  const std::lock_guard<std::mutex> lock(mutex);
  // The previous table comes back before the faults go.
  replaced.reset();
  faults.clear();
}

void SystemCallFaults::fail(SystemCall call, const std::string& path, int error, int pass, int times) {
  // Spelt like the calls' paths, so the two compare alike.
  const std::string at = spelt(path);
  const std::lock_guard<std::mutex> lock(mutex);
  faults.push_back(Fault{call, at, error, pass, times});
}

// The first matching fault takes every call, so this sum is in effect its count.
int SystemCallFaults::calls(SystemCall call, const std::string& path) const {
  const std::string at = spelt(path);
  const std::lock_guard<std::mutex> lock(mutex);
  int n = 0;
  for (const Fault& f : faults) {
    if (f.call == call && f.path == at) n += f.seen;
  }
  return n;
}

int SystemCallFaults::failed() const {
  const std::lock_guard<std::mutex> lock(mutex);
  return failures;
}

// The table stays in force; calls pass through uncounted.
void SystemCallFaults::clear() {
  const std::lock_guard<std::mutex> lock(mutex);
  faults.clear();
}

}  // namespace zq::test
