// Schema changes: tables, fields and indexes, each applied to the SQLite
// table and the catalog inside one savepoint, so that a failure (or the
// rollback of an enclosing transaction) leaves both as they were.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>

#include "platform/db/catalog.h"
#include "platform/db/cp932.h"
#include "platform/db/database.h"
#include "platform/db/database_impl.h"
#include "platform/db/error.h"
#include "platform/db/field_catalog.h"
#include "platform/db/table_rebuild.h"

namespace zq::db {

namespace {

using detail::quote_ident;
using detail::Stmt;

DatabaseImpl& open_impl(const std::shared_ptr<DatabaseImpl>& impl) {
  if (!impl || !impl->is_open()) {
    throw jet_error(err::kObjectInvalid, {"Database"});
  }
  return *impl;
}

[[noreturn]] void item_not_found(const std::string& what) {
  throw jet_error(err::kItemNotFound, {what});
}

using detail::existing_table;
using detail::writable_conn;

int existing_field(const detail::TableInfo& t, const std::string& name) {
  const int pos = t.field_pos(name);
  if (pos < 0) item_not_found("フィールド '" + t.def.name + "." + name + "'");
  return pos;
}

// The position after the last field or index of a table; `catalog` is
// __zq_fields or __zq_indexes.
int next_position(Connection& c, std::string_view catalog, std::int64_t table_id) {
  Stmt& s = c.stmt("SELECT coalesce(max(position), -1) + 1 FROM " + std::string(catalog) + " WHERE table_id = ?1");
  s.bind_int(1, table_id);
  s.step();
  const int position = static_cast<int>(s.column_int(0));
  s.reset();
  return position;
}

void check_not_in_use(Connection& c, const detail::TableInfo& t) {
  if (c.table_in_use(t.id)) {
    throw jet_error(err::kTableInUse, {t.def.name});
  }
}

bool in_an_index(const detail::TableInfo& t, int pos) {
  return std::any_of(t.indexes.begin(), t.indexes.end(), [&](const detail::IndexInfo& ix) {
    return std::find(ix.cols.begin(), ix.cols.end(), pos) != ix.cols.end();
  });
}

// The declared column of the field `name` in `columns`; end when there is
// not exactly one (SQLite's column names compare without case).
std::vector<detail::DeclaredColumn>::iterator declared(std::vector<detail::DeclaredColumn>& columns,
                                                       const std::string& name) {
  auto same = [&](const detail::DeclaredColumn& col) { return sqlite3_stricmp(col.name.c_str(), name.c_str()) == 0; };
  const auto it = std::find_if(columns.begin(), columns.end(), same);
  if (it == columns.end() || std::find_if(std::next(it), columns.end(), same) != columns.end()) return columns.end();
  return it;
}

// The column `from` of `columns` renamed `to`, taking its values from
// `from` in a rebuild; false when `columns` has no such column.
bool rename_declared(std::vector<detail::DeclaredColumn>& columns, const std::string& from, const std::string& to) {
  const auto it = declared(columns, from);
  if (it == columns.end()) return false;
  it->from = it->name;
  it->name = to;
  return true;
}

// The column `name` taken out of `columns`; false when `columns` has no such
// column.
bool drop_declared(std::vector<detail::DeclaredColumn>& columns, const std::string& name) {
  const auto it = declared(columns, name);
  if (it == columns.end()) return false;
  columns.erase(it);
  return true;
}

// Renames the column of the field at `pos` of `t` from `from` to `to`: a
// small table is built anew with the column renamed, unless an index names
// the column; otherwise SQLite renames it.
void rename_column(Connection& c, const detail::TableInfo& t, int pos, const std::string& from,
                   const std::string& to) {
  std::vector<detail::DeclaredColumn> columns;
  if (!in_an_index(t, pos)) columns = detail::small_table_columns(c.handle(), t);
  if (rename_declared(columns, from, to)) {
    detail::rebuild_table(c.handle(), t, columns, {});
  } else {
    detail::exec_sql(c.handle(), "ALTER TABLE " + t.quoted + " RENAME COLUMN " + quote_ident(from) + " TO " +
                                     quote_ident(to));
  }
}

std::int64_t insert_field(Connection& c, std::int64_t table_id, const Field& f, int position) {
  Stmt& s = c.stmt(
      "INSERT INTO __zq_fields(table_id, name, position, type, size, allow_zero_length, required, "
      "default_value, attributes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  s.bind_int(1, table_id);
  s.bind_text(2, f.name);
  s.bind_int(3, position);
  s.bind_int(4, static_cast<int>(f.type));
  s.bind_int(5, f.type == DataType::Text ? (f.size > 0 ? f.size : 255) : f.size);
  s.bind_int(6, f.allow_zero_length ? 1 : 0);
  s.bind_int(7, f.required ? 1 : 0);
  s.bind_text(8, f.default_value);
  s.bind_int(9, f.attributes);
  s.exec();
  return sqlite3_last_insert_rowid(c.handle());
}

void upsert_property(Connection& c, std::int64_t table_id, std::int64_t field_id, const Property& p) {
  if (p.name.empty()) throw jet_error(err::kInvalidName, {p.name});
  // Texts of properties are not limited to a text field's size.
  const Value v = convert_for_field(p.value, p.type == DataType::Text ? DataType::Memo : p.type, 0);
  Stmt& u = c.stmt("UPDATE __zq_properties SET type = ?4, value = ?5 WHERE table_id = ?1 AND field_id = ?2 AND name = ?3");
  u.bind_int(1, table_id);
  u.bind_int(2, field_id);
  u.bind_text(3, p.name);
  u.bind_int(4, static_cast<int>(p.type));
  u.bind_value(5, v);
  u.exec();
  if (sqlite3_changes(c.handle()) > 0) return;
  Stmt& s = c.stmt(
      "INSERT INTO __zq_properties(table_id, field_id, name, position, type, value) "
      "VALUES (?1, ?2, ?3, (SELECT coalesce(max(position), 0) + 1 FROM __zq_properties), ?4, ?5)");
  s.bind_int(1, table_id);
  s.bind_int(2, field_id);
  s.bind_text(3, p.name);
  s.bind_int(4, static_cast<int>(p.type));
  s.bind_value(5, v);
  s.exec();
}

// The declaration of the column of field `f`, with `fill` as its default
// when given.
std::string filled_decl(const Field& f, const std::optional<std::string>& fill) {
  std::string decl = detail::column_decl(f.type);
  if (fill) decl += " DEFAULT " + *fill;
  return decl;
}

// Adds the column; `fill`, when given, is the integer every existing row reads
// (SQLite keeps it as the column's default, so no row is rewritten; the layer
// names every column when it inserts, so new rows still get the field's own
// default).
void add_column(Connection& c, const std::string& quoted_table, const Field& f,
                const std::optional<std::string>& fill = std::nullopt) {
  detail::exec_sql(c.handle(), "ALTER TABLE " + quoted_table + " ADD COLUMN " + quote_ident(f.name) + " " +
                                   filled_decl(f, fill));
}

// Numbers take a fill value as the column's default, written as a literal
// of the stored form (an integer; a real that reads back to the same double):
// existing rows read it without being rewritten.
std::optional<std::string> column_fill(const Field& f, const Value& v) {
  if (v.is_null()) return std::nullopt;
  switch (f.type) {
    case DataType::Boolean: return std::to_string(v.to_bool() ? -1 : 0);
    case DataType::Byte: case DataType::Integer: case DataType::Long: return std::to_string(v.to_int());
    case DataType::Currency: return std::to_string(v.currency_scaled());
    case DataType::Single: case DataType::Double: {
      const double d = v.to_double();
      if (!std::isfinite(d)) return std::nullopt;
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", d);
      std::string text = buf;
      if (text.find_first_of(".e") == std::string::npos) text += ".0";
      return text;
    }
    default: return std::nullopt;
  }
}

// An SQL condition that holds where column `col` stores `v` (bound as the
// next parameter, unless Null) as an assignment of `v` stores it: a Null, an
// integer in an INTEGER column, a text byte for byte. Other values are never
// taken as held, as the stored form of a real can differ from the one bound.
std::string stored_as(const std::string& col, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return col + " IS NULL";
    case Value::Kind::Boolean:
    case Value::Kind::Integer:
    case Value::Kind::Currency: return "(typeof(" + col + ") = 'integer' AND " + col + " = ?)";
    case Value::Kind::Text: return "(typeof(" + col + ") = 'text' AND " + col + " = ? COLLATE BINARY)";
    default: return "(0 AND ? IS NULL)";
  }
}

void check_field_def(const Field& f) {
  detail::check_name(f.name);
  switch (f.type) {
    case DataType::Boolean: case DataType::Byte: case DataType::Integer: case DataType::Long:
    case DataType::Currency: case DataType::Single: case DataType::Double: case DataType::Date:
    case DataType::Binary: case DataType::Text: case DataType::LongBinary: case DataType::Memo: break;
    default: throw jet_error(err::kInvalidArgument, {"フィールド '" + f.name + "'", "Type"});
  }
  if (f.type == DataType::Text && (f.size < 0 || f.size > 255)) {
    throw jet_error(err::kInvalidArgument, {"フィールド '" + f.name + "'", "Size"});
  }
}

// Field positions of an index's fields in `fields`; 3265 for a missing one.
std::vector<int> resolve_index_fields(const Index& idx, const std::vector<Field>& fields) {
  if (idx.fields.empty()) throw jet_error(err::kNoFieldDefined, {idx.name});
  std::vector<int> cols;
  for (const IndexField& f : idx.fields) {
    int pos = -1;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (detail::name_equals(fields[i].name, f.name)) pos = static_cast<int>(i);
    if (pos < 0) item_not_found("インデックス '" + idx.name + "' のフィールド '" + f.name + "'");
    cols.push_back(pos);
  }
  return cols;
}

// Makes the SQLite index and its catalog rows.
void create_index(Connection& c, std::int64_t table_id, const std::string& quoted_table, const Index& idx,
                  const std::vector<int>& cols, const std::vector<Field>& fields,
                  const std::vector<std::int64_t>& field_ids, int position) {
  detail::check_name(idx.name);
  Stmt& ins = c.stmt(
      "INSERT INTO __zq_indexes(table_id, name, position, is_primary, is_unique, ignore_nulls, is_required, sql_name) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '')");
  ins.bind_int(1, table_id);
  ins.bind_text(2, idx.name);
  ins.bind_int(3, position);
  ins.bind_int(4, idx.primary);
  ins.bind_int(5, idx.unique || idx.primary);
  ins.bind_int(6, idx.ignore_nulls);
  ins.bind_int(7, idx.required);
  ins.exec();
  const std::int64_t index_id = sqlite3_last_insert_rowid(c.handle());
  const std::string sql_name = "__zq_ix" + std::to_string(index_id);
  Stmt& nm = c.stmt("UPDATE __zq_indexes SET sql_name = ?2 WHERE id = ?1");
  nm.bind_int(1, index_id);
  nm.bind_text(2, sql_name);
  nm.exec();
  Stmt& f = c.stmt("INSERT INTO __zq_index_fields(index_id, position, field_id, descending) VALUES (?1, ?2, ?3, ?4)");
  std::string col_sql;
  for (std::size_t k = 0; k < cols.size(); ++k) {
    f.bind_int(1, index_id);
    f.bind_int(2, static_cast<std::int64_t>(k));
    f.bind_int(3, field_ids[static_cast<std::size_t>(cols[k])]);
    f.bind_int(4, idx.fields[k].descending);
    f.exec();
    col_sql += (k ? ", " : "") + quote_ident(fields[static_cast<std::size_t>(cols[k])].name) +
               (idx.fields[k].descending ? " DESC" : "");
  }
  if (idx.primary || idx.required) {
    // Jet refuses such an index over rows that hold Nulls in its fields.
    std::string cond;
    for (std::size_t k = 0; k < cols.size(); ++k) {
      cond += (k ? " OR " : "") + quote_ident(fields[static_cast<std::size_t>(cols[k])].name) + " IS NULL";
    }
    Stmt probe(c.handle(), "SELECT 1 FROM " + quoted_table + " WHERE " + cond + " LIMIT 1");
    if (probe.step()) throw jet_error(err::kNullInIndex, {"インデックス '" + idx.name + "'"});
  }
  detail::exec_sql(c.handle(), std::string("CREATE ") + ((idx.unique || idx.primary) ? "UNIQUE " : "") + "INDEX " +
                                   quote_ident(sql_name) + " ON " + quoted_table + " (" + col_sql + ")");
}

void check_new_indexes(const std::vector<Index>& existing, const Index& idx) {
  for (const Index& e : existing) {
    if (detail::name_equals(e.name, idx.name)) {
      throw jet_error(err::kIndexExists, {"インデックス '" + idx.name + "'"});
    }
    if (e.primary && idx.primary) throw jet_error(err::kPrimaryExists, {"インデックス '" + idx.name + "'"});
  }
}

void rename_documents(Connection& c, const std::string& from, const std::string& to) {
  Stmt& p = c.stmt("UPDATE __zq_permissions SET document = ?2 WHERE container = 'Tables' AND document = ?1");
  p.bind_text(1, from);
  p.bind_text(2, to);
  p.exec();
  Stmt& o = c.stmt("UPDATE __zq_owners SET document = ?2 WHERE container = 'Tables' AND document = ?1");
  o.bind_text(1, from);
  o.bind_text(2, to);
  o.exec();
}

}  // namespace

namespace detail {

Connection& writable_conn(const std::shared_ptr<DatabaseImpl>& impl) {
  DatabaseImpl& d = open_impl(impl);
  d.check_writable();
  return d.conn();
}

std::shared_ptr<const TableInfo> existing_table(Connection& c, const std::string& name) {
  return c.table(name, err::kItemNotFound);
}

void check_new_field(const Field& f) { check_field_def(f); }

std::int64_t catalog_add_field(Connection& c, std::int64_t table_id, const Field& f) {
  const int position = next_position(c, "__zq_fields", table_id);
  const std::int64_t fid = insert_field(c, table_id, f, position);
  for (const Property& p : f.properties) upsert_property(c, table_id, fid, p);
  return fid;
}

}  // namespace detail

std::vector<std::string> Database::table_names() const { return open_impl(impl_).conn().table_names(); }

std::vector<TableDef> Database::table_defs() const {
  Connection& c = open_impl(impl_).conn();
  std::vector<TableDef> defs;
  for (const std::string& n : c.table_names()) {
    if (auto t = c.find_table(n)) defs.push_back(t->def);
  }
  return defs;
}

bool Database::has_table(const std::string& name) const { return open_impl(impl_).conn().find_table(name) != nullptr; }

TableDef Database::table_def(const std::string& name) const {
  return existing_table(open_impl(impl_).conn(), name)->def;
}

void Database::create_table(const TableDef& def) {
  Connection& c = writable_conn(impl_);
  detail::check_name(def.name);
  if (c.find_table(def.name)) throw jet_error(err::kTableExists, {def.name});
  if (def.fields.empty()) throw jet_error(err::kNoFieldDefined, {def.name});
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    check_field_def(def.fields[i]);
    for (std::size_t j = 0; j < i; ++j) {
      if (detail::name_equals(def.fields[i].name, def.fields[j].name)) {
        throw jet_error(err::kFieldExists, {def.fields[i].name});
      }
    }
  }
  std::vector<std::vector<int>> index_cols;
  for (std::size_t k = 0; k < def.indexes.size(); ++k) {
    check_new_indexes(std::vector<Index>(def.indexes.begin(), def.indexes.begin() + static_cast<long>(k)),
                      def.indexes[k]);
    index_cols.push_back(resolve_index_fields(def.indexes[k], def.fields));
  }

  OpScope op(c, def.name);
  const std::string quoted = quote_ident(def.name);
  // AUTOINCREMENT: a row id is never handed out twice in the file, so a row
  // added after a delete never takes the id of a row a recordset selected.
  std::string cols = quote_ident(detail::kRowIdColumn) + " INTEGER PRIMARY KEY AUTOINCREMENT";
  for (const Field& f : def.fields) cols += ", " + quote_ident(f.name) + " " + detail::column_decl(f.type);
  detail::exec_sql(c.handle(), "CREATE TABLE " + quoted + " (" + cols + ")");
  Stmt& t = c.stmt("INSERT INTO __zq_tables(name) VALUES (?1)");
  t.bind_text(1, def.name);
  t.exec();
  const std::int64_t table_id = sqlite3_last_insert_rowid(c.handle());
  std::vector<std::int64_t> field_ids;
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    field_ids.push_back(insert_field(c, table_id, def.fields[i], static_cast<int>(i)));
  }
  for (std::size_t k = 0; k < def.indexes.size(); ++k) {
    create_index(c, table_id, quoted, def.indexes[k], index_cols[k], def.fields, field_ids, static_cast<int>(k));
  }
  for (const Property& p : def.properties) upsert_property(c, table_id, 0, p);
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    for (const Property& p : def.fields[i].properties) upsert_property(c, table_id, field_ids[i], p);
  op.commit();
}

void Database::delete_table(const std::string& name) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, name);
  check_not_in_use(c, *t);
  OpScope op(c, t->def.name);
  detail::exec_sql(c.handle(), "DROP TABLE " + t->quoted);
  for (const char* sql :
       {"DELETE FROM __zq_index_fields WHERE index_id IN (SELECT id FROM __zq_indexes WHERE table_id = ?1)",
        "DELETE FROM __zq_indexes WHERE table_id = ?1", "DELETE FROM __zq_fields WHERE table_id = ?1",
        "DELETE FROM __zq_properties WHERE table_id = ?1", "DELETE FROM __zq_tables WHERE id = ?1"}) {
    Stmt& s = c.stmt(sql);
    s.bind_int(1, t->id);
    s.exec();
  }
  for (const char* sql : {"DELETE FROM __zq_permissions WHERE container = 'Tables' AND document = ?1",
                          "DELETE FROM __zq_owners WHERE container = 'Tables' AND document = ?1"}) {
    Stmt& s = c.stmt(sql);
    s.bind_text(1, t->def.name);
    s.exec();
  }
  op.commit();
}

void Database::rename_table(const std::string& from, const std::string& to) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, from);
  detail::check_name(to);
  if (auto other = c.find_table(to); other && other->id != t->id) {
    throw jet_error(err::kTableExists, {to});
  }
  check_not_in_use(c, *t);
  OpScope op(c, true);
  if (t->def.name != to) {
    if (detail::name_equals(t->def.name, to)) {
      // SQLite sees a letter-case variant as the same name: go through a name
      // of the table's own.
      const std::string step = quote_ident("__zq_rename" + std::to_string(t->id));
      detail::exec_sql(c.handle(), "ALTER TABLE " + t->quoted + " RENAME TO " + step);
      detail::exec_sql(c.handle(), "ALTER TABLE " + step + " RENAME TO " + quote_ident(to));
    } else {
      detail::exec_sql(c.handle(), "ALTER TABLE " + t->quoted + " RENAME TO " + quote_ident(to));
    }
  }
  Stmt& s = c.stmt("UPDATE __zq_tables SET name = ?2 WHERE id = ?1");
  s.bind_int(1, t->id);
  s.bind_text(2, to);
  s.exec();
  rename_documents(c, t->def.name, to);
  op.commit();
}

void Database::append_field(const std::string& table, const Field& field) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  check_field_def(field);
  if (t->field_pos(field.name) >= 0) throw jet_error(err::kFieldExists, {field.name});
  check_not_in_use(c, *t);
  OpScope op(c, t->def.name);
  // Existing rows hold Null in the new column; the default applies to new rows only.
  const std::vector<detail::DeclaredColumn> columns = detail::small_table_columns(c.handle(), *t);
  if (!columns.empty()) {
    detail::rebuild_table(c.handle(), *t, columns, {{field.name, filled_decl(field, std::nullopt), {}}});
  } else {
    add_column(c, t->quoted, field);
  }
  const int position = next_position(c, "__zq_fields", t->id);
  const std::int64_t fid = insert_field(c, t->id, field, position);
  for (const Property& p : field.properties) upsert_property(c, t->id, fid, p);
  op.commit();
}

void Database::append_field_filled(const std::string& table, const Field& field, const Value& value) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  check_field_def(field);
  if (t->field_pos(field.name) >= 0) throw jet_error(err::kFieldExists, {field.name});
  check_not_in_use(c, *t);
  const Value v = convert_for_field(value, field.type, field.size);
  const bool text = field.type == DataType::Text || field.type == DataType::Memo;
  if (text && !v.is_null() && v.text().empty() && !field.allow_zero_length) {
    Stmt probe(c.handle(), "SELECT 1 FROM " + t->quoted + " LIMIT 1");
    if (probe.step()) {
      throw jet_error(err::kZeroLength, {t->def.name + "." + field.name});
    }
  }
  const std::optional<std::string> fill = column_fill(field, v);
  OpScope op(c, t->def.name);
  const std::vector<detail::DeclaredColumn> columns = detail::small_table_columns(c.handle(), *t);
  if (!columns.empty()) {
    detail::rebuild_table(c.handle(), *t, columns, {{field.name, filled_decl(field, fill), {}}});
  } else {
    add_column(c, t->quoted, field, fill);
  }
  const int position = next_position(c, "__zq_fields", t->id);
  const std::int64_t fid = insert_field(c, t->id, field, position);
  for (const Property& p : field.properties) upsert_property(c, t->id, fid, p);
  if (!v.is_null() && !fill) {
    Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + quote_ident(field.name) + " = ?1");
    s.bind_value(1, v);
    s.exec();
  }
  op.commit();
}

void Database::replace_fields_filled(const std::string& table, const std::vector<std::pair<Field, Value>>& fields) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  // Values converted and checked before anything changes.
  std::vector<Value> values;
  bool has_rows = false;
  {
    Stmt probe(c.handle(), "SELECT 1 FROM " + t->quoted + " LIMIT 1");
    has_rows = probe.step();
  }
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const auto& [def, value] = fields[k];
    check_field_def(def);
    for (std::size_t j = 0; j < k; ++j) {
      if (detail::name_equals(fields[j].first.name, def.name)) {
        throw jet_error(err::kFieldExists, {def.name});
      }
    }
    const int pos = t->field_pos(def.name);
    if (pos >= 0) {
      for (std::size_t x = 0; x < t->indexes.size(); ++x) {
        const auto& cols = t->indexes[x].cols;
        if (std::find(cols.begin(), cols.end(), pos) != cols.end()) {
          throw jet_error(err::kFieldInIndex,
                          {"フィールド '" + t->def.name + "." + def.name + "'", "インデックス '" + t->def.indexes[x].name + "'"});
        }
      }
    }
    Value v = convert_for_field(value, def.type, def.size);
    if (has_rows && !v.is_null() && (def.type == DataType::Text || def.type == DataType::Memo) && v.text().empty() &&
        !def.allow_zero_length) {
      throw jet_error(err::kZeroLength, {t->def.name + "." + def.name});
    }
    values.push_back(std::move(v));
  }
  check_not_in_use(c, *t);

  OpScope op(c, t->def.name);
  std::string set_sql;
  std::vector<const Value*> set_values;
  // The rows that already hold every value as it would be stored are left
  // as they are: they would be written back the same.
  std::string held_sql;
  std::vector<const Value*> held_values;
  auto assign = [&](const std::string& name, const Value& v) {
    const std::string col = quote_ident(name);
    set_sql += (set_sql.empty() ? "" : ", ") + col + " = ?";
    set_values.push_back(&v);
    held_sql += held_sql.empty() ? "" : " AND ";
    held_sql += stored_as(col, v);
    if (!v.is_null()) held_values.push_back(&v);
  };
  // A small table is built anew once with every column's change; a larger
  // one takes them one ALTER TABLE at a time.
  std::vector<detail::DeclaredColumn> columns = detail::small_table_columns(c.handle(), *t);
  const bool rebuild = !columns.empty();
  std::vector<detail::DeclaredColumn> added;
  auto column_missing = [&](const std::string& name) {
    item_not_found("フィールド '" + t->def.name + "." + name + "'");
  };
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const Field& def = fields[k].first;
    const Value& v = values[k];
    const int pos = t->field_pos(def.name);
    const int position = next_position(c, "__zq_fields", t->id);
    if (pos >= 0) {
      const Field& old = t->def.fields[static_cast<std::size_t>(pos)];
      if (detail::column_decl(old.type) == detail::column_decl(def.type)) {
        // The column stays; the catalog takes the new field and every row
        // gets the value (Null included) in the one pass below.
        if (old.name != def.name) {
          if (!rebuild) {
            detail::exec_sql(c.handle(), "ALTER TABLE " + t->quoted + " RENAME COLUMN " + quote_ident(old.name) +
                                             " TO " + quote_ident(def.name));
          } else if (!rename_declared(columns, old.name, def.name)) {
            column_missing(old.name);
          }
        }
        const std::int64_t fid = t->field_ids[static_cast<std::size_t>(pos)];
        detail::forget_field(c, t->id, fid);
        const std::int64_t nid = insert_field(c, t->id, def, position);
        for (const Property& p : def.properties) upsert_property(c, t->id, nid, p);
        assign(def.name, v);
        continue;
      }
      if (!rebuild) {
        detail::exec_sql(c.handle(), "ALTER TABLE " + t->quoted + " DROP COLUMN " + quote_ident(old.name));
      } else if (!drop_declared(columns, old.name)) {
        column_missing(old.name);
      }
      const std::int64_t fid = t->field_ids[static_cast<std::size_t>(pos)];
      detail::forget_field(c, t->id, fid);
    }
    std::optional<std::string> fill = column_fill(def, v);
    if (rebuild) {
      added.push_back({def.name, filled_decl(def, fill), {}});
    } else {
      add_column(c, t->quoted, def, fill);
    }
    const std::int64_t nid = insert_field(c, t->id, def, position);
    for (const Property& p : def.properties) upsert_property(c, t->id, nid, p);
    if (!v.is_null() && !fill) assign(def.name, v);
  }
  if (rebuild) detail::rebuild_table(c.handle(), *t, columns, added);
  if (!set_sql.empty() && has_rows) {
    Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + set_sql + " WHERE NOT (" + held_sql + ")");
    int n = 0;
    for (const Value* v : set_values) s.bind_value(++n, *v);
    for (const Value* v : held_values) s.bind_value(++n, *v);
    s.exec();
  }
  op.commit();
}

void Database::delete_field(const std::string& table, const std::string& field) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  const int pos = existing_field(*t, field);
  for (std::size_t k = 0; k < t->indexes.size(); ++k) {
    const auto& cols = t->indexes[k].cols;
    if (std::find(cols.begin(), cols.end(), pos) != cols.end()) {
      throw jet_error(err::kFieldInIndex, {"フィールド '" + t->def.name + "." + field + "'", "インデックス '" + t->def.indexes[k].name + "'"});
    }
  }
  check_not_in_use(c, *t);
  OpScope op(c, t->def.name);
  const Field& f = t->def.fields[static_cast<std::size_t>(pos)];
  std::vector<detail::DeclaredColumn> columns = detail::small_table_columns(c.handle(), *t);
  if (drop_declared(columns, f.name)) {
    detail::rebuild_table(c.handle(), *t, columns, {});
  } else {
    detail::exec_sql(c.handle(), "ALTER TABLE " + t->quoted + " DROP COLUMN " + quote_ident(f.name));
  }
  const std::int64_t fid = t->field_ids[static_cast<std::size_t>(pos)];
  detail::forget_field(c, t->id, fid);
  op.commit();
}

namespace {

// Whether the rows keep the table's rules with each field of `replaced`
// (position, new definition) defined anew and its stored values kept: what
// the copy of each row's value would have checked. One pass over the rows:
// rows breaking a rule, and texts that may be too long for their new size.
// A CP932 character takes at most two bytes and never more than its UTF-8
// form does twice, so only longer texts need counting.
bool rows_fit(Connection& c, const detail::TableInfo& t, const std::vector<std::pair<int, const Field*>>& replaced) {
  auto def_at = [&](std::size_t i) -> const Field& {
    for (const auto& [pos, def] : replaced)
      if (static_cast<std::size_t>(pos) == i) return *def;
    return t.def.fields[i];
  };
  std::string bad;
  auto any = [&](const std::string& cond) { bad += (bad.empty() ? "" : " OR ") + cond; };
  for (std::size_t i = 0; i < t.def.fields.size(); ++i) {
    const Field& f = def_at(i);
    const std::string col = quote_ident(t.def.fields[i].name);
    if (f.required) any(col + " IS NULL");
    if ((f.type == DataType::Text || f.type == DataType::Memo) && !f.allow_zero_length) any(detail::is_empty_text(col));
  }
  std::string suspect = bad;
  std::string columns;
  std::vector<int> sizes;
  for (const auto& [pos, def] : replaced) {
    if (def->type != DataType::Text) continue;
    const int size = def->size > 0 ? def->size : 255;
    const std::string col = quote_ident(t.def.fields[static_cast<std::size_t>(pos)].name);
    // zq_row_breaks with the size alone: the text's length in CP932 bytes
    // is above it (counted as the check below counts it), found without a
    // copy of the text.
    suspect += (suspect.empty() ? "" : " OR ") +
               ("zq_row_breaks(" + std::to_string(static_cast<long long>(size) << 2) + ", " + col + ")");
    columns += ", " + col;
    sizes.push_back(size);
  }
  if (suspect.empty()) return true;
  detail::ensure_guard_functions(c);
  Stmt scan(c.handle(), "SELECT " + (bad.empty() ? std::string("0") : "coalesce(" + bad + ", 0)") + columns +
                            " FROM " + t.quoted + " WHERE " + suspect);
  while (scan.step()) {
    if (scan.column_int(0) != 0) return false;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const int col = static_cast<int>(k) + 1;
      if (!scan.is_null(col) && cp932_length(scan.column_text(col)) > static_cast<std::size_t>(sizes[k])) return false;
    }
  }
  return true;
}

// Whether `def` can take over field `pos` in the catalog alone: the same
// stored form and no index on the field. Raises when another field has
// def's name.
bool replaceable(const detail::TableInfo& t, int pos, const Field& def) {
  const Field& old = t.def.fields[static_cast<std::size_t>(pos)];
  if (old.type != def.type) return false;
  const int other = t.field_pos(def.name);
  if (other >= 0 && other != pos) throw jet_error(err::kFieldExists, {def.name});
  for (const auto& ix : t.indexes)
    if (std::find(ix.cols.begin(), ix.cols.end(), pos) != ix.cols.end()) return false;
  return true;
}

}  // namespace

bool Database::fields_keep_values(const std::string& table, const std::vector<std::pair<std::string, Field>>& fields) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  std::vector<std::pair<int, const Field*>> replaced;
  for (const auto& [name, def] : fields) {
    const int pos = existing_field(*t, name);
    check_field_def(def);
    if (!replaceable(*t, pos, def)) return false;
    replaced.emplace_back(pos, &def);
  }
  return rows_fit(c, *t, replaced);
}

bool Database::replace_field_keeping_values(const std::string& table, const std::string& field, const Field& def,
                                            bool rows_checked) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  const int pos = existing_field(*t, field);
  check_field_def(def);
  const Field& old = t->def.fields[static_cast<std::size_t>(pos)];
  if (!replaceable(*t, pos, def)) return false;
  check_not_in_use(c, *t);
  if (!rows_checked && !rows_fit(c, *t, {{pos, &def}})) return false;

  OpScope op(c, t->def.name);
  // Placed as an appended field would be while the old one still stands.
  const int position = next_position(c, "__zq_fields", t->id);
  if (old.name != def.name) rename_column(c, *t, pos, old.name, def.name);
  const std::int64_t fid = t->field_ids[static_cast<std::size_t>(pos)];
  detail::forget_field(c, t->id, fid);
  const std::int64_t new_id = insert_field(c, t->id, def, position);
  for (const Property& p : def.properties) upsert_property(c, t->id, new_id, p);
  op.commit();
  return true;
}

void Database::rename_field(const std::string& table, const std::string& from, const std::string& to) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  const int pos = existing_field(*t, from);
  detail::check_name(to);
  const int other = t->field_pos(to);
  if (other >= 0 && other != pos) throw jet_error(err::kFieldExists, {to});
  check_not_in_use(c, *t);
  OpScope op(c, t->def.name);
  const Field& f = t->def.fields[static_cast<std::size_t>(pos)];
  if (f.name != to) rename_column(c, *t, pos, f.name, to);
  Stmt& s = c.stmt("UPDATE __zq_fields SET name = ?2 WHERE id = ?1");
  s.bind_int(1, t->field_ids[static_cast<std::size_t>(pos)]);
  s.bind_text(2, to);
  s.exec();
  op.commit();
}

void Database::append_index(const std::string& table, const Index& index) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  check_new_indexes(t->def.indexes, index);
  const std::vector<int> cols = resolve_index_fields(index, t->def.fields);
  check_not_in_use(c, *t);
  OpScope op(c, t->def.name);
  const int position = next_position(c, "__zq_indexes", t->id);
  create_index(c, t->id, t->quoted, index, cols, t->def.fields, t->field_ids, position);
  op.commit();
}

void Database::delete_index(const std::string& table, const std::string& index) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  const int k = t->index_pos(index);
  if (k < 0) item_not_found("インデックス '" + t->def.name + "." + index + "'");
  check_not_in_use(c, *t);
  OpScope op(c, t->def.name);
  const auto& ii = t->indexes[static_cast<std::size_t>(k)];
  detail::exec_sql(c.handle(), "DROP INDEX " + quote_ident(ii.sql_name));
  for (const char* sql : {"DELETE FROM __zq_index_fields WHERE index_id = ?1", "DELETE FROM __zq_indexes WHERE id = ?1"}) {
    Stmt& s = c.stmt(sql);
    s.bind_int(1, ii.id);
    s.exec();
  }
  op.commit();
}

// --- properties ---

namespace {

Value find_property(const std::vector<Property>& props, const std::string& name, const std::string& owner) {
  for (const Property& p : props)
    if (detail::name_equals(p.name, name)) return p.value;
  throw jet_error(err::kPropertyNotFound, {"'" + name + "'", owner});
}

}  // namespace

Value Database::table_property(const std::string& table, const std::string& name) const {
  auto t = existing_table(open_impl(impl_).conn(), table);
  return find_property(t->def.properties, name, "テーブル '" + t->def.name + "'");
}

void Database::set_table_property(const std::string& table, const Property& p) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  OpScope op(c, t->def.name);
  upsert_property(c, t->id, 0, p);
  op.commit();
}

Value Database::field_property(const std::string& table, const std::string& field, const std::string& name) const {
  auto t = existing_table(open_impl(impl_).conn(), table);
  const int pos = existing_field(*t, field);
  const Field& f = t->def.fields[static_cast<std::size_t>(pos)];
  return find_property(f.properties, name, "フィールド '" + t->def.name + "." + f.name + "'");
}

void Database::set_field_property(const std::string& table, const std::string& field, const Property& p) {
  Connection& c = writable_conn(impl_);
  auto t = existing_table(c, table);
  const int pos = existing_field(*t, field);
  OpScope op(c, t->def.name);
  upsert_property(c, t->id, t->field_ids[static_cast<std::size_t>(pos)], p);
  op.commit();
}

}  // namespace zq::db
