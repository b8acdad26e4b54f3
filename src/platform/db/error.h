// Errors of the database layer: one exception type carrying Jet's error
// number, so that callers test numbers the way the original tested Err.Number.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zq::db {

// Jet error numbers the program tests or a user would look up.
namespace err {
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOverflow = 6;
inline constexpr int kTableExists = 3010;
inline constexpr int kTableNotFound = 3011;
inline constexpr int kNoCurrentRecord = 3021;
inline constexpr int kDuplicateKey = 3022;
inline constexpr int kNotWorkgroupAccount = 3029;  // wrong account or password
inline constexpr int kBadDatabasePassword = 3031;
inline constexpr int kNotADatabase = 3343;  // unrecognized database format
inline constexpr int kFileNotFound = 3024;
inline constexpr int kUpdateWithoutEdit = 3020;
inline constexpr int kFieldTooSmall = 3163;
inline constexpr int kFieldExists = 3191;
inline constexpr int kRecordLocked = 3218;
inline constexpr int kLockedByUser = 3260;
inline constexpr int kItemNotFound = 3265;
inline constexpr int kPropertyNotFound = 3270;
inline constexpr int kFieldInIndex = 3280;
inline constexpr int kIndexExists = 3284;
inline constexpr int kNullInRequired = 3314;
inline constexpr int kZeroLength = 3315;
inline constexpr int kDataTypeConversion = 3421;
inline constexpr int kTableNotFoundSql = 3078;
inline constexpr int kInvalidOperation = 3219;
inline constexpr int kFileExists = 3204;  // database already exists
inline constexpr int kDatabaseInUse = 3356;  // opened exclusively elsewhere
inline constexpr int kInvalidUseOfNull = 94;
inline constexpr int kEngine = 3000;          // reserved error: an engine failure without a Jet number
inline constexpr int kNoCurrentIndex = 3019;  // seek without a current index
inline constexpr int kInvalidName = 3125;
inline constexpr int kRecordDeleted = 3167;
inline constexpr int kTableInUse = 3211;       // schema change on a table with an open recordset
inline constexpr int kNullInIndex = 3058;      // Null in a primary or required index
inline constexpr int kNoFieldDefined = 3264;
inline constexpr int kNotUpdatable = 3027;  // read-only database or object
inline constexpr int kReadOnly = kNotUpdatable;
inline constexpr int kObjectInvalid = 3420;   // recordset or database closed
inline constexpr int kSyntaxError = 3075;     // unusable default value or SQL text
inline constexpr int kNotUpdatableSql = 3326;
inline constexpr int kInvalidArgument = 3001;
inline constexpr int kPrimaryExists = 3283;
inline constexpr int kTooFewParameters = 3061;  // unknown name in SQL
inline constexpr int kCriteriaMismatch = 3464;
inline constexpr int kDiskFull = 3026;  // not enough space on disk
inline constexpr int kSystemResources = 3035;  // out of memory or of handles
inline constexpr int kDiskIo = 3043;           // disk or network error
inline constexpr int kDamagedDatabase = 3049;  // a damaged file, or none of ours
inline constexpr int kCannotLockFile = 3050;
inline constexpr int kCannotOpenFile = 3051;   // no permission, in use, or a folder at its path
inline constexpr int kInvalidPath = 3044;      // a path the system or the engine cannot take (too long)
inline constexpr int kRecordTooLarge = 3047;
}  // namespace err

// Whether SQLite's result code `code` (primary or extended) tells of the
// machine rather than of the data: the disk (full, failing, read-only), the
// memory, a lock another connection holds, a damaged file or one that is no
// database, a file that cannot be opened. A statement that failed so would
// fail the same way whatever rows it met; nothing done differently with the
// same rows gets past it.
bool environment_code(int code) noexcept;

class Error : public std::runtime_error {
 public:
  // `engine_code`: SQLite's (extended) result code the error stands for, 0
  // when the layer raised it on its own; `system_error`: the system's error
  // number (errno) met on a file, 0 when none is known.
  Error(int number, std::string description, int engine_code = 0, int system_error = 0)
      : std::runtime_error(description),
        number_(number),
        engine_code_(engine_code),
        system_error_(system_error),
        description_(std::move(description)) {}

  int number() const noexcept { return number_; }
  const std::string& description() const noexcept { return description_; }
  int engine_code() const noexcept { return engine_code_; }
  int system_error() const noexcept { return system_error_; }

  // An error of the machine the program runs on (see environment_code), or
  // one that a system call met on a file. A slower way of doing the same
  // write meets it as well: callers that try another way after a failure
  // pass these on at once.
  bool environmental() const noexcept { return system_error_ != 0 || environment_code(engine_code_); }

  // The error of a commit that stands in the file though the disk failed
  // after the commit point: to flush its folder afterwards, so that a power
  // cut may still take it back, or to release the lock (Database::commit).
  // Nothing is left to roll back.
  bool commit_stood() const noexcept { return commit_stood_; }
  // Marks the error as that of a commit that stood; only the database layer,
  // which asked the engine and the file, does (detail::throw_sqlite).
  void mark_commit_stood() noexcept { commit_stood_ = true; }

 private:
  int number_;
  int engine_code_;
  int system_error_;
  std::string description_;
  bool commit_stood_ = false;
};

// Runs `commit`, a write that commits. A commit that stands while the disk
// failed to flush its folder afterwards (Error::commit_stood) is a commit:
// its error's description goes to `unconfirmed` instead of being raised.
// Any other error is raised.
template <class Commit>
void commit_standing_unconfirmed(Commit&& commit, std::string& unconfirmed) {
  try {
    commit();
  } catch (const Error& e) {
    if (!e.commit_stood()) throw;
    unconfirmed = e.description();
  }
}

// Jet's Japanese description of `number`, as the engine's users know it.
// Each "|" of the text takes the next of `names` (a table, field or file
// name); names left over follow in parentheses, as does `cause` (SQLite's own
// message) when given. A number without a text of its own gets Jet's text for
// a reserved error.
std::string jet_description(int number, std::initializer_list<std::string_view> names = {},
                            std::string_view cause = {});

// The Error of `number` with that description.
Error jet_error(int number, std::initializer_list<std::string_view> names = {}, std::string_view cause = {});

// The Jet number that stands for SQLite's result code `code` (extended or
// primary), failing with the system's error number `system_error` (0 when
// none is known; SQLite knows it for its I/O and opening errors).
int jet_number_of_engine(int code, int system_error = 0);

// The Jet number that stands for the system's error number `system_error`
// met on a file.
int jet_number_of_errno(int system_error);

// The Error of SQLite's result `code` met on the database file `file`, with
// SQLite's own message `cause` in parentheses (and the name of the system's
// error number, when known).
Error engine_error(int code, int system_error, std::string_view file, std::string_view cause);

// The Error of the system call `call` failing with `system_error` on `path`.
Error file_error(int system_error, std::string_view path, std::string_view call);

}  // namespace zq::db
