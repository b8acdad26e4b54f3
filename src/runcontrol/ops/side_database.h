// A second database that a block reads while it upgrades another: the
// standard database, the partners of the learning database.
#pragma once

#include <optional>
#include <string>

#include "platform/db/read_transaction.h"
#include "runcontrol/common/passwords.h"

namespace zq::db {
class Database;
}  // namespace zq::db

namespace zq::rc {

struct RunContext;

// The database at `path`, opened into database slot `slot` with the password
// of `kind` (shared, writable). A block seeks it for its rows one by one: it is read
// under one read transaction for the length of the scope, so that no seek
// takes and drops the file's lock on its own, and another run waits for the
// scope's end at most. The transaction ends at the end of the scope, also
// when the block fails, and the slot is closed and cleared.
class SideDatabase {
 public:
  SideDatabase(RunContext& ctx, int slot, const std::string& path, DbKind kind);
  ~SideDatabase();
  SideDatabase(const SideDatabase&) = delete;
  SideDatabase& operator=(const SideDatabase&) = delete;

  db::Database& db();

 private:
  RunContext& ctx_;
  int slot_;
  std::optional<db::ReadTransaction> reads_;
};

}  // namespace zq::rc
