#include "platform/db/table_rebuild.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/db/stmt.h"

namespace zq::db::detail {

namespace {

// True when the CREATE TABLE statement `sql` declares columns and nothing
// else (no table constraint, foreign key, generated column or WITHOUT ROWID),
// with one primary key (the row id's): what the columns' declarations tell
// is then the whole table. Words are read outside quoted names and texts.
bool only_columns(std::string_view sql) {
  int primary = 0;
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '"' || c == '\'' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      i = sql.find(close, i + 1);
      if (i == std::string_view::npos) return false;
      ++i;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
    const std::string_view word = sql.substr(i, end - i);
    for (const char* banned : {"CONSTRAINT", "UNIQUE", "CHECK", "FOREIGN", "REFERENCES", "GENERATED", "AS", "WITHOUT"}) {
      if (sqlite3_strnicmp(word.data(), banned, static_cast<int>(word.size())) == 0 && std::strlen(banned) == word.size()) {
        return false;
      }
    }
    if (word.size() == 7 && sqlite3_strnicmp(word.data(), "PRIMARY", 7) == 0) ++primary;
    i = end;
  }
  return primary == 1;
}

}  // namespace

std::vector<DeclaredColumn> declared_columns(sqlite3* db, const std::string& table) {
  std::vector<DeclaredColumn> out;
  {
    Stmt create(db, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1");
    create.bind_text(1, table);
    if (!create.step() || create.is_null(0) || !only_columns(create.column_text(0))) return out;
  }
  Stmt info(db, "SELECT name, dflt_value, pk FROM pragma_table_xinfo(?1)");
  info.bind_text(1, table);
  while (info.step()) {
    DeclaredColumn col;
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
      if (col.name != kRowIdColumn || info.column_int(2) != 1) return {};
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

bool has_triggers_or_views(sqlite3* db) {
  Stmt s(db, "SELECT 1 FROM sqlite_schema WHERE type IN ('trigger', 'view') LIMIT 1");
  return s.step();
}

namespace {

// Up to this many rows a table is rebuilt through a temporary copy (see
// rebuild_table): about what a renaming costs in copied rows.
constexpr int kCopiedRows = 2000;

bool few_rows(sqlite3* db, const TableInfo& t) {
  Stmt s(db, "SELECT 1 FROM " + t.quoted + " LIMIT 1 OFFSET " + std::to_string(kCopiedRows));
  return !s.step();
}

// Copies the rows of `from` in row-id order into `into`: `names` take
// `sources`, the rows that meet `gone` left out (a row whose condition is
// Null stays, as a DELETE keeps it).
void copy_rows(sqlite3* db, const std::string& into, const std::string& names, const std::string& sources,
               const std::string& from, const Condition* gone) {
  std::string sql = "INSERT INTO " + into + " (" + names + ") SELECT " + sources + " FROM " + from;
  if (gone != nullptr) {
    // No condition at all: every row goes.
    const std::string_view where = " WHERE ";
    sql += gone->sql.empty() ? std::string(" WHERE 0") : " WHERE (" + gone->sql.substr(where.size()) + ") IS NOT TRUE";
  }
  Stmt s(db, sql + " ORDER BY " + quote_ident(kRowIdColumn));
  if (gone != nullptr) {
    int n = 0;
    for (const Value& v : gone->values) s.bind_value(++n, v);
  }
  s.exec();
}

}  // namespace

std::vector<DeclaredColumn> small_table_columns(sqlite3* db, const TableInfo& t) {
  if (!few_rows(db, t) || has_triggers_or_views(db)) return {};
  return declared_columns(db, t.def.name);
}

void rebuild_table(sqlite3* db, const TableInfo& t, const std::vector<DeclaredColumn>& columns,
                   const std::vector<DeclaredColumn>& added, const Condition* gone) {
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
  // `names` in the new table take `sources` of the old one.
  std::string decls, names, sources;
  for (const DeclaredColumn& col : columns) {
    decls += (decls.empty() ? "" : ", ") + quote_ident(col.name) + " " + col.decl;
    names += (names.empty() ? "" : ", ") + quote_ident(col.name);
    sources += (sources.empty() ? "" : ", ") + quote_ident(col.from.empty() ? col.name : col.from);
  }
  for (const DeclaredColumn& col : added) decls += ", " + quote_ident(col.name) + " " + col.decl;
  const std::string by_id = " ORDER BY " + quote_ident(kRowIdColumn);
  if (few_rows(db, t)) {
    // The rows wait in a temporary table while the table is made anew under
    // its own name: two copies of a few rows cost less than the renaming of
    // a fresh table into place, for which SQLite reads and checks every
    // definition of the file again. The copy declares the same columns (the
    // row id without its counter, which sqlite_sequence keeps apart), so
    // every value comes back as it was.
    std::string copy_decls;
    for (const DeclaredColumn& col : columns) {
      copy_decls += (copy_decls.empty() ? "" : ", ") + quote_ident(col.name) + " " +
                    (col.name == kRowIdColumn ? std::string("INTEGER PRIMARY KEY") : col.decl);
    }
    const std::string copy = "temp." + quote_ident("__zq_rebuild" + std::to_string(t.id));
    exec_sql(db, "CREATE TABLE " + copy + " (" + copy_decls + ")");
    copy_rows(db, copy, names, sources, t.quoted, gone);
    exec_sql(db, "DROP TABLE " + t.quoted);
    exec_sql(db, "CREATE TABLE " + t.quoted + " (" + decls + ")");
    exec_sql(db, "INSERT INTO " + t.quoted + " (" + names + ") SELECT " + names + " FROM " + copy + by_id);
    exec_sql(db, "DROP TABLE " + copy);
  } else {
    const std::string fresh = quote_ident("__zq_rebuild" + std::to_string(t.id));
    exec_sql(db, "CREATE TABLE " + fresh + " (" + decls + ")");
    copy_rows(db, fresh, names, sources, t.quoted, gone);
    exec_sql(db, "DROP TABLE " + t.quoted);
    exec_sql(db, "ALTER TABLE " + fresh + " RENAME TO " + t.quoted);
  }
  for (const std::string& sql : index_sql) exec_sql(db, sql);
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
}

}  // namespace zq::db::detail
