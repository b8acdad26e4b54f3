#include "platform/db/ordered_scan.h"

#include "platform/db/conditions.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/db/stmt.h"

namespace zq::db {

OrderedScan::OrderedScan(Database& d, const std::string& table, const std::string& index,
                         const std::vector<std::string>& fields, const std::vector<Where>& where) {
  conn_ = d.connection();
  if (!conn_) throw jet_error(err::kObjectInvalid, {"Database"});
  info_ = conn_->table(table, err::kItemNotFound);
  const int ix = info_->index_pos(index);
  if (ix < 0) throw jet_error(err::kItemNotFound, {"インデックス '" + index + "'"});
  const detail::IndexInfo& ii = info_->indexes[static_cast<std::size_t>(ix)];
  for (bool desc : ii.desc) {
    if (desc) throw jet_error(err::kInvalidArgument, {"OrderedScan"});
  }
  cols_ = ii.cols;
  for (const std::string& f : fields) {
    const int p = info_->field_pos(f);
    if (p < 0) throw jet_error(err::kItemNotFound, {f});
    fields_.push_back(p);
    read_.push_back(detail::quote_ident(info_->def.fields[static_cast<std::size_t>(p)].name));
  }
  from_ = " FROM " + info_->quoted;
  // A walk of some rows reads the table once through and sorts the rows
  // that meet the conditions: a walk along the index would look up every
  // row of the table in turn to test it.
  if (!where.empty()) from_ += " NOT INDEXED";
  make_select();
  detail::Condition cond = detail::where_clause(*info_, where);
  where_ = std::move(cond.sql);
  where_values_ = std::move(cond.values);
  for (int c : cols_) {
    order_ += (order_.empty() ? " ORDER BY " : ", ") +
              detail::quote_ident(info_->def.fields[static_cast<std::size_t>(c)].name);
  }
  order_ += ", " + detail::quote_ident(detail::kRowIdColumn);
  row_.resize(fields_.size());
}

OrderedScan::~OrderedScan() { stop(); }

void OrderedScan::make_select() {
  std::string list;
  for (const std::string& r : read_) list += (list.empty() ? "" : ", ") + r;
  // The row id follows the fields asked for.
  list += (list.empty() ? "" : ", ") + detail::quote_ident(detail::kRowIdColumn);
  select_ = "SELECT " + list + from_;
}

void OrderedScan::read_unless(std::size_t i, std::size_t test, const std::vector<std::int64_t>& values) {
  if (i >= fields_.size() || test >= fields_.size() || values.empty()) {
    throw jet_error(err::kInvalidArgument, {"OrderedScan"});
  }
  std::string list;
  for (std::int64_t v : values) list += (list.empty() ? "" : ", ") + std::to_string(v);
  const auto name = [&](std::size_t k) {
    return detail::quote_ident(info_->def.fields[static_cast<std::size_t>(fields_[k])].name);
  };
  // SQLite looks the table's row up at the first field read from it: in the
  // rows the test leaves out, none is.
  read_[i] = "CASE WHEN " + name(test) + " IN (" + list + ") THEN NULL ELSE " + name(i) + " END";
  stop();
  first_.reset();
  at_.reset();
  after_.reset();
  make_select();
}

void OrderedScan::stop() {
  if (live_) live_->reset();
  live_ = nullptr;
}

void OrderedScan::start_first() {
  stop();
  if (!first_) {
    first_ = std::make_unique<detail::Stmt>(conn_->handle(), select_ + where_ + order_);
    bind_where(*first_);
  }
  live_ = first_.get();
}

void OrderedScan::start_at(const std::vector<Value>& prefix) { start(false, prefix); }

void OrderedScan::start_after(const std::vector<Value>& key) {
  if (key.size() != cols_.size()) throw jet_error(err::kInvalidArgument, {"OrderedScan"});
  start(true, key);
}

// The key fields compared as a row value: SQLite compares them left to
// right under each column's collation, as the index orders them, and a row
// with a Null before the first difference is never after a key without
// Nulls (Null sorts lowest in the index, so such a row lies before it).
void OrderedScan::start(bool after, const std::vector<Value>& values) {
  stop();
  const std::size_t m = values.size();
  if (m < 1 || m > cols_.size()) throw jet_error(err::kInvalidArgument, {"OrderedScan"});
  std::unique_ptr<detail::Stmt>& s = after ? after_ : at_;
  if (!s || (!after && at_size_ != m)) {
    // The key's values follow the conditions' values.
    const std::size_t first = where_values_.size() + 1;
    std::string lhs, rhs;
    for (std::size_t k = 0; k < m; ++k) {
      lhs += (k ? ", " : "") + detail::quote_ident(info_->def.fields[static_cast<std::size_t>(cols_[k])].name);
      rhs += (k ? ", ?" : "?") + std::to_string(first + k);
    }
    s = std::make_unique<detail::Stmt>(conn_->handle(), select_ + (where_.empty() ? " WHERE (" : where_ + " AND (") +
                                                            lhs + ") " + (after ? ">" : ">=") + " (" + rhs + ")" +
                                                            order_);
    bind_where(*s);
    if (!after) at_size_ = m;
  }
  for (std::size_t k = 0; k < m; ++k) {
    if (values[k].is_null()) throw jet_error(err::kInvalidArgument, {"OrderedScan"});
    const Field& f = info_->def.fields[static_cast<std::size_t>(cols_[k])];
    s->bind_value(static_cast<int>(where_values_.size() + k + 1),
                  convert_for_field(values[k], f.type == DataType::Text ? DataType::Memo : f.type, 0));
  }
  live_ = s.get();
}

void OrderedScan::bind_where(detail::Stmt& s) const {
  int n = 0;
  for (const Value& v : where_values_) s.bind_value(++n, v);
}

bool OrderedScan::next() {
  if (!live_) return false;
  if (!live_->step()) {
    stop();
    return false;
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    live_->read_into(static_cast<int>(i), info_->def.fields[static_cast<std::size_t>(fields_[i])].type, row_[i]);
  }
  row_id_ = live_->column_int(static_cast<int>(fields_.size()));
  return true;
}

}  // namespace zq::db
