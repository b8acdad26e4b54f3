// Conditions on a table's rows as SQL, for the set-based writes and the
// passes of the layer that read or rebuild only some rows. Internal to the
// database layer.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/database.h"
#include "platform/db/value.h"

namespace zq::db::detail {

struct Condition {
  std::string sql;            // " WHERE ... AND ..." (empty without conditions)
  std::vector<Value> values;  // bound in order, after any assigned values
};

// All of `where` on table `t` (3265 for a missing field, 3001 for an unknown
// comparison, 3464 for a value its field cannot compare with). Names are
// quoted, values bound: "==" compares exactly, the other comparisons under
// the column's own collation. With `for_index` false the condition is only
// evaluated on each row, never used to find rows: an exact comparison then
// leaves out the comparison under the column's collation that lets an index
// find the rows (texts equal byte for byte are equal in Jet's order too).
Condition where_clause(const TableInfo& t, const std::vector<Where>& where, bool for_index = true);

}  // namespace zq::db::detail
