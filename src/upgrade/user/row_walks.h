// Row walks of the user blocks over a table held in a recordset slot, and
// the exact tests they apply to a row: texts compare case-sensitively
// character by character (unlike the engine's conditions, which follow the
// Jet collation), numbers by value, and a Null never matches.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/db/recordset.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

inline bool text_is(const db::Recordset& row, std::string_view field, std::string_view text) {
  const db::Value v = row.get(field);
  return !v.is_null() && v.to_text() == text;
}

inline bool number_is(const db::Recordset& row, std::string_view field, double n) {
  const db::Value v = row.get(field);
  return !v.is_null() && v.to_double() == n;
}

using RowTest = std::function<bool(const db::Recordset& row)>;
using RowChange = std::function<void(db::Recordset& row)>;

// Every row of the table in `t`, from the first in its index order to the
// end, that meets `pick`: edit, `change` sets its fields, update. The change
// must leave the fields of the walk's index alone (a row whose key changes
// moves on in the walk); change_rows_by_key is for that.
void edit_rows(SlotTable& t, const RowTest& pick, const RowChange& change);

// As edit_rows on `table` of the user database (rs 2, Key00), for changes of
// key fields: the rows are found first and then each is changed after a
// Seek on its Key00 values, so that none is met twice or passed over.
void edit_rows_by_key(rc::UpgradeContext& u, const std::string& table, const RowTest& pick,
                      const RowChange& change);

}  // namespace zq::user
