// DatabaseBytes: the bytes of a database file that a connection of this
// process holds, read through the connection's own file, the engine's
// descriptor (SQLITE_FCNTL_FILE_POINTER), for a backup's copy or archive
// and for a comparison with one.
//
// Opening the file by its path and closing that descriptor again would
// drop every POSIX lock the process holds on the file, the engine's among
// them (env/open_file.h); reading through the engine's file opens and
// closes nothing.
//
// The bytes are read under a lock of the connection that keeps every
// writer out: the transaction's own when the connection is in one (the
// bytes are then the file as the transaction began, as long as it has
// written nothing), else a read transaction taken for the time of the
// reading and ended when the object goes.
#pragma once

#include <memory>
#include <string>

#include "platform/env/open_file.h"
#include "platform/env/status.h"

namespace zq::db {

class Connection;
class Workspace;

class DatabaseBytes : public env::OpenFile {
 public:
  // The file `path` as the connection of `ws` that holds it reads it; null
  // when no connection of `ws` holds the file (nothing of this process
  // locks it, and it may be read by its path).
  static std::unique_ptr<DatabaseBytes> held(Workspace& ws, const std::string& path);

  explicit DatabaseBytes(std::shared_ptr<Connection> conn);
  // Ends the read transaction it began, when it did.
  ~DatabaseBytes() override;
  DatabaseBytes(const DatabaseBytes&) = delete;
  DatabaseBytes& operator=(const DatabaseBytes&) = delete;

  const std::string& path() const override;
  // A lock that could not be taken (another program's write held past the
  // busy timeout) fails size() and read_at() with its reason.
  env::Status size(std::uint64_t* bytes) override;
  env::Status read_at(std::uint64_t offset, void* buffer, std::size_t bytes) override;

 private:
  std::shared_ptr<Connection> conn_;
  bool began_ = false;
  env::Status locked_;  // why the lock could not be taken; OK when held
};

}  // namespace zq::db
