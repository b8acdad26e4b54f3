// A read-only pass over a table's rows in the order of one of its indexes
// (rows with equal keys in the order they were added), reading only the
// fields asked for: the walk a table recordset makes with seek and
// move_next, without a recordset's per-row bookkeeping, for walks that read
// many rows and write rarely. The scan holds a statement open between
// next() calls; after the table was written it starts again (start_at,
// start_after) to see the rows as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/value.h"

namespace zq::db {

namespace detail {
class Stmt;
struct TableInfo;
}  // namespace detail

class OrderedScan {
 public:
  // `index` must be a table index whose fields are all ascending (3265 for
  // a missing table, field or index; 3001 for a descending one). With
  // `where`, only the rows that meet all its conditions (as the set-based
  // writes read them) are walked, in the same order: the table is read once
  // through and those rows sorted, for conditions that keep a part of it.
  OrderedScan(Database& d, const std::string& table, const std::string& index, const std::vector<std::string>& fields,
              const std::vector<Where>& where = {});
  ~OrderedScan();
  OrderedScan(const OrderedScan&) = delete;
  OrderedScan& operator=(const OrderedScan&) = delete;

  // Starts before the first row of the index, Nulls included.
  void start_first();
  // Starts before the first row whose leading index fields lie at or after
  // `prefix` (fewer values than the index has fields: the rows a seek ">="
  // or ">" with them finds, the missing fields counting lower than any
  // stored value). The values must not be Null (3001).
  void start_at(const std::vector<Value>& prefix);
  // Starts before the first row whose key (a value for every index field)
  // lies after `key`: the rows a seek ">" with the whole key finds.
  void start_after(const std::vector<Value>& key);
  // Steps to the next row; false at the end.
  bool next();
  // Field i of the constructor's `fields` in the current row, as a table
  // recordset reads it.
  const Value& value(std::size_t i) const { return row_.at(i); }
  // The current row's id: rows added later have greater ids.
  std::int64_t row_id() const { return row_id_; }
  // Releases the statement (also done at the end and by a new start).
  void stop();
  // From the next start on, field `i` of the constructor's `fields` is read
  // only in the rows where field `test` of them holds none of `values`
  // (whole numbers); in those rows value(i) is Null. A field the index
  // lacks is then looked up in the table only for the rows that need it.
  void read_unless(std::size_t i, std::size_t test, const std::vector<std::int64_t>& values);

 private:
  void start(bool after, const std::vector<Value>& values);
  void make_select();
  void bind_where(detail::Stmt& s) const;

  std::shared_ptr<Connection> conn_;
  std::shared_ptr<const detail::TableInfo> info_;
  std::vector<int> cols_;    // the index's fields, positions in the table
  std::vector<int> fields_;  // the fields read, positions in the table
  std::vector<std::string> read_;  // what each field is read as
  std::string from_;         // " FROM t" and the index hint
  std::string select_;       // "SELECT fields FROM t"
  std::string where_;        // the conditions' " WHERE ..." or empty
  std::vector<Value> where_values_;  // bound first, as ?1, ?2, ...
  std::string order_;        // " ORDER BY index fields, row id"
  std::unique_ptr<detail::Stmt> first_, at_, after_;
  std::size_t at_size_ = 0;
  detail::Stmt* live_ = nullptr;
  std::vector<Value> row_;
  std::int64_t row_id_ = 0;
};

}  // namespace zq::db
