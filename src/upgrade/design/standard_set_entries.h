// The ten texts M150 to M159 of a document's settings row name the
// standard sets the document uses. An entry of the standard set itself reads
// eleven characters followed by "_標準", optionally followed by ":" and
// further text; only the first such entry may stay.
#pragma once

#include <string_view>

namespace zq::db {
class Recordset;
}  // namespace zq::db

namespace zq::design {

// True when the text before its first ":" (the whole text without one) has
// "_標準" from its twelfth character to its end. Characters, not bytes.
bool is_standard_set_entry(std::string_view text);

// Keeps the first entry of M150..M159 (in field order) that is a standard
// set entry and empties every later one. Null fields are passed over.
void clear_repeated_standard_entries(db::Recordset& row);

}  // namespace zq::design
