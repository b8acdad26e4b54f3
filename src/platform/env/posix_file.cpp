#include "platform/env/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/env/path.h"

namespace zq::env::internal {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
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

Status atomic_write(const std::string& path, std::string_view contents, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  std::string folder = parent_folder(path);
  std::string tmp = join_path(folder.empty() ? "." : folder,
                              "." + file_name(path) + ".tmp" + std::to_string(::getpid()) + "." +
                                  std::to_string(counter++));
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return Status::from_errno(errno, tmp);
  auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    return Status::from_errno(err, path);
  };
  // The umask may have narrowed the bits; a private file must stay private
  // and a wider request is honoured as asked.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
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
