// compact_database: a compacted copy of a database file, made by SQLite's
// VACUUM INTO. The copy holds every table of the file, the catalog and the
// password verifier included, so it opens with the same password.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/db/connection.h"
#include "platform/db/database.h"
#include "platform/db/files/failed_calls.h"
#include "platform/db/stmt.h"
#include "platform/env/posix_file.h"
#include "platform/env/system_calls.h"

namespace zq::db {
namespace {

std::string folder_of(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// What the errors of the copy name: the folder it is written in. The copy
// itself is a work file of a moment, deleted when it fails; the folder is
// where the disk is full or failing.
std::string copy_place(const std::string& destination) { return detail::folder_place(folder_of(destination)); }

// Flushes the file `path` to disk; the copy must be complete before the
// caller replaces the original with it. A failure names `place`.
void sync_file(const std::string& path, const std::string& place) {
  const env::internal::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw file_error(errno, place, "open");
  if (::fsync(fd.get()) != 0) throw file_error(errno, place, "fsync");
}

// The name under which connection `db`'s file layer opens `path` (its full
// path), as its failures are kept.
std::string engine_name(sqlite3* db, const std::string& path) {
  sqlite3_vfs* vfs = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || vfs == nullptr) return path;
  std::string name(static_cast<std::size_t>(vfs->mxPathname) + 1, '\0');
  if (vfs->xFullPathname(vfs, path.c_str(), static_cast<int>(name.size()), name.data()) != SQLITE_OK) return path;
  name.resize(std::strlen(name.c_str()));
  return name;
}

// The error `e` of the engine as the copy `destination` met it, when it
// did: only the copy is written, so a disk (or a file size limit) that
// leaves no room is that of the copy's folder, and so is every failure of
// the machine that the file layer kept for the copy or its journal (an I/O
// error, a copy or journal that cannot be opened). A failure met on the
// database read stays the database's, and one of a temporary file names
// SQLite's temporary folder already: none.
std::optional<Error> copy_error(sqlite3* db, const Error& e, const std::string& destination) {
  const std::optional<FailedCall> call = failed_call_behind(db, e.engine_code(), engine_name(db, destination));
  if (call ? call->file.empty() : e.number() != err::kDiskFull) return std::nullopt;
  const int system_error = call ? call->system_error : e.system_error();
  const std::string place = copy_place(destination);
  Error named = engine_error(e.engine_code(), system_error, place, sqlite3_errstr(e.engine_code()));
  if (named.number() != err::kDiskFull) return named;
  return Error(err::kDiskFull, jet_description(err::kDiskFull, {place}), e.engine_code(), named.system_error());
}

// True when the folder `folder` is known to lie on another file system than
// the file `file` (as the system looked at it).
bool other_file_system(const struct stat& file, const std::string& folder) {
  struct stat sf {};
  return env::internal::system_calls().stat(folder.c_str(), &sf) == 0 && sf.st_dev != file.st_dev;
}

// Writes the copy without the engine's own syncs: the copy is nothing until
// the caller puts it in place, and the one sync that counts is made after it
// is complete (see compact_database). The connection is kept for later
// openings, which write with the syncs of every writing connection again
// (synchronous=EXTRA, connection.cpp): the setting comes back however the
// copy ends, and a connection that cannot take it back is not kept.
class UnsyncedCopy {
 public:
  explicit UnsyncedCopy(Connection& conn) : conn_(conn) {
    detail::exec_sql(conn_.handle(), "PRAGMA main.synchronous=OFF");
  }
  UnsyncedCopy(const UnsyncedCopy&) = delete;
  UnsyncedCopy& operator=(const UnsyncedCopy&) = delete;
  ~UnsyncedCopy() {
    try {
      detail::exec_sql(conn_.handle(), "PRAGMA main.synchronous=EXTRA");
    } catch (...) {
      conn_.mark_unkeepable();
    }
  }

 private:
  Connection& conn_;
};

}  // namespace

void compact_database(Workspace& ws, const std::string& source, const std::string& destination,
                      const std::string& password) {
  namespace fs = std::filesystem;
  if (ws.is_open(source)) {
    throw jet_error(err::kDatabaseInUse, {source});
  }
  // Opening checks that the file exists, is one of ours and takes this
  // password. Nothing else of the workspace has it open, so the connection is
  // this opening's alone and holds no transaction.
  Database db = ws.open_database(source, /*exclusive=*/true, /*read_only=*/true, password);
  std::shared_ptr<Connection> conn = db.connection();

  // The copy takes the source's place, so it takes its access mode: a file
  // whose mode cannot be known is not copied (a private file would come
  // back open to all).
  struct stat st {};
  if (env::internal::system_calls().stat(source.c_str(), &st) != 0) {
    const int look = errno;
    db.close();
    throw file_error(look, source, "stat");
  }
  const mode_t mode = st.st_mode & 0777;
  // Claims the destination: an existing file is never overwritten. VACUUM
  // INTO accepts the empty file, which carries the source's access mode.
  int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    const int open_errno = errno;
    db.close();
    if (open_errno == EEXIST) {
      throw jet_error(err::kFileExists, {destination});
    }
    throw file_error(open_errno, copy_place(destination), "create");
  }
  ::fchmod(fd, mode);  // the umask may have narrowed it
  ::close(fd);
  std::error_code ec;
  try {
    // The file's own connection knows the collations its indexes use.
    {
      const UnsyncedCopy unsynced(*conn);
      detail::Stmt vacuum(conn->handle(), "VACUUM INTO ?1");
      vacuum.bind_text(1, destination);
      try {
        vacuum.exec();
      } catch (const Error& e) {
        // The engine names the file it reads from.
        if (std::optional<Error> copy = copy_error(conn->handle(), e, destination)) throw *copy;
        throw;
      }
    }
    db.close();
    // A copy on the source's file system is renamed into place: it is synced
    // first. One on another file system cannot be renamed there; it is copied
    // next to the source, and that copy is synced before it takes its place.
    if (!other_file_system(st, folder_of(destination))) {
      sync_file(destination, copy_place(destination));
      // A file system that cannot flush a folder has nothing to flush.
      if (const env::Status s = env::internal::sync_folder(folder_of(destination)); !s.ok()) {
        throw file_error(s.code(), copy_place(destination), "fsync");
      }
    }
  } catch (...) {
    db.close();
    // The engine keeps a journal beside the copy while it writes it, and a
    // copy that fails (a full disk) leaves it: it goes with the copy.
    fs::remove(destination, ec);
    fs::remove(destination + "-journal", ec);
    throw;
  }
}

}  // namespace zq::db
