#include "platform/env/posix_file.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/env/path.h"

namespace zq::env::internal {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// How many names TempFile::create tries before it gives up.
constexpr int kTempNameAttempts = 100;

// True when `path` still names the file open as `fd`.
bool names_file(int fd, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Drops the decimal digits that end `s`; false when there were none.
bool strip_digits(std::string_view& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] >= '0' && s[n - 1] <= '9') --n;
  const bool any = n < s.size();
  s = s.substr(0, n);
  return any;
}

// True for ".<target>.<tag><digits>.<digits>" (of `target_name` when given).
bool is_temp_name(std::string_view name, std::string_view tag, std::string_view target_name) {
  if (name.size() < 2 || name.front() != '.') return false;
  std::string_view rest = name.substr(1);
  if (!strip_digits(rest) || !rest.ends_with('.')) return false;
  rest.remove_suffix(1);
  if (!strip_digits(rest)) return false;
  if (!rest.ends_with(tag)) return false;
  rest.remove_suffix(tag.size());
  if (!rest.ends_with('.')) return false;
  rest.remove_suffix(1);
  if (rest.empty()) return false;
  return target_name.empty() || rest == target_name;
}

// Deletes the temporary file `path` when its writer is gone: when this
// process can take its lock and the name still leads to the file locked.
void remove_if_stale(const std::string& path) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Opened for writing where allowed: some file systems lock only files
  // open for writing. A read-only copy is opened for reading.
  Fd fd(::open(path.c_str(), O_WRONLY | kFlags));
  if (fd.get() < 0 && errno == EACCES) fd.reset(::open(path.c_str(), O_RDONLY | kFlags));
  if (fd.get() < 0) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Held by its live writer, or no locks on this file system: it stays.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (names_file(fd.get(), path)) ::unlink(path.c_str());
}

}  // namespace

TempFile::~TempFile() {
  if (!path_.empty() && !renamed_) ::unlink(path_.c_str());
}

Status TempFile::create(const std::string& target, std::string_view tag, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = parent_folder(target);
  const std::string prefix =
      "." + file_name(target) + "." + std::string(tag) + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string path = join_path(folder.empty() ? "." : folder, prefix + std::to_string(counter++));
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) {
      // A leftover of an earlier process that had this number.
      if (errno == EEXIST) continue;
      return Status::from_errno(errno, target);
    }
    int err = 0;
    do {
      err = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    } while (err == EINTR);
    // Another process took the file for a leftover in the moment between
    // its creation and the lock, and deletes it: a new name is needed.
    if (err == EWOULDBLOCK) continue;
    if (err == 0 && !names_file(fd.get(), path)) continue;
    // The umask may have narrowed the bits; a private file must stay private
    // and a wider request is honoured as asked.
    if (::fchmod(fd.get(), mode) != 0) {
      err = errno;
      ::unlink(path.c_str());
      return Status::from_errno(err, target);
    }
    fd_.reset(fd.release());
    path_ = path;
    renamed_ = false;
    return Status();
  }
  return Status::from_errno(EEXIST, target);
}

Status TempFile::rename_to(const std::string& target, bool replace) {
  const int err = rename_file(path_, target, replace);
  if (err != 0) return Status::from_errno(err, target);
  renamed_ = true;
  return Status();
}

void remove_stale_temps(const std::string& folder, std::string_view tag, std::string_view target_name) {
  const std::string dir = folder.empty() ? "." : folder;
  std::vector<std::string> names;
  {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return;
    while (const dirent* e = ::readdir(d.get())) {
      if (is_temp_name(e->d_name, tag, target_name)) names.emplace_back(e->d_name);
    }
  }
  for (const std::string& name : names) remove_if_stale(join_path(dir, name));
}

int rename_file(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing
  // target, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno != EPERM && errno != ENOTSUP) return errno;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  ::unlink(from.c_str());
  return 0;
}

Status read_whole_file(const std::string& path, std::string* contents) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Status::from_errno(errno, path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::from_errno(errno, path);
  if (S_ISDIR(st.st_mode)) return Status::from_errno(EISDIR, path);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::from_errno(errno, path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  *contents = std::move(out);
  return Status();
}

namespace {

// Reads up to `size` bytes into `buf`, as many as the file still holds;
// -1 with errno on a failure.
ssize_t read_fully(int fd, char* buf, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

Status same_contents(const std::string& a, const std::string& b, bool* same) {
  *same = false;
  const std::string* paths[] = {&a, &b};
  Fd fds[2];
  for (int i = 0; i < 2; ++i) {
    fds[i].reset(::open(paths[i]->c_str(), O_RDONLY | O_CLOEXEC));
    if (fds[i].get() < 0) return Status::from_errno(errno, *paths[i]);
    struct stat st {};
    if (::fstat(fds[i].get(), &st) != 0) return Status::from_errno(errno, *paths[i]);
    if (S_ISDIR(st.st_mode)) return Status::from_errno(EISDIR, *paths[i]);
  }
  std::vector<char> buf_a(65536);
  std::vector<char> buf_b(65536);
  for (;;) {
    const ssize_t n = read_fully(fds[0].get(), buf_a.data(), buf_a.size());
    if (n < 0) return Status::from_errno(errno, a);
    const ssize_t m = read_fully(fds[1].get(), buf_b.data(), buf_b.size());
    if (m < 0) return Status::from_errno(errno, b);
    if (n != m || std::memcmp(buf_a.data(), buf_b.data(), static_cast<std::size_t>(n)) != 0) return Status();
    if (n == 0) break;
  }
  *same = true;
  return Status();
}

Status same_contents(OpenFile& a, const std::string& b, bool* same) {
  *same = false;
  Fd fd(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Status::from_errno(errno, b);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::from_errno(errno, b);
  if (S_ISDIR(st.st_mode)) return Status::from_errno(EISDIR, b);
  std::uint64_t length = 0;
  if (Status s = a.size(&length); !s.ok()) return s;
  if (static_cast<std::uint64_t>(st.st_size) != length) return Status();
  std::vector<char> buf_a(65536);
  std::vector<char> buf_b(65536);
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf_a.size(), length - at));
    if (Status s = a.read_at(at, buf_a.data(), n); !s.ok()) return s;
    const ssize_t m = read_fully(fd.get(), buf_b.data(), n);
    if (m < 0) return Status::from_errno(errno, b);
    if (static_cast<std::size_t>(m) != n || std::memcmp(buf_a.data(), buf_b.data(), n) != 0) return Status();
    at += n;
  }
  // `b` is no longer than `a`.
  char more = 0;
  const ssize_t m = read_fully(fd.get(), &more, 1);
  if (m < 0) return Status::from_errno(errno, b);
  *same = m == 0;
  return Status();
}

Status atomic_write(const std::string& path, std::string_view contents, unsigned mode) {
  const std::string folder = parent_folder(path);
  remove_stale_temps(folder, kWriteTag, file_name(path));
  TempFile tmp;
  Status s = tmp.create(path, kWriteTag, mode);
  if (!s.ok()) return s;
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(tmp.fd(), contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::from_errno(errno, path);
    }
    done += static_cast<std::size_t>(n);
  }
  // Synced before the rename: the file that takes the name is complete, and
  // closing it afterwards (as the temporary file goes) cannot lose anything.
  if (::fsync(tmp.fd()) != 0) return Status::from_errno(errno, path);
  s = tmp.rename_to(path, /*replace=*/true);
  if (!s.ok()) return s;
  // The new content is in place, but until its folder is on disk a power
  // cut may bring the old file back: a write that cannot say it will last
  // is a failed write.
  return sync_parent_folder(path);
}

Status sync_parent_folder(const std::string& path) { return sync_folder(parent_folder(path)); }

Status sync_folder(const std::string& path, const SystemCalls& calls) {
  const std::string folder = path.empty() ? std::string(".") : path;
  Fd fd(calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (fd.get() < 0) return Status::from_errno(errno, folder);
  // EINVAL: a file system that cannot flush a folder, and has nothing to.
  if (calls.fsync(fd.get()) != 0 && errno != EINVAL) return Status::from_errno(errno, folder);
  return Status();
}

Status make_folders(const std::string& path, unsigned mode) {
  if (path.empty()) return Status();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? Status() : Status::from_errno(ENOTDIR, path);
  std::string parent = parent_folder(path);
  if (!parent.empty() && parent != path) {
    Status s = make_folders(parent, mode);
    if (!s.ok()) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return Status::from_errno(errno, path);
  return Status();
}

}  // namespace zq::env::internal
