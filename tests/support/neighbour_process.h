// Another program at work on a database file beside the one under test: a
// forked process with a connection of its own through the system's SQLite
// layer ("unix", none of the program's), taking orders through a pipe.
// POSIX locks belong to processes, so only another process shows what the
// program's locks keep out and whether it still holds them: a thread of
// the test's own process would share them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zq::test {

class NeighbourProcess {
 public:
  // Forks; the child opens `path` for writing with the busy timeout
  // `busy_ms` and reads its schema, so that it holds the file open from
  // then on, as another program of the installation would.
  explicit NeighbourProcess(const std::string& path, int busy_ms = 2000);
  // Ends the child (and a loop of commits it runs).
  ~NeighbourProcess();
  NeighbourProcess(const NeighbourProcess&) = delete;
  NeighbourProcess& operator=(const NeighbourProcess&) = delete;

  // Whether the child opened the file; its error text when it did not.
  bool opened() const { return open_error_.empty(); }
  const std::string& open_error() const { return open_error_; }

  // The child runs `sql` through its connection: SQLite's (extended)
  // result code; `message` (when given) gets the engine's text.
  int exec(const std::string& sql, std::string* message = nullptr);

  // The child begins a transaction with the write lock (BEGIN IMMEDIATE),
  // runs `sql` in it and answers; it commits `hold` later, on its own, as
  // another program's short write ends, or at the next order it is given
  // (its end among them), whichever comes first: SQLite's result code of
  // the begin and `sql`.
  int hold_write_lock(std::chrono::milliseconds hold, const std::string& sql = "");

  // The child commits one row into `table` (made when missing: one integer
  // field `n`) every `interval`, each in a transaction of its own, with
  // the numbers 1, 2, ... until stop_commits().
  void start_commits(const std::string& table, std::chrono::milliseconds interval);
  // Stops the loop: the numbers of the rows whose commit the engine
  // reported done, and how many it refused (a lock held past the wait).
  struct Commits {
    std::vector<long> done;
    long refused = 0;
  };
  Commits stop_commits();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string open_error_;
};

// Whether a forked process finds a POSIX lock that this process holds on
// the engine's lock bytes of the database file `path` (F_GETLK, as another
// program's engine would meet it): every transaction of the engine holds
// one there while it lasts.
bool lock_seen_from_another_process(const std::string& path);

// The numbers of `n` in `table` of the database file `path`, read through
// the system's SQLite layer; an error text in *error when it cannot be read.
std::vector<long> numbers_in(const std::string& path, const std::string& table, std::string* error);

}  // namespace zq::test
