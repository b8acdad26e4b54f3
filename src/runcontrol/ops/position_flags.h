// Position flags of a code table (the standard's T154, the user's T254):
// A001 holds 64 characters "0" with a "1" at the row's position I000
// (counted from 1 at the left) in the rows of the groups L000 -1 and 0, and
// the empty text in every other row.
#pragma once

#include <string>

namespace zq::db {
class Recordset;
}  // namespace zq::db

namespace zq::rc {

class UpgradeContext;

// Whether the current row carries position flags: L000 -1 or 0.
bool carries_position_flags(const db::Recordset& row);

// The flag rows a write gives their text.
enum class FlagRows {
  all,      // every row of group -1 or 0
  missing,  // those whose A001 is Null or the empty text
};

// Writes A001 of `table` in the database being upgraded: the rows of other
// groups (and those without a group) get the empty text in set-based
// writes; the chosen flag rows, walked in Key00 order, their flag text (no
// "1" for a position of 0, below 0 or Null). A flag row whose I000 lies
// above 64 has no place in the text: it keeps its A001 and an information
// record names the file, the table, the row's key and its I000. An empty
// table is not touched.
void write_position_flags(UpgradeContext& u, const std::string& table, FlagRows rows);

}  // namespace zq::rc
