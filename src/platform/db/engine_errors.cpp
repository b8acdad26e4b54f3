// What a failure of the engine or of a file means to the program's users:
// SQLite's result codes and the system's error numbers, each given the Jet
// error a user of the original met in its place, so that a full disk reads
// as a full disk and a failing disk as a disk error, whichever call met it.
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/db/error.h"

namespace zq::db {

namespace {

// The system's name of `e` ("EIO"), or its value when it has none.
std::string errno_name(int e) {
  const char* name = ::strerrorname_np(e);
  return name != nullptr ? std::string(name) : "errno " + std::to_string(e);
}

// Whether SQLite records the system's error number with `code`: it does for
// its I/O and opening errors only, and what it holds after any other is
// left from an earlier call.
bool carries_errno(int code) {
  const int primary = code & 0xFF;
  return (primary == SQLITE_IOERR && code != SQLITE_IOERR_NOMEM) || primary == SQLITE_CANTOPEN;
}

// Whether the description names the file as the error's first name: the
// errors of the machine do, those about the data or the statement do not
// (SQLite's message names the table or column where it helps).
bool names_file(int number) {
  switch (number) {
    case err::kDuplicateKey:
    case err::kTypeMismatch:
    case err::kInvalidArgument:
    case err::kRecordTooLarge:
    case err::kInvalidOperation: return false;
    default: return true;
  }
}

// The description of the Jet error `number` met on `file` with the cause
// `detail`. A folder where the file should be (EISDIR: a database's path,
// or its journal's) keeps no one out and withholds no right, as Jet's text
// of a file it cannot open says: the description names the path and the
// folder there.
std::string describe(int number, std::string_view file, int system_error, std::string_view detail) {
  if (system_error == EISDIR && number == err::kCannotOpenFile) {
    std::string text = "ファイル '";
    text.append(file).append("' を開けません。この名前のフォルダがあります。");
    if (!detail.empty()) text.append(" (").append(detail).append(")");
    return text;
  }
  return names_file(number) ? jet_description(number, {file}, detail) : jet_description(number, {}, detail);
}

}  // namespace

bool environment_code(int code) noexcept {
  switch (code & 0xFF) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOLFS:
    case SQLITE_NOMEM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return true;
    default: return false;
  }
}

int jet_number_of_errno(int system_error) {
  switch (system_error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return err::kDiskFull;  // a file size limit leaves no room either
    case EROFS: return err::kNotUpdatable;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EISDIR:
    case ELOOP: return err::kCannotOpenFile;
    // No lock nor right keeps such a file closed: its path is longer than
    // the system takes, and the description names it.
    case ENAMETOOLONG: return err::kInvalidPath;
    case ENOENT:
    case ENOTDIR: return err::kFileNotFound;
    case EEXIST: return err::kFileExists;
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE: return err::kSystemResources;
    case ENOLCK:
    case EAGAIN:
    case EDEADLK: return err::kCannotLockFile;
    default: return err::kDiskIo;  // EIO, and the failures of a device or of a network file system
  }
}

int jet_number_of_engine(int code, int system_error) {
  switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return err::kDuplicateKey;
    case SQLITE_IOERR_NOMEM: return err::kSystemResources;
    default: break;
  }
  switch (code & 0xFF) {
    case SQLITE_IOERR: {
      // The system's error number says more than the call that met it: a
      // sync or a truncation on a full disk is a full disk.
      if (system_error != 0) {
        const int n = jet_number_of_errno(system_error);
        if (n != err::kDiskIo && n != err::kCannotLockFile && n != err::kFileExists) return n;
      }
      switch (code) {
        case SQLITE_IOERR_LOCK:
        case SQLITE_IOERR_RDLOCK:
        case SQLITE_IOERR_UNLOCK:
        case SQLITE_IOERR_CHECKRESERVEDLOCK:
        case SQLITE_IOERR_SHMLOCK: return err::kCannotLockFile;
        // SQLite's layer answers a read that the device refuses (EIO,
        // ERANGE, ENXIO) so: with that number it is the disk's failure.
        case SQLITE_IOERR_CORRUPTFS: return system_error != 0 ? err::kDiskIo : err::kDamagedDatabase;
        case SQLITE_IOERR_DATA: return err::kDamagedDatabase;
        default: return err::kDiskIo;
      }
    }
    case SQLITE_FULL:
    case SQLITE_NOLFS: return err::kDiskFull;
    case SQLITE_READONLY: return err::kNotUpdatable;
    case SQLITE_CANTOPEN: {
      const int n = system_error != 0 ? jet_number_of_errno(system_error) : err::kCannotOpenFile;
      return n == err::kDiskIo || n == err::kFileExists ? err::kCannotOpenFile : n;
    }
    case SQLITE_PERM:
    case SQLITE_AUTH: return err::kCannotOpenFile;
    case SQLITE_CORRUPT: return err::kDamagedDatabase;
    case SQLITE_NOTADB: return err::kNotADatabase;
    case SQLITE_BUSY: return err::kLockedByUser;
    case SQLITE_LOCKED: return err::kRecordLocked;
    case SQLITE_PROTOCOL: return err::kCannotLockFile;
    case SQLITE_NOMEM: return err::kSystemResources;
    case SQLITE_TOOBIG: return err::kRecordTooLarge;
    case SQLITE_MISMATCH: return err::kTypeMismatch;
    case SQLITE_RANGE: return err::kInvalidArgument;
    default:
      // SQL the engine refused (SQLITE_ERROR), a constraint of its own, a
      // statement stopped or misused: the program asked for what cannot be
      // done. SQLite's message, in parentheses, says what.
      return err::kInvalidOperation;
  }
}

Error engine_error(int code, int system_error, std::string_view file, std::string_view cause) {
  const int sys = carries_errno(code) ? system_error : 0;
  const int number = jet_number_of_engine(code, sys);
  std::string detail(cause);
  if (sys != 0) detail.append(detail.empty() ? "" : ": ").append(errno_name(sys));
  return Error(number, describe(number, file, sys, detail), code, sys);
}

Error file_error(int system_error, std::string_view path, std::string_view call) {
  const int number = jet_number_of_errno(system_error);
  std::string detail(call);
  detail.append(detail.empty() ? "" : ": ").append(errno_name(system_error));
  return Error(number, describe(number, path, system_error, detail), 0, system_error != 0 ? system_error : EIO);
}

}  // namespace zq::db
