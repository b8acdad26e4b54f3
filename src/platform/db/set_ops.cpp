// Set-based writes: one UPDATE or DELETE statement over the rows that meet a
// list of conditions, with the rules an update through a recordset follows.
// The value assigned is the same for every row, so it is converted and
// checked once; the rules that depend on a row's other fields (required,
// zero-length, a text's size) are checked by the UPDATE itself, row by row
// as it writes: a row that breaks one stops the statement, which then leaves
// every row as it was. Names come from the catalog and are quoted; values are
// always bound.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/db/collation.h"
#include "platform/db/conditions.h"
#include "platform/db/cp932.h"
#include "platform/db/database.h"
#include "platform/db/database_impl.h"
#include "platform/db/error.h"
#include "platform/db/field_catalog.h"

namespace zq::db {

namespace {

using detail::quote_ident;
using detail::writable_conn;
using detail::Stmt;

const Field& field_of(const detail::TableInfo& t, const std::string& name, int& pos) {
  pos = t.field_pos(name);
  if (pos < 0) throw jet_error(err::kItemNotFound, {"フィールド '" + t.def.name + "." + name + "'"});
  return t.def.fields[static_cast<std::size_t>(pos)];
}

// Field `name` of `t` (its position in `pos`), marked in `marked`: a field
// given twice in one write is refused.
const Field& mark_field(const detail::TableInfo& t, const std::string& name, std::vector<bool>& marked, int& pos) {
  const Field& f = field_of(t, name, pos);
  if (marked[static_cast<std::size_t>(pos)]) {
    throw jet_error(err::kInvalidArgument, {"フィールド '" + f.name + "' が 2 回指定されています"});
  }
  marked[static_cast<std::size_t>(pos)] = true;
  return f;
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
  throw jet_error(err::kCriteriaMismatch, {"フィールド '" + f.name + "'"});
}

}  // namespace

detail::Condition detail::where_clause(const detail::TableInfo& t, const std::vector<Where>& where,
                                      bool for_index) {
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
      // Exact: texts byte for byte, case-sensitive. Texts equal byte for
      // byte are equal in Jet's order too: the comparison under the
      // column's own collation lets an index of the field find the rows.
      const Value v = comparable(w.value, f);
      c.values.push_back(v);
      if (for_index) {
        c.values.push_back(v);
        clause = "(" + col + " = ? COLLATE BINARY AND " + col + " = ?)";
      } else {
        clause = "(" + col + " = ? COLLATE BINARY)";
      }
    } else if (detail::name_equals(w.op, "Contains")) {
      // Exact: the text holds the value's text byte for byte. SQLite's instr
      // compares without any collation.
      if (f.type != DataType::Text && f.type != DataType::Memo) {
        throw Error(err::kCriteriaMismatch, "Data type mismatch in criteria expression.");
      }
      c.values.push_back(comparable(w.value, f));
      clause = "instr(" + col + ", ?) > 0";
    } else {
      static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
      const char* op = nullptr;
      for (const char* o : kOps)
        if (w.op == o) op = o;
      if (op == nullptr) throw jet_error(err::kInvalidArgument, {"条件の比較 '" + w.op + "'"});
      // The column's own collation (JET for texts) decides the comparison.
      c.values.push_back(comparable(w.value, f));
      clause = col + " " + op + " ?";
    }
    c.sql += (c.sql.empty() ? " WHERE " : " AND ") + clause;
  }
  return c;
}

namespace {

using detail::Condition;
using detail::where_clause;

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

// Whether a text a Text or Memo field `f` is given keeps its rules: not
// empty where the field allows no zero length, not longer than its size.
bool text_fits(const Field& f, std::string_view text) {
  if (text.empty() && !f.allow_zero_length) return false;
  return f.type != DataType::Text || cp932_length(text) <= static_cast<std::size_t>(text_limit(f));
}

// `value` as a Text or Memo field `f` stores it, or nothing when the field
// cannot take it: Null (a row needs a value), not convertible, too long, or
// empty where that is not allowed.
std::optional<Value> text_for(const Field& f, const Value& value) {
  if (value.is_null()) return std::nullopt;
  Value stored;
  try {
    stored = convert_for_field(value, f.type, f.size);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!text_fits(f, stored.text())) return std::nullopt;
  return stored;
}

// The fields a rewrite reads and writes, found in the table.
struct RewritePlan {
  std::vector<const Field*> read_fields;
  std::vector<bool> written;     // by field position
  std::vector<int> write_pos;    // positions of the written fields, in order
  std::vector<bool> needs_value; // by field position: required, or in a primary or required index
};

RewritePlan plan_rewrite(const detail::TableInfo& t, const std::vector<std::string>& read,
                         const std::vector<std::string>& write) {
  if (write.empty()) throw jet_error(err::kInvalidArgument, {"書き込むフィールドがありません"});
  RewritePlan p;
  for (const std::string& name : read) {
    int pos = 0;
    p.read_fields.push_back(&field_of(t, name, pos));
  }
  p.written.assign(t.def.fields.size(), false);
  for (const std::string& name : write) {
    int pos = 0;
    mark_field(t, name, p.written, pos);
    p.write_pos.push_back(pos);
  }
  p.needs_value.assign(t.def.fields.size(), false);
  for (std::size_t i = 0; i < t.def.fields.size(); ++i) p.needs_value[i] = t.def.fields[i].required;
  for (std::size_t k = 0; k < t.indexes.size(); ++k) {
    const Index& idx = t.def.indexes[k];
    if (!idx.primary && !idx.required) continue;
    for (int col : t.indexes[k].cols) p.needs_value[static_cast<std::size_t>(col)] = true;
  }
  return p;
}

// The value a rewrite's `given` stores in field `f`, converted and checked
// as an assignment through a recordset is (type, size in CP932 bytes,
// zero-length, a Null where `needs_value`): `given` itself when it is a text
// for a text field, else its conversion, kept in `converted`. Null where it
// breaks a rule.
const Value* checked_for_field(const Field& f, bool needs_value, const Value& given, Value& converted) {
  if (given.kind() == Value::Kind::Text && (f.type == DataType::Text || f.type == DataType::Memo)) {
    // A text stays as it is: only its rules are checked.
    return text_fits(f, given.text()) ? &given : nullptr;
  }
  try {
    converted = convert_for_field(given, f.type, f.size);
  } catch (const Error&) {
    return nullptr;
  }
  if (converted.is_null()) {
    if (needs_value) return nullptr;
  } else if ((f.type == DataType::Text || f.type == DataType::Memo) && !text_fits(f, converted.text())) {
    return nullptr;
  }
  return &converted;
}

// The message of the error that a guarded UPDATE raises at a row breaking a
// rule (see guard()).
constexpr std::string_view kRuleBroken = "zq: a changed row breaks a rule";

// zq_row_breaks(rule, value, rule, value, ...): 1 when some value breaks
// its rule, else 0. A rule is a number: bit 0, the value must not be Null;
// bit 1, the value must not be empty (a text or binary value whose length()
// is 0); from bit 2 up, the most CP932 bytes the value's text may take (0:
// any). A text's size is first tested by its stored length (no byte counts
// more than two in CP932, a malformed one included) and counted exactly only
// where that test names it.
void row_breaks_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i + 1 < argc; i += 2) {
    const sqlite3_int64 rule = sqlite3_value_int64(argv[i]);
    sqlite3_value* v = argv[i + 1];
    const int type = sqlite3_value_type(v);
    bool breaks = false;
    if (type == SQLITE_NULL) {
      breaks = (rule & 1) != 0;
    } else if (type == SQLITE_TEXT || type == SQLITE_BLOB || rule > 3) {
      const auto* text = reinterpret_cast<const char*>(type == SQLITE_BLOB ? sqlite3_value_blob(v)
                                                                            : sqlite3_value_text(v));
      const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(v));
      // length() of a text stops at its first NUL.
      if ((rule & 2) != 0 && type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
        breaks = bytes == 0 || (type == SQLITE_TEXT && text[0] == '\0');
      }
      const sqlite3_int64 limit = rule >> 2;
      if (!breaks && limit > 0 && static_cast<sqlite3_int64>(bytes) * 2 > limit) {
        if (type == SQLITE_BLOB) text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        breaks = static_cast<sqlite3_int64>(cp932_length(std::string_view(text, bytes))) > limit;
      }
    }
    if (breaks) {
      sqlite3_result_int(ctx, 1);
      return;
    }
  }
  sqlite3_result_int(ctx, 0);
}

// zq_rule_broken(): fails the statement that calls it.
void rule_broken_function(sqlite3_context* ctx, int /*argc*/, sqlite3_value** /*argv*/) {
  sqlite3_result_error(ctx, kRuleBroken.data(), static_cast<int>(kRuleBroken.size()));
}

// A text's place after `chars` characters, counted as SQLite's substr() and
// length() count them: a byte from 0xC0 up takes the continuation bytes after
// it along, any other byte is a character of its own, and the text ends at
// its first NUL.
const unsigned char* skip_chars(const unsigned char* z, long long chars) {
  while (*z != 0 && chars > 0) {
    if (*z++ >= 0xC0) {
      while ((*z & 0xC0) == 0x80) ++z;
    }
    --chars;
  }
  return z;
}

// zq_first_replaced(text, find, replacement): the value of
//   substr(text, 1, instr(text, find) - 1) || replacement
//     || substr(text, instr(text, find) + length(find))
// worked out in one pass, where `text` is a text that holds `find` (a text
// of at least one byte); Null otherwise. The place of `find` is counted as
// instr() counts it: the bytes of the whole text, a match beginning at any
// byte that is not a continuation byte.
void first_replaced_function(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
      sqlite3_value_type(argv[2]) == SQLITE_NULL) {
    return;  // Null
  }
  const unsigned char* text = sqlite3_value_text(argv[0]);
  const long long text_bytes = sqlite3_value_bytes(argv[0]);
  const unsigned char* find = sqlite3_value_text(argv[1]);
  const long long find_bytes = sqlite3_value_bytes(argv[1]);
  const auto* replacement = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
  const long long replacement_bytes = sqlite3_value_bytes(argv[2]);
  if (text == nullptr || find == nullptr || replacement == nullptr || find_bytes == 0) return;
  long long at = 1;
  const unsigned char* z = text;
  long long left = text_bytes;
  while (find_bytes <= left && (z[0] != find[0] || std::memcmp(z, find, static_cast<std::size_t>(find_bytes)) != 0)) {
    ++at;
    do {
      --left;
      ++z;
    } while ((z[0] & 0xC0) == 0x80);
  }
  if (find_bytes > left) return;  // not found
  long long find_chars = 0;
  for (const unsigned char* f = find; *f != 0; f = skip_chars(f, 1)) ++find_chars;
  const unsigned char* head_end = skip_chars(text, at - 1);
  const unsigned char* tail = skip_chars(text, at - 1 + find_chars);
  const std::size_t tail_bytes = std::strlen(reinterpret_cast<const char*>(tail));
  std::string out;
  out.reserve(static_cast<std::size_t>(head_end - text) + static_cast<std::size_t>(replacement_bytes) + tail_bytes);
  out.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(head_end - text));
  out.append(replacement, static_cast<std::size_t>(replacement_bytes));
  out.append(reinterpret_cast<const char*>(tail), tail_bytes);
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The moves of one move_groups call, as zq_group_move finds them: groups by
// their keys (see row_key), the new values as stored.
struct GroupMoves {
  std::vector<bool> text;                              // per key field: a text, else a number
  std::unordered_map<std::string, std::size_t> from;   // key of a group that moves -> its move
  std::unordered_set<std::string> emptied;             // keys of the groups emptied first
  std::vector<std::vector<Value>> to;                  // each move's new values
  std::string scratch;                                 // the key of the row asked about
  std::string last;                                    // the key last looked up among `from`
  bool looked_up = false;
  std::optional<std::size_t> last_move;                // and its move
  // The key values of the row last asked about (its test or a new value),
  // as stored, and whether they named a group: the calls for one row, and
  // the rows of one group that stand together, ask with the same values.
  std::vector<int> raw_type;
  std::vector<std::string> raw;
  bool raw_known = false;
  bool raw_named = false;
};

// The bytes of a value as stored (a number's in its machine form, kept in
// `number`), for an exact comparison: equal type and bytes give the same key.
std::string_view stored_bytes(sqlite3_value* v, int type, std::array<char, 8>& number) {
  switch (type) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: {
      const sqlite3_int64 i = sqlite3_value_int64(v);
      std::memcpy(number.data(), &i, sizeof i);
      return {number.data(), sizeof i};
    }
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(v);
      std::memcpy(number.data(), &d, sizeof d);
      return {number.data(), sizeof d};
    }
    default: {
      const void* p = type == SQLITE_BLOB ? sqlite3_value_blob(v) : sqlite3_value_text(v);
      if (p == nullptr) return {};
      return {static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v))};
    }
  }
}

// Whether the values equal, type and bytes, the ones last asked about.
bool same_as_last(const GroupMoves& m, sqlite3_value** argv) {
  if (!m.raw_known) return false;
  std::array<char, 8> number{};
  for (std::size_t k = 0; k < m.raw.size(); ++k) {
    const int type = sqlite3_value_type(argv[k]);
    if (type != m.raw_type[k] || stored_bytes(argv[k], type, number) != m.raw[k]) return false;
  }
  return true;
}

void remember_values(GroupMoves& m, sqlite3_value** argv, bool named) {
  m.raw.resize(m.text.size());
  m.raw_type.resize(m.text.size());
  std::array<char, 8> number{};
  for (std::size_t k = 0; k < m.text.size(); ++k) {
    m.raw_type[k] = sqlite3_value_type(argv[k]);
    m.raw[k].assign(stored_bytes(argv[k], m.raw_type[k], number));
  }
  m.raw_known = true;
  m.raw_named = named;
}

// The type name under which a GroupMoves is bound for zq_group_move.
constexpr const char* kGroupMovesType = "zq_group_moves";

void append_number_key(double d, std::string& out) {
  if (d == 0) d = 0;  // -0 equals 0
  char bytes[sizeof d];
  std::memcpy(bytes, &d, sizeof d);
  out.append(bytes, sizeof d);
}

void append_text_key(std::string_view text, std::string& out) {
  const auto n = static_cast<std::uint32_t>(text.size());
  char bytes[sizeof n];
  std::memcpy(bytes, &n, sizeof n);
  out.append(bytes, sizeof n);
  append_jet_equality_key(text, out);
}

// The key of a row's values of the key fields, the same for exactly the
// values an index holds equal: texts by Jet's equality, numbers by value.
// False when the values equal no key: a Null, or a value of another kind
// than its field's (the index orders every number before every text).
bool row_key(const GroupMoves& m, sqlite3_value** argv, std::string& out) {
  out.clear();
  for (std::size_t k = 0; k < m.text.size(); ++k) {
    sqlite3_value* v = argv[k];
    const int type = sqlite3_value_type(v);
    if (m.text[k]) {
      if (type != SQLITE_TEXT) return false;
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      append_text_key(std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))), out);
    } else {
      if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return false;
      append_number_key(sqlite3_value_double(v), out);
    }
  }
  return true;
}

// zq_group_move(moves, what, key values...), `moves` a GroupMoves bound as
// a pointer: for `what` -1 the number of the move whose group the row's key
// values name (Null: none); for -2, 1 when they name a group to be emptied,
// else 0; for k >= 0, the k-th new value of the row's move.
void group_move_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* m = static_cast<GroupMoves*>(sqlite3_value_pointer(argv[0], kGroupMovesType));
  if (m == nullptr || argc != static_cast<int>(m->text.size()) + 2) {
    sqlite3_result_error(ctx, "zq_group_move: no moves", -1);
    return;
  }
  const sqlite3_int64 what = sqlite3_value_int64(argv[1]);
  if (what == -2) {
    const bool named = row_key(*m, argv + 2, m->scratch);
    sqlite3_result_int(ctx, named && m->emptied.count(m->scratch) != 0 ? 1 : 0);
    return;
  }
  // The same values as the last call's name the same move: their key is
  // neither made nor looked up again.
  if (!same_as_last(*m, argv + 2)) {
    const bool named = row_key(*m, argv + 2, m->scratch);
    // The calls for one row (its test and each new value) come one after
    // another, and so do the rows of a group: the move is looked up once
    // for each key.
    if (named && (!m->looked_up || m->scratch != m->last)) {
      std::swap(m->last, m->scratch);
      const auto it = m->from.find(m->last);
      m->last_move = it == m->from.end() ? std::nullopt : std::optional<std::size_t>(it->second);
      m->looked_up = true;
    }
    remember_values(*m, argv + 2, named);
  }
  if (!m->raw_named) {
    sqlite3_result_null(ctx);
    return;
  }
  if (!m->last_move) {
    sqlite3_result_null(ctx);
  } else if (what < 0) {
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(*m->last_move));
  } else {
    // The moves outlive the statement: their texts need no copy.
    detail::result_value(ctx, m->to[*m->last_move].at(static_cast<std::size_t>(what)), /*copy=*/false);
  }
}

// The map of one map_text_fields call, as zq_text_map finds it: each key
// by its Jet equality key (the first of equal keys counts), with the value
// each field takes for it, or nothing where the field cannot take it.
struct TextMap {
  std::unordered_map<std::string, std::size_t> entry;  // equality key -> its entry in `values`
  std::vector<std::vector<std::optional<Value>>> values;
  // Per field, the text last asked about and its entry: the calls for one
  // row ask about the same text one after another.
  struct Last {
    bool known = false;
    std::string text;
    std::size_t entry = 0;
  };
  std::vector<Last> last;
  std::string scratch;
};

// The type name under which a TextMap is bound for zq_text_map.
constexpr const char* kTextMapType = "zq_text_map";

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

// zq_text_map(map, what, text), `map` a TextMap bound as a pointer and
// `text` a value of field i: for `what` -1 - i, whether the text is a key,
// as `text IN (keys)` tells it (1 or 0; Null for a Null); for `what` i,
// field i's value for the key the text is (Null where it is none). A value
// the field cannot take fails the statement as a guard does.
void text_map_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* m = static_cast<TextMap*>(sqlite3_value_pointer(argv[0], kTextMapType));
  const sqlite3_int64 what = argc == 3 ? sqlite3_value_int64(argv[1]) : 0;
  const std::size_t field = static_cast<std::size_t>(what < 0 ? -1 - what : what);
  if (m == nullptr || field >= m->last.size()) {
    sqlite3_result_error(ctx, "zq_text_map: no map", -1);
    return;
  }
  sqlite3_value* v = argv[2];
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return;  // Null
  std::size_t at = kNoEntry;
  if (type == SQLITE_TEXT) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (p == nullptr) {
      sqlite3_result_error_nomem(ctx);
      return;
    }
    const std::string_view text(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
    TextMap::Last& last = m->last[field];
    if (!last.known || last.text != text) {
      m->scratch.clear();
      append_jet_equality_key(text, m->scratch);
      const auto it = m->entry.find(m->scratch);
      last.known = true;
      last.text.assign(text);
      last.entry = it == m->entry.end() ? kNoEntry : it->second;
    }
    at = last.entry;
  }
  if (what < 0) {
    sqlite3_result_int(ctx, at != kNoEntry ? 1 : 0);
  } else if (at != kNoEntry) {
    const std::optional<Value>& value = m->values[at][field];
    if (!value) {
      sqlite3_result_error(ctx, kRuleBroken.data(), static_cast<int>(kRuleBroken.size()));
    } else {
      // The map outlives the statement: its texts need no copy.
      detail::result_value(ctx, *value, /*copy=*/false);
    }
  }
}

// A rewrite worked out row by row while an UPDATE writes the rows (see
// rewrite_rows_in_place): the row last worked out and its new values.
struct InPlaceRewrite {
  const Database::RowRewrite* rewrite = nullptr;
  const detail::TableInfo* table = nullptr;
  const RewritePlan* plan = nullptr;
  bool have_row = false;
  std::int64_t row_id = 0;
  bool changed = false;
  std::vector<Value> row;
  std::vector<Value> converted;
  std::vector<const Value*> values;
  std::optional<std::vector<Value>> out;
  long count = 0;
  std::exception_ptr failure;  // what `rewrite` threw
};

// The rewrite of the UPDATE under way on this thread.
thread_local InPlaceRewrite* in_place_rewrite = nullptr;

constexpr std::string_view kRewriteFailed = "zq: the rewrite gave up";
constexpr std::string_view kRowNotWorkedOut = "zq: a rewritten value was asked for before its row was worked out";

// zq_rewritten(j, rowid, current[, read...]): the new value of written field
// j of the row (the current one where the rewrite leaves the row); with j
// -1, whether the rewrite changes the row. The rewrite runs once a row, at
// the first call for it, which carries the fields read; the later calls for
// the row may leave them out (a call without them that comes first fails
// the statement). A value that breaks its rule fails the statement as a
// guard does.
void rewritten_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  InPlaceRewrite* w = in_place_rewrite;
  const int full = 3 + static_cast<int>(w != nullptr ? w->plan->read_fields.size() : 0);
  if (w == nullptr || (argc != full && argc != 3)) {
    sqlite3_result_error(ctx, kRewriteFailed.data(), static_cast<int>(kRewriteFailed.size()));
    return;
  }
  const std::int64_t row_id = sqlite3_value_int64(argv[1]);
  if (!w->have_row || row_id != w->row_id) {
    if (argc != full) {
      sqlite3_result_error(ctx, kRowNotWorkedOut.data(), static_cast<int>(kRowNotWorkedOut.size()));
      return;
    }
    w->have_row = true;
    w->row_id = row_id;
    for (std::size_t k = 0; k < w->row.size(); ++k) {
      w->row[k] = detail::value_of(argv[3 + k], w->plan->read_fields[k]->type);
    }
    try {
      w->out = (*w->rewrite)(w->row);
      if (w->out && w->out->size() != w->plan->write_pos.size()) {
        throw jet_error(err::kInvalidArgument, {"書き換えの値の数が書き込むフィールドの数と違います"});
      }
    } catch (...) {
      w->failure = std::current_exception();
      sqlite3_result_error(ctx, kRewriteFailed.data(), static_cast<int>(kRewriteFailed.size()));
      return;
    }
    w->changed = w->out.has_value();
    if (w->changed) {
      for (std::size_t j = 0; j < w->values.size(); ++j) {
        const auto pos = static_cast<std::size_t>(w->plan->write_pos[j]);
        w->values[j] = checked_for_field(w->table->def.fields[pos], w->plan->needs_value[pos], (*w->out)[j],
                                         w->converted[j]);
        if (w->values[j] == nullptr) {
          sqlite3_result_error(ctx, kRuleBroken.data(), static_cast<int>(kRuleBroken.size()));
          return;
        }
      }
      ++w->count;
    }
  }
  const sqlite3_int64 j = sqlite3_value_int64(argv[0]);
  if (j < 0) {
    sqlite3_result_int(ctx, w->changed ? 1 : 0);
  } else if (!w->changed) {
    sqlite3_result_value(ctx, argv[2]);
  } else {
    detail::result_value(ctx, *w->values[static_cast<std::size_t>(j)]);
  }
}

// `value` in an UPDATE's SET, guarded: the statement fails with kRuleBroken
// at the first row for which `broken` (an SQL condition) holds.
std::string guard(const std::string& broken, const std::string& value) {
  if (broken.empty()) return value;
  return "CASE WHEN " + broken + " THEN zq_rule_broken() ELSE " + value + " END";
}

// The written field of `plan` whose column comes first in the table: an
// UPDATE works out the new values of its columns in that order.
std::size_t first_written(Connection& c, const detail::TableInfo& t, const RewritePlan& plan) {
  Stmt cols(c.handle(), "SELECT name FROM pragma_table_info(?1)");
  cols.bind_text(1, t.def.name);
  while (cols.step()) {
    const std::string name = cols.column_text(0);
    for (std::size_t j = 0; j < plan.write_pos.size(); ++j) {
      if (detail::name_equals(t.def.fields[static_cast<std::size_t>(plan.write_pos[j])].name, name)) return j;
    }
  }
  throw jet_error(err::kEngine, {std::to_string(err::kEngine)}, "書き込むフィールドの列が表にありません");
}

// Runs a guarded UPDATE to its end. False when a row broke a rule: the
// statement has then changed nothing. Any other failure raises.
bool run_guarded(Connection& c, Stmt& s) {
  for (;;) {
    const int rc = s.step_result();
    if (rc == SQLITE_ROW) continue;
    if (rc == SQLITE_DONE) {
      s.reset();
      return true;
    }
    if (std::string_view(sqlite3_errmsg(c.handle())) == kRuleBroken) {
      s.reset();
      return false;
    }
    detail::throw_sqlite(c.handle(), rc);
  }
}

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

// An SQL condition (without parameters) that holds for a row which breaks,
// in a field not marked in `changed`, one of the rules an update through a
// recordset checks on a whole row: required, zero-length, a text's size in
// CP932 bytes, and no Null in a primary or required index; or for which
// `fails` (an SQL condition without parameters; empty: none) holds. Empty
// when no row can break a rule.
// The rule of each field of `t` as zq_row_breaks takes it: bit 0 for a
// field that cannot be Null (required, or part of a primary or required
// index), bit 1 for a text that cannot be empty, the size of a Text from
// bit 2 up.
std::vector<long long> field_rules(const detail::TableInfo& t) {
  std::vector<bool> in_key(t.def.fields.size(), false);
  for (std::size_t k = 0; k < t.indexes.size(); ++k) {
    const Index& idx = t.def.indexes[k];
    if (!idx.primary && !idx.required) continue;
    for (int col : t.indexes[k].cols) in_key[static_cast<std::size_t>(col)] = true;
  }
  std::vector<long long> rules(t.def.fields.size(), 0);
  for (std::size_t i = 0; i < t.def.fields.size(); ++i) {
    const Field& f = t.def.fields[i];
    if (f.required || in_key[i]) rules[i] |= 1;
    if ((f.type == DataType::Text || f.type == DataType::Memo) && !f.allow_zero_length) rules[i] |= 2;
    if (f.type == DataType::Text) rules[i] |= static_cast<long long>(text_limit(f)) << 2;
  }
  return rules;
}

std::string broken_row(const detail::TableInfo& t, const std::vector<bool>& changed, const std::string& fails = {}) {
  const std::vector<long long> rules = field_rules(t);
  std::string broken = fails.empty() ? fails : "(" + fails + ")";
  // One call takes at most 63 fields: SQLite passes a function 127
  // arguments at most.
  std::string call;
  int in_call = 0;
  auto end_call = [&] {
    if (in_call == 0) return;
    broken += (broken.empty() ? "" : " OR ") + call + ")";
    call.clear();
    in_call = 0;
  };
  for (std::size_t i = 0; i < t.def.fields.size(); ++i) {
    if (changed[i] || rules[i] == 0) continue;
    call += (in_call == 0 ? "zq_row_breaks(" : ", ") + std::to_string(rules[i]) + ", " + quote_ident(t.def.fields[i].name);
    if (++in_call == 63) end_call();
  }
  end_call();
  return broken.empty() ? broken : "(" + broken + ")";
}

// A map_text_fields write of a table as parts of a statement, the map bound
// as the parameter `param` (see map_text_fields for the rules).
struct TextFieldsPlan {
  std::vector<int> pos;           // the mapped fields' positions
  std::vector<bool> changed;      // by field position: the mapped fields
  Condition cond;                 // the rows the map may change
  std::unique_ptr<TextMap> m;     // bound as `param`
  std::vector<std::string> col;   // each mapped field's column, qualified
  std::vector<std::string> mapped;  // whether field i holds a key
  std::string touched;            // whether some mapped field holds a key
  // Whether a changed row's mapped fields break their rules before the
  // write: a field's text counts where the field is not written, and while
  // an earlier field is written.
  std::string fails;
  std::vector<std::string> value;  // field i's new value in a changed row
};

// The plan of map_text_fields(t, fields, map, where); nothing where a
// unique index uses a mapped field (3001 for fields that are not texts, a
// field named twice, or a condition on a mapped field).
std::optional<TextFieldsPlan> plan_text_fields(const detail::TableInfo& t, const std::vector<std::string>& fields,
                                               const std::vector<std::pair<std::string, Value>>& map,
                                               const std::vector<Where>& where, const std::string& param) {
  if (fields.empty()) throw jet_error(err::kInvalidArgument, {"書き込むフィールドがありません"});
  TextFieldsPlan p;
  p.pos.resize(fields.size());
  p.changed.assign(t.def.fields.size(), false);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = field_of(t, fields[i], p.pos[i]);
    if (f.type != DataType::Text && f.type != DataType::Memo) {
      throw jet_error(err::kInvalidArgument, {"フィールド '" + f.name + "' はテキスト型ではありません"});
    }
    if (p.changed[static_cast<std::size_t>(p.pos[i])]) {
      throw jet_error(err::kInvalidArgument, {"フィールド '" + f.name + "' が 2 回指定されています"});
    }
    p.changed[static_cast<std::size_t>(p.pos[i])] = true;
  }
  for (const Where& w : where) {
    const int at = t.field_pos(w.field);
    if (at >= 0 && p.changed[static_cast<std::size_t>(at)]) {
      throw jet_error(err::kInvalidArgument, {"条件のフィールド '" + w.field + "' が書き換えられます"});
    }
  }
  p.cond = where_clause(t, where);
  for (int at : p.pos) {
    if (in_unique_index(t, at)) return std::nullopt;
  }

  // The map, with the value each field would take, or nothing where it
  // cannot take it; the first of keys equal in Jet's order counts.
  p.m = std::make_unique<TextMap>();
  TextMap& m = *p.m;
  m.last.resize(fields.size());
  for (const auto& [key, value] : map) {
    std::string k;
    append_jet_equality_key(key, k);
    if (!m.entry.emplace(std::move(k), m.values.size()).second) continue;
    std::vector<std::optional<Value>>& row = m.values.emplace_back();
    for (int at : p.pos) row.push_back(text_for(t.def.fields[static_cast<std::size_t>(at)], value));
  }

  // A row changes when one of its fields holds a key. Each field written
  // must take its value; the field's text before the write must meet its
  // rule where a write checks it: when the field itself is not written, and
  // while an earlier field is written.
  const std::vector<long long> rules = field_rules(t);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    p.col.push_back(t.quoted + "." + quote_ident(t.def.fields[static_cast<std::size_t>(p.pos[i])].name));
    p.mapped.push_back("zq_text_map(" + param + ", " + std::to_string(-1 - static_cast<long long>(i)) + ", " +
                       p.col[i] + ")");
    p.value.push_back("coalesce(zq_text_map(" + param + ", " + std::to_string(i) + ", " + p.col[i] + "), " +
                      p.col[i] + ")");
  }
  for (std::size_t j = 0; j < fields.size(); ++j) {
    p.touched += (j ? " OR " : "") + p.mapped[j];
    const long long rule = rules[static_cast<std::size_t>(p.pos[j])];
    if (rule == 0) continue;
    std::string checked = "NOT " + p.mapped[j];
    for (std::size_t i = 0; i < j; ++i) checked += " OR " + p.mapped[i];
    p.fails += (p.fails.empty() ? "" : " OR ") + std::string("(zq_row_breaks(") + std::to_string(rule) + ", " +
               p.col[j] + ") AND (" + checked + "))";
  }
  return p;
}

// Binds `m` as the parameter at `at` of `s`.
void bind_text_map(Connection& c, Stmt& s, int at, TextMap& m) {
  const int rc = sqlite3_bind_pointer(s.get(), at, &m, kTextMapType, nullptr);
  if (rc != SQLITE_OK) detail::throw_sqlite(c.handle(), rc);
}

// `sql`, made by where_clause, with its parameters numbered from `first` on
// in the order they come: it can then stand more than once in a statement
// and take its values once.
std::string numbered_params(const std::string& sql, int first) {
  std::string out;
  char quote = 0;
  for (const char ch : sql) {
    if (quote != 0) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '?') {
      out += "?" + std::to_string(first++);
      continue;
    }
    out += ch;
  }
  return out;
}

[[noreturn]] void null_in_required(const detail::TableInfo& t, const Field& f) {
  throw jet_error(err::kNullInRequired, {t.def.name + "." + f.name});
}

[[noreturn]] void zero_length(const detail::TableInfo& t, const Field& f) {
  throw jet_error(err::kZeroLength, {t.def.name + "." + f.name});
}


// The first of the values assigned to the fields at `positions` (converted
// for them) that no row may take, Nulls before empty texts: a Null where the
// field needs a value (a required field, or one of a primary or required
// index), an empty text where the field allows none.
struct RefusedValue {
  int pos;
  bool null;
};

std::optional<RefusedValue> refused_value(const detail::TableInfo& t, const std::vector<int>& positions,
                                          const std::vector<Value>& values) {
  std::optional<RefusedValue> empty_text;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const int pos = positions[i];
    const Field& f = t.def.fields[static_cast<std::size_t>(pos)];
    const Value& v = values[i];
    if (v.is_null()) {
      bool in_key = f.required;
      for (std::size_t k = 0; k < t.indexes.size(); ++k) {
        const Index& idx = t.def.indexes[k];
        if (!idx.primary && !idx.required) continue;
        for (int col : t.indexes[k].cols) in_key = in_key || col == pos;
      }
      if (in_key) return RefusedValue{pos, true};
    } else if ((f.type == DataType::Text || f.type == DataType::Memo) && v.text().empty() && !f.allow_zero_length) {
      if (!empty_text) empty_text = RefusedValue{pos, false};
    }
  }
  return empty_text;
}

[[noreturn]] void raise_refused(const detail::TableInfo& t, RefusedValue r) {
  const Field& f = t.def.fields[static_cast<std::size_t>(r.pos)];
  if (!r.null) zero_length(t, f);
  if (f.required) null_in_required(t, f);
  throw jet_error(err::kNullInIndex, {"フィールド '" + t.def.name + "." + f.name + "'"});
}

// An SQL condition (without parameters) that holds for a row which breaks,
// in a field not marked in `assigned`, a rule an update through a recordset
// checks on the fields it does not set: required, zero-length. Empty when no
// row can break one.
std::string unassigned_broken(const detail::TableInfo& t, const std::vector<bool>& assigned) {
  std::string bad;
  for (std::size_t i = 0; i < t.def.fields.size(); ++i) {
    if (assigned[i]) continue;
    const Field& f = t.def.fields[i];
    const std::string col = quote_ident(f.name);
    if (f.required) bad += (bad.empty() ? "" : " OR ") + col + " IS NULL";
    if ((f.type == DataType::Text || f.type == DataType::Memo) && !f.allow_zero_length) {
      bad += (bad.empty() ? "" : " OR ") + detail::is_empty_text(col);
    }
  }
  return bad.empty() ? bad : "(" + bad + ")";
}

// Raises the first rule of unassigned_broken, field by field, that a row of
// a write breaks: `any` tells whether a row of the write meets an SQL
// condition (without parameters).
[[noreturn]] void raise_unassigned_rule(const detail::TableInfo& t, const std::vector<bool>& assigned,
                                        const std::function<bool(const std::string&)>& any) {
  for (std::size_t i = 0; i < t.def.fields.size(); ++i) {
    if (assigned[i]) continue;
    const Field& f = t.def.fields[i];
    const std::string col = quote_ident(f.name);
    if (f.required && any(col + " IS NULL")) null_in_required(t, f);
    if ((f.type == DataType::Text || f.type == DataType::Memo) && !f.allow_zero_length && any(detail::is_empty_text(col))) {
      zero_length(t, f);
    }
  }
  throw jet_error(err::kEngine, {std::to_string(err::kEngine)}, "一括更新が、規則に反する行のないまま止まりました");
}

}  // namespace

// The functions guarded UPDATEs call, made known to the connection once
// (registering a function again would expire every prepared statement).
void detail::ensure_guard_functions(Connection& c) {
  sqlite3* db = c.handle();
  sqlite3_stmt* probe = nullptr;
  const int known = sqlite3_prepare_v2(
      db, "SELECT zq_row_breaks(0, NULL), zq_rule_broken(), zq_first_replaced('', '', ''), zq_group_move(NULL, 0), "
      "zq_rewritten(0, 0, 0), zq_text_map(NULL, 0, NULL)", -1,
      &probe, nullptr);
  sqlite3_finalize(probe);
  if (known == SQLITE_OK) return;
  const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
  int rc = sqlite3_create_function_v2(db, "zq_row_breaks", -1, flags | SQLITE_DETERMINISTIC, nullptr,
                                      row_breaks_function, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "zq_rule_broken", 0, flags, nullptr, rule_broken_function, nullptr, nullptr,
                                    nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "zq_first_replaced", 3, flags | SQLITE_DETERMINISTIC, nullptr,
                                    first_replaced_function, nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "zq_group_move", -1, flags, nullptr, group_move_function, nullptr, nullptr,
                                    nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "zq_rewritten", -1, flags, nullptr, rewritten_function, nullptr, nullptr,
                                    nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "zq_text_map", 3, flags, nullptr, text_map_function, nullptr, nullptr,
                                    nullptr);
  }
  if (rc != SQLITE_OK) detail::throw_sqlite(db, rc);
}

bool Database::rows_break_rules(const std::string& table, const std::vector<std::string>& fields) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  // broken_row leaves out the fields marked: every field but those named.
  std::vector<bool> left_out(t->def.fields.size(), true);
  for (const std::string& name : fields) {
    int pos = 0;
    field_of(*t, name, pos);
    left_out[static_cast<std::size_t>(pos)] = false;
  }
  const std::string broken = broken_row(*t, left_out);
  if (broken.empty()) return false;
  detail::ensure_guard_functions(c);
  return any_row(c, *t, Condition{}, broken);
}

long Database::update_rows(const std::string& table, const std::vector<std::pair<std::string, Value>>& set,
                           const std::vector<Where>& where) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  if (set.empty()) throw jet_error(err::kInvalidArgument, {"書き込むフィールドがありません"});

  // Convert and check the assigned values once; a rule broken by the value
  // itself only counts when some row is to be changed.
  std::vector<bool> assigned(t->def.fields.size(), false);
  std::vector<Value> values;
  std::vector<int> positions;
  std::vector<std::string> set_cols;
  for (const auto& [name, value] : set) {
    int pos = 0;
    const Field& f = mark_field(*t, name, assigned, pos);
    values.push_back(convert_for_field(value, f.type, f.size));
    positions.push_back(pos);
    set_cols.push_back(quote_ident(f.name));
  }
  const Condition cond = where_clause(*t, where);

  if (const std::optional<RefusedValue> refused = refused_value(*t, positions, values)) {
    if (any_row(c, *t, cond)) raise_refused(*t, *refused);
    return 0;
  }

  // A row is saved whole: the fields not assigned keep their values, which
  // must meet the rules too (as an update through a recordset checks them).
  // The UPDATE checks them as it writes each row.
  const std::string bad = unassigned_broken(*t, assigned);
  if (!bad.empty()) detail::ensure_guard_functions(c);
  {
    OpScope op(c, false);
    // The first assignment carries the guard.
    std::string set_sql;
    for (const std::string& col : set_cols) {
      set_sql += set_sql.empty() ? col + " = " + guard(bad, "?") : ", " + col + " = ?";
    }
    Stmt& s = kept(c, "UPDATE " + t->quoted + " SET " + set_sql + cond.sql);
    int n = 0;
    for (const Value& v : values) s.bind_value(++n, v);
    for (const Value& v : cond.values) s.bind_value(++n, v);
    bool done = false;
    try {
      done = run_guarded(c, s);
    } catch (const Error& e) {
      // A rule of an unassigned field is named before any other failure
      // (a duplicate key met at an earlier row), but not before a failure
      // of the machine.
      if (e.environmental() || bad.empty() || !any_row(c, *t, cond, bad)) throw;
    }
    if (done) {
      const long changed = sqlite3_changes(c.handle());
      op.commit();
      return changed;
    }
  }
  raise_unassigned_rule(*t, assigned, [&](const std::string& extra) { return any_row(c, *t, cond, extra); });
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
    throw jet_error(err::kInvalidArgument, {"フィールド '" + f.name + "' はテキスト型ではありません"});
  }
  if (find.empty()) throw jet_error(err::kInvalidArgument, {"検索する文字列が空です"});
  const Condition cond = where_clause(*t, where);
  if (in_unique_index(*t, pos)) return std::nullopt;
  const std::string col = quote_ident(f.name);
  // The rows that change: those whose text holds `find`. zq_first_replaced
  // counts characters as instr counts them, so the cut falls where instr
  // found `find`.
  const std::string holds = "typeof(" + col + ") = 'text' AND instr(" + col + ", ?) > 0";
  const std::string replaced = "zq_first_replaced(" + col + ", ?1, ?2)";

  // The new texts must fit the field, and so must the rows' other fields.
  std::string fails;
  if (f.type == DataType::Text) {
    fails = "zq_row_breaks(" + std::to_string(static_cast<long long>(text_limit(f)) << 2) + ", " + replaced + ")";
  }
  if (replacement.empty() && !f.allow_zero_length) {
    fails += (fails.empty() ? "" : " OR ") + col + " = ?1 COLLATE BINARY";
  }
  std::vector<bool> changed(t->def.fields.size(), false);
  changed[static_cast<std::size_t>(pos)] = true;
  const std::string broken = broken_row(*t, changed, fails);
  detail::ensure_guard_functions(c);

  OpScope op(c, false);
  Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + col + " = " + guard(broken, replaced) + narrowed(cond, holds));
  s.bind_text(1, find);
  s.bind_text(2, replacement);
  bind_all(s, cond, {Value(std::string(find))}, 3);
  if (!run_guarded(c, s)) return std::nullopt;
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
    throw jet_error(err::kInvalidArgument, {"フィールド '" + f.name + "' はテキスト型ではありません"});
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
      const std::optional<Value> stored = text_for(f, value);
      ins.bind_text(1, key);
      ins.bind_value(2, stored ? *stored : Value());
      ins.bind_int(3, stored ? 0 : 1);
      ins.exec();
    }
  }
  // Each changed row's other fields must meet the rules, and its new value
  // must be one the field can take.
  const std::string mapped = col + " IN (SELECT k FROM temp.zq_map)";
  std::vector<bool> changed(t->def.fields.size(), false);
  changed[static_cast<std::size_t>(pos)] = true;
  detail::ensure_guard_functions(c);
  const std::string value = "(SELECT CASE WHEN bad THEN zq_rule_broken() ELSE v END FROM temp.zq_map WHERE k = " +
                            t->quoted + "." + col + ")";
  Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + col + " = " + guard(broken_row(*t, changed), value) +
                         narrowed(cond, mapped));
  bind_all(s, cond, {});
  if (!run_guarded(c, s)) return std::nullopt;
  const long count = sqlite3_changes(c.handle());
  detail::exec_sql(c.handle(), "DELETE FROM temp.zq_map");
  op.commit();
  return count;
}

namespace {

// Runs `write`, an UPDATE of rows of `t` that changes the fields marked in
// `fields`, and returns what it returns. When many rows change (`pending`
// counts them; it is asked only of a table with enough rows and an index
// that holds such a field) the indexes that hold those fields are dropped
// before and built anew after, as rewrite_rows does.
bool write_rebuilding_indexes(Connection& c, const detail::TableInfo& t, const std::vector<bool>& fields,
                              const std::function<std::int64_t()>& pending, const std::function<bool()>& write);

}  // namespace

std::optional<long> Database::map_text_fields(const std::string& table, const std::vector<std::string>& fields,
                                              const std::vector<std::pair<std::string, Value>>& map,
                                              const std::vector<Where>& where) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  std::optional<TextFieldsPlan> p = plan_text_fields(*t, fields, map, where, ":zq_map");
  if (!p) return std::nullopt;
  if (map.empty()) return 0;

  // The other fields of a changed row must meet their rules too.
  detail::ensure_guard_functions(c);
  const std::string broken = broken_row(*t, p->changed, p->fails);
  std::string set_sql;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    set_sql += (i ? ", " : "") + quote_ident(t->def.fields[static_cast<std::size_t>(p->pos[i])].name) + " = " +
               (i ? p->value[i] : guard(broken, p->value[i]));
  }
  // The map and the condition's values: the condition's come after :zq_map
  // where it is the first parameter of the statement.
  const auto bind_map = [&](Stmt& s) {
    const int at = sqlite3_bind_parameter_index(s.get(), ":zq_map");
    bind_text_map(c, s, at, *p->m);
    bind_all(s, p->cond, {}, at == 1 ? 2 : 1);
  };
  OpScope op(c, false);
  const auto pending = [&] {
    Stmt s(c.handle(), "SELECT count(*) FROM " + t->quoted + narrowed(p->cond, p->touched));
    bind_map(s);
    return s.step() ? s.column_int(0) : std::int64_t{0};
  };
  long count = 0;
  const bool done = write_rebuilding_indexes(c, *t, p->changed, pending, [&] {
    Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + set_sql + narrowed(p->cond, p->touched));
    bind_map(s);
    if (!run_guarded(c, s)) return false;
    count = sqlite3_changes(c.handle());
    return true;
  });
  if (!done) return std::nullopt;
  op.commit();
  return count;
}

std::optional<long> Database::map_text_fields_rows(const std::string& table, const std::vector<std::string>& fields,
                                                   const std::vector<std::pair<std::string, Value>>& map,
                                                   const std::vector<Where>& where) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  std::optional<TextFieldsPlan> p = plan_text_fields(*t, fields, map, where, "?1");
  if (!p) return std::nullopt;
  if (map.empty()) return 0;
  // The rows the write would change, and every value it would work out for
  // them, guarded as the write guards it.
  detail::ensure_guard_functions(c);
  const std::string broken = broken_row(*t, p->changed, p->fails);
  std::string counted = "count(*)";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    counted += ", count(" + (i ? p->value[i] : guard(broken, p->value[i])) + ")";
  }
  Stmt s(c.handle(), "SELECT " + counted + " FROM " + t->quoted + narrowed(p->cond, p->touched));
  bind_text_map(c, s, 1, *p->m);
  bind_all(s, p->cond, {}, 2);
  const int rc = s.step_result();
  if (rc == SQLITE_ROW) {
    const long rows = static_cast<long>(sqlite3_column_int64(s.get(), 0));
    s.reset();
    return rows;
  }
  if (rc != SQLITE_DONE && std::string_view(sqlite3_errmsg(c.handle())) == kRuleBroken) {
    s.reset();
    return std::nullopt;
  }
  detail::throw_sqlite(c.handle(), rc);
}

}  // namespace zq::db

namespace zq::db {

namespace {

// An index's SQLite name and the SQL it was made with.
struct IndexSql {
  std::string name;
  std::string sql;
};

// The indexes of `t` that hold a field marked in `fields`, with their SQL as
// SQLite stores it, in the catalog's order; nothing when one of them has no
// SQL of its own (an index SQLite made for a constraint of the table).
std::vector<IndexSql> index_sql_holding(Connection& c, const detail::TableInfo& t, const std::vector<bool>& fields) {
  std::vector<IndexSql> out;
  for (std::size_t k = 0; k < t.indexes.size(); ++k) {
    const std::vector<int>& cols = t.indexes[k].cols;
    if (std::none_of(cols.begin(), cols.end(), [&](int col) { return fields[static_cast<std::size_t>(col)]; })) {
      continue;
    }
    Stmt& s = kept(c, "SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?1");
    s.bind_text(1, t.indexes[k].sql_name);
    const bool found = s.step() && !s.is_null(0);
    std::string sql = found ? s.column_text(0) : std::string();
    s.reset();
    if (!found) return {};
    out.push_back({t.indexes[k].sql_name, std::move(sql)});
  }
  return out;
}

// True while some statement of the connection is part way through its rows
// (an index cannot be dropped then).
bool statement_running(sqlite3* db) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s)) {
    if (sqlite3_stmt_busy(s)) return true;
  }
  return false;
}

// Writes of at least this many rows, and of at least a fourth of the table's
// rows, take the indexes that hold a written field off the table while they
// run and build them anew afterwards: sorting every key once costs far less
// than moving each changed row's key within the index on its own.
constexpr long kRebuildIndexesFrom = 2000;

bool write_rebuilding_indexes(Connection& c, const detail::TableInfo& t, const std::vector<bool>& fields,
                              const std::function<std::int64_t()>& pending, const std::function<bool()>& write) {
  std::vector<IndexSql> rebuilt;
  Stmt& last = kept(c, "SELECT max(" + quote_ident(detail::kRowIdColumn) + ") FROM " + t.quoted);
  const std::int64_t top = last.step() ? last.column_int(0) : 0;
  last.reset();
  if (top >= kRebuildIndexesFrom) {
    rebuilt = index_sql_holding(c, t, fields);
    if (!rebuilt.empty()) {
      const std::int64_t n = pending();
      if (n < kRebuildIndexesFrom || n * 4 < top) rebuilt.clear();
    }
    if (!rebuilt.empty()) {
      c.reset_streams();
      if (statement_running(c.handle())) rebuilt.clear();
    }
  }
  for (const IndexSql& ix : rebuilt) detail::exec_sql(c.handle(), "DROP INDEX " + quote_ident(ix.name));
  if (!write()) return false;
  for (const IndexSql& ix : rebuilt) detail::exec_sql(c.handle(), ix.sql);
  return true;
}

// " ORDER BY" the fields of index `index` of `t` and the row id: the order
// of a walk on the index. Empty for no index.
std::string index_order(const detail::TableInfo& t, const std::string& index) {
  if (index.empty()) return {};
  const int ix = t.index_pos(index);
  if (ix < 0) throw jet_error(err::kItemNotFound, {"インデックス '" + index + "'"});
  const detail::IndexInfo& ii = t.indexes[static_cast<std::size_t>(ix)];
  std::string order;
  for (std::size_t k = 0; k < ii.cols.size(); ++k) {
    order += (k ? ", " : " ORDER BY ") + quote_ident(t.def.fields[static_cast<std::size_t>(ii.cols[k])].name) +
             (ii.desc[k] ? " DESC" : "");
  }
  return order + ", " + quote_ident(detail::kRowIdColumn);
}

std::optional<long> rewrite_rows_with(Connection& c, const std::string& table, const std::vector<std::string>& read,
                                      const std::vector<std::string>& write, const Database::RowRewrite& rewrite,
                                      const std::vector<Where>& where, const std::string& index) {
  auto t = c.table(table, err::kTableNotFound);
  const RewritePlan plan = plan_rewrite(*t, read, write);
  const std::vector<const Field*>& read_fields = plan.read_fields;
  const std::vector<bool>& written = plan.written;
  const std::vector<int>& write_pos = plan.write_pos;
  const Condition cond = where_clause(*t, where);
  const std::string id = quote_ident(detail::kRowIdColumn);

  // The new values, by row, in a table of this connection's own temporary
  // database (one shape per number of fields written).
  OpScope op(c, false);
  const std::string rw = "temp.zq_rows" + std::to_string(write.size());
  long pending = 0;  // rows to change
  {
    std::string cols = "zq_rid INTEGER PRIMARY KEY";
    std::string params = "?1";
    for (std::size_t j = 0; j < write.size(); ++j) {
      cols += ", zq_v" + std::to_string(j);
      params += ", ?" + std::to_string(j + 2);
    }
    detail::exec_sql(c.handle(), "CREATE TABLE IF NOT EXISTS " + rw + "(" + cols + "); DELETE FROM " + rw + ";");
    std::string select = "SELECT " + id;
    for (const Field* f : read_fields) select += ", " + quote_ident(f->name);
    Stmt sel(c.handle(), select + " FROM " + t->quoted + cond.sql + index_order(*t, index));
    bind_all(sel, cond, {});
    Stmt ins(c.handle(), "INSERT INTO " + rw + " VALUES (" + params + ")");
    std::vector<Value> row(read.size());
    while (sel.step()) {
      for (std::size_t k = 0; k < read_fields.size(); ++k) {
        sel.read_into(static_cast<int>(k) + 1, read_fields[k]->type, row[k]);
      }
      const std::optional<std::vector<Value>> out = rewrite(row);
      if (!out) continue;
      if (out->size() != write.size()) throw jet_error(err::kInvalidArgument, {"書き換えの値の数が書き込むフィールドの数と違います"});
      ins.bind_int(1, sel.column_int(0));
      for (std::size_t j = 0; j < write.size(); ++j) {
        const auto pos = static_cast<std::size_t>(write_pos[j]);
        Value converted;
        const Value* v = checked_for_field(t->def.fields[pos], plan.needs_value[pos], (*out)[j], converted);
        if (v == nullptr) return std::nullopt;
        ins.bind_value(static_cast<int>(j) + 2, *v);
      }
      ins.exec();
      ++pending;
    }
  }
  if (pending == 0) {
    op.commit();
    return 0;
  }
  // A changed row's key in a unique index that uses a written field must not
  // be one another row holds before the writes.
  for (std::size_t k = 0; k < t->indexes.size(); ++k) {
    const Index& idx = t->def.indexes[k];
    if (!idx.primary && !idx.unique) continue;
    const std::vector<int>& key = t->indexes[k].cols;
    if (std::none_of(key.begin(), key.end(), [&](int col) { return written[static_cast<std::size_t>(col)]; })) {
      continue;
    }
    std::string on = "x." + id + " <> c.zq_rid";
    for (int col : key) {
      const std::string name = quote_ident(t->def.fields[static_cast<std::size_t>(col)].name);
      const auto at = std::find(write_pos.begin(), write_pos.end(), col);
      const std::string value =
          at != write_pos.end() ? "c.zq_v" + std::to_string(at - write_pos.begin()) : "o." + name;
      on += " AND x." + name + " IS " + value;
    }
    // The changed rows lead (CROSS JOIN keeps the order): each is looked up
    // by its row id and its new key in the index, however few they are.
    Stmt s(c.handle(), "SELECT 1 FROM " + rw + " AS c CROSS JOIN " + t->quoted + " AS o ON o." + id +
                           " = c.zq_rid CROSS JOIN " + t->quoted + " AS x ON " + on + " LIMIT 1");
    if (s.step()) return std::nullopt;
  }

  // The changed rows' other fields must keep to the rules: the UPDATE checks
  // them as it meets each row (its condition carries the guard).
  const std::string broken = broken_row(*t, written);
  if (!broken.empty()) detail::ensure_guard_functions(c);
  // The UPDATE goes through the changed rows by their row ids, in order, and
  // looks each one's values up once: a pass over the table (or one of its
  // indexes) would look the new values up for every row, in the index's
  // order rather than the table's.
  std::string columns;
  std::string values;
  for (std::size_t j = 0; j < write.size(); ++j) {
    columns += (j ? ", " : "") + quote_ident(t->def.fields[static_cast<std::size_t>(write_pos[j])].name);
    values += (j ? ", c.zq_v" : "c.zq_v") + std::to_string(j);
  }
  const std::string set_sql = "(" + columns + ") = (SELECT " + values + " FROM " + rw + " AS c WHERE c.zq_rid = " +
                              t->quoted + "." + id + ")";
  const std::string changed_rows =
      " WHERE " + id + " IN (SELECT zq_rid FROM " + rw + ")" + (broken.empty() ? "" : " AND " + guard(broken, "1"));
  // Many rows: the indexes of the written fields are rebuilt after the
  // UPDATE, each from the SQL it was made with. A unique index that cannot
  // be built again means two changed rows took one key, as the UPDATE would
  // have met them; the savepoint then takes everything back, the indexes too.
  std::vector<IndexSql> rebuilt;
  if (pending >= kRebuildIndexesFrom) {
    Stmt& last = kept(c, "SELECT max(" + id + ") FROM " + t->quoted);
    const std::int64_t top = last.step() ? last.column_int(0) : 0;
    last.reset();
    if (pending * 4 >= top) rebuilt = index_sql_holding(c, *t, written);
    if (!rebuilt.empty()) {
      c.reset_streams();
      if (statement_running(c.handle())) rebuilt.clear();
    }
  }
  try {
    for (const IndexSql& ix : rebuilt) detail::exec_sql(c.handle(), "DROP INDEX " + quote_ident(ix.name));
    Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + set_sql + changed_rows);
    if (!run_guarded(c, s)) return std::nullopt;
    for (const IndexSql& ix : rebuilt) detail::exec_sql(c.handle(), ix.sql);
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

}  // namespace

long Database::move_groups(const std::string& table, const std::vector<std::string>& fields,
                           const std::vector<GroupMove>& moves) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  if (fields.empty()) throw jet_error(err::kInvalidArgument, {"書き込むフィールドがありません"});
  GroupMoves m;
  std::vector<bool> assigned(t->def.fields.size(), false);
  std::vector<int> positions;
  std::string cols;  // the key fields, for the calls of zq_group_move
  for (const std::string& name : fields) {
    int pos = 0;
    const Field& f = field_of(*t, name, pos);
    if (assigned[static_cast<std::size_t>(pos)]) {
      throw jet_error(err::kInvalidArgument, {"フィールド '" + f.name + "' が 2 回指定されています"});
    }
    switch (f.type) {
      case DataType::Text:
      case DataType::Memo: m.text.push_back(true); break;
      case DataType::Byte:
      case DataType::Integer:
      case DataType::Long:
      case DataType::Single:
      case DataType::Double:
      case DataType::Date: m.text.push_back(false); break;
      default: throw jet_error(err::kInvalidArgument, {"フィールド '" + f.name + "' はキーにできません"});
    }
    assigned[static_cast<std::size_t>(pos)] = true;
    positions.push_back(pos);
    cols += ", " + quote_ident(f.name);
  }
  if (moves.empty()) return 0;

  // The groups' keys, and the bounds of the numbers among them: the
  // statements keep to those ranges, where an index that begins with such a
  // field finds the rows without a pass over the table.
  const std::size_t n = fields.size();
  std::vector<std::pair<double, double>> from_range(n, {0, -1}), to_range(n, {0, -1});
  auto key_of = [&](const std::vector<Value>& values, std::string& key, std::vector<double>& numbers) {
    key.clear();
    numbers.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const Value v = comparable(values[k], t->def.fields[static_cast<std::size_t>(positions[k])]);
      if (v.is_null()) return false;
      if (m.text[k]) {
        append_text_key(v.text(), key);
      } else {
        numbers[k] = v.kind() == Value::Kind::Date ? v.date_serial() : v.to_double();
        append_number_key(numbers[k], key);
      }
    }
    return true;
  };
  auto widen = [&](std::vector<std::pair<double, double>>& range, const std::vector<double>& numbers) {
    for (std::size_t k = 0; k < n; ++k) {
      auto& [low, high] = range[k];
      if (low > high) {
        low = high = numbers[k];
      } else {
        low = std::min(low, numbers[k]);
        high = std::max(high, numbers[k]);
      }
    }
  };
  std::vector<std::string> to_keys;
  std::string from_key, to_key;
  std::vector<double> from_numbers, to_numbers;
  for (const GroupMove& move : moves) {
    if (move.from.size() != n || move.to.size() != n) {
      throw jet_error(err::kInvalidArgument, {"移動の値の数がフィールドの数と違います"});
    }
    std::vector<Value> to;
    for (std::size_t k = 0; k < n; ++k) {
      const Field& f = t->def.fields[static_cast<std::size_t>(positions[k])];
      to.push_back(convert_for_field(move.to[k], f.type, f.size));
    }
    if (const std::optional<RefusedValue> refused = refused_value(*t, positions, to)) raise_refused(*t, *refused);
    const bool from_named = key_of(move.from, from_key, from_numbers);
    const bool to_named = key_of(to, to_key, to_numbers);
    if (from_named) {
      if (!m.from.emplace(from_key, m.to.size()).second) {
        throw jet_error(err::kInvalidArgument, {"同じグループの移動が 2 つあります"});
      }
      widen(from_range, from_numbers);
    }
    if (to_named && !(from_named && to_key == from_key)) {
      if (!m.emptied.insert(to_key).second) throw jet_error(err::kInvalidArgument, {"同じ移動先が 2 つあります"});
      to_keys.push_back(to_key);
      widen(to_range, to_numbers);
    }
    m.to.push_back(std::move(to));
  }
  for (const std::string& key : to_keys) {
    if (m.from.count(key) != 0) throw jet_error(err::kInvalidArgument, {"移動先が別の移動の元です"});
  }
  // ?1 is the moves; the bounds follow from ?2 on.
  auto in_ranges = [&](const std::vector<std::pair<double, double>>& range) {
    std::string sql;
    int i = 1;
    for (std::size_t k = 0; k < n; ++k) {
      if (m.text[k] || range[k].first > range[k].second) continue;
      sql += quote_ident(t->def.fields[static_cast<std::size_t>(positions[k])].name) + " BETWEEN ?" +
             std::to_string(i + 1) + " AND ?" + std::to_string(i + 2) + " AND ";
      i += 2;
    }
    return sql;
  };
  auto bind = [&](Stmt& s, const std::vector<std::pair<double, double>>& range) {
    const int rc = sqlite3_bind_pointer(s.get(), 1, &m, kGroupMovesType, nullptr);
    if (rc != SQLITE_OK) detail::throw_sqlite(c.handle(), rc);
    int i = 1;
    for (std::size_t k = 0; k < n; ++k) {
      if (m.text[k] || range[k].first > range[k].second) continue;
      s.bind_double(++i, range[k].first);
      s.bind_double(++i, range[k].second);
    }
  };
  const std::string moving = " WHERE " + in_ranges(from_range) + "zq_group_move(?1, -1" + cols + ") IS NOT NULL";
  detail::ensure_guard_functions(c);

  OpScope op(c, false);
  if (!m.emptied.empty()) {
    Stmt del(c.handle(), "DELETE FROM " + t->quoted + " WHERE " + in_ranges(to_range) + "zq_group_move(?1, -2" + cols +
                             ") = 1");
    bind(del, to_range);
    del.exec();
  }
  auto any = [&](const std::string& extra) {
    Stmt s(c.handle(), "SELECT 1 FROM " + t->quoted + moving + (extra.empty() ? "" : " AND " + extra) + " LIMIT 1");
    bind(s, from_range);
    return s.step();
  };
  // Many rows: the indexes of the key fields are built anew after the
  // UPDATE (see rewrite_rows).
  std::vector<IndexSql> rebuilt;
  Stmt& last = kept(c, "SELECT max(" + quote_ident(detail::kRowIdColumn) + ") FROM " + t->quoted);
  const std::int64_t top = last.step() ? last.column_int(0) : 0;
  last.reset();
  if (top >= kRebuildIndexesFrom) {
    // The rows in the ranges of the numbers stand for the rows that move,
    // and are counted without asking each row's move; the count stops where
    // it decides.
    const std::string ranges = in_ranges(from_range);
    const std::int64_t enough = std::max<std::int64_t>(kRebuildIndexesFrom, (top + 3) / 4);
    Stmt count(c.handle(), "SELECT count(*) FROM (SELECT 1 FROM " + t->quoted +
                               (ranges.empty() ? moving : " WHERE " + ranges.substr(0, ranges.size() - 5)) +
                               " LIMIT " + std::to_string(enough) + ")");
    bind(count, from_range);
    const std::int64_t pending = count.step() ? count.column_int(0) : 0;
    count.reset();
    if (pending >= kRebuildIndexesFrom && pending * 4 >= top) rebuilt = index_sql_holding(c, *t, assigned);
    if (!rebuilt.empty()) {
      c.reset_streams();
      if (statement_running(c.handle())) rebuilt.clear();
    }
  }
  const std::string bad = unassigned_broken(*t, assigned);
  std::string set_sql;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string value = "zq_group_move(?1, " + std::to_string(k) + cols + ")";
    set_sql += (k ? ", " : "") + quote_ident(t->def.fields[static_cast<std::size_t>(positions[k])].name) + " = " +
               (k ? value : guard(bad, value));
  }
  for (const IndexSql& ix : rebuilt) detail::exec_sql(c.handle(), "DROP INDEX " + quote_ident(ix.name));
  Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + set_sql + moving);
  bind(s, from_range);
  bool done = false;
  try {
    done = run_guarded(c, s);
  } catch (const Error& e) {
    // A rule of an unassigned field is named before any other failure but
    // one of the machine.
    if (e.environmental() || bad.empty() || !any(bad)) throw;
  }
  if (!done) raise_unassigned_rule(*t, assigned, any);
  const long count = sqlite3_changes(c.handle());
  for (const IndexSql& ix : rebuilt) detail::exec_sql(c.handle(), ix.sql);
  op.commit();
  return count;
}

std::optional<long> Database::rewrite_rows(const std::string& table, const std::vector<std::string>& read,
                                           const std::vector<std::string>& write, const RowRewrite& rewrite,
                                           const std::vector<Where>& where) {
  return rewrite_rows_with(writable_conn(impl_), table, read, write, rewrite, where, {});
}

std::optional<long> Database::rewrite_rows_in_order(const std::string& table, const std::string& index,
                                                    const std::vector<std::string>& read,
                                                    const std::vector<std::string>& write, const RowRewrite& rewrite,
                                                    const std::vector<Where>& where) {
  Connection& c = writable_conn(impl_);
  if (index.empty()) throw jet_error(err::kItemNotFound, {"インデックス ''"});
  return rewrite_rows_with(c, table, read, write, rewrite, where, index);
}

std::optional<long> Database::rewrite_rows_in_place(const std::string& table, const std::vector<std::string>& read,
                                                    const std::vector<std::string>& write, const RowRewrite& rewrite,
                                                    const std::vector<Where>& where,
                                                    const std::vector<std::pair<std::string, Value>>& set,
                                                    const TextFieldsMap* mapped) {
  Connection& c = writable_conn(impl_);
  auto t = c.table(table, err::kTableNotFound);
  const RewritePlan plan = plan_rewrite(*t, read, write);
  // The values of `set`, converted and checked once, bound as ?1, ?2, ...
  std::vector<bool> changed = plan.written;
  std::vector<std::string> set_cols;
  std::vector<Value> set_values;
  for (const auto& [name, v] : set) {
    int pos = 0;
    const Field& f = mark_field(*t, name, changed, pos);
    if (in_unique_index(*t, pos)) return std::nullopt;
    Value converted;
    const Value* stored = checked_for_field(f, plan.needs_value[static_cast<std::size_t>(pos)], v, converted);
    if (stored == nullptr) return std::nullopt;
    set_cols.push_back(quote_ident(f.name));
    set_values.push_back(*stored);
  }
  for (int pos : plan.write_pos) {
    if (!in_unique_index(*t, pos)) continue;
    if (!set.empty() || mapped != nullptr) return std::nullopt;
    return rewrite_rows(table, read, write, rewrite, where);
  }
  const Condition cond = where_clause(*t, where);
  detail::ensure_guard_functions(c);

  // The mapped write: its map is ?k+1 after the k values of `set`, its
  // condition's values follow, then those of `where`.
  const int map_param = static_cast<int>(set_values.size()) + 1;
  std::optional<TextFieldsPlan> mp;
  Condition map_cond;       // the map's condition, as evaluated on each row
  std::string map_row;      // whether the map may change the row
  std::string map_leaves;   // whether the map leaves the row
  std::string map_fails;    // whether a mapped field keeps a text that breaks its rule
  if (mapped != nullptr) {
    mp = plan_text_fields(*t, mapped->fields, mapped->map, mapped->where, "?" + std::to_string(map_param));
    if (!mp) return std::nullopt;
    for (const int pos : mp->pos) {
      if (changed[static_cast<std::size_t>(pos)]) {
        throw jet_error(err::kInvalidArgument,
                        {"フィールド '" + t->def.fields[static_cast<std::size_t>(pos)].name + "' が 2 回指定されています"});
      }
      changed[static_cast<std::size_t>(pos)] = true;
    }
    for (const Where& w : where) {
      const int at = t->field_pos(w.field);
      if (at >= 0 && mp->changed[static_cast<std::size_t>(at)]) {
        throw jet_error(err::kInvalidArgument, {"条件のフィールド '" + w.field + "' が書き換えられます"});
      }
    }
    // The map's condition is evaluated on each row only.
    map_cond = where_clause(*t, mapped->where, /*for_index=*/false);
    if (!map_cond.sql.empty()) {
      constexpr std::string_view kWhere = " WHERE ";
      map_row = "(" + numbered_params(map_cond.sql.substr(kWhere.size()), map_param + 1) + ")";
    }
    // A Null in a mapped field or in the map's condition makes no change.
    // Tested as a CASE's WHEN, whose AND and OR stop at the first operand
    // that decides them: most rows are then passed without a look-up of
    // their mapped texts.
    map_leaves = "CASE WHEN " + (map_row.empty() ? "(" + mp->touched + ")" : map_row + " AND (" + mp->touched + ")") +
                 " THEN 0 ELSE 1 END";
    const std::vector<long long> rules = field_rules(*t);
    for (std::size_t i = 0; i < mp->pos.size(); ++i) {
      const long long rule = rules[static_cast<std::size_t>(mp->pos[i])];
      if (rule == 0) continue;
      const std::string holds_key = map_row.empty() ? mp->mapped[i] : map_row + " AND " + mp->mapped[i];
      map_fails += (map_fails.empty() ? "" : " OR ") + std::string("(zq_row_breaks(") + std::to_string(rule) + ", " +
                   mp->col[i] + ") AND NOT coalesce(" + holds_key + ", 0))";
    }
  }

  // Every call carries the row id and the written field's value; the one
  // SQLite makes first for a row carries the fields read as well, and works
  // the row out. An UPDATE works out its new values in the order of the
  // table's columns, the whole expression of one column before the next.
  const std::size_t first = first_written(c, *t, plan);
  const std::string args = quote_ident(detail::kRowIdColumn);
  const auto call = [&](const std::string& j, const std::string& current, bool with_read) {
    std::string sql = "zq_rewritten(" + j + ", " + args + ", " + current;
    if (with_read) {
      for (const Field* f : plan.read_fields) sql += ", " + quote_ident(f->name);
    }
    return sql + ")";
  };
  // The rows changed must keep to the rules in their other fields: with
  // `set` every row, else those the rewrite changes, which the guard (on
  // the first assignment) then asks first. A row the map changes keeps to
  // every rule the map's write checks, which cover those checked here.
  std::string broken = broken_row(*t, changed, map_fails);
  if (!map_fails.empty()) {
    // A mapped field breaks its rule only where it breaks it on its own: one
    // call over every field, the mapped ones with the others, passes most
    // rows.
    std::vector<bool> unmapped = changed;
    for (const int pos : mp->pos) unmapped[static_cast<std::size_t>(pos)] = false;
    broken = broken_row(*t, unmapped) + " AND " + broken;
  }
  const bool guard_asks = set.empty() && !broken.empty();
  std::string set_sql;
  for (std::size_t j = 0; j < plan.write_pos.size(); ++j) {
    const std::string col = quote_ident(t->def.fields[static_cast<std::size_t>(plan.write_pos[j])].name);
    const bool asks_first = j == first && !(j == 0 && guard_asks);
    std::string value = call(std::to_string(j), col, asks_first);
    if (j == 0 && !broken.empty()) {
      std::string when = broken;
      if (mp) when = map_leaves + " AND " + when;
      if (guard_asks) when = call("-1", "NULL", j == first) + " AND " + when;
      value = "CASE WHEN " + when + " THEN zq_rule_broken() ELSE " + value + " END";
    }
    set_sql += (j ? ", " : "") + col + " = " + value;
  }
  for (std::size_t k = 0; k < set_cols.size(); ++k) set_sql += ", " + set_cols[k] + " = ?" + std::to_string(k + 1);
  if (mp) {
    for (std::size_t i = 0; i < mp->pos.size(); ++i) {
      const std::string col = quote_ident(t->def.fields[static_cast<std::size_t>(mp->pos[i])].name);
      const std::string value =
          map_row.empty() ? mp->value[i] : "CASE WHEN " + map_row + " THEN " + mp->value[i] + " ELSE " + col + " END";
      set_sql += ", " + col + " = " + value;
    }
  }

  InPlaceRewrite w;
  w.rewrite = &rewrite;
  w.table = t.get();
  w.plan = &plan;
  w.row.resize(read.size());
  w.converted.resize(write.size());
  w.values.resize(write.size());
  InPlaceRewrite* const outer = in_place_rewrite;
  in_place_rewrite = &w;
  struct Restore {
    InPlaceRewrite* outer;
    ~Restore() { in_place_rewrite = outer; }
  } restore{outer};

  OpScope op(c, false);
  // The map and its condition's values where the statement has them.
  const auto bind_map = [&](Stmt& s) {
    if (!mp) return;
    int at = map_param;
    bind_text_map(c, s, at++, *mp->m);
    for (const Value& v : map_cond.values) s.bind_value(at++, v);
  };
  const auto update = [&] {
    Stmt s(c.handle(), "UPDATE " + t->quoted + " SET " + set_sql + cond.sql);
    for (std::size_t k = 0; k < set_values.size(); ++k) s.bind_value(static_cast<int>(k) + 1, set_values[k]);
    bind_map(s);
    bind_all(s, cond, {}, map_param + (mp ? 1 + static_cast<int>(map_cond.values.size()) : 0));
    bool done = false;
    try {
      done = run_guarded(c, s);
    } catch (const Error&) {
      if (w.failure) std::rethrow_exception(w.failure);
      throw;
    }
    if (w.failure) std::rethrow_exception(w.failure);
    return done;
  };
  // The rows the map changes decide whether the indexes that hold a mapped
  // field are built anew after the write.
  const auto pending = [&] { return static_cast<std::int64_t>(mapped->rows); };
  const bool done = mp ? write_rebuilding_indexes(c, *t, mp->changed, pending, update) : update();
  if (!done) return std::nullopt;
  const long count = set.empty() ? w.count : static_cast<long>(sqlite3_changes(c.handle()));
  op.commit();
  return count;
}

}  // namespace zq::db
