/*
 * Holds the table of file system calls that the database layer goes through, with an atomic
 * pointer naming the table in force. Each entry in the system's own table forwards straight to the
 * POSIX call of the same name. system_calls() reads the pointer anew on each use, and
 * exchange_system_calls() swaps in a test's table and hands back the previous one so it can be
 * restored.
 */
#include "platform/env/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "platform/env/system_calls_in_force.h"

namespace zq::env::internal {

namespace {

int system_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int system_access(const char* path, int mode) { return ::access(path, mode); }
int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t system_read(int fd, void* buffer, std::size_t bytes) { return ::read(fd, buffer, bytes); }
int system_unlink(const char* path) { return ::unlink(path); }
int system_fsync(int fd) { return ::fsync(fd); }

// constexpr makes the table constant-initialised, so in_force can point at it before any static
// constructor runs.
constexpr SystemCalls kSystem{system_stat, system_access, system_open, system_read, system_unlink, system_fsync};

// Constant-initialised: in force before any static constructor runs.
constinit std::atomic<const SystemCalls*> in_force{&kSystem};

}  // namespace

const SystemCalls& real_system_calls() noexcept { return kSystem; }

// The acquire load pairs with the acq_rel exchange, so a reader sees the entries of a table that
// was filled in before it was put in force.
const SystemCalls& system_calls() noexcept { return *in_force.load(std::memory_order_acquire); }

const SystemCalls* exchange_system_calls(const SystemCalls* calls) noexcept {
  return in_force.exchange(calls, std::memory_order_acq_rel);
}

}  // namespace zq::env::internal
