// State behind Database and Workspace handles. Internal to the database
// layer (the workgroup log-on and compaction use it too).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/database.h"
#include "platform/db/recordset_impl.h"

namespace zq::db {

// One opening of a database file (every copy of a Database handle shares it).
class DatabaseImpl {
 public:
  DatabaseImpl(std::shared_ptr<Connection> conn, std::string path, bool read_only)
      : conn_(std::move(conn)), path_(std::move(path)), read_only_(read_only) {
    conn_->opening_added();
  }
  ~DatabaseImpl();
  DatabaseImpl(const DatabaseImpl&) = delete;
  DatabaseImpl& operator=(const DatabaseImpl&) = delete;

  bool is_open() const { return conn_ != nullptr; }
  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }
  // The connection; 3420 when this opening is closed.
  Connection& conn() const;
  const std::shared_ptr<Connection>& conn_ptr() const { return conn_; }
  // 3027 for a read-only opening.
  void check_writable() const;
  void add_recordset(const std::shared_ptr<RecordsetImpl>& rs);
  void close();

 private:
  std::shared_ptr<Connection> conn_;
  std::string path_;
  bool read_only_;
  std::vector<std::weak_ptr<RecordsetImpl>> recordsets_;
};

// What identifies the file at a path as the one a connection has open, and
// its state as that connection last saw it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool writable = false;
  std::int64_t data_version = -1;
  bool operator==(const FileIdentity&) const = default;
};

// A connection kept idle, with what tells whether the file at its path is
// still the one it has open and unchanged by any other connection.
struct KeptConnection {
  std::string key;  // canonical path
  std::shared_ptr<Connection> conn;
  FileIdentity identity;
};

// A password check made ahead of its file's opening on a thread of its own,
// which writes only `found` (the quick digest, when the password matched),
// `conn` (the connection it opened the file with) and `identity` (the file
// as that connection found it); they are read once the thread has been
// joined, and the opening takes the connection over as a kept one.
struct PendingCheck {
  std::string key;  // the file's canonical path
  std::vector<std::vector<std::uint8_t>> found;
  std::shared_ptr<Connection> conn;
  FileIdentity identity;
  // The thread that checks this file (and maybe one more): joined before
  // the results of either go.
  std::shared_ptr<std::jthread> thread;

  PendingCheck() = default;
  PendingCheck(const PendingCheck&) = delete;
  PendingCheck& operator=(const PendingCheck&) = delete;
  ~PendingCheck() { join(); }
  void join() {
    if (thread && thread->joinable()) thread->join();
  }
};

struct WorkspaceImpl {
  std::string user = "admin";
  std::string workgroup_path;  // empty without a workgroup
  // Connections by canonical path; alive while an opening or recordset uses it.
  std::map<std::string, std::weak_ptr<Connection>> connections;
  // The connections of the files opened last, kept when their openings
  // close so that reopening a file (blocks open the update-data and work
  // databases again and again) does not read its whole schema again. Most
  // recent first; never holds a transaction (see Connection::opening_released).
  std::vector<KeptConnection> kept;
  std::vector<std::weak_ptr<DatabaseImpl>> openings;
  // Passwords that opened a file in this workspace, as quick digests bound
  // to the file's verifier, so that reopening the file skips the slow
  // derivation; memory only, never the password itself.
  std::vector<std::vector<std::uint8_t>> accepted_passwords;
  // Checks made ahead and still to be joined: by the opening of their file,
  // or when the workspace closes. Declared last, so joined first.
  std::vector<std::unique_ptr<PendingCheck>> pending;
};

// The canonical form of a path that exists, or of its folder and name when it
// does not (for files about to be made).
std::string canonical_path(const std::string& path);

}  // namespace zq::db
