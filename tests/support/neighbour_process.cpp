/*
 * Forks a second process that opens a SQLite file through the system's "unix" layer and follows
 * orders sent over two pipes, so tests can watch locking from outside their own process. Each
 * order is one byte followed by its arguments, with texts sent as a 32-bit length and then the
 * bytes. The child answers with result codes and texts in the same framing. The constructor blocks
 * until the child reports its opening, and stop_commits reads what the loop begun by start_commits
 * did. Two free functions also fork or read: one probes the lock bytes as another process, one
 * reads a table's numbers.
 */
#include "support/neighbour_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace zq::test {

namespace {

// The engine's lock bytes in every database file: the pending byte, the
// reserved byte and the shared range after it.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 512;

// A byte outside these, or the pipe's end, makes the child quit.
enum Order : char { kExec = 'e', kHold = 'h', kLoop = 'l', kStop = 's', kQuit = 'q' };

// Moves all `size` bytes at `p` through `call` (::read or ::write) on the
// pipe `fd`; false at the pipe's end or on a failure.
template <class Byte, class Call>
bool move_all(Call call, int fd, Byte* p, std::size_t size) {
  // Short reads and writes are resumed and EINTR retried. A return of 0 is the pipe's end and ends
  // the move with false.
  while (size > 0) {
    const ssize_t n = call(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  return move_all(::write, fd, static_cast<const char*>(data), size);
}

bool read_all(int fd, void* data, std::size_t size) { return move_all(::read, fd, static_cast<char*>(data), size); }

bool send_text(int fd, const std::string& text) {
  const std::uint32_t n = static_cast<std::uint32_t>(text.size());
  return write_all(fd, &n, sizeof n) && write_all(fd, text.data(), text.size());
}

bool receive_text(int fd, std::string* text) {
  std::uint32_t n = 0;
  if (!read_all(fd, &n, sizeof n)) return false;
  text->assign(n, '\0');
  return read_all(fd, text->data(), n);
}

// The extended code lets a test tell kinds of busy or I/O failure apart. The message is "" on
// success.
int exec_sql(sqlite3* db, const std::string& sql, std::string* message) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  if (message != nullptr) *message = error != nullptr ? error : "";
  sqlite3_free(error);
  return rc == SQLITE_OK ? rc : sqlite3_extended_errcode(db);
}

// The child: opens the file, then follows orders until told to quit.
[[noreturn]] void neighbour(const std::string& path, int busy_ms, int in, int out) {
  sqlite3* db = nullptr;
  // Naming "unix" keeps the neighbour off any test layer the parent made the default before
  // forking.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "unix");
  std::string message;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, busy_ms);
    // Opening is lazy, so this read makes an unreadable or locked file show up here rather than at
    // the first order.
    rc = exec_sql(db, "SELECT count(*) FROM sqlite_master", &message);
  } else {
    message = sqlite3_errstr(rc);
  }
  // The empty text means the file opened; anything else becomes the parent's open_error_.
  send_text(out, rc == SQLITE_OK ? "" : "open: " + message);
  std::string table;
  int interval_ms = 0;
  long next = 1;
  std::vector<long> done;
  long refused = 0;
  for (;;) {
    // While a loop runs, each poll timeout of interval_ms inserts the next number. The number
    // advances whether or not the insert succeeded: done {1,2,4} with refused 1 means insert 3
    // failed.
    if (!table.empty()) {
      pollfd p{in, POLLIN, 0};
      if (::poll(&p, 1, interval_ms) == 0) {
        if (exec_sql(db, "INSERT INTO " + table + "(n) VALUES(" + std::to_string(next) + ")", nullptr) == SQLITE_OK) {
          done.push_back(next);
        } else {
          ++refused;
        }
        ++next;
        continue;
      }
    }
    char order = kQuit;
    if (!read_all(in, &order, 1)) order = kQuit;
    if (order == kExec) {
      std::string sql;
      if (!receive_text(in, &sql)) break;
      const int result = exec_sql(db, sql, &message);
      if (!write_all(out, &result, sizeof result) || !send_text(out, message)) break;
    } else if (order == kHold) {
      int hold_ms = 0;
      std::string sql;
      if (!read_all(in, &hold_ms, sizeof hold_ms) || !receive_text(in, &sql)) break;
      // BEGIN IMMEDIATE takes the write lock at once. The result goes out before the hold, so the
      // parent's call returns while the lock is held.
      int result = exec_sql(db, "BEGIN IMMEDIATE", &message);
      if (result == SQLITE_OK && !sql.empty()) result = exec_sql(db, sql, &message);
      if (!write_all(out, &result, sizeof result)) break;
      if (result == SQLITE_OK) {
        // The next order (the end among them) ends the hold early; it is
        // read as ever once the write is committed.
        pollfd p{in, POLLIN, 0};
        (void)::poll(&p, 1, hold_ms);
        (void)exec_sql(db, "COMMIT", &message);
      }
    } else if (order == kLoop) {
      std::string name;
      if (!receive_text(in, &name) || !read_all(in, &interval_ms, sizeof interval_ms)) break;
      const int made = exec_sql(db, "CREATE TABLE IF NOT EXISTS " + name + "(n INTEGER)", &message);
      if (!write_all(out, &made, sizeof made)) break;
      // The loop starts only once its table exists.
      if (made == SQLITE_OK) table = name;
    } else if (order == kStop) {
      table.clear();
      // The reply is the count, the numbers as raw longs and then refused; both are then reset for
      // the next loop.
      const std::uint32_t n = static_cast<std::uint32_t>(done.size());
      if (!write_all(out, &n, sizeof n) || !write_all(out, done.data(), done.size() * sizeof(long)) ||
          !write_all(out, &refused, sizeof refused)) {
        break;
      }
      done.clear();
      refused = 0;
    } else {
      break;
    }
  }
  // _exit skips the exit handlers and static destructors copied from the parent by fork.
  sqlite3_close_v2(db);
  ::_exit(0);
}

}  // namespace

NeighbourProcess::NeighbourProcess(const std::string& path, int busy_ms) {
  int down[2];
  int up[2];
  if (::pipe2(down, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(up, O_CLOEXEC) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    throw std::runtime_error("pipe");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  // Each side closes the other's ends, so that a process's exit reads as the pipe's end on the far
  // side.
  if (pid_ == 0) {
    ::close(down[1]);
    ::close(up[0]);
    neighbour(path, busy_ms, down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  to_child_ = down[1];
  from_child_ = up[0];
  // A child that ends before reporting leaves this message instead.
  if (!receive_text(from_child_, &open_error_)) open_error_ = "the neighbour process ended";
}

NeighbourProcess::~NeighbourProcess() {
  if (pid_ <= 0) return;
  // Even if this write fails, closing the pipe gives the child the pipe's end, which it also takes
  // as quit; waitpid then reaps it.
  const char order = kQuit;
  (void)write_all(to_child_, &order, 1);
  ::close(to_child_);
  ::close(from_child_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

int NeighbourProcess::exec(const std::string& sql, std::string* message) {
  const char order = kExec;
  // It stays -1 when the pipe fails.
  int result = -1;
  std::string text;
  if (!write_all(to_child_, &order, 1) || !send_text(to_child_, sql) || !read_all(from_child_, &result, sizeof result) ||
      !receive_text(from_child_, &text)) {
    text = "the neighbour process ended";
  }
  if (message != nullptr) *message = text;
  return result;
}

int NeighbourProcess::hold_write_lock(std::chrono::milliseconds hold, const std::string& sql) {
  const char order = kHold;
  const int ms = static_cast<int>(hold.count());
  int result = -1;
  if (!write_all(to_child_, &order, 1) || !write_all(to_child_, &ms, sizeof ms) || !send_text(to_child_, sql) ||
      !read_all(from_child_, &result, sizeof result)) {
    return -1;
  }
  // This returns as soon as the child has the lock or failed to get it, while the hold goes on in
  // the child; any later order ends the hold early.
  return result;
}

void NeighbourProcess::start_commits(const std::string& table, std::chrono::milliseconds interval) {
  const char order = kLoop;
  const int ms = static_cast<int>(interval.count());
  int made = -1;
  if (!write_all(to_child_, &order, 1) || !send_text(to_child_, table) || !write_all(to_child_, &ms, sizeof ms) ||
      !read_all(from_child_, &made, sizeof made) || made != SQLITE_OK) {
    throw std::runtime_error("the neighbour could not make its table " + table);
  }
}

NeighbourProcess::Commits NeighbourProcess::stop_commits() {
  const char order = kStop;
  std::uint32_t n = 0;
  Commits c;
  if (!write_all(to_child_, &order, 1) || !read_all(from_child_, &n, sizeof n)) {
    throw std::runtime_error("the neighbour process ended");
  }
  c.done.resize(n);
  // The count and the numbers match the child's layout, since both run the same forked program.
  if (!read_all(from_child_, c.done.data(), n * sizeof(long)) || !read_all(from_child_, &c.refused, sizeof c.refused)) {
    throw std::runtime_error("the neighbour process ended");
  }
  return c;
}

bool lock_seen_from_another_process(const std::string& path) {
  // F_GETLK does not report locks the asking process holds itself, so the probe runs in a child
  // and compares l_pid with the parent's id. It exits 0 when the parent holds a conflicting lock,
  // 1 when none or another process does, and 2 on failure.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ::_exit(2);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kPendingByte;
    lock.l_len = kLockBytes;
    if (::fcntl(fd, F_GETLK, &lock) != 0) ::_exit(2);
    ::_exit(lock.l_type != F_UNLCK && lock.l_pid == parent ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A probe killed by a signal, or one that exited 2, counts as no lock seen.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<long> numbers_in(const std::string& path, const std::string& table, std::string* error) {
  std::vector<long> out;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, "unix");
  sqlite3_stmt* s = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, ("SELECT n FROM " + table).c_str(), -1, &s, nullptr);
  // A failed open or prepare skips the loop; otherwise stepping stops at SQLITE_DONE or at the
  // first error.
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) out.push_back(static_cast<long>(sqlite3_column_int64(s, 0)));
  }
  // `error` is written only on failure, so it must not be null whenever a failure is possible.
  if (rc != SQLITE_DONE) *error = path + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  sqlite3_finalize(s);
  sqlite3_close_v2(db);
  return out;
}

}  // namespace zq::test
