// Set-based writes: one UPDATE or DELETE statement over the rows that meet a
// list of conditions, with the rules an update through a recordset follows.
// The value assigned is the same for every row, so it is converted and
// checked once; the rules that depend on a row's other fields (required,
// zero-length) are checked with one probe of the matching rows. Names come
// from the catalog and are quoted; values are always bound.
#include <optional>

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

bool any_row(Connection& c, const detail::TableInfo& t, const Condition& cond, const std::string& extra = {}) {
  std::string sql = "SELECT 1 FROM " + t.quoted + cond.sql;
  if (!extra.empty()) sql += (cond.sql.empty() ? " WHERE (" : " AND (") + extra + ")";
  Stmt s(c.handle(), sql + " LIMIT 1");
  int n = 0;
  for (const Value& v : cond.values) s.bind_value(++n, v);
  return s.step();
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
  Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + set_sql +
                         cond.sql);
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
  Stmt s(c.handle(), "DELETE FROM " + t->quoted + cond.sql);
  int n = 0;
  for (const Value& v : cond.values) s.bind_value(++n, v);
  s.exec();
  const long changed = sqlite3_changes(c.handle());
  op.commit();
  return changed;
}

}  // namespace zq::db
