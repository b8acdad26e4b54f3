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
// the column's own collation.
Condition where_clause(const TableInfo& t, const std::vector<Where>& where);

}  // namespace zq::db::detail
