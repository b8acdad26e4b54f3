// Low-level POSIX helpers shared by the real Env and the file registry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/env/env.h"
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

// A command's program and arguments as exec and posix_spawn take them: the
// texts, and pointers to them ending in a null pointer. Neither copied nor
// moved, so that the pointers stay valid.
class ArgVector {
 public:
  explicit ArgVector(const Command& cmd) : texts_{cmd.program} {
    texts_.insert(texts_.end(), cmd.args.begin(), cmd.args.end());
    for (auto& t : texts_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
  }
  ArgVector(const ArgVector&) = delete;
  ArgVector& operator=(const ArgVector&) = delete;
  const char* program() const { return texts_.front().c_str(); }
  char* const* data() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace zq::env::internal
