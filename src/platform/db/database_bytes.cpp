#include "platform/db/database_bytes.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "platform/db/connection.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/files/failed_calls.h"
#include "platform/db/stmt.h"

namespace zq::db {

namespace {

// The engine's file of the connection's main database.
sqlite3_file* main_file(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
  return file != nullptr && file->pMethods != nullptr ? file : nullptr;
}

// The failure of a call of the engine's file with result `rc`: the
// system's error the call left, naming the file.
env::Status call_failed(int rc, int system_error, const std::string& path) {
  if (system_error != 0) return env::Status::from_errno(system_error, path);
  return env::Status(EIO, "'" + path + "': " + sqlite3_errstr(rc));
}

}  // namespace

std::unique_ptr<DatabaseBytes> DatabaseBytes::held(Workspace& ws, const std::string& path) {
  std::shared_ptr<Connection> conn = ws.connection_holding(path);
  if (!conn) return nullptr;
  return std::make_unique<DatabaseBytes>(std::move(conn));
}

DatabaseBytes::DatabaseBytes(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {
  try {
    if (conn_->transaction_depth() == 0) {
      conn_->begin(/*write=*/false);
      began_ = true;
    }
    // A transaction takes its read lock with its first read, here of the
    // file's header, unless it holds one already.
    sqlite3* db = conn_->handle();
    const EngineCall call(db);
    if (const int rc = sqlite3_exec(db, "PRAGMA main.schema_version", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
      detail::throw_sqlite(db, rc, "schema_version");
    }
  } catch (const Error& e) {
    const int primary = e.engine_code() & 0xFF;
    const int code = e.system_error() != 0                                ? e.system_error()
                     : primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? EBUSY
                                                                          : EIO;
    locked_ = env::Status(code, e.description());
  } catch (const std::exception& e) {
    locked_ = env::Status(EIO, e.what());
  }
}

DatabaseBytes::~DatabaseBytes() {
  if (!began_) return;
  try {
    conn_->commit();
  } catch (...) {
    // A read transaction has nothing to lose; the engine ends it with the
    // connection at the latest.
    try {
      conn_->rollback();
    } catch (...) {
    }
  }
}

const std::string& DatabaseBytes::path() const { return conn_->path(); }

env::Status DatabaseBytes::size(std::uint64_t* bytes) {
  if (!locked_.ok()) return locked_;
  sqlite3_file* file = main_file(conn_->handle());
  if (file == nullptr) return env::Status(EBADF, "'" + path() + "'");
  sqlite3_int64 n = 0;
  // A call of the engine's file, as the engine's own: what fails under it
  // is the connection's (failed_calls.h).
  const EngineCall call(conn_->handle());
  errno = 0;
  if (const int rc = file->pMethods->xFileSize(file, &n); rc != SQLITE_OK) return call_failed(rc, errno, path());
  *bytes = static_cast<std::uint64_t>(n);
  return env::Status();
}

env::Status DatabaseBytes::read_at(std::uint64_t offset, void* buffer, std::size_t bytes) {
  if (!locked_.ok()) return locked_;
  sqlite3_file* file = main_file(conn_->handle());
  if (file == nullptr) return env::Status(EBADF, "'" + path() + "'");
  auto* out = static_cast<char*>(buffer);
  const EngineCall call(conn_->handle());
  for (std::size_t done = 0; done < bytes;) {
    const int n = static_cast<int>(std::min<std::size_t>(bytes - done, INT_MAX / 2));
    errno = 0;
    const int rc = file->pMethods->xRead(file, out + done, n, static_cast<sqlite3_int64>(offset + done));
    // Short: the file is shorter than the caller was told, which the lock
    // held rules out for any writer but a broken one.
    if (rc == SQLITE_IOERR_SHORT_READ) return env::Status::from_errno(EIO, path());
    if (rc != SQLITE_OK) return call_failed(rc, errno, path());
    done += static_cast<std::size_t>(n);
  }
  return env::Status();
}

}  // namespace zq::db
