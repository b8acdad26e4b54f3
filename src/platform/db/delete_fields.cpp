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

namespace zq::db {

namespace {

using detail::quote_ident;
using detail::Stmt;

// One column of the SQLite table as it is declared now.
struct Column {
  std::string name;
  std::string decl;  // everything after the name
};

// The columns of `table` in their order, each declared as it stands: type,
// collation, default, and the row id's primary key. Empty when the table has
// a column whose declaration cannot be read back.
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

}  // namespace

void Database::delete_fields(const std::string& table, const std::vector<std::string>& fields) {
  if (fields.empty()) return;
  if (fields.size() == 1) {
    delete_field(table, fields.front());
    return;
  }
  if (!impl_ || !impl_->is_open()) throw jet_error(err::kObjectInvalid, {"Database"});
  impl_->check_writable();
  Connection& c = impl_->conn();
  auto t = c.find_table(table);
  if (!t) throw jet_error(err::kItemNotFound, {"table " + table});

  // The checks of delete_field, field by field in the given order, as one
  // deletion after another would meet them (a name given twice is missing
  // the second time); the table in use is met with the first field.
  std::vector<int> gone;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string& field = fields[k];
    const int pos = t->field_pos(field);
    if (pos < 0 || std::find(gone.begin(), gone.end(), pos) != gone.end()) {
      throw jet_error(err::kItemNotFound, {"field " + field});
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
  std::vector<Column> columns = declared_columns(db, t->def.name);
  std::vector<std::string> dropped;
  for (int pos : gone) dropped.push_back(t->def.fields[static_cast<std::size_t>(pos)].name);
  auto is_dropped = [&](const std::string& column) {
    return std::any_of(dropped.begin(), dropped.end(),
                       [&](const std::string& d) { return sqlite3_stricmp(d.c_str(), column.c_str()) == 0; });
  };
  const auto kept = static_cast<std::size_t>(
      std::count_if(columns.begin(), columns.end(), [&](const Column& col) { return !is_dropped(col.name); }));
  bool plain = !columns.empty() && kept + dropped.size() == columns.size();
  {
    // Triggers and views would need their own care.
    Stmt s(db, "SELECT 1 FROM sqlite_schema WHERE type IN ('trigger', 'view') LIMIT 1");
    if (s.step()) plain = false;
  }

  OpScope op(c, true);
  if (!plain) {
    // Not a table the layer made as it makes them: one field after another.
    for (const std::string& name : dropped) {
      detail::exec_sql(db, "ALTER TABLE " + t->quoted + " DROP COLUMN " + quote_ident(name));
    }
  } else {
    std::vector<std::string> index_sql;
    {
      Stmt s(db, "SELECT sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL ORDER BY rowid");
      s.bind_text(1, t->def.name);
      while (s.step()) index_sql.push_back(s.column_text(0));
    }
    std::optional<std::int64_t> sequence;
    {
      Stmt s(db, "SELECT seq FROM sqlite_sequence WHERE name = ?1");
      s.bind_text(1, t->def.name);
      if (s.step()) sequence = s.column_int(0);
    }
    const std::string fresh = quote_ident("__zq_rebuild" + std::to_string(t->id));
    std::string decls, names;
    for (const Column& col : columns) {
      if (is_dropped(col.name)) continue;
      decls += (decls.empty() ? "" : ", ") + quote_ident(col.name) + " " + col.decl;
      names += (names.empty() ? "" : ", ") + quote_ident(col.name);
    }
    detail::exec_sql(db, "CREATE TABLE " + fresh + " (" + decls + ")");
    detail::exec_sql(db, "INSERT INTO " + fresh + " (" + names + ") SELECT " + names + " FROM " + t->quoted +
                             " ORDER BY " + quote_ident(detail::kRowIdColumn));
    detail::exec_sql(db, "DROP TABLE " + t->quoted);
    detail::exec_sql(db, "ALTER TABLE " + fresh + " RENAME TO " + t->quoted);
    for (const std::string& sql : index_sql) detail::exec_sql(db, sql);
    if (sequence) {
      // The counter goes on from where it stood, so that no row id is handed
      // out twice.
      Stmt u(db, "UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1");
      u.bind_text(1, t->def.name);
      u.bind_int(2, *sequence);
      u.exec();
      if (sqlite3_changes(db) == 0) {
        Stmt i(db, "INSERT INTO sqlite_sequence(name, seq) VALUES (?1, ?2)");
        i.bind_text(1, t->def.name);
        i.bind_int(2, *sequence);
        i.exec();
      }
    }
  }
  for (int pos : gone) {
    const std::int64_t fid = t->field_ids[static_cast<std::size_t>(pos)];
    detail::forget_field(c, t->id, fid);
  }
  op.commit();
}

}  // namespace zq::db
