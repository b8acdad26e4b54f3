// Deleting several fields of one table at once. SQLite's DROP COLUMN writes
// every row of the table again for each column, so a dozen fields cost a
// dozen passes; here the table is built anew once without them: the same
// columns (declared type, collation and default as they stand), the same row
// ids and AUTOINCREMENT counter, the same indexes under their own names.
// The same rebuild can leave out rows that would be deleted just before.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/catalog.h"
#include "platform/db/conditions.h"
#include "platform/db/database.h"
#include "platform/db/database_impl.h"
#include "platform/db/error.h"
#include "platform/db/field_catalog.h"
#include "platform/db/table_rebuild.h"

namespace zq::db {

using detail::quote_ident;

namespace {

// The positions of `fields` in `t`, with the checks of delete_field, field
// by field in the given order, as one deletion after another would meet them
// (a name given twice is missing the second time); the table in use is met
// with the first field.
std::vector<int> deleted_positions(Connection& c, const detail::TableInfo& t, const std::vector<std::string>& fields) {
  std::vector<int> gone;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string& field = fields[k];
    const int pos = t.field_pos(field);
    if (pos < 0 || std::find(gone.begin(), gone.end(), pos) != gone.end()) {
      throw jet_error(err::kItemNotFound, {"フィールド '" + t.def.name + "." + field + "'"});
    }
    for (std::size_t x = 0; x < t.indexes.size(); ++x) {
      const auto& cols = t.indexes[x].cols;
      if (std::find(cols.begin(), cols.end(), pos) != cols.end()) {
        throw jet_error(err::kFieldInIndex,
                        {"フィールド '" + t.def.name + "." + field + "'", "インデックス '" + t.def.indexes[x].name + "'"});
      }
    }
    if (k == 0 && c.table_in_use(t.id)) throw jet_error(err::kTableInUse, {t.def.name});
    gone.push_back(pos);
  }
  return gone;
}

// The columns of `t` that stay when the fields at `gone` are deleted, when
// one rebuild can delete them: the table is one the layer made as it makes
// them, and the file holds no trigger or view, which would need their own
// care. Empty otherwise.
std::vector<detail::DeclaredColumn> kept_columns(sqlite3* db, const detail::TableInfo& t, const std::vector<int>& gone) {
  std::vector<detail::DeclaredColumn> columns = detail::declared_columns(db, t.def.name);
  if (columns.empty() || detail::has_triggers_or_views(db)) return {};
  std::vector<detail::DeclaredColumn> kept;
  for (detail::DeclaredColumn& col : columns) {
    const bool dropped = std::any_of(gone.begin(), gone.end(), [&](int pos) {
      return sqlite3_stricmp(t.def.fields[static_cast<std::size_t>(pos)].name.c_str(), col.name.c_str()) == 0;
    });
    if (!dropped) kept.push_back(std::move(col));
  }
  if (kept.size() + gone.size() != columns.size()) return {};
  return kept;
}

// The fields at `gone` leave the catalog.
void forget_fields(Connection& c, const detail::TableInfo& t, const std::vector<int>& gone) {
  for (int pos : gone) detail::forget_field(c, t.id, t.field_ids[static_cast<std::size_t>(pos)]);
}

}  // namespace

void Database::delete_fields(const std::string& table, const std::vector<std::string>& fields) {
  if (fields.empty()) return;
  if (fields.size() == 1) {
    delete_field(table, fields.front());
    return;
  }
  Connection& c = detail::writable_conn(impl_);
  const auto t = detail::existing_table(c, table);
  const std::vector<int> gone = deleted_positions(c, *t, fields);

  sqlite3* db = c.handle();
  const std::vector<detail::DeclaredColumn> kept = kept_columns(db, *t, gone);
  OpScope op(c, t->def.name);
  if (kept.empty()) {
    // Not a table the layer made as it makes them: one field after another.
    for (int pos : gone) {
      detail::exec_sql(db, "ALTER TABLE " + t->quoted + " DROP COLUMN " +
                               quote_ident(t->def.fields[static_cast<std::size_t>(pos)].name));
    }
  } else {
    detail::rebuild_table(db, *t, kept, {});
  }
  forget_fields(c, *t, gone);
  op.commit();
}

void Database::delete_rows_and_fields(const std::string& table, const std::vector<Where>& rows,
                                      const std::vector<std::string>& fields) {
  Connection& c = detail::writable_conn(impl_);
  const auto t = c.table(table, err::kTableNotFound);
  const detail::Condition gone_rows = detail::where_clause(*t, rows);
  // Where delete_fields would not rebuild the table, or fails, the rows go
  // first, as delete_rows removes them.
  const auto one_then_other = [&] {
    delete_rows(table, rows);
    delete_fields(table, fields);
  };
  if (fields.size() < 2) return one_then_other();
  std::vector<int> gone;
  try {
    gone = deleted_positions(c, *t, fields);
  } catch (const Error&) {
    delete_rows(table, rows);
    throw;
  }
  const std::vector<detail::DeclaredColumn> kept = kept_columns(c.handle(), *t, gone);
  if (kept.empty()) return one_then_other();
  OpScope op(c, t->def.name);
  detail::rebuild_table(c.handle(), *t, kept, {}, &gone_rows);
  forget_fields(c, *t, gone);
  op.commit();
}

}  // namespace zq::db
