// A table built anew in one pass: the way to change several of its columns
// at once, where SQLite's ALTER TABLE would read the schema again or write
// every row again for each column, and to change any column of a table of
// few rows, where ALTER TABLE would read and check every definition of the
// file again.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/db/conditions.h"
#include "platform/db/connection.h"

namespace zq::db::detail {

// One column of the SQLite table as it is declared now.
struct DeclaredColumn {
  std::string name;
  std::string decl;  // everything after the name
  std::string from;  // in a rebuild, the column it takes its values from when renamed
};

// The columns of `table` in their order, each declared as it stands: type,
// collation, NOT NULL, default, and the row id's primary key. Empty when the
// table has a column whose declaration cannot be read back (not a table the
// layer made as it makes them).
std::vector<DeclaredColumn> declared_columns(sqlite3* db, const std::string& table);

// True when the file holds a trigger or a view, which a rebuild would need to
// take care of.
bool has_triggers_or_views(sqlite3* db);

// The declared columns of `t` when it is a table of few rows that a rebuild
// may build anew (declared as the layer declares its tables, and no trigger
// or view in the file): then one rebuild costs less than any ALTER TABLE,
// which reads every definition of the file again. Empty otherwise.
std::vector<DeclaredColumn> small_table_columns(sqlite3* db, const TableInfo& t);

// Builds `t` anew with `columns` (a selection of its declared columns, each
// under its own name or renamed from `from`; rows copied in row-id order)
// followed by `added` (name and declaration each;
// Null in every existing row). The row ids, the AUTOINCREMENT counter and the
// indexes under their own names stay. A table of a few rows goes through a
// temporary copy, a larger one is built under a name of its own and renamed
// into place. The rows that meet `gone` (when given) are left out, as a
// DELETE with it would remove them. The caller holds the write scope.
void rebuild_table(sqlite3* db, const TableInfo& t, const std::vector<DeclaredColumn>& columns,
                   const std::vector<DeclaredColumn>& added, const Condition* gone = nullptr);

}  // namespace zq::db::detail
