// The system calls that the database layer makes on files outside the Env
// (it looks at a file before the engine opens it, asks whether a journal is
// left, reads and removes a blank one, and flushes a new journal's folder),
// kept in one table that a test can replace, as the engine's own unix layer
// keeps its calls: a test that runs as root, whom no file mode stops, can
// still fail any of them with EACCES or EIO and see the branch that answers
// it.
//
// Every call goes through the table in force, read anew for each call. The
// table is the system's own unless a test put another in force
// (system_calls_in_force.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace zq::env::internal {

// The calls, with the system's signatures and answers (-1 and errno on a
// failure).
struct SystemCalls {
  int (*stat)(const char* path, struct stat* st);
  int (*access)(const char* path, int mode);
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t bytes);
  int (*unlink)(const char* path);
  int (*fsync)(int fd);
};

// The system's own calls.
const SystemCalls& real_system_calls() noexcept;

// The table in force: the one a test put in force last, else the system's.
const SystemCalls& system_calls() noexcept;

}  // namespace zq::env::internal
