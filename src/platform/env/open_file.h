// OpenFile: the bytes of a file read through a handle that another part of
// the program holds open, so that reading them opens and closes no
// descriptor of the file.
//
// Why it matters: the system drops every POSIX lock that a process holds on
// a file when the process closes any descriptor of that file, not only the
// one the lock was taken through. The database engine locks its files so;
// a copy or a comparison that opened a database by its path and closed it
// again would drop the engine's locks while the engine still counts on
// them, and another program could then write the file under it. A database
// that a connection of this process holds is therefore read through the
// connection's own file (db::DatabaseBytes), and the Env's copies and
// comparisons take such a file in place of a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/env/status.h"

namespace zq::env {

class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // The file's path: what failures name, and where its kind, permission
  // bits and times are looked at (without opening it).
  virtual const std::string& path() const = 0;
  // The file's length now.
  virtual Status size(std::uint64_t* bytes) = 0;
  // Reads `bytes` bytes at `offset` into `buffer`, all of them: the caller
  // reads nothing past the length size() gave. A failure names the file.
  virtual Status read_at(std::uint64_t offset, void* buffer, std::size_t bytes) = 0;
};

}  // namespace zq::env
