/*
 * Implements the Database handle over a DatabaseImpl that its copies share. Each call first checks
 * through require that the opening is still live, then works through the file's Connection.
 * DatabaseImpl keeps weak references to the recordsets it opened, so close can close each one
 * still alive before giving up its share of the connection. opening_released runs once per
 * opening: from close, or else from the destructor when close never ran.
 */
#include "platform/db/database.h"

#include "platform/db/database_impl.h"
#include "platform/db/error.h"
#include "platform/db/sql_select.h"
#include "platform/db/stmt.h"

namespace zq::db {

namespace {
// path() returns this by reference when there is no impl, so the reference outlives the call.
const std::string kNoPath;
}

Connection& DatabaseImpl::conn() const {
  if (!conn_) throw jet_error(err::kObjectInvalid, {"Database"});
  return *conn_;
}

void DatabaseImpl::check_writable() const {
  // Throws kObjectInvalid first when closed, so a closed handle never reports kNotUpdatable.
  conn();
  if (read_only_ || conn_->file_read_only()) {
    throw jet_error(err::kNotUpdatable, {path_});
  }
}

void DatabaseImpl::add_recordset(const std::shared_ptr<RecordsetImpl>& rs) {
  // Dropping expired entries on each add keeps the list from growing with recordsets already
  // destroyed.
  std::erase_if(recordsets_, [](const std::weak_ptr<RecordsetImpl>& w) { return w.expired(); });
  recordsets_.push_back(rs);
}

void DatabaseImpl::close() {
  if (!conn_) return;
  // Recordsets are closed while the connection is still held, before the opening is released.
  for (auto& w : recordsets_)
    if (auto rs = w.lock()) rs->close();
  recordsets_.clear();
  conn_->opening_released();
  conn_.reset();
}

DatabaseImpl::~DatabaseImpl() {
  if (!conn_) return;
  try {
    conn_->opening_released();
  } catch (...) {
    // The rollback of a file whose last opening went away failed: the
    // connection is closed with it, which rolls the transaction back.
  }
}

Database::Database() = default;
Database::~Database() = default;
Database::Database(std::shared_ptr<DatabaseImpl> impl) : impl_(std::move(impl)) {}

bool Database::is_open() const { return impl_ && impl_->is_open(); }

const std::string& Database::path() const { return impl_ ? impl_->path() : kNoPath; }

void Database::close() {
  if (impl_) impl_->close();
}

std::shared_ptr<Connection> Database::connection() const { return impl_ ? impl_->conn_ptr() : nullptr; }

static DatabaseImpl& require(const std::shared_ptr<DatabaseImpl>& impl) {
  if (!impl || !impl->is_open()) {
    throw jet_error(err::kObjectInvalid, {"Database"});
  }
  return *impl;
}

Recordset Database::open_recordset(const std::string& table_or_sql) {
  DatabaseImpl& d = require(impl_);
  std::string_view s = table_or_sql;
  // Leading blanks are skipped only for the SELECT test; the text is passed on unchanged either
  // way.
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  std::shared_ptr<RecordsetImpl> rs;
  // SELECT must be followed by a blank, and size > 6 makes s[6] valid. For example, "Selects x"
  // has 's' at s[6], so it is looked up as a table name.
  const bool is_select = s.size() > 6 && detail::name_equals(s.substr(0, 6), "SELECT") &&
                         (s[6] == ' ' || s[6] == '\t' || s[6] == '\r' || s[6] == '\n');
  if (is_select) {
    rs = make_sql_recordset(d.conn_ptr(), table_or_sql, d.read_only() || d.conn().file_read_only());
  } else {
    auto info = d.conn().table(table_or_sql, err::kTableNotFound);
    rs = make_table_recordset(d.conn_ptr(), std::move(info), d.read_only() || d.conn().file_read_only());
  }
  d.add_recordset(rs);
  return Recordset(std::move(rs));
}

bool Database::selects_rows(const std::string& sql) {
  DatabaseImpl& d = require(impl_);
  const detail::SelectQuery q = detail::parse_select(sql, d.conn());
  // Only existence matters, so the query selects a constant with LIMIT 1, and one step tells
  // whether a row matched. Parameters bind from 1, in parse order.
  std::string text = "SELECT 1 FROM " + q.table->quoted;
  if (!q.where_sql.empty()) text += " WHERE " + q.where_sql;
  detail::Stmt s(d.conn().handle(), text + " LIMIT 1");
  for (std::size_t i = 0; i < q.params.size(); ++i) s.bind_value(static_cast<int>(i + 1), q.params[i]);
  return s.step();
}

void Database::begin() {
  DatabaseImpl& d = require(impl_);
  // A read-only opening begins without asking to write.
  d.conn().begin(!d.read_only());
}
void Database::begin_reading() { require(impl_).conn().begin(/*write=*/false); }
void Database::release_reads() { require(impl_).conn().reset_streams(); }
void Database::commit() { require(impl_).conn().commit(); }
void Database::rollback() { require(impl_).conn().rollback(); }
bool Database::in_transaction() const { return require(impl_).conn().transaction_depth() > 0; }

void Database::change_password(const std::string& old_password, const std::string& new_password) {
  DatabaseImpl& d = require(impl_);
  // This check runs before the password test, so a read-only file raises kNotUpdatable even with a
  // wrong old password.
  d.check_writable();
  if (!d.conn().password_matches(old_password)) {
    throw jet_error(err::kBadDatabasePassword, {path()});
  }
  d.conn().set_password(new_password);
}

}  // namespace zq::db
