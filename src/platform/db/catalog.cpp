/*
 * Keeps the database layer's catalog in internal SQLite tables. create_catalog builds these tables
 * in a new file and stamps it with the format tag and owner, and check_catalog refuses any file
 * whose tag differs. load_table rebuilds one table's definition in dependency order: fields first,
 * whose catalog ids map to ordinals, then indexes, their fields and the properties that resolve
 * through that map. The meta helpers read and write key/value rows, where a Null value deletes the
 * key. Statements taken from the connection are reset after use so that they can be bound again.
 */
#include "platform/db/catalog.h"

#include <algorithm>

#include "platform/db/ascii.h"
#include "platform/db/collation.h"
#include "platform/db/error.h"

namespace zq::db::detail {

namespace {

// Names are NOCASE, so the UNIQUE constraints refuse a second table, field or index that differs
// only in case. position keeps declaration order for loading, and a properties row with field_id 0
// belongs to the table itself.
const char* kCatalogSql = R"SQL(
CREATE TABLE __zq_meta(key TEXT PRIMARY KEY, value);
CREATE TABLE __zq_tables(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE);
CREATE TABLE __zq_fields(
  id INTEGER PRIMARY KEY, table_id INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,
  position INTEGER NOT NULL, type INTEGER NOT NULL, size INTEGER NOT NULL,
  allow_zero_length INTEGER NOT NULL, required INTEGER NOT NULL, default_value TEXT NOT NULL,
  attributes INTEGER NOT NULL, UNIQUE(table_id, name));
CREATE TABLE __zq_indexes(
  id INTEGER PRIMARY KEY, table_id INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,
  position INTEGER NOT NULL, is_primary INTEGER NOT NULL, is_unique INTEGER NOT NULL,
  ignore_nulls INTEGER NOT NULL, is_required INTEGER NOT NULL, sql_name TEXT NOT NULL UNIQUE,
  UNIQUE(table_id, name));
CREATE TABLE __zq_index_fields(
  index_id INTEGER NOT NULL, position INTEGER NOT NULL, field_id INTEGER NOT NULL,
  descending INTEGER NOT NULL, PRIMARY KEY(index_id, position));
CREATE TABLE __zq_properties(
  table_id INTEGER NOT NULL, field_id INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,
  position INTEGER NOT NULL, type INTEGER NOT NULL, value,
  PRIMARY KEY(table_id, field_id, name));
CREATE TABLE __zq_permissions(
  container TEXT NOT NULL COLLATE NOCASE, document TEXT NOT NULL COLLATE NOCASE,
  user_name TEXT NOT NULL COLLATE NOCASE, permissions INTEGER NOT NULL,
  PRIMARY KEY(container, document, user_name));
CREATE TABLE __zq_owners(
  container TEXT NOT NULL COLLATE NOCASE, document TEXT NOT NULL COLLATE NOCASE,
  owner TEXT NOT NULL, PRIMARY KEY(container, document));
)SQL";

}  // namespace

bool name_equals(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

// A linear scan that returns the first match's position, or -1 when there is none: with fields
// "ID" and "Name", field_pos("Name") is 1.
int TableInfo::field_pos(std::string_view name) const {
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (name_equals(def.fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

int TableInfo::index_pos(std::string_view name) const {
  for (std::size_t i = 0; i < def.indexes.size(); ++i)
    if (name_equals(def.indexes[i].name, name)) return static_cast<int>(i);
  return -1;
}

// The same statement is bound twice for the two meta rows; "format" is the row check_catalog reads
// back. The creating Connection runs this inside BEGIN, so a failure also undoes the schema.
void create_catalog(sqlite3* db, const std::string& owner) {
  exec_sql(db, kCatalogSql);
  Stmt s(db, "INSERT INTO __zq_meta(key, value) VALUES (?1, ?2)");
  s.bind_text(1, "format");
  s.bind_text(2, kFormatTag);
  s.exec();
  s.bind_text(1, "owner");
  s.bind_text(2, owner);
  s.exec();
}

// A file without __zq_meta fails at prepare with a non-environmental error, which is treated like
// a missing tag.
void check_catalog(sqlite3* db) {
  std::string format;
  try {
    Stmt s(db, "SELECT value FROM __zq_meta WHERE key = 'format'");
    if (s.step() && !s.is_null(0)) format = s.column_text(0);
    s.reset();
  } catch (const Error& e) {
    // A lock, a failing disk or a damaged file is that, not a file of
    // another kind.
    if (e.environmental()) throw;
    format.clear();
  }
  // A missing or Null format row leaves format empty, which never equals the tag. The error names
  // the main file, or an empty name when SQLite gives none.
  if (format != kFormatTag) {
    throw jet_error(err::kNotADatabase, {sqlite3_db_filename(db, "main") ? sqlite3_db_filename(db, "main") : ""});
  }
}

// Integer-like types and Currency store as INTEGER, floating ones and Date as REAL. Only Text and
// Memo carry the Jet collation, so only their indexes and ordered reads use jet_compare. A value
// outside the enumeration falls through to BLOB.
std::string column_decl(DataType t) {
  switch (t) {
    case DataType::Boolean:
    case DataType::Byte:
    case DataType::Integer:
    case DataType::Long:
    case DataType::Currency: return "INTEGER";
    case DataType::Single:
    case DataType::Double:
    case DataType::Date: return "REAL";
    case DataType::Text:
    case DataType::Memo: return std::string("TEXT COLLATE ") + kJetCollation;
    case DataType::Binary:
    case DataType::LongBinary: return "BLOB";
  }
  return "BLOB";
}

// The length limit counts bytes, so a UTF-8 name may hold fewer than 64 characters. Bytes of 0x80
// and above pass, so non-ASCII names are allowed. The prefix test runs on the lowered name, so
// "__ZQ_x" is refused just like "__zq_x".
void check_name(std::string_view name) {
  auto bad = [&] { throw jet_error(err::kInvalidName, {name}); };
  if (name.empty() || name.size() > 64 || name.front() == ' ') bad();
  for (char ch : name) {
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x20 || ch == '.' || ch == '!' || ch == '[' || ch == ']' || ch == '`') bad();
  }
  const std::string l = ascii_lower(name);
  if (l.rfind(kInternalPrefix, 0) == 0 || l.rfind("sqlite_", 0) == 0) bad();
}

std::shared_ptr<TableInfo> load_table(Connection& c, std::string_view name) {
  // Matches through the NOCASE column, so a lookup of "orders" finds "Orders", and def.name keeps
  // the stored spelling.
  Stmt& t = c.stmt("SELECT id, name FROM __zq_tables WHERE name = ?1");
  t.bind_text(1, name);
  if (!t.step()) {
    t.reset();
    return nullptr;
  }
  auto info = std::make_shared<TableInfo>();
  info->id = t.column_int(0);
  info->def.name = t.column_text(1);
  t.reset();

  Stmt& f = c.stmt(
      "SELECT id, name, type, size, allow_zero_length, required, default_value, attributes "
      "FROM __zq_fields WHERE table_id = ?1 ORDER BY position");
  f.bind_int(1, info->id);
  // Maps each field's catalog id to its ordinal in def.fields. Index fields and properties refer
  // to fields by id and resolve through this map.
  std::map<std::int64_t, int> field_by_id;
  while (f.step()) {
    Field fd;
    fd.name = f.column_text(1);
    fd.type = static_cast<DataType>(f.column_int(2));
    fd.size = static_cast<int>(f.column_int(3));
    fd.allow_zero_length = f.column_int(4) != 0;
    fd.required = f.column_int(5) != 0;
    fd.default_value = f.column_text(6);
    fd.attributes = static_cast<long>(f.column_int(7));
    // The ordinal is the count loaded so far, so the third row gets 2. field_ids, defaults and
    // def.fields grow together and therefore share indices.
    fd.ordinal_position = static_cast<int>(info->def.fields.size());
    field_by_id[f.column_int(0)] = fd.ordinal_position;
    info->field_ids.push_back(f.column_int(0));
    info->defaults.push_back(parse_default(fd.default_value));
    info->def.fields.push_back(std::move(fd));
  }
  f.reset();

  Stmt& ix = c.stmt(
      "SELECT id, name, is_primary, is_unique, ignore_nulls, is_required, sql_name "
      "FROM __zq_indexes WHERE table_id = ?1 ORDER BY position");
  ix.bind_int(1, info->id);
  while (ix.step()) {
    Index idx;
    IndexInfo ii;
    ii.id = ix.column_int(0);
    idx.name = ix.column_text(1);
    idx.primary = ix.column_int(2) != 0;
    idx.unique = ix.column_int(3) != 0;
    idx.ignore_nulls = ix.column_int(4) != 0;
    idx.required = ix.column_int(5) != 0;
    ii.sql_name = ix.column_text(6);
    // def.indexes and indexes are pushed in step, so k addresses both in the loop below.
    info->def.indexes.push_back(std::move(idx));
    info->indexes.push_back(std::move(ii));
  }
  ix.reset();
  // A field_id absent from this table's loaded fields is skipped, so an index can come back with
  // fewer columns than it has stored.
  Stmt& ixf = c.stmt("SELECT field_id, descending FROM __zq_index_fields WHERE index_id = ?1 ORDER BY position");
  for (std::size_t k = 0; k < info->indexes.size(); ++k) {
    ixf.bind_int(1, info->indexes[k].id);
    while (ixf.step()) {
      const auto it = field_by_id.find(ixf.column_int(0));
      if (it == field_by_id.end()) continue;
      const bool desc = ixf.column_int(1) != 0;
      info->def.indexes[k].fields.push_back({info->def.fields[static_cast<std::size_t>(it->second)].name, desc});
      info->indexes[k].cols.push_back(it->second);
      info->indexes[k].desc.push_back(desc);
    }
    // Reset before the next index's id is bound.
    ixf.reset();
  }

  Stmt& p = c.stmt("SELECT field_id, name, type, value FROM __zq_properties WHERE table_id = ?1 ORDER BY position");
  p.bind_int(1, info->id);
  while (p.step()) {
    Property prop;
    prop.name = p.column_text(1);
    prop.type = static_cast<DataType>(p.column_int(2));
    prop.value = p.column_value(3, prop.type);
    const std::int64_t fid = p.column_int(0);
    // Id 0 attaches the property to the table. Any other id attaches it to that field, and an id
    // with no loaded field drops the property.
    if (fid == 0) {
      info->def.properties.push_back(std::move(prop));
    } else if (auto it = field_by_id.find(fid); it != field_by_id.end()) {
      info->def.fields[static_cast<std::size_t>(it->second)].properties.push_back(std::move(prop));
    }
  }
  p.reset();

  // Built once per load: the row id column comes first, then each field in ordinal order, each
  // passed through quote_ident.
  info->quoted = quote_ident(info->def.name);
  info->select_list = quote_ident(kRowIdColumn);
  for (const Field& fd : info->def.fields) info->select_list += ", " + quote_ident(fd.name);
  return info;
}

std::vector<std::string> load_table_names(Connection& c) {
  std::vector<std::string> names;
  Stmt& s = c.stmt("SELECT name FROM __zq_tables");
  while (s.step()) names.push_back(s.column_text(0));
  s.reset();
  // Texts equal in Jet order fall back to byte order, so ties sort deterministically: "ABC" before
  // "abc".
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int r = jet_compare(a, b);
    return r != 0 ? r < 0 : a < b;
  });
  return names;
}

// Both statements get ?1 and ?2 bound so that one loop serves both. The first uses only ?2, which
// still makes index 1 valid to bind.
void forget_field(Connection& c, std::int64_t table_id, std::int64_t field_id) {
  for (const char* sql : {"DELETE FROM __zq_fields WHERE id = ?2",
                          "DELETE FROM __zq_properties WHERE table_id = ?1 AND field_id = ?2"}) {
    Stmt& s = c.stmt(sql);
    s.bind_int(1, table_id);
    s.bind_int(2, field_id);
    s.exec();
  }
}

// Returns empty both for a missing key and for a Null value, so a stored empty text looks the same
// as a missing key.
std::string meta_text(Connection& c, const std::string& key) {
  Stmt& s = c.stmt("SELECT value FROM __zq_meta WHERE key = ?1");
  s.bind_text(1, key);
  std::string v;
  if (s.step() && !s.is_null(0)) v = s.column_text(0);
  s.reset();
  return v;
}

std::vector<std::uint8_t> meta_blob(Connection& c, const std::string& key) {
  Stmt& s = c.stmt("SELECT value FROM __zq_meta WHERE key = ?1");
  s.bind_text(1, key);
  std::vector<std::uint8_t> v;
  // Read as LongBinary so the stored bytes come back as they are; empty when the key is missing or
  // Null.
  if (s.step() && !s.is_null(0)) v = s.column_value(0, DataType::LongBinary).bytes();
  s.reset();
  return v;
}

void set_meta(Connection& c, const std::string& key, const Value& v) {
  // A Null deletes the row, after which meta_text and meta_blob return empty. Otherwise INSERT OR
  // REPLACE overwrites the existing row through the key's primary key.
  if (v.is_null()) {
    Stmt& d = c.stmt("DELETE FROM __zq_meta WHERE key = ?1");
    d.bind_text(1, key);
    d.exec();
    return;
  }
  Stmt& s = c.stmt("INSERT OR REPLACE INTO __zq_meta(key, value) VALUES (?1, ?2)");
  s.bind_text(1, key);
  s.bind_value(2, v);
  s.exec();
}

}  // namespace zq::db::detail
