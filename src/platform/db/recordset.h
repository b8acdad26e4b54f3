// Recordsets: a table-type recordset walks one table in the order of its
// current index (or in the order rows were added, with no index), positioned
// by seek and the move operations; an SQL recordset walks the rows of a plain
// SELECT. Both let the caller edit, update and delete the current row.
//
// Position rules (Jet's):
//  - after a failed seek no_match() is true and there is no current row;
//  - update() after edit() keeps the edited row current at its new place in
//    index order;
//  - after del() there is no current row; move_next() goes to the row that
//    followed the deleted one;
//  - add_new() while a new row is pending discards it; update() of a new row
//    leaves the position where it was before add_new().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/schema.h"
#include "platform/db/value.h"

namespace zq::db {

class RecordsetImpl;

class Recordset {
 public:
  enum class EditMode { None, Edit, AddNew };

  Recordset();  // closed
  ~Recordset();
  Recordset(Recordset&&) noexcept;
  Recordset& operator=(Recordset&&) noexcept;
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  bool is_open() const;
  void close();
  const std::string& table_name() const;

  // Table-type only.
  void set_index(const std::string& index_name);  // 3265 when missing
  const std::string& index() const;
  // op is one of "=", ">=", ">", "<=", "<". Fewer keys than index fields:
  // the missing trailing fields count lower than any stored value.
  void seek(std::string_view op, const std::vector<Value>& keys);
  bool no_match() const;

  void move_first();
  void move_last();
  void move_next();
  void move_previous();
  bool eof() const;
  bool bof() const;
  std::int64_t record_count() const;

  void add_new();
  void edit();       // 3021 without a current row
  void update();     // enforces required, zero-length, size, unique
  void cancel_update();
  void del();        // 3021 without a current row
  EditMode edit_mode() const;

  // Field access by name (3265 when missing) and by position.
  Value get(std::string_view field) const;
  Value get(int position) const;
  void set(std::string_view field, const Value& v);  // converts as Jet does
  void set(int position, const Value& v);
  Value operator[](std::string_view field) const { return get(field); }

  // Definitions of the recordset's fields (a text field's defined size).
  const std::vector<Field>& fields() const;
  int field_count() const;

 private:
  friend class Database;
  explicit Recordset(std::shared_ptr<RecordsetImpl> impl);
  std::shared_ptr<RecordsetImpl> impl_;
};

}  // namespace zq::db
