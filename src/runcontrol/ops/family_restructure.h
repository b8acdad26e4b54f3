// The three table families of a standard or a user database (T151-T153,
// T161-T163 and T171-T173 in one, T251-T253, T261-T263 and T271-T273 in the
// other) brought to their newer layout. Each family has a first, a second
// and a third table (names ending in 1, 2 and 3):
//
//  1. the third table of the "5" family's references (kind 10, L011
//     negative) to a shared definition of its second table (group -1,
//     "B0 " and twenty "0") become rows of its first table;
//  2. one walk over the table definitions in name order (a snapshot: the
//     first table of the "6" family, made on the way, is not visited):
//     - the rate table (T131, T231) and the first table of the "5" family
//       (T151, T251): the kind's own branches;
//     - T150/T250: the memo fields M024 and M025 removed;
//     - each second table: new fields A013 to A015 from the template, the
//       rows converted by their kind I011, the rows of kinds -10 to -12
//       moved into the family's first table, Key03 and twelve old fields
//       removed (the "6" family's first table is made first, with the access
//       rights of every document);
//     - each third table: the kind's own branch (after its second table,
//       which still reads its rows).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/db/value.h"
#include "runcontrol/frame/frame.h"

namespace zq::db {
class Database;
class Recordset;
}  // namespace zq::db

namespace zq::rc {

// Raises the kind's error for a Null in `field` of the current row of
// `table` where the restructuring needs a value. Must throw.
using MissingValue =
    std::function<void(const db::Database& d, const std::string& table, const db::Recordset& row, const char* field)>;

// What differs between the kinds.
struct TableFamilies {
  // The digit after "T" in the families' names: '1' or '2'.
  char kind_digit = '1';
  MissingValue missing;
  // The branches of the kind's own: the rate table, the first table of the
  // "5" family, and each third table. An empty one passes its tables over.
  std::function<void(const std::string& table)> rate_table;
  std::function<void(const std::string& table)> name_references;
  std::function<void(const std::string& table)> third_table;
};

// The whole restructuring, with the update-data database open for its length.
void restructure_table_families(UpgradeContext& u, const TableFamilies& families);

// A000 & "-" & L003 & `what` of a row (a Null adds nothing).
std::string family_row_caption(const db::Value& a000, const db::Value& l003, std::string_view what);
std::string family_row_caption(const db::Recordset& row, std::string_view what);

}  // namespace zq::rc
