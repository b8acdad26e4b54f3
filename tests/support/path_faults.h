// Paths the system cannot look at, for tests that run as root, to whom no
// folder is closed: a loop of links, which every user meets, and a FakeEnv
// hook that fails a look or a listing as a folder closed to the user would.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/env/status.h"

namespace zq::test {

// Makes `path` a link to itself and returns it: a look at it, or at any
// path below it, fails with ELOOP.
inline std::string link_loop(const std::string& path) {
  std::filesystem::create_symlink(path, path);
  return path;
}

// A FakeEnv fail_hook that fails the operation `op` ("look", "list", ...)
// at `path` or below it with `err`, naming the path, and lets every other
// call pass.
inline std::function<env::Status(const std::string&, const std::string&)> fail_at(std::string op, std::string path,
                                                                                   int err = EACCES) {
  return [op = std::move(op), path = std::move(path), err](const std::string& o, const std::string& at) {
    const bool below = at == path || (at.starts_with(path) && (path.ends_with('/') || at[path.size()] == '/'));
    return o == op && below ? env::Status::from_errno(err, at) : env::Status();
  };
}

}  // namespace zq::test
