/*
 * Holds the editing half of every recordset: the current row (row_ with its rowid_), an edit
 * buffer buf_ with one dirty_ flag per field, and the prepared insert, delete and update
 * statements. add_new or edit fills buf_ and sets mode_, and set writes converted values into it.
 * update checks buf_, writes it and then calls the subclass hook after_insert or
 * after_edit_update; del ends with after_delete. Subclasses put a row in place with read_row.
 */
#include "platform/db/recordset_impl.h"

#include "platform/db/cp932.h"
#include "platform/db/error.h"

namespace zq::db {

namespace {

const std::string kEmpty;
const std::vector<Field> kNoFields;

}  // namespace

RecordsetImpl::RecordsetImpl(std::shared_ptr<Connection> conn, std::shared_ptr<const detail::TableInfo> table,
                             bool read_only)
    : conn_(std::move(conn)), info_(std::move(table)), read_only_(read_only) {
  schema_gen_ = conn_->schema_generation();
  // row_ is sized up front so that read_row can write into every slot; buf_ and dirty_ stay empty
  // until add_new or edit.
  row_.resize(info_->def.fields.size());
}

RecordsetImpl::~RecordsetImpl() = default;

void RecordsetImpl::close() {
  if (!conn_) return;
  // The subclass's statements are finalized before this class's own. Once conn_ is reset, is_open
  // is false and check_open raises kObjectInvalid on every later call.
  drop_statements();
  clear_statements();
  conn_.reset();
  current_ = false;
  mode_ = Recordset::EditMode::None;
}

const std::string& RecordsetImpl::table_name() const { return info_ ? info_->def.name : kEmpty; }

const std::vector<Field>& RecordsetImpl::fields() const { return info_ ? info_->def.fields : kNoFields; }

void RecordsetImpl::check_open() const {
  if (!conn_) throw jet_error(err::kObjectInvalid, {"Recordset"});
}

void RecordsetImpl::require_current() const {
  if (!current_) throw jet_error(err::kNoCurrentRecord, {"テーブル '" + table_name() + "'"});
}

void RecordsetImpl::clear_statements() {
  insert_.reset();
  delete_.reset();
  updates_.clear();
}

void RecordsetImpl::refresh_definition() {
  check_open();
  if (conn_->schema_generation() == schema_gen_) return;
  if (!conn_->table_changed_since(info_->def.name, schema_gen_)) {
    // Other tables changed; this one's definition and statements stand.
    schema_gen_ = conn_->schema_generation();
    return;
  }
  auto fresh = conn_->find_table(info_->def.name);
  // When the table is no longer found under its name, the recordset closes itself before raising,
  // so later calls fail as a closed recordset instead of using the stale definition.
  if (!fresh) {
    close();
    throw jet_error(err::kObjectInvalid, {"テーブル '" + info_->def.name + "'"});
  }
  drop_statements();
  clear_statements();
  // row_ and buf_ are indexed by field position, so only a different field count drops the
  // position and the pending edit.
  if (fresh->def.fields.size() != info_->def.fields.size()) {
    current_ = false;
    mode_ = Recordset::EditMode::None;
    row_.assign(fresh->def.fields.size(), Value());
  }
  info_ = std::move(fresh);
  schema_gen_ = conn_->schema_generation();
  on_refreshed();
}

void RecordsetImpl::set_index(const std::string&) {
  throw jet_error(err::kInvalidOperation);
}

const std::string& RecordsetImpl::index() const { return kEmpty; }

void RecordsetImpl::seek(std::string_view, const std::vector<Value>&) {
  throw jet_error(err::kInvalidOperation);
}

int RecordsetImpl::field_pos(std::string_view name) const {
  check_open();
  const int p = info_->field_pos(name);
  if (p < 0) throw jet_error(err::kItemNotFound, {"フィールド '" + std::string(name) + "'"});
  return p;
}

Value RecordsetImpl::get(int pos) const {
  check_open();
  if (pos < 0 || static_cast<std::size_t>(pos) >= row_.size()) {
    throw jet_error(err::kItemNotFound);
  }
  // During add_new or edit, reads come from the buffer: a value just set reads back in its
  // converted form, and a new row can be read with no current row.
  if (mode_ != Recordset::EditMode::None) return buf_[static_cast<std::size_t>(pos)];
  require_current();
  return row_[static_cast<std::size_t>(pos)];
}

void RecordsetImpl::set(int pos, const Value& v) {
  check_open();
  if (pos < 0 || static_cast<std::size_t>(pos) >= row_.size()) {
    throw jet_error(err::kItemNotFound);
  }
  if (mode_ == Recordset::EditMode::None) {
    throw jet_error(err::kUpdateWithoutEdit);
  }
  const Field& f = info_->def.fields[static_cast<std::size_t>(pos)];
  // The value is stored already converted for the field. dirty_ marks it for the column list of
  // the UPDATE.
  buf_[static_cast<std::size_t>(pos)] = convert_for_field(v, f.type, f.size);
  dirty_[static_cast<std::size_t>(pos)] = true;
}

void RecordsetImpl::drop_edit() {
  mode_ = Recordset::EditMode::None;
}

void RecordsetImpl::add_new() {
  check_open();
  refresh_definition();
  if (read_only_) throw jet_error(err::kNotUpdatable, {"テーブル '" + table_name() + "'"});
  // The mode is cleared before the buffer is rebuilt, which discards a pending new row. If a query
  // or a default raises below, no half-filled buffer is left as a pending row.
  mode_ = Recordset::EditMode::None;
  const auto& fields = info_->def.fields;
  buf_.assign(fields.size(), Value());
  // Every field is marked dirty for a new row, because the INSERT always names every column.
  dirty_.assign(fields.size(), true);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    // An auto-increment field gets one more than the stored maximum, or 1 in an empty table. For
    // example, with 3 and 7 stored, the new row shows 8.
    if (f.attributes & field_attr::kAutoIncrField) {
      detail::Stmt& s = conn_->stmt("SELECT coalesce(max(" + detail::quote_ident(f.name) + "), 0) + 1 FROM " +
                                    info_->quoted);
      s.step();
      buf_[i] = Value(static_cast<long long>(s.column_int(0)));
      s.reset();
      continue;
    }
    const Value d = detail::evaluate_default(info_->defaults[i]);
    if (!d.is_null()) buf_[i] = convert_for_field(d, f.type, f.size);
  }
  mode_ = Recordset::EditMode::AddNew;
}

void RecordsetImpl::edit() {
  check_open();
  refresh_definition();
  if (read_only_) throw jet_error(err::kNotUpdatable, {"テーブル '" + table_name() + "'"});
  require_current();
  // The buffer starts as a copy of the current row with nothing dirty, so update writes only the
  // fields set afterwards.
  buf_ = row_;
  dirty_.assign(row_.size(), false);
  mode_ = Recordset::EditMode::Edit;
}

void RecordsetImpl::cancel_update() {
  check_open();
  if (mode_ == Recordset::EditMode::None) {
    throw jet_error(err::kUpdateWithoutEdit);
  }
  mode_ = Recordset::EditMode::None;
}

void RecordsetImpl::enforce() const {
  const auto& fields = info_->def.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    const Value& v = buf_[i];
    // Named only when a check fails: this runs for every field of every update.
    auto where = [&] { return info_->def.name + "." + f.name; };
    if (v.is_null()) {
      if (f.required) {
        throw jet_error(err::kNullInRequired, {where()});
      }
      continue;
    }
    if (f.type == DataType::Text || f.type == DataType::Memo) {
      if (v.text().empty() && !f.allow_zero_length) {
        throw jet_error(err::kZeroLength, {where()});
      }
      // A Text size of 0 counts as 255, and the length is counted in CP932 bytes. With size 10,
      // for example, five two-byte characters fit but six do not.
      if (f.type == DataType::Text && cp932_length(v.text()) > static_cast<std::size_t>(f.size > 0 ? f.size : 255)) {
        throw jet_error(err::kFieldTooSmall, {"フィールド '" + where() + "'"});
      }
    }
  }
  // Only primary and required indexes refuse a Null in one of their columns.
  for (std::size_t k = 0; k < info_->indexes.size(); ++k) {
    const Index& idx = info_->def.indexes[k];
    if (!idx.primary && !idx.required) continue;
    for (int c : info_->indexes[k].cols) {
      if (buf_[static_cast<std::size_t>(c)].is_null()) {
        throw jet_error(err::kNullInIndex, {"テーブル '" + info_->def.name + "'", "インデックス '" + idx.name + "'"});
      }
    }
  }
}

detail::Stmt& RecordsetImpl::update_stmt() {
  // Statements are cached by dirty pattern, so a later edit that sets the same fields reuses the
  // prepared UPDATE.
  auto it = updates_.find(dirty_);
  if (it != updates_.end()) return *it->second;
  std::string sql = "UPDATE " + info_->quoted + " SET ";
  int n = 0;
  for (std::size_t i = 0; i < dirty_.size(); ++i) {
    if (!dirty_[i]) continue;
    if (n++) sql += ", ";
    // Parameters follow the order of the dirty fields. With only the second and fourth fields
    // dirty, they take ?1 and ?2 and the row id takes ?3; update binds in the same order.
    sql += detail::quote_ident(info_->def.fields[i].name) + " = ?" + std::to_string(n);
  }
  sql += " WHERE " + detail::quote_ident(detail::kRowIdColumn) + " = ?" + std::to_string(n + 1);
  return *updates_.emplace(dirty_, conn_->prepare(sql)).first->second;
}

bool RecordsetImpl::index_touches(const std::vector<int>& cols) const {
  for (int c : cols)
    if (dirty_[static_cast<std::size_t>(c)]) return true;
  return false;
}

void RecordsetImpl::update() {
  check_open();
  if (mode_ == Recordset::EditMode::None) {
    throw jet_error(err::kUpdateWithoutEdit);
  }
  if (conn_->schema_generation() != schema_gen_) {
    refresh_definition();
    // A new shape of the table drops the pending row with the old one.
    if (mode_ == Recordset::EditMode::None) {
      throw jet_error(err::kUpdateWithoutEdit);
    }
  }
  // The checks run before any write, so a broken rule leaves the table and the edit mode as they
  // were, and the caller can set fields and call update again.
  enforce();
  const auto& fields = info_->def.fields;
  if (mode_ == Recordset::EditMode::AddNew) {
    if (!insert_) {
      std::string sql = "INSERT INTO " + info_->quoted;
      if (fields.empty()) {
        sql += " DEFAULT VALUES";
      } else {
        std::string cols, params;
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (i) cols += ", ", params += ", ";
          cols += detail::quote_ident(fields[i].name);
          params += '?';
          params += std::to_string(i + 1);
        }
        sql += " (" + cols + ") VALUES (" + params + ")";
      }
      insert_ = conn_->prepare(sql);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) insert_->bind_value(static_cast<int>(i + 1), buf_[i]);
    conn_->before_write();
    insert_->exec();
    // The row id is read right after the insert and is handed to after_insert.
    const std::int64_t rowid = sqlite3_last_insert_rowid(conn_->handle());
    conn_->after_write();
    mode_ = Recordset::EditMode::None;
    after_insert(rowid);
    return;
  }
  // Edit: write only the fields that were assigned.
  bool any = false;
  for (bool d : dirty_) any = any || d;
  if (any) {
    detail::Stmt& s = update_stmt();
    int n = 0;
    for (std::size_t i = 0; i < dirty_.size(); ++i)
      if (dirty_[i]) s.bind_value(++n, buf_[i]);
    s.bind_int(n + 1, rowid_);
    conn_->before_write();
    s.exec();
    conn_->after_write();
    // When no row changed, the row with this id is gone: the edit and the position are dropped
    // before raising kRecordDeleted.
    if (sqlite3_changes(conn_->handle()) == 0) {
      mode_ = Recordset::EditMode::None;
      current_ = false;
      throw jet_error(err::kRecordDeleted, {"テーブル '" + table_name() + "'"});
    }
  }
  mode_ = Recordset::EditMode::None;
  // The swap makes the buffer the current row without copying it.
  row_.swap(buf_);
  // any is passed as key_changed, so it is true whenever any field was written, not only index
  // fields.
  after_edit_update(any);
}

void RecordsetImpl::del() {
  check_open();
  refresh_definition();
  if (read_only_) throw jet_error(err::kNotUpdatable, {"テーブル '" + table_name() + "'"});
  require_current();
  mode_ = Recordset::EditMode::None;
  if (!delete_) {
    delete_ = conn_->prepare("DELETE FROM " + info_->quoted + " WHERE " + detail::quote_ident(detail::kRowIdColumn) +
                             " = ?1");
  }
  delete_->bind_int(1, rowid_);
  conn_->before_write();
  delete_->exec();
  conn_->after_write();
  current_ = false;
  after_delete();
}

void RecordsetImpl::read_row(const detail::Stmt& s) {
  // Column 0 is the row id; the fields follow from column 1 in definition order.
  rowid_ = s.column_int(0);
  const auto& fields = info_->def.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) s.read_into(static_cast<int>(i + 1), fields[i].type, row_[i]);
  current_ = true;
}

}  // namespace zq::db
