// compact_database: a database file compacted in place by the engine's own
// VACUUM, under its exclusive lock, as one journaled transaction of the
// file.

#include "platform/db/connection.h"
#include "platform/db/database.h"
#include "platform/db/stmt.h"

namespace zq::db {

void compact_database(Workspace& ws, const std::string& path, const std::string& password) {
  if (ws.is_open(path)) {
    throw jet_error(err::kDatabaseInUse, {path});
  }
  // Opening checks that the file exists, is one of ours and takes this
  // password. Nothing else of the workspace has it open, so the connection is
  // this opening's alone and holds no transaction.
  Database db = ws.open_database(path, /*exclusive=*/true, /*read_only=*/false, password);
  std::shared_ptr<Connection> conn = db.connection();
  if (conn->file_read_only()) {
    db.close();
    throw jet_error(err::kNotUpdatable, {path});
  }
  // The engine rebuilds the file in a temporary database, then writes the
  // rebuilt pages over the file under its exclusive lock, with the file's
  // journal and syncs (synchronous=EXTRA) as any commit: a kill or a failure
  // at any moment leaves the file as it was or compacted, and the journal a
  // kill leaves is rolled back by the next opener. The lock waits out
  // another program's reads and writes (the busy timeout) and keeps them out
  // until the end; another program that holds the file open stays on the
  // same file, and its next read sees the compacted pages.
  try {
    conn->run_commit("VACUUM");
  } catch (...) {
    db.close();
    throw;
  }
  db.close();
}

}  // namespace zq::db
