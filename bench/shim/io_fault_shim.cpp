// A library preloaded into the version-up program (LD_PRELOAD) that makes
// one of its writes, truncations or syncs of an installation's files fail,
// the way a full or failing disk would: the fault-injection test of whole
// upgrades (fault_upgrade.cpp) runs the program under it.
//
// It takes the place of the C library's calls that change a file's content
// or size or flush it (write, pwrite, writev, pwritev, ftruncate, fsync,
// fdatasync, fallocate, copy_file_range, sendfile and their 64-bit names)
// and counts those on a descriptor whose file is a folder, the
// installation, or lies below it: the engine's file layer and the
// program's own file code call them through the C library, so every such
// call is seen. Calls on any other descriptor (the terminal, pipes, files
// elsewhere) pass untouched.
//
// Settings, from the environment:
//   ZQ_FAULT_ROOT    the folder (an absolute path without symbolic links);
//                    without it the library passes every call through
//   ZQ_FAULT_AT      the number (from 1) of the counted call that fails;
//                    0 or unset: none fails, the calls are only counted
//   ZQ_FAULT_ERRNO   the error of the failing call: ENOSPC, EIO or a number
//   ZQ_FAULT_MODE    "once": that call fails alone; "on": it and every
//                    counted call after it
//   ZQ_FAULT_REPORT  a file that holds, after every counted call, the count
//                    so far: "calls C\nfailed F\nfirst N CALL PATH\n" (the
//                    first failed call; "first -" while none has failed)
//   ZQ_FAULT_TRACE   a file that gets one line per counted call:
//                    "N CALL PATH" and " failed" when it failed
//   ZQ_FAULT_NAMES   "1": the trace also gets a line for each change of a
//                    name below the root, never counted nor failed, with
//                    N the count of calls before it: "create" (an open
//                    that made the file), "unlink", "rmdir", "mkdir",
//                    "link" (the new name), and "rename:from" followed by
//                    "rename:to" (the power-cut model of the durability
//                    checks needs them in order with the writes and syncs)
// A truncation that makes its file longer is named with ":grow" after the
// call ("ftruncate64:grow").
// The library removes these settings and itself from the environment when
// it loads, so that a program the version-up program starts runs without it.
//
// A failed call does nothing and returns -1 with errno set (posix_fallocate
// returns the error), as the system does when it cannot write at all.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The settings, read once when the library loads (before the program's
// main and its threads).
struct Settings {
  char root[4096] = {};
  std::size_t root_length = 0;
  long fail_at = 0;
  int error = ENOSPC;
  bool from_there_on = false;
  int report_fd = -1;
  int trace_fd = -1;
  bool names = false;
};

Settings settings;
std::atomic<long> calls{0};
std::atomic<long> failed{0};
// Guards the report's and the trace's writes and the first failed call.
pthread_mutex_t report_lock = PTHREAD_MUTEX_INITIALIZER;
char first_failed[4200] = "-";

// The system's own function that `name` names, next after this library.
template <typename Fn>
Fn next_function(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// Writes through the system's write, which this library's own bookkeeping
// must not meet again.
ssize_t system_pwrite(int fd, const void* data, std::size_t size, off_t at) {
  static const auto real = next_function<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite");
  return real(fd, data, size, at);
}

ssize_t system_write(int fd, const void* data, std::size_t size) {
  static const auto real = next_function<ssize_t (*)(int, const void*, std::size_t)>("write");
  return real(fd, data, size);
}

int error_number(const char* text) {
  if (text == nullptr || *text == '\0') return ENOSPC;
  if (std::strcmp(text, "ENOSPC") == 0) return ENOSPC;
  if (std::strcmp(text, "EIO") == 0) return EIO;
  if (std::strcmp(text, "EDQUOT") == 0) return EDQUOT;
  const int n = std::atoi(text);
  return n > 0 ? n : ENOSPC;
}

// Removes the settings from the environment, and this library from
// LD_PRELOAD's list (its entries are separated by colons or spaces).
void forget_settings() {
  for (const char* name : {"ZQ_FAULT_ROOT", "ZQ_FAULT_AT", "ZQ_FAULT_ERRNO", "ZQ_FAULT_MODE", "ZQ_FAULT_REPORT",
                           "ZQ_FAULT_TRACE", "ZQ_FAULT_NAMES"})
    ::unsetenv(name);
  Dl_info self{};
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || ::dladdr(reinterpret_cast<void*>(&forget_settings), &self) == 0 ||
      self.dli_fname == nullptr) {
    return;
  }
  const char* base = std::strrchr(self.dli_fname, '/');
  base = base == nullptr ? self.dli_fname : base + 1;
  char kept[8192] = {};
  std::size_t used = 0;
  const char* p = preload;
  while (*p != '\0') {
    while (*p == ':' || *p == ' ') ++p;
    const char* end = p;
    while (*end != '\0' && *end != ':' && *end != ' ') ++end;
    const std::size_t n = static_cast<std::size_t>(end - p);
    const char* entry_base = p;
    for (const char* q = p; q < end; ++q)
      if (*q == '/') entry_base = q + 1;
    const bool mine = n > 0 && static_cast<std::size_t>(end - entry_base) == std::strlen(base) &&
                      std::strncmp(entry_base, base, std::strlen(base)) == 0;
    if (n > 0 && !mine && used + n + 2 < sizeof kept) {
      if (used > 0) kept[used++] = ':';
      std::memcpy(kept + used, p, n);
      used += n;
    }
    p = end;
  }
  if (used == 0) {
    ::unsetenv("LD_PRELOAD");
  } else {
    ::setenv("LD_PRELOAD", kept, 1);
  }
}

void write_report();

__attribute__((constructor)) void load_settings() {
  const char* root = std::getenv("ZQ_FAULT_ROOT");
  if (root != nullptr && *root != '\0' && std::strlen(root) < sizeof settings.root) {
    std::strcpy(settings.root, root);
    settings.root_length = std::strlen(root);
    while (settings.root_length > 1 && settings.root[settings.root_length - 1] == '/')
      settings.root[--settings.root_length] = '\0';
  }
  if (const char* at = std::getenv("ZQ_FAULT_AT")) settings.fail_at = std::atol(at);
  settings.error = error_number(std::getenv("ZQ_FAULT_ERRNO"));
  if (const char* mode = std::getenv("ZQ_FAULT_MODE")) settings.from_there_on = std::strcmp(mode, "on") == 0;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (const char* report = std::getenv("ZQ_FAULT_REPORT")) settings.report_fd = ::open(report, flags | O_TRUNC, 0644);
  if (const char* trace = std::getenv("ZQ_FAULT_TRACE")) {
    settings.trace_fd = ::open(trace, flags | O_TRUNC | O_APPEND, 0644);
  }
  if (const char* names = std::getenv("ZQ_FAULT_NAMES")) settings.names = std::strcmp(names, "1") == 0;
  forget_settings();
  if (settings.report_fd >= 0) write_report();
}

// The path of the file open as `fd` when it is the root or lies below it
// (into `path`), else false.
bool below_root(int fd, char* path, std::size_t size) {
  if (settings.root_length == 0 || fd < 0) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, size - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return static_cast<std::size_t>(n) >= settings.root_length &&
         std::strncmp(path, settings.root, settings.root_length) == 0 &&
         (path[settings.root_length] == '/' || path[settings.root_length] == '\0');
}

// The report, padded so that a shorter count overwrites a longer one whole.
void write_report() {
  char text[4400];
  const int n = std::snprintf(text, sizeof text, "calls %ld\nfailed %ld\nfirst %s\n", calls.load(), failed.load(),
                              first_failed);
  if (n <= 0) return;
  std::size_t size = static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1;
  while (size < 4300) text[size++] = ' ';
  text[size - 1] = '\n';
  system_pwrite(settings.report_fd, text, size, 0);
}

// Counts a call of `call` on `fd` when its file lies below the root; true
// when the call must fail (errno then set).
bool must_fail(const char* call, int fd) {
  char path[4096];
  if (!below_root(fd, path, sizeof path)) return false;
  const long n = calls.fetch_add(1) + 1;
  const bool fail = settings.fail_at > 0 && (n == settings.fail_at || (settings.from_there_on && n > settings.fail_at));
  if (fail) failed.fetch_add(1);
  if (settings.report_fd >= 0 || settings.trace_fd >= 0) {
    const int saved = errno;
    pthread_mutex_lock(&report_lock);
    if (fail && first_failed[0] == '-') std::snprintf(first_failed, sizeof first_failed, "%ld %s %s", n, call, path);
    if (settings.trace_fd >= 0) {
      char line[4300];
      const int len = std::snprintf(line, sizeof line, "%ld %s %s%s\n", n, call, path, fail ? " failed" : "");
      if (len > 0) system_write(settings.trace_fd, line, std::min(static_cast<std::size_t>(len), sizeof line - 1));
    }
    if (settings.report_fd >= 0) write_report();
    pthread_mutex_unlock(&report_lock);
    errno = saved;
  }
  if (fail) errno = settings.error;
  return fail;
}

// True when a truncation of `fd` to `size` makes the file longer: a call
// that only reserves room, which the checks tell from one that cuts a file.
bool grows(int fd, off64_t size) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size < size;
}

// --- changes of names, traced only -------------------------------------------

bool tracing_names() { return settings.names && settings.trace_fd >= 0 && settings.root_length > 0; }

// `path`, taken from the folder `dirfd` (AT_FDCWD: the working folder) when
// it is relative, into `out`; false when it cannot be told.
bool absolute_path(int dirfd, const char* path, char* out, std::size_t size) {
  if (path == nullptr) return false;
  if (path[0] == '/') {
    if (std::strlen(path) >= size) return false;
    std::strcpy(out, path);
    return true;
  }
  char base[4096];
  if (dirfd == AT_FDCWD) {
    if (::getcwd(base, sizeof base) == nullptr) return false;
  } else {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = ::readlink(link, base, sizeof base - 1);
    if (n <= 0) return false;
    base[n] = '\0';
  }
  const int n = std::snprintf(out, size, "%s/%s", base, path);
  return n > 0 && static_cast<std::size_t>(n) < size;
}

// Writes "N CALL PATH" for a change of the name `path` (from `dirfd`) when
// it lies below the root; N is the count of calls so far.
void trace_name(const char* call, int dirfd, const char* path) {
  if (!tracing_names()) return;
  const int saved = errno;
  char full[4096];
  if (absolute_path(dirfd, path, full, sizeof full) && std::strncmp(full, settings.root, settings.root_length) == 0 &&
      (full[settings.root_length] == '/' || full[settings.root_length] == '\0')) {
    pthread_mutex_lock(&report_lock);
    char line[4300];
    const int len = std::snprintf(line, sizeof line, "%ld %s %s\n", calls.load(), call, full);
    if (len > 0) system_write(settings.trace_fd, line, std::min(static_cast<std::size_t>(len), sizeof line - 1));
    pthread_mutex_unlock(&report_lock);
  }
  errno = saved;
}

// True when an open with `flags` of `path` (from `dirfd`) is to make the
// file: it may create it, and nothing is there yet.
bool will_create(int dirfd, const char* path, int flags) {
  if (!tracing_names() || (flags & O_CREAT) == 0) return false;
  const int saved = errno;
  struct stat st {};
  const bool absent = ::fstatat(dirfd, path, &st, 0) != 0 && errno == ENOENT;
  errno = saved;
  return absent;
}

// An open through `open` (the system's, with its arguments) of `path`
// from `dirfd`, with "create" traced when it made the file.
template <typename Open>
int open_tracing(int dirfd, const char* path, int flags, Open&& open) {
  const bool creates = will_create(dirfd, path, flags);
  const int fd = open();
  if (fd >= 0 && creates) trace_name("create", dirfd, path);
  return fd;
}

}  // namespace

// The calls themselves: each fails when must_fail says so, else goes to the
// system's (or the next preloaded library's) function of its name.
#define ZQ_NEXT(name, type) static const auto real = next_function<type>(#name)

extern "C" {

ssize_t write(int fd, const void* data, std::size_t size) {
  ZQ_NEXT(write, ssize_t (*)(int, const void*, std::size_t));
  return must_fail("write", fd) ? -1 : real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, std::size_t size, off_t at) {
  ZQ_NEXT(pwrite, ssize_t (*)(int, const void*, std::size_t, off_t));
  return must_fail("pwrite", fd) ? -1 : real(fd, data, size, at);
}

ssize_t pwrite64(int fd, const void* data, std::size_t size, off64_t at) {
  ZQ_NEXT(pwrite64, ssize_t (*)(int, const void*, std::size_t, off64_t));
  return must_fail("pwrite64", fd) ? -1 : real(fd, data, size, at);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  ZQ_NEXT(writev, ssize_t (*)(int, const struct iovec*, int));
  return must_fail("writev", fd) ? -1 : real(fd, iov, count);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t at) {
  ZQ_NEXT(pwritev, ssize_t (*)(int, const struct iovec*, int, off_t));
  return must_fail("pwritev", fd) ? -1 : real(fd, iov, count, at);
}

ssize_t pwritev64(int fd, const struct iovec* iov, int count, off64_t at) {
  ZQ_NEXT(pwritev64, ssize_t (*)(int, const struct iovec*, int, off64_t));
  return must_fail("pwritev64", fd) ? -1 : real(fd, iov, count, at);
}

int fsync(int fd) {
  ZQ_NEXT(fsync, int (*)(int));
  return must_fail("fsync", fd) ? -1 : real(fd);
}

int fdatasync(int fd) {
  ZQ_NEXT(fdatasync, int (*)(int));
  return must_fail("fdatasync", fd) ? -1 : real(fd);
}

int ftruncate(int fd, off_t size) noexcept {
  ZQ_NEXT(ftruncate, int (*)(int, off_t));
  return must_fail(grows(fd, size) ? "ftruncate:grow" : "ftruncate", fd) ? -1 : real(fd, size);
}

int ftruncate64(int fd, off64_t size) noexcept {
  ZQ_NEXT(ftruncate64, int (*)(int, off64_t));
  return must_fail(grows(fd, size) ? "ftruncate64:grow" : "ftruncate64", fd) ? -1 : real(fd, size);
}

int fallocate(int fd, int mode, off_t at, off_t size) {
  ZQ_NEXT(fallocate, int (*)(int, int, off_t, off_t));
  return must_fail("fallocate", fd) ? -1 : real(fd, mode, at, size);
}

int fallocate64(int fd, int mode, off64_t at, off64_t size) {
  ZQ_NEXT(fallocate64, int (*)(int, int, off64_t, off64_t));
  return must_fail("fallocate64", fd) ? -1 : real(fd, mode, at, size);
}

int posix_fallocate(int fd, off_t at, off_t size) {
  ZQ_NEXT(posix_fallocate, int (*)(int, off_t, off_t));
  return must_fail("posix_fallocate", fd) ? settings.error : real(fd, at, size);
}

int posix_fallocate64(int fd, off64_t at, off64_t size) {
  ZQ_NEXT(posix_fallocate64, int (*)(int, off64_t, off64_t));
  return must_fail("posix_fallocate64", fd) ? settings.error : real(fd, at, size);
}

ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, std::size_t size, unsigned flags) {
  ZQ_NEXT(copy_file_range, ssize_t (*)(int, off64_t*, int, off64_t*, std::size_t, unsigned));
  return must_fail("copy_file_range", out) ? -1 : real(in, in_at, out, out_at, size, flags);
}

ssize_t sendfile(int out, int in, off_t* at, std::size_t size) noexcept {
  ZQ_NEXT(sendfile, ssize_t (*)(int, int, off_t*, std::size_t));
  return must_fail("sendfile", out) ? -1 : real(out, in, at, size);
}

ssize_t sendfile64(int out, int in, off64_t* at, std::size_t size) noexcept {
  ZQ_NEXT(sendfile64, ssize_t (*)(int, int, off64_t*, std::size_t));
  return must_fail("sendfile64", out) ? -1 : real(out, in, at, size);
}

// Changes of names: passed on untouched, traced when ZQ_FAULT_NAMES asks.

int unlink(const char* path) noexcept {
  ZQ_NEXT(unlink, int (*)(const char*));
  const int r = real(path);
  if (r == 0) trace_name("unlink", AT_FDCWD, path);
  return r;
}

int unlinkat(int dirfd, const char* path, int flags) noexcept {
  ZQ_NEXT(unlinkat, int (*)(int, const char*, int));
  const int r = real(dirfd, path, flags);
  if (r == 0) trace_name((flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", dirfd, path);
  return r;
}

int rmdir(const char* path) noexcept {
  ZQ_NEXT(rmdir, int (*)(const char*));
  const int r = real(path);
  if (r == 0) trace_name("rmdir", AT_FDCWD, path);
  return r;
}

// The C library's remove() calls its own unlink and rmdir, not these.
int remove(const char* path) noexcept {
  ZQ_NEXT(remove, int (*)(const char*));
  struct stat st {};
  const bool folder = tracing_names() && ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
  const int r = real(path);
  if (r == 0) trace_name(folder ? "rmdir" : "unlink", AT_FDCWD, path);
  return r;
}

int mkdir(const char* path, mode_t mode) noexcept {
  ZQ_NEXT(mkdir, int (*)(const char*, mode_t));
  const int r = real(path, mode);
  if (r == 0) trace_name("mkdir", AT_FDCWD, path);
  return r;
}

int mkdirat(int dirfd, const char* path, mode_t mode) noexcept {
  ZQ_NEXT(mkdirat, int (*)(int, const char*, mode_t));
  const int r = real(dirfd, path, mode);
  if (r == 0) trace_name("mkdir", dirfd, path);
  return r;
}

int link(const char* from, const char* to) noexcept {
  ZQ_NEXT(link, int (*)(const char*, const char*));
  const int r = real(from, to);
  if (r == 0) trace_name("link", AT_FDCWD, to);
  return r;
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) noexcept {
  ZQ_NEXT(linkat, int (*)(int, const char*, int, const char*, int));
  const int r = real(fromfd, from, tofd, to, flags);
  if (r == 0) trace_name("link", tofd, to);
  return r;
}

int rename(const char* from, const char* to) noexcept {
  ZQ_NEXT(rename, int (*)(const char*, const char*));
  const int r = real(from, to);
  if (r == 0) {
    trace_name("rename:from", AT_FDCWD, from);
    trace_name("rename:to", AT_FDCWD, to);
  }
  return r;
}

int renameat(int fromfd, const char* from, int tofd, const char* to) noexcept {
  ZQ_NEXT(renameat, int (*)(int, const char*, int, const char*));
  const int r = real(fromfd, from, tofd, to);
  if (r == 0) {
    trace_name("rename:from", fromfd, from);
    trace_name("rename:to", tofd, to);
  }
  return r;
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) noexcept {
  ZQ_NEXT(renameat2, int (*)(int, const char*, int, const char*, unsigned));
  const int r = real(fromfd, from, tofd, to, flags);
  if (r == 0) {
    trace_name("rename:from", fromfd, from);
    trace_name("rename:to", tofd, to);
  }
  return r;
}

// The mode argument of an open that may create its file.
#define ZQ_OPEN_MODE(flags)                                                           \
  mode_t mode = 0;                                                                    \
  if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) {               \
    va_list args;                                                                     \
    va_start(args, flags);                                                            \
    mode = static_cast<mode_t>(va_arg(args, int));                                    \
    va_end(args);                                                                     \
  }

int open(const char* path, int flags, ...) {
  ZQ_NEXT(open, int (*)(const char*, int, ...));
  ZQ_OPEN_MODE(flags);
  return open_tracing(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  ZQ_NEXT(open64, int (*)(const char*, int, ...));
  ZQ_OPEN_MODE(flags);
  return open_tracing(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int openat(int dirfd, const char* path, int flags, ...) {
  ZQ_NEXT(openat, int (*)(int, const char*, int, ...));
  ZQ_OPEN_MODE(flags);
  return open_tracing(dirfd, path, flags, [&] { return real(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
  ZQ_NEXT(openat64, int (*)(int, const char*, int, ...));
  ZQ_OPEN_MODE(flags);
  return open_tracing(dirfd, path, flags, [&] { return real(dirfd, path, flags, mode); });
}

int creat(const char* path, mode_t mode) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode) {
  return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

}  // extern "C"
