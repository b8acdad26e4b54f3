// What the pieces of block 19 share: the further recordset slots, the caption
// of a row walk, the family partner of a table and the values a piece cannot
// do without.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/value.h"
#include "runcontrol/frame/frame.h"

namespace zq::db {
class Database;
class Recordset;
}  // namespace zq::db

namespace zq::user::v19 {

// Recordset slots beside kTableSlot (2) and kSideSlot (3): the third table of
// a family or the shared definitions, and the user's code table.
inline constexpr int kThirdSlot = 5;
inline constexpr int kUserCodeSlot = 6;

// The table of the same family whose name ends in `digit` ("T252", '1' ->
// "T251").
std::string partner(std::string_view table, char digit);

// The value of `field` of the current row of `table` of `database`; a Null
// is an error naming the table, the row's Key00 values and the field.
db::Value required(const db::Database& database, std::string_view table, const db::Recordset& row,
                   std::string_view field);
std::int64_t required_number(const db::Database& database, std::string_view table,
                             const db::Recordset& row, std::string_view field);
std::string required_text(const db::Database& database, std::string_view table,
                          const db::Recordset& row, std::string_view field);

// A comparison in which a Null is never equal.
bool equals(const db::Value& v, std::int64_t n);
bool equals(const db::Value& v, const std::string& text);

// The name references of the first table `table` (T251) re-keyed to the
// numbers of their entries in the family's T256; unresolved rows deleted,
// each with a record; index Key02 removed; caches dropped.
void rekey_name_references(rc::UpgradeContext& u, const std::string& table);

}  // namespace zq::user::v19
