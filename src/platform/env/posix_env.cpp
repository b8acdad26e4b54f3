#include "platform/env/posix_env.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/env/path.h"
#include "platform/env/posix_file.h"

namespace zq::env {

namespace {

using internal::Fd;
using internal::rename_file;

bool is_hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

bool stat_path(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

// Writes the `n` bytes at `data` to the open file `out`, the copy `target`.
Status write_all(int out, const char* data, std::size_t n, const std::string& target) {
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::write(out, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Status::from_errno(errno, target);
    }
    done += static_cast<std::size_t>(w);
  }
  return Status();
}

// Copies what is left of the open file `in` to the open file `out` through a
// buffer of the program's.
Status copy_through_buffer(int in, int out, const std::string& what, const std::string& target) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::from_errno(errno, what);
    }
    if (n == 0) return Status();
    if (Status s = write_all(out, buf, static_cast<std::size_t>(n), target); !s.ok()) return s;
  }
}

// Copies the open file `in` to the open file `out`. The kernel
// copies file to file while it can (sharing the blocks on file systems that
// allow it); the buffer then copies whatever it left, from where it stopped
// to the end of the file: all of it on a file system that cannot copy (or
// that reports no data), none after a whole copy. A failure that is real
// fails the buffer's copy too, which reports it with the file it concerns.
Status copy_contents(int in, int out, const std::string& what, const std::string& target) {
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  return copy_through_buffer(in, out, what, target);
}

// Copies the whole of the file `from`, held open elsewhere, to the open
// file `out`, through a buffer of the program's.
Status copy_open_contents(OpenFile& from, int out, const std::string& target) {
  std::uint64_t length = 0;
  if (Status s = from.size(&length); !s.ok()) return s;
  std::vector<char> buf(std::size_t{1} << 16);
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - at));
    if (Status s = from.read_at(at, buf.data(), n); !s.ok()) return s;
    if (Status s = write_all(out, buf.data(), n, target); !s.ok()) return s;
    at += n;
  }
  return Status();
}

// A lock taken with flock on an open lock file; closing the file releases
// it, and so does the end of the process.
class FlockLock : public FileLock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}

 private:
  Fd fd_;
};

}  // namespace

PosixEnv::PosixEnv(std::unique_ptr<Registry> registry) : registry_(std::move(registry)) {
  if (!registry_) registry_ = new_file_registry(default_registry_path());
}

PosixEnv::~PosixEnv() = default;

Status PosixEnv::look(const std::string& path, PathKind* kind) {
  *kind = PathKind::kNothing;
  if (path.empty()) return Status();
  struct stat st {};
  if (!stat_path(path, &st)) {
    const int err = errno;
    return nothing_there(err) ? Status() : Status::from_errno(err, path);
  }
  *kind = S_ISREG(st.st_mode) ? PathKind::kFile : S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kOther;
  return Status();
}

Status PosixEnv::list_dir(const std::string& folder, std::string_view pattern, Listing* out,
                          ListKind kind) {
  *out = Listing();
  if (folder.empty()) return Status();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    const int err = errno;
    return nothing_there(err) ? Status() : Status::from_errno(err, folder);
  }
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) return Status::from_errno(errno, folder);
      break;
    }
    std::string_view name = e->d_name;
    if (is_hidden(name) || !match_pattern(pattern, name)) continue;
    PathKind at = PathKind::kNothing;
    if (Status s = look(join_path(folder, name), &at); !s.ok()) {
      out->unreadable.push_back(UnreadableEntry{std::string(name), std::move(s)});
      continue;
    }
    if (at == PathKind::kNothing) continue;  // gone in the meantime
    const bool is_dir = at == PathKind::kFolder;
    const bool is_file = at == PathKind::kFile;
    if ((kind == ListKind::kFiles && is_file) || (kind == ListKind::kFolders && is_dir) ||
        (kind == ListKind::kBoth && (is_file || is_dir))) {
      out->names.emplace_back(name);
    } else {
      out->other_kinds.emplace_back(name);
    }
  }
  std::sort(out->names.begin(), out->names.end());
  std::sort(out->other_kinds.begin(), out->other_kinds.end());
  std::sort(out->unreadable.begin(), out->unreadable.end(),
            [](const UnreadableEntry& a, const UnreadableEntry& b) { return a.name < b.name; });
  return Status();
}

Status PosixEnv::copy_file(const std::string& from, const std::string& to, bool overwrite) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Status::from_errno(errno, from);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return Status::from_errno(errno, from);
  return write_copy(st, from, to, overwrite, [&](int out) { return copy_contents(in.get(), out, from, to); });
}

Status PosixEnv::copy_open_file(OpenFile& from, const std::string& to, bool overwrite) {
  // The file is looked at by its path: opening it would mean closing a
  // descriptor of it again.
  struct stat st {};
  if (!stat_path(from.path(), &st)) return Status::from_errno(errno, from.path());
  return write_copy(st, from.path(), to, overwrite, [&](int out) { return copy_open_contents(from, out, to); });
}

Status PosixEnv::write_copy(const struct stat& st, const std::string& from, const std::string& to, bool overwrite,
                            const std::function<Status(int out)>& fill) {
  if (!S_ISREG(st.st_mode)) return Status::from_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, from);
  struct stat tst {};
  if (stat_path(to, &tst)) {
    if (tst.st_dev == st.st_dev && tst.st_ino == st.st_ino)
      return Status(EINVAL, "コピー元とコピー先が同じファイル '" + to + "' です。");
    if (!overwrite) return Status::from_errno(EEXIST, to);
    if (S_ISDIR(tst.st_mode)) return Status::from_errno(EISDIR, to);
  }
  std::string folder = parent_folder(to);
  internal::remove_stale_temps(folder, internal::kCopyTag);
  internal::TempFile tmp;
  Status s = tmp.create(to, internal::kCopyTag, st.st_mode & 07777);
  if (s.ok()) s = fill(tmp.fd());
  // Synced before the rename: the copy that takes the name is complete. The
  // folder is synced after it, so that the name survives a power cut too; a
  // failure there fails the copy, though it stands under its name by then.
  if (s.ok()) s = sync_file(tmp.fd(), to);
  if (s.ok()) s = tmp.rename_to(to, overwrite);
  if (s.ok()) s = sync_folder(folder);
  return s;
}

Status PosixEnv::sync_file(int fd, const std::string& path) {
  if (::fsync(fd) != 0) return Status::from_errno(errno, path);
  return Status();
}

Status PosixEnv::sync_folder(const std::string& folder) { return internal::sync_folder(folder); }

void PosixEnv::remove_stale_copies(const std::string& folder) {
  internal::remove_stale_temps(folder, internal::kCopyTag);
}

Status PosixEnv::move_file(const std::string& from, const std::string& to, bool replace) {
  struct stat st {};
  if (!stat_path(from, &st)) return Status::from_errno(errno, from);
  if (S_ISDIR(st.st_mode)) return Status::from_errno(EISDIR, from);
  int err = rename_file(from, to, replace);
  if (err == 0) return sync_folder(parent_folder(to));
  if (err != EXDEV) return Status::from_errno(err, err == EEXIST ? to : from);
  // Another file system: a complete copy goes into place first (its name
  // synced in its folder by copy_file); only then does the source go.
  Status s = copy_file(from, to, replace);
  if (!s.ok()) return s;
  if (::unlink(from.c_str()) != 0) return Status::from_errno(errno, from);
  return Status();
}

Status PosixEnv::try_lock_file(const std::string& path, std::unique_ptr<FileLock>* lock) {
  lock->reset();
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  // Another user's lock file: the lock needs no write access.
  if (fd.get() < 0 && errno == EACCES) fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Status::from_errno(errno, path);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return Status::from_errno(errno == EAGAIN ? EWOULDBLOCK : errno, path);
  }
  *lock = std::make_unique<FlockLock>(fd.release());
  return Status();
}

Status PosixEnv::delete_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Status::from_errno(errno, path);
  if (S_ISDIR(st.st_mode)) return Status::from_errno(EISDIR, path);
  // Removing a name needs only the folder's write permission, so read-only
  // files go as well.
  if (::unlink(path.c_str()) != 0) return Status::from_errno(errno, path);
  // The removal is durable before the caller writes on: a file that came
  // back after a power cut (a compaction's mark, a copy taken back) would
  // contradict what was written since.
  return sync_folder(parent_folder(path));
}

Status PosixEnv::create_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return Status::from_errno(errno, path);
  // The folder is durable before anything is put in it: a file made
  // durable in a folder a power cut then takes away is lost.
  return sync_folder(parent_folder(path));
}

Status PosixEnv::write_file(const std::string& path, std::string_view contents, unsigned mode) {
  return internal::atomic_write(path, contents, mode);
}

Status PosixEnv::read_file(const std::string& path, std::string* contents) {
  return internal::read_whole_file(path, contents);
}

Status PosixEnv::same_contents(const std::string& a, const std::string& b, bool* same) {
  return internal::same_contents(a, b, same);
}

Status PosixEnv::compare_open_file(OpenFile& a, const std::string& b, bool* same) {
  return internal::same_contents(a, b, same);
}

Status PosixEnv::file_length(const std::string& path, std::uint64_t* bytes) {
  struct stat st {};
  if (!stat_path(path, &st)) return Status::from_errno(errno, path);
  if (S_ISDIR(st.st_mode)) return Status::from_errno(EISDIR, path);
  *bytes = static_cast<std::uint64_t>(st.st_size);
  return Status();
}

Status PosixEnv::file_mode(const std::string& path, unsigned* mode) {
  struct stat st {};
  if (!stat_path(path, &st)) return Status::from_errno(errno, path);
  *mode = st.st_mode & 07777;
  return Status();
}

Status PosixEnv::free_space(const std::string& path, std::uint64_t* bytes) {
  std::string p = path.empty() ? "." : path;
  struct statvfs vfs {};
  // A folder not yet created: ask the nearest one that exists.
  while (::statvfs(p.c_str(), &vfs) != 0) {
    if (!nothing_there(errno)) return Status::from_errno(errno, path);
    std::string up = parent_folder(p);
    if (up.empty()) up = ".";
    if (up == p) return Status::from_errno(ENOENT, path);
    p = up;
  }
  *bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return Status();
}

std::string PosixEnv::program_folder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string folder = parent_folder(std::string_view(buf, static_cast<std::size_t>(n)));
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string PosixEnv::current_folder() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return {};
  return buf;
}

LocalTime PosixEnv::now() { return local_now(); }

void PosixEnv::sleep_one_second() {
  timespec left{1, 0};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Status PosixEnv::start_program(const Command& cmd) {
  if (cmd.program.empty()) return Status(ENOENT, "起動するプログラムが設定されていません。");
  const internal::ArgVector argv(cmd);

  // The failure of exec comes back through a pipe that a successful exec
  // closes. A middle child that exits at once leaves the program an orphan
  // of init, so nothing here waits for it and no zombie remains.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Status::from_errno(errno, cmd.program);
  Fd rd(fds[0]);
  Fd wr(fds[1]);
  pid_t middle = ::fork();
  if (middle < 0) return Status::from_errno(errno, cmd.program);
  if (middle == 0) {
    ::setsid();
    pid_t child = ::fork();
    if (child == 0) {
      ::execv(argv.program(), argv.data());
      int err = errno;
      ssize_t ignored = ::write(wr.get(), &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    ::_exit(child < 0 ? 1 : 0);
  }
  ::close(wr.release());
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Status::from_errno(EAGAIN, cmd.program);
  int err = 0;
  ssize_t n;
  while ((n = ::read(rd.get(), &err, sizeof err)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof err)) return Status::from_errno(err, cmd.program);
  return Status();
}

Registry& PosixEnv::registry() { return *registry_; }

Env& default_env() {
  static PosixEnv env;
  return env;
}

}  // namespace zq::env
