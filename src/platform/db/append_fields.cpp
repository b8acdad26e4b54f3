// Appending several fields to one table at once. SQLite's ADD COLUMN reads
// the whole schema of the file again after each column, so that a few dozen
// fields cost a few dozen readings of every table's definition; here the
// table is built anew once with all of them: the same columns (declared
// type, collation and default as they stand) followed by the new ones, the
// same row ids and AUTOINCREMENT counter, the same indexes under their own
// names. Existing rows hold Null in the new fields, as after append_field.
#include <optional>
#include <string>
#include <vector>

#include "platform/db/catalog.h"
#include "platform/db/database.h"
#include "platform/db/database_impl.h"
#include "platform/db/error.h"
#include "platform/db/field_catalog.h"

namespace zq::db {

namespace {

using detail::quote_ident;
using detail::Stmt;

// Below this many fields, one ADD COLUMN each costs less than a rebuild.
constexpr std::size_t kRebuildFrom = 4;

struct Column {
  std::string name;
  std::string decl;  // everything after the name
};

// The columns of `table` in their order, each declared as it stands. Empty
// when a column's declaration cannot be read back.
std::vector<Column> declared_columns(sqlite3* db, const std::string& table) {
  std::vector<Column> out;
  Stmt info(db, "SELECT name, dflt_value, pk FROM pragma_table_xinfo(?1)");
  info.bind_text(1, table);
  while (info.step()) {
    Column col;
    col.name = info.column_text(0);
    const char* type = nullptr;
    const char* collation = nullptr;
    int not_null = 0, primary = 0, autoinc = 0;
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), col.name.c_str(), &type, &collation, &not_null,
                                      &primary, &autoinc) != SQLITE_OK) {
      return {};
    }
    col.decl = type ? type : "";
    if (primary) {
      if (col.name != detail::kRowIdColumn || info.column_int(2) != 1) return {};
      col.decl += " PRIMARY KEY";
      if (autoinc) col.decl += " AUTOINCREMENT";
    } else {
      if (collation && sqlite3_stricmp(collation, "BINARY") != 0) col.decl += std::string(" COLLATE ") + collation;
      if (not_null) col.decl += " NOT NULL";
      if (!info.is_null(1)) col.decl += " DEFAULT " + info.column_text(1);
    }
    out.push_back(std::move(col));
  }
  return out;
}

// The table built anew with `added` after its columns. False, with nothing
// changed, when the table is not one the layer made as it makes them.
bool rebuild_with(sqlite3* db, const detail::TableInfo& t, const std::vector<Field>& added) {
  const std::vector<Column> columns = declared_columns(db, t.def.name);
  if (columns.empty()) return false;
  {
    // Triggers and views would need their own care.
    Stmt s(db, "SELECT 1 FROM sqlite_schema WHERE type IN ('trigger', 'view') LIMIT 1");
    if (s.step()) return false;
  }
  std::vector<std::string> index_sql;
  {
    Stmt s(db, "SELECT sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL ORDER BY rowid");
    s.bind_text(1, t.def.name);
    while (s.step()) index_sql.push_back(s.column_text(0));
  }
  std::optional<std::int64_t> sequence;
  {
    Stmt s(db, "SELECT seq FROM sqlite_sequence WHERE name = ?1");
    s.bind_text(1, t.def.name);
    if (s.step()) sequence = s.column_int(0);
  }
  const std::string fresh = quote_ident("__zq_rebuild" + std::to_string(t.id));
  std::string decls, names;
  for (const Column& col : columns) {
    decls += (decls.empty() ? "" : ", ") + quote_ident(col.name) + " " + col.decl;
    names += (names.empty() ? "" : ", ") + quote_ident(col.name);
  }
  for (const Field& f : added) decls += ", " + quote_ident(f.name) + " " + detail::column_decl(f.type);
  detail::exec_sql(db, "CREATE TABLE " + fresh + " (" + decls + ")");
  detail::exec_sql(db, "INSERT INTO " + fresh + " (" + names + ") SELECT " + names + " FROM " + t.quoted +
                           " ORDER BY " + quote_ident(detail::kRowIdColumn));
  detail::exec_sql(db, "DROP TABLE " + t.quoted);
  detail::exec_sql(db, "ALTER TABLE " + fresh + " RENAME TO " + t.quoted);
  for (const std::string& sql : index_sql) detail::exec_sql(db, sql);
  if (sequence) {
    // The counter goes on from where it stood, so that no row id is handed
    // out twice.
    Stmt u(db, "UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1");
    u.bind_text(1, t.def.name);
    u.bind_int(2, *sequence);
    u.exec();
    if (sqlite3_changes(db) == 0) {
      Stmt i(db, "INSERT INTO sqlite_sequence(name, seq) VALUES (?1, ?2)");
      i.bind_text(1, t.def.name);
      i.bind_int(2, *sequence);
      i.exec();
    }
  }
  return true;
}

}  // namespace

void Database::append_fields(const std::string& table, const std::vector<Field>& fields) {
  if (fields.size() < kRebuildFrom) {
    for (const Field& f : fields) append_field(table, f);
    return;
  }
  if (!impl_ || !impl_->is_open()) throw jet_error(err::kObjectInvalid, {"Database"});
  impl_->check_writable();
  Connection& c = impl_->conn();
  auto t = c.find_table(table);
  if (!t) throw jet_error(err::kItemNotFound, {"table " + table});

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
  OpScope op(c, true);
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
