// Row edits several upgrades share: a field set on the rows that come before
// a stop row of a table, a field copied into another within each row, and a
// row copied under values of its own (a new key).
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/value.h"

namespace zq::db {
class Database;
class Recordset;
}  // namespace zq::db

namespace zq::rc {

using FieldValues = std::vector<std::pair<std::string, db::Value>>;

// Sets `set` on the rows of `table` that come, in Key00 order, before its
// first row whose leading Key00 field `key_field` equals `stop`: the rows
// whose `key_field` is Null (they sort first) or below `stop`; every row when
// no row holds `stop`. Written with the engine's set-based operations.
// Returns the number of rows changed.
long update_rows_before_stop_row(db::Database& d, const std::string& table, const std::string& key_field,
                                 const db::Value& stop, const FieldValues& set);

// Gives field `to` of every row of `table` the value of the row's own field
// `from`, in one set-based pass. False, with nothing changed, when the table
// lacks one of the fields or some row cannot take its value: the caller's
// walk then meets that row and fails there.
bool copy_field_within_rows(db::Database& d, const std::string& table, const std::string& from,
                            const std::string& to);

// Whether `table` has each of `texts` as a Text or Memo field and each of
// `numbers` as a number field (Byte to Double). On such fields the engine's
// conditions "==" and "=" pick exactly the rows that a walk comparing the
// row's text byte for byte, or its number by value, picks: a block may then
// write them in one statement.
bool has_exact_fields(const db::Database& d, const std::string& table, std::initializer_list<const char*> texts,
                      std::initializer_list<const char*> numbers = {});

// Copies every field of the current row of `source` into the same-named
// field of a new row of `target`, gives the fields of `overrides` their
// values, and saves the row (AddNew, Update). A source field the target
// lacks and a duplicate key are errors, as for copy_current_row.
void copy_current_row_with(db::Recordset& target, const db::Recordset& source, const FieldValues& overrides);

}  // namespace zq::rc
