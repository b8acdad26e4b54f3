// Low-level POSIX file helpers shared by the real Env and the file registry.
#pragma once

#include <string>
#include <string_view>

#include "platform/env/status.h"

namespace zq::env::internal {

// Reads the whole file.
Status read_whole_file(const std::string& path, std::string* contents);
// Replaces `path` atomically by `contents`: a temporary file in the same
// folder with permission bits `mode`, written, fsynced, renamed over `path`,
// and the folder fsynced.
Status atomic_write(const std::string& path, std::string_view contents, unsigned mode);
// Creates `path` and its missing parents with permission bits `mode`.
Status make_folders(const std::string& path, unsigned mode);
// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

}  // namespace zq::env::internal
