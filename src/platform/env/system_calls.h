// The system calls that the database layer makes on files outside the Env
// (it looks at a file before the engine opens it, asks whether a journal is
// left, and reads and removes a blank one), kept in one table that a test
// can replace, as the engine's own unix layer keeps its calls: a test that
// runs as root, whom no file mode stops, can still fail any of them with
// EACCES or EIO and see the branch that answers it.
//
// Every call goes through the table in force, read anew for each call. The
// table is the system's own unless a ReplacedSystemCalls lives.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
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
};

// The system's own calls.
const SystemCalls& real_system_calls() noexcept;

// The table in force: the newest living ReplacedSystemCalls's, else the
// system's.
const SystemCalls& system_calls() noexcept;

// Puts `calls` in force for as long as it lives; the table in force before
// comes back when it goes. Replacements nest, and go in the reverse order
// of their making. A call that began while it was in force must have ended
// before it goes (a test joins the threads it started first).
class ReplacedSystemCalls {
 public:
  explicit ReplacedSystemCalls(const SystemCalls& calls);
  ~ReplacedSystemCalls();
  ReplacedSystemCalls(const ReplacedSystemCalls&) = delete;
  ReplacedSystemCalls& operator=(const ReplacedSystemCalls&) = delete;

  // The table that was in force before this one.
  const SystemCalls& previous() const noexcept { return *previous_; }

 private:
  const SystemCalls calls_;
  const SystemCalls* previous_;
};

}  // namespace zq::env::internal
