// Deleting several fields of one table at once. SQLite's DROP COLUMN writes
// every row of the table again for each column, so a dozen fields cost a
// dozen passes; here the table is built anew once without them: the same
// columns (declared type, collation and default as they stand), the same row
// ids and AUTOINCREMENT counter, the same indexes under their own names.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/catalog.h"
#include "platform/db/database.h"
#include "platform/db/database_impl.h"
#include "platform/db/error.h"
#include "platform/db/field_catalog.h"
#include "platform/db/table_rebuild.h"

namespace zq::db {

using detail::quote_ident;

void Database::delete_fields(const std::string& table, const std::vector<std::string>& fields) {
  if (fields.empty()) return;
  if (fields.size() == 1) {
    delete_field(table, fields.front());
    return;
  }
  Connection& c = detail::writable_conn(impl_);
  const auto t = detail::existing_table(c, table);

  // The checks of delete_field, field by field in the given order, as one
  // deletion after another would meet them (a name given twice is missing
  // the second time); the table in use is met with the first field.
  std::vector<int> gone;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string& field = fields[k];
    const int pos = t->field_pos(field);
    if (pos < 0 || std::find(gone.begin(), gone.end(), pos) != gone.end()) {
      throw jet_error(err::kItemNotFound, {"フィールド '" + t->def.name + "." + field + "'"});
    }
    for (std::size_t x = 0; x < t->indexes.size(); ++x) {
      const auto& cols = t->indexes[x].cols;
      if (std::find(cols.begin(), cols.end(), pos) != cols.end()) {
        throw jet_error(err::kFieldInIndex,
                        {"フィールド '" + t->def.name + "." + field + "'", "インデックス '" + t->def.indexes[x].name + "'"});
      }
    }
    if (k == 0 && c.table_in_use(t->id)) throw jet_error(err::kTableInUse, {t->def.name});
    gone.push_back(pos);
  }

  sqlite3* db = c.handle();
  std::vector<detail::DeclaredColumn> columns = detail::declared_columns(db, t->def.name);
  std::vector<std::string> dropped;
  for (int pos : gone) dropped.push_back(t->def.fields[static_cast<std::size_t>(pos)].name);
  auto is_dropped = [&](const std::string& column) {
    return std::any_of(dropped.begin(), dropped.end(),
                       [&](const std::string& d) { return sqlite3_stricmp(d.c_str(), column.c_str()) == 0; });
  };
  const auto kept = static_cast<std::size_t>(
      std::count_if(columns.begin(), columns.end(), [&](const detail::DeclaredColumn& col) { return !is_dropped(col.name); }));
  bool plain = !columns.empty() && kept + dropped.size() == columns.size();
  // Triggers and views would need their own care.
  if (detail::has_triggers_or_views(db)) plain = false;

  OpScope op(c, t->def.name);
  if (!plain) {
    // Not a table the layer made as it makes them: one field after another.
    for (const std::string& name : dropped) {
      detail::exec_sql(db, "ALTER TABLE " + t->quoted + " DROP COLUMN " + quote_ident(name));
    }
  } else {
    std::vector<detail::DeclaredColumn> kept_columns;
    for (const detail::DeclaredColumn& col : columns) {
      if (!is_dropped(col.name)) kept_columns.push_back(col);
    }
    detail::rebuild_table(db, *t, kept_columns, {});
  }
  for (int pos : gone) {
    const std::int64_t fid = t->field_ids[static_cast<std::size_t>(pos)];
    detail::forget_field(c, t->id, fid);
  }
  op.commit();
}

}  // namespace zq::db
