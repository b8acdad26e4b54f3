// The implementation behind Recordset: the row buffer, editing and the
// enforcement on update are shared; positioning belongs to the table-type
// and SQL recordsets. Internal to the database layer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/recordset.h"

namespace zq::db {

class RecordsetImpl : public std::enable_shared_from_this<RecordsetImpl> {
 public:
  RecordsetImpl(std::shared_ptr<Connection> conn, std::shared_ptr<const detail::TableInfo> table, bool read_only);
  virtual ~RecordsetImpl();
  RecordsetImpl(const RecordsetImpl&) = delete;
  RecordsetImpl& operator=(const RecordsetImpl&) = delete;

  bool is_open() const { return conn_ != nullptr; }
  void close();
  std::int64_t table_id() const { return info_ ? info_->id : 0; }
  const std::string& table_name() const;
  const std::vector<Field>& fields() const;

  // Ends an open read of the positioning statements (the connection asks
  // before schema changes, commits and rollbacks).
  virtual void reset_stream() {}

  // --- positioning (table-type or SQL) ---
  virtual void set_index(const std::string& name);
  virtual const std::string& index() const;
  virtual void seek(std::string_view op, const std::vector<Value>& keys);
  virtual bool no_match() const { return false; }
  virtual void move_first() = 0;
  virtual void move_last() = 0;
  virtual void move_next() = 0;
  virtual void move_previous() = 0;
  virtual bool eof() const = 0;
  virtual bool bof() const = 0;
  virtual std::int64_t record_count() = 0;

  // --- fields and editing ---
  int field_pos(std::string_view name) const;  // 3265 when missing
  Value get(int pos) const;
  void set(int pos, const Value& v);
  void add_new();
  void edit();
  void update();
  void cancel_update();
  void del();
  Recordset::EditMode edit_mode() const { return mode_; }

 protected:
  // Hooks for the positioning part.
  // Finalizes the positioning statements (close, or a new definition).
  virtual void drop_statements() {}
  // Called after a new definition of the table was taken.
  virtual void on_refreshed() {}
  virtual void after_edit_update(bool key_changed) = 0;
  virtual void after_insert(std::int64_t rowid) = 0;
  virtual void after_delete() = 0;
  // Leaves any pending edit, as a move does.
  void drop_edit();
  void check_open() const;
  void require_current() const;
  // Reads the current row from a statement whose columns are the table's
  // select list.
  void read_row(const detail::Stmt& s);
  // Refreshes the table's definition when the catalog changed (the table
  // itself cannot change shape while open); 3420 when it went away.
  void refresh_definition();
  bool index_touches(const std::vector<int>& cols) const;

  std::shared_ptr<Connection> conn_;
  std::shared_ptr<const detail::TableInfo> info_;
  std::uint64_t schema_gen_ = 0;
  bool read_only_ = false;

  bool current_ = false;
  std::int64_t rowid_ = 0;
  std::vector<Value> row_;

  Recordset::EditMode mode_ = Recordset::EditMode::None;
  std::vector<Value> buf_;
  std::vector<bool> dirty_;

 private:
  void enforce() const;
  detail::Stmt& update_stmt();
  void clear_statements();

  detail::PooledStmt insert_;
  detail::PooledStmt delete_;
  std::map<std::vector<bool>, detail::PooledStmt> updates_;
};

// Opens a table-type recordset on `table`.
std::shared_ptr<RecordsetImpl> make_table_recordset(std::shared_ptr<Connection> conn,
                                                    std::shared_ptr<const detail::TableInfo> table,
                                                    bool read_only);
// Opens an SQL recordset; only plain selections of one table are accepted.
std::shared_ptr<RecordsetImpl> make_sql_recordset(std::shared_ptr<Connection> conn, const std::string& sql,
                                                  bool read_only);

}  // namespace zq::db
