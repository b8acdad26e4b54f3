// The SQL the layer accepts: plain selections of every field of one table,
//   SELECT T153.* FROM T153 WHERE (I000 = 10) AND (L011 < 0) ;
// with conditions that compare fields with literals (=, <>, <, <=, >, >=,
// IS [NOT] NULL) joined by AND, OR, NOT and parentheses. The statement is
// parsed here and rebuilt with quoted names and bound values, so no text of
// the caller reaches SQLite as SQL. Internal to the database layer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace zq::db::detail {

struct SelectQuery {
  std::shared_ptr<const TableInfo> table;
  std::string where_sql;     // empty: every row
  std::vector<Value> params;  // bound to ?1, ?2, ... of where_sql
};

// Raises 3075 for a statement of another form, 3078 for an unknown table,
// 3061 for an unknown field, 3464 for a literal its field cannot hold.
SelectQuery parse_select(const std::string& sql, Connection& c);

}  // namespace zq::db::detail
