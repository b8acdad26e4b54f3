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
}  // namespace err

class Error : public std::runtime_error {
 public:
  Error(int number, std::string description)
      : std::runtime_error(description), number_(number), description_(std::move(description)) {}

  int number() const noexcept { return number_; }
  const std::string& description() const noexcept { return description_; }

 private:
  int number_;
  std::string description_;
};

// Jet's Japanese description of `number`, as the engine's users know it.
// Each "|" of the text takes the next of `names` (a table, field or file
// name); names left over follow in parentheses, as does `cause` (SQLite's own
// message) when given. A number without a text of its own gets Jet's text for
// a reserved error.
std::string jet_description(int number, std::initializer_list<std::string_view> names = {},
                            std::string_view cause = {});

// The Error of `number` with that description.
Error jet_error(int number, std::initializer_list<std::string_view> names = {}, std::string_view cause = {});

}  // namespace zq::db
