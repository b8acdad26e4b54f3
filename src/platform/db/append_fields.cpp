// Appending several fields to one table at once. SQLite's ADD COLUMN reads
// the whole schema of the file again after each column, so that a few dozen
// fields cost a few dozen readings of every table's definition; a table of
// few rows is built anew once with all of them instead: the same columns
// (declared type, collation and default as they stand) followed by the new
// ones, the same row ids and AUTOINCREMENT counter, the same indexes under
// their own names. A larger table takes one ADD COLUMN each, which leaves
// its rows as they are. Existing rows hold Null in the new fields, as after
// append_field.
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

namespace {

using detail::quote_ident;

// Below this many fields, one ADD COLUMN each costs less than a rebuild.
constexpr std::size_t kRebuildFrom = 4;

// The table built anew with `added` after its columns. False, with nothing
// changed, when the table is not one of few rows the layer made as it makes
// them.
bool rebuild_with(sqlite3* db, const detail::TableInfo& t, const std::vector<Field>& added) {
  const std::vector<detail::DeclaredColumn> columns = detail::small_table_columns(db, t);
  if (columns.empty()) return false;
  std::vector<detail::DeclaredColumn> fields;
  for (const Field& f : added) fields.push_back({f.name, detail::column_decl(f.type), {}});
  detail::rebuild_table(db, t, columns, fields);
  return true;
}

}  // namespace

void Database::append_fields(const std::string& table, const std::vector<Field>& fields) {
  if (fields.size() < kRebuildFrom) {
    for (const Field& f : fields) append_field(table, f);
    return;
  }
  Connection& c = detail::writable_conn(impl_);
  const auto t = detail::existing_table(c, table);

  // The checks of append_field, field by field in the given order, as one
  // append after another would meet them; the table in use is met with the
  // first field.
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const Field& f = fields[k];
    detail::check_new_field(f);
    bool exists = t->field_pos(f.name) >= 0;
    for (std::size_t j = 0; j < k && !exists; ++j) exists = detail::name_equals(fields[j].name, f.name);
    if (exists) throw jet_error(err::kFieldExists, {f.name});
    if (k == 0 && c.table_in_use(t->id)) throw jet_error(err::kTableInUse, {t->def.name});
  }

  sqlite3* db = c.handle();
  OpScope op(c, t->def.name);
  if (!rebuild_with(db, *t, fields)) {
    for (const Field& f : fields) {
      detail::exec_sql(db, "ALTER TABLE " + t->quoted + " ADD COLUMN " + quote_ident(f.name) + " " +
                               detail::column_decl(f.type));
    }
  }
  for (const Field& f : fields) detail::catalog_add_field(c, t->id, f);
  op.commit();
}

}  // namespace zq::db
