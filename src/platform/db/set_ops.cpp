// Set-based writes: one UPDATE or DELETE statement over the rows that meet a
// list of conditions, with the rules an update through a recordset follows.
// The value assigned is the same for every row, so it is converted and
// checked once; the rules that depend on a row's other fields (required,
// zero-length) are checked with one probe of the matching rows. Names come
// from the catalog and are quoted; values are always bound.
#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/db/cp932.h"

#include "platform/db/database.h"
#include "platform/db/database_impl.h"
#include "platform/db/error.h"

namespace zq::db {

namespace {

using detail::quote_ident;
using detail::Stmt;

Connection& writable_conn(const std::shared_ptr<DatabaseImpl>& impl) {
  if (!impl || !impl->is_open()) {
    throw Error(err::kObjectInvalid, "Object invalid or no longer set: the database is closed.");
  }
  impl->check_writable();
  return impl->conn();
}

const Field& field_of(const detail::TableInfo& t, const std::string& name, int& pos) {
  pos = t.field_pos(name);
  if (pos < 0) throw Error(err::kItemNotFound, "Item not found in this collection: field " + name);
  return t.def.fields[static_cast<std::size_t>(pos)];
}

// A condition value in the stored form of its field, for comparison: texts
// are not limited by the field's size, numbers not by its range.
Value comparable(const Value& v, const Field& f) {
  if (v.is_null()) return v;
  try {
    switch (f.type) {
      case DataType::Byte:
      case DataType::Integer:
      case DataType::Long:
      case DataType::Single:
      case DataType::Double:
        if (v.kind() == Value::Kind::Binary) break;
        return Value(v.to_double());
      case DataType::Text:
        return convert_for_field(v, DataType::Memo, 0);
      default:
        return convert_for_field(v, f.type, f.size);
    }
  } catch (const Error&) {
  }
  throw Error(err::kCriteriaMismatch, "Data type mismatch in criteria expression.");
}

struct Condition {
  std::string sql;               // " AND ..." clauses
  std::vector<Value> values;     // bound in order, after any assigned values
};

Condition where_clause(const detail::TableInfo& t, const std::vector<Where>& where) {
  Condition c;
  for (const Where& w : where) {
    int pos = 0;
    const Field& f = field_of(t, w.field, pos);
    const std::string col = quote_ident(f.name);
    std::string clause;
    if (detail::name_equals(w.op, "Is Null")) {
      clause = col + " IS NULL";
    } else if (detail::name_equals(w.op, "Is Not Null")) {
      clause = col + " IS NOT NULL";
    } else if (w.op == "==") {
      // Exact: texts byte for byte, case-sensitive.
      c.values.push_back(comparable(w.value, f));
      clause = col + " = ? COLLATE BINARY";
    } else {
      static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
      const char* op = nullptr;
      for (const char* o : kOps)
        if (w.op == o) op = o;
      if (op == nullptr) throw Error(err::kInvalidArgument, "Invalid comparison '" + w.op + "' in a condition.");
      // The column's own collation (JET for texts) decides the comparison.
      c.values.push_back(comparable(w.value, f));
      clause = col + " " + op + " ?";
    }
    c.sql += (c.sql.empty() ? " WHERE " : " AND ") + clause;
  }
  return c;
}

// `cond` narrowed by `extra` (an SQL condition whose parameters are bound
// after the condition's values, in `extra_values`).
std::string narrowed(const Condition& cond, const std::string& extra) {
  if (extra.empty()) return cond.sql;
  return cond.sql + (cond.sql.empty() ? " WHERE (" : " AND (") + extra + ")";
}

void bind_all(Stmt& s, const Condition& cond, const std::vector<Value>& extra_values, int first = 1) {
  int n = first - 1;
  for (const Value& v : cond.values) s.bind_value(++n, v);
  for (const Value& v : extra_values) s.bind_value(++n, v);
}

// The connection's prepared statement of `sql`, reset for a new run. The
// statements of these writes are kept: a step that writes group by group
// runs the same few texts again and again with other values.
Stmt& kept(Connection& c, const std::string& sql) {
  Stmt& s = c.stmt(sql);
  s.reset();
  return s;
}

bool any_row(Connection& c, const detail::TableInfo& t, const Condition& cond, const std::string& extra = {},
             const std::vector<Value>& extra_values = {}) {
  Stmt& s = kept(c, "SELECT 1 FROM " + t.quoted + narrowed(cond, extra) + " LIMIT 1");
  bind_all(s, cond, extra_values);
  const bool found = s.step();
  s.reset();
  return found;
}

int text_limit(const Field& f) { return f.size > 0 ? f.size : 255; }

// True when a unique index (or the primary key) uses the field at `pos`. Such
// a field is left to a row-by-row write: which row meets a duplicate first
// depends on the order the rows are written in.
bool in_unique_index(const detail::TableInfo& t, int pos) {
  for (std::size_t k = 0; k < t.indexes.size(); ++k) {
    const Index& idx = t.def.indexes[k];
    if (!idx.primary && !idx.unique) continue;
    for (int col : t.indexes[k].cols)
      if (col == pos) return true;
  }
  return false;
}

// True when every row that meets `cond` (narrowed by `extra`) keeps, in each
// field not marked in `changed`, to the rules an update through a recordset
// checks on a whole row: required, zero-length, a text's size in CP932
// bytes, and no Null in a primary or required index; and `fails` (an SQL
// condition without parameters; empty: none) holds for none of them. One
// pass over the rows: a text's size is first tested by its stored length
// (no byte counts more than two in CP932, a malformed one included) and
// counted exactly only for the rows that test names.
bool rows_keep_rules(Connection& c, const detail::TableInfo& t, const Condition& cond, const std::string& extra,
                     const std::vector<Value>& extra_values, const std::vector<bool>& changed,
                     const std::string& fails = {}) {
  std::vector<bool> in_key(t.def.fields.size(), false);
  for (std::size_t k = 0; k < t.indexes.size(); ++k) {
    const Index& idx = t.def.indexes[k];
    if (!idx.primary && !idx.required) continue;
    for (int col : t.indexes[k].cols) in_key[static_cast<std::size_t>(col)] = true;
  }
  auto add = [](std::string& to, const std::string& clause) { to += (to.empty() ? "" : " OR ") + clause; };
  std::string hard = fails;
  std::string long_text;
  std::vector<std::size_t> sized;
  for (std::size_t i = 0; i < t.def.fields.size(); ++i) {
    if (changed[i]) continue;
    const Field& f = t.def.fields[i];
    const std::string col = quote_ident(f.name);
    if (f.required || in_key[i]) add(hard, col + " IS NULL");
    if ((f.type == DataType::Text || f.type == DataType::Memo) && !f.allow_zero_length) {
      add(hard, "length(" + col + ") = 0");
    }
    if (f.type == DataType::Text) {
      add(long_text, "length(CAST(" + col + " AS BLOB)) * 2 > " + std::to_string(text_limit(f)));
      sized.push_back(i);
    }
  }
  if (hard.empty() && long_text.empty()) return true;
  std::string suspect = hard;
  if (!long_text.empty()) add(suspect, long_text);
  const std::string scope = extra.empty() ? "(" + suspect + ")" : "(" + extra + ") AND (" + suspect + ")";
  std::string sql = "SELECT " + (hard.empty() ? std::string("0") : "coalesce(" + hard + ", 0)");
  for (std::size_t i : sized) sql += ", " + quote_ident(t.def.fields[i].name);
  Stmt s(c.handle(), sql + " FROM " + t.quoted + narrowed(cond, scope));
  bind_all(s, cond, extra_values);
  while (s.step()) {
    if (s.column_int(0) != 0) return false;
    for (std::size_t k = 0; k < sized.size(); ++k) {
      const int col = static_cast<int>(k) + 1;
      if (s.is_null(col)) continue;
      const Field& f = t.def.fields[sized[k]];
      if (cp932_length(s.column_text(col)) > static_cast<std::size_t>(text_limit(f))) return false;
    }
  }
  return true;
}

[[noreturn]] void null_in_required(const detail::TableInfo& t, const Field& f) {
  throw Error(err::kNullInRequired, "The field '" + t.def.name + "." + f.name +
                                        "' cannot contain a Null value because the Required property for this "
                                        "field is set to True.");
}

[[noreturn]] void zero_length(const detail::TableInfo& t, const Field& f) {
  throw Error(err::kZeroLength, "The field '" + t.def.name + "." + f.name + "' cannot be a zero-length string.");
}

}  // namespace

long Database::update_rows(const std::string& table, const std::vector<std::pair<std::string, Value>>& set,
                           const std::vector<Where>& where) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  if (set.empty()) throw Error(err::kInvalidArgument, "No field to set.");

  // Convert and check the assigned values once; a rule broken by the value
  // itself only counts when some row is to be changed.
  std::vector<bool> assigned(t->def.fields.size(), false);
  std::vector<Value> values;
  std::string set_sql;
  std::optional<int> null_required;   // field position
  std::optional<int> empty_text;      // field position
  for (const auto& [name, value] : set) {
    int pos = 0;
    const Field& f = field_of(*t, name, pos);
    if (assigned[static_cast<std::size_t>(pos)]) {
      throw Error(err::kInvalidArgument, "Field '" + f.name + "' is set twice.");
    }
    assigned[static_cast<std::size_t>(pos)] = true;
    Value v = convert_for_field(value, f.type, f.size);
    if (v.is_null()) {
      bool in_key = f.required;
      for (std::size_t k = 0; k < t->indexes.size(); ++k) {
        const Index& idx = t->def.indexes[k];
        if (!idx.primary && !idx.required) continue;
        for (int col : t->indexes[k].cols) in_key = in_key || col == pos;
      }
      if (in_key && !null_required) null_required = pos;
    } else if ((f.type == DataType::Text || f.type == DataType::Memo) && v.text().empty() && !f.allow_zero_length) {
      if (!empty_text) empty_text = pos;
    }
    values.push_back(std::move(v));
    set_sql += (set_sql.empty() ? "" : ", ") + quote_ident(f.name) + " = ?";
  }
  const Condition cond = where_clause(*t, where);

  if (null_required || empty_text) {
    if (any_row(c, *t, cond)) {
      const auto pos = static_cast<std::size_t>(null_required ? *null_required : *empty_text);
      const Field& f = t->def.fields[pos];
      if (null_required) {
        if (f.required) null_in_required(*t, f);
        throw Error(err::kNullInIndex, "Index or primary key cannot contain a Null value.");
      }
      zero_length(*t, f);
    }
    return 0;
  }

  // A row is saved whole: the fields not assigned keep their values, which
  // must meet the rules too (as an update through a recordset checks them).
  std::string bad;
  for (std::size_t i = 0; i < t->def.fields.size(); ++i) {
    if (assigned[i]) continue;
    const Field& f = t->def.fields[i];
    const std::string col = quote_ident(f.name);
    if (f.required) bad += (bad.empty() ? "" : " OR ") + col + " IS NULL";
    if ((f.type == DataType::Text || f.type == DataType::Memo) && !f.allow_zero_length) {
      bad += (bad.empty() ? "" : " OR ") + col + " = ''";
    }
  }
  if (!bad.empty() && any_row(c, *t, cond, bad)) {
    for (std::size_t i = 0; i < t->def.fields.size(); ++i) {
      if (assigned[i]) continue;
      const Field& f = t->def.fields[i];
      const std::string col = quote_ident(f.name);
      if (f.required && any_row(c, *t, cond, col + " IS NULL")) null_in_required(*t, f);
      if ((f.type == DataType::Text || f.type == DataType::Memo) && !f.allow_zero_length &&
          any_row(c, *t, cond, col + " = ''")) {
        zero_length(*t, f);
      }
    }
  }

  OpScope op(c, false);
  Stmt& s = kept(c, "UPDATE " + t->quoted + " SET " + set_sql + cond.sql);
  int n = 0;
  for (const Value& v : values) s.bind_value(++n, v);
  for (const Value& v : cond.values) s.bind_value(++n, v);
  s.exec();
  const long changed = sqlite3_changes(c.handle());
  op.commit();
  return changed;
}

long Database::delete_rows(const std::string& table, const std::vector<Where>& where) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  const Condition cond = where_clause(*t, where);
  OpScope op(c, false);
  Stmt& s = kept(c, "DELETE FROM " + t->quoted + cond.sql);
  int n = 0;
  for (const Value& v : cond.values) s.bind_value(++n, v);
  s.exec();
  const long changed = sqlite3_changes(c.handle());
  op.commit();
  return changed;
}

std::optional<long> Database::replace_first_text(const std::string& table, const std::string& field,
                                                 std::string_view find, std::string_view replacement,
                                                 const std::vector<Where>& where) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  int pos = 0;
  const Field& f = field_of(*t, field, pos);
  if (f.type != DataType::Text && f.type != DataType::Memo) {
    throw Error(err::kInvalidArgument, "Field '" + f.name + "' is not a text field.");
  }
  if (find.empty()) throw Error(err::kInvalidArgument, "No text to find.");
  const Condition cond = where_clause(*t, where);
  if (in_unique_index(*t, pos)) return std::nullopt;
  const std::string col = quote_ident(f.name);
  // The rows that change: those whose text holds `find`. instr, substr and
  // length count characters alike, so the cut falls where find() puts it.
  const std::string holds = "typeof(" + col + ") = 'text' AND instr(" + col + ", ?) > 0";
  const std::vector<Value> find_value = {Value(std::string(find))};

  // The new texts must fit the field.
  if (f.type == DataType::Text) {
    Stmt s(c.handle(), "SELECT " + col + " FROM " + t->quoted + narrowed(cond, holds));
    bind_all(s, cond, find_value);
    while (s.step()) {
      std::string text = s.column_text(0);
      text.replace(text.find(find), find.size(), replacement);
      if (cp932_length(text) > static_cast<std::size_t>(text_limit(f))) return std::nullopt;
    }
  }
  if (replacement.empty() && !f.allow_zero_length &&
      any_row(c, *t, cond, col + " = ? COLLATE BINARY", find_value)) {
    return std::nullopt;
  }
  std::vector<bool> changed(t->def.fields.size(), false);
  changed[static_cast<std::size_t>(pos)] = true;
  if (!rows_keep_rules(c, *t, cond, holds, find_value, changed)) return std::nullopt;

  OpScope op(c, false);
  Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + col + " = substr(" + col + ", 1, instr(" + col +
                         ", ?1) - 1) || ?2 || substr(" + col + ", instr(" + col + ", ?1) + length(?1))" +
                         narrowed(cond, holds));
  s.bind_value(1, find_value.front());
  s.bind_value(2, Value(std::string(replacement)));
  bind_all(s, cond, find_value, 3);
  s.exec();
  const long count = sqlite3_changes(c.handle());
  op.commit();
  return count;
}

std::optional<long> Database::map_text_values(const std::string& table, const std::string& field,
                                              const std::vector<std::pair<std::string, Value>>& map,
                                              const std::vector<Where>& where) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  int pos = 0;
  const Field& f = field_of(*t, field, pos);
  if (f.type != DataType::Text && f.type != DataType::Memo) {
    throw Error(err::kInvalidArgument, "Field '" + f.name + "' is not a text field.");
  }
  const Condition cond = where_clause(*t, where);
  if (in_unique_index(*t, pos)) return std::nullopt;
  const std::string col = quote_ident(f.name);

  // The map, in a table of this connection's own temporary database, with
  // its keys in Jet's order (the first of equal keys counts). `bad` marks a
  // value that cannot be stored in the field: Null (a row needs a value),
  // not convertible, too long, or empty where that is not allowed.
  OpScope op(c, false);
  detail::exec_sql(c.handle(),
                   "CREATE TEMP TABLE IF NOT EXISTS zq_map(k TEXT PRIMARY KEY COLLATE JET, v, bad INTEGER NOT NULL);"
                   "DELETE FROM temp.zq_map;");
  {
    Stmt ins(c.handle(), "INSERT OR IGNORE INTO temp.zq_map(k, v, bad) VALUES (?1, ?2, ?3)");
    for (const auto& [key, value] : map) {
      Value stored;
      bool bad = value.is_null();
      if (!bad) {
        try {
          stored = convert_for_field(value, f.type, f.size);
        } catch (const Error&) {
          bad = true;
        }
      }
      if (!bad && (f.type == DataType::Text || f.type == DataType::Memo)) {
        const std::string& text = stored.text();
        if (text.empty() && !f.allow_zero_length) bad = true;
        if (f.type == DataType::Text && cp932_length(text) > static_cast<std::size_t>(text_limit(f))) bad = true;
      }
      ins.bind_text(1, key);
      ins.bind_value(2, bad ? Value() : stored);
      ins.bind_int(3, bad ? 1 : 0);
      ins.exec();
    }
  }
  const std::string mapped = col + " IN (SELECT k FROM temp.zq_map)";
  std::vector<bool> changed(t->def.fields.size(), false);
  changed[static_cast<std::size_t>(pos)] = true;
  if (!rows_keep_rules(c, *t, cond, mapped, {}, changed, col + " IN (SELECT k FROM temp.zq_map WHERE bad)")) {
    return std::nullopt;
  }

  Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + col + " = (SELECT v FROM temp.zq_map WHERE k = " +
                         t->quoted + "." + col + ")" + narrowed(cond, mapped));
  bind_all(s, cond, {});
  s.exec();
  const long count = sqlite3_changes(c.handle());
  detail::exec_sql(c.handle(), "DELETE FROM temp.zq_map");
  op.commit();
  return count;
}

}  // namespace zq::db

namespace zq::db {

std::optional<long> Database::rewrite_rows(const std::string& table, const std::vector<std::string>& read,
                                           const std::vector<std::string>& write, const RowRewrite& rewrite,
                                           const std::vector<Where>& where) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  if (write.empty()) throw Error(err::kInvalidArgument, "No field to set.");
  std::vector<const Field*> read_fields;
  for (const std::string& name : read) {
    int pos = 0;
    read_fields.push_back(&field_of(*t, name, pos));
  }
  std::vector<bool> written(t->def.fields.size(), false);
  std::vector<int> write_pos;
  for (const std::string& name : write) {
    int pos = 0;
    const Field& f = field_of(*t, name, pos);
    if (written[static_cast<std::size_t>(pos)]) throw Error(err::kInvalidArgument, "Field '" + f.name + "' is set twice.");
    written[static_cast<std::size_t>(pos)] = true;
    write_pos.push_back(pos);
  }
  // Fields that cannot take a Null: required ones and those of a primary or
  // required index.
  std::vector<bool> needs_value(t->def.fields.size(), false);
  for (std::size_t i = 0; i < t->def.fields.size(); ++i) needs_value[i] = t->def.fields[i].required;
  for (std::size_t k = 0; k < t->indexes.size(); ++k) {
    const Index& idx = t->def.indexes[k];
    if (!idx.primary && !idx.required) continue;
    for (int col : t->indexes[k].cols) needs_value[static_cast<std::size_t>(col)] = true;
  }
  const Condition cond = where_clause(*t, where);
  const std::string id = quote_ident(detail::kRowIdColumn);

  // The new values, by row, in a table of this connection's own temporary
  // database (one shape per number of fields written).
  OpScope op(c, false);
  const std::string rw = "temp.zq_rw" + std::to_string(write.size());
  {
    std::string cols = "rid INTEGER PRIMARY KEY";
    std::string params = "?1";
    for (std::size_t j = 0; j < write.size(); ++j) {
      cols += ", v" + std::to_string(j);
      params += ", ?" + std::to_string(j + 2);
    }
    detail::exec_sql(c.handle(), "CREATE TABLE IF NOT EXISTS " + rw + "(" + cols + "); DELETE FROM " + rw + ";");
    std::string select = "SELECT " + id;
    for (const Field* f : read_fields) select += ", " + quote_ident(f->name);
    Stmt sel(c.handle(), select + " FROM " + t->quoted + cond.sql);
    bind_all(sel, cond, {});
    Stmt ins(c.handle(), "INSERT INTO " + rw + " VALUES (" + params + ")");
    std::vector<Value> row(read.size());
    while (sel.step()) {
      for (std::size_t k = 0; k < read_fields.size(); ++k) {
        sel.read_into(static_cast<int>(k) + 1, read_fields[k]->type, row[k]);
      }
      const std::optional<std::vector<Value>> out = rewrite(row);
      if (!out) continue;
      if (out->size() != write.size()) throw Error(err::kInvalidArgument, "A rewrite gave the wrong number of values.");
      ins.bind_int(1, sel.column_int(0));
      for (std::size_t j = 0; j < write.size(); ++j) {
        const auto pos = static_cast<std::size_t>(write_pos[j]);
        const Field& f = t->def.fields[pos];
        Value v;
        try {
          v = convert_for_field((*out)[j], f.type, f.size);
        } catch (const Error&) {
          return std::nullopt;
        }
        if (v.is_null()) {
          if (needs_value[pos]) return std::nullopt;
        } else if (f.type == DataType::Text || f.type == DataType::Memo) {
          if (v.text().empty() && !f.allow_zero_length) return std::nullopt;
          if (f.type == DataType::Text && cp932_length(v.text()) > static_cast<std::size_t>(text_limit(f))) {
            return std::nullopt;
          }
        }
        ins.bind_value(static_cast<int>(j) + 2, v);
      }
      ins.exec();
    }
  }
  const std::string changed_rows = id + " IN (SELECT rid FROM " + rw + ")";
  if (!rows_keep_rules(c, *t, Condition{}, changed_rows, {}, written)) return std::nullopt;

  // A changed row's key in a unique index that uses a written field must not
  // be one another row holds before the writes.
  for (std::size_t k = 0; k < t->indexes.size(); ++k) {
    const Index& idx = t->def.indexes[k];
    if (!idx.primary && !idx.unique) continue;
    const std::vector<int>& key = t->indexes[k].cols;
    if (std::none_of(key.begin(), key.end(), [&](int col) { return written[static_cast<std::size_t>(col)]; })) {
      continue;
    }
    std::string on = "x." + id + " <> c.rid";
    for (int col : key) {
      const std::string name = quote_ident(t->def.fields[static_cast<std::size_t>(col)].name);
      const auto at = std::find(write_pos.begin(), write_pos.end(), col);
      const std::string value =
          at != write_pos.end() ? "c.v" + std::to_string(at - write_pos.begin()) : "o." + name;
      on += " AND x." + name + " IS " + value;
    }
    Stmt s(c.handle(), "SELECT 1 FROM " + rw + " AS c JOIN " + t->quoted + " AS o ON o." + id + " = c.rid JOIN " +
                           t->quoted + " AS x ON " + on + " LIMIT 1");
    if (s.step()) return std::nullopt;
  }

  std::string set_sql;
  for (std::size_t j = 0; j < write.size(); ++j) {
    set_sql += (j ? ", " : "") + quote_ident(t->def.fields[static_cast<std::size_t>(write_pos[j])].name) + " = c.v" +
               std::to_string(j);
  }
  try {
    Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + set_sql + " FROM " + rw + " AS c WHERE " + t->quoted + "." +
                           id + " = c.rid");
    s.exec();
  } catch (const Error& e) {
    // Two changed rows took one key: left to the row-by-row write.
    if (e.number() == err::kDuplicateKey) return std::nullopt;
    throw;
  }
  const long count = sqlite3_changes(c.handle());
  detail::exec_sql(c.handle(), "DELETE FROM " + rw);
  op.commit();
  return count;
}

}  // namespace zq::db
