// OwnFile: a file that no other part of the program holds open, read
// through a descriptor of its own, for the archive's writer and its check
// (a database that a connection holds is read through the connection
// instead: env/open_file.h).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/env/open_file.h"
#include "platform/env/posix_file.h"
#include "platform/env/status.h"

namespace zq::archive {

class OwnFile : public env::OpenFile {
 public:
  // Takes `fd`, open for reading; `path` names it in failures and must
  // outlive this object.
  OwnFile(int fd, const std::string& path) : fd_(fd), path_(path) {}
  const std::string& path() const override { return path_; }
  env::Status size(std::uint64_t* bytes) override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return env::Status::from_errno(errno, path_);
    *bytes = static_cast<std::uint64_t>(st.st_size);
    return env::Status();
  }
  env::Status read_at(std::uint64_t offset, void* buffer, std::size_t bytes) override {
    auto* out = static_cast<char*>(buffer);
    for (std::size_t done = 0; done < bytes;) {
      const ssize_t n = ::pread(fd_.get(), out + done, bytes - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // Shorter than its length: the file changed while it was read.
      if (n == 0) return env::Status(EBUSY, "'" + path_ + "' は読み取りの途中で変更されました。");
      if (n < 0) return env::Status::from_errno(errno, path_);
      done += static_cast<std::size_t>(n);
    }
    return env::Status();
  }
  int fd() const { return fd_.get(); }

 private:
  env::internal::Fd fd_;
  const std::string& path_;
};

}  // namespace zq::archive
