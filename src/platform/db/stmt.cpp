#include "platform/db/stmt.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/error.h"
#include "platform/db/files/failed_calls.h"
#include "platform/env/path.h"

namespace zq::db::detail {

namespace {

// The folder SQLite makes the temporary files of connection `db` in, as it
// names it; empty when it does not say.
std::string temporary_folder(sqlite3* db) {
  char* name = nullptr;
  const int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_TEMPFILENAME, &name);
  const std::string path = rc == SQLITE_OK && name != nullptr ? name : "";
  sqlite3_free(name);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string folder_place(std::string_view folder) { return "フォルダ '" + std::string(folder) + "'"; }

void throw_sqlite(sqlite3* db, int rc, std::string_view context) {
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // The connection's extended code refines `rc` when it is the same error.
  int code = rc;
  if (db != nullptr && (sqlite3_extended_errcode(db) & 0xFF) == (rc & 0xFF)) code = sqlite3_extended_errcode(db);
  const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
  std::string place = name ? name : "";
  int system_error = 0;
  if (db != nullptr) {
    // The file layer's failed call behind the error names its cause: one of
    // the connection's own files, made since its last call of the engine
    // began (failed_calls.h). SQLite knows the system's error number of a
    // few failures itself (not of a failed commit).
    const std::optional<FailedCall> call = failed_call_behind(db, code, place);
    system_error = call ? call->system_error : sqlite3_system_errno(db);
    if (call && (code & 0xFF) == SQLITE_CORRUPT) {
      // A read that the disk refused, which SQLite reports as a damaged
      // file: the disk's failure is the error.
      code = call->code;
      msg = sqlite3_errstr(code);
    }
    if (call && call->on == FailedOn::folder) {
      // The flush of the folder that holds the file failed (a new
      // journal's, before its first page was written in place): the
      // folder is the cause.
      const std::string folder = env::parent_folder(call->file);
      place = folder_place(folder.empty() ? "." : folder);
    } else if (call && call->system_error == EISDIR && !call->file.empty()) {
      // A folder stands where the engine looked for a file (a journal):
      // that path is the cause, not the database's.
      place = call->file;
    } else if (call && call->file.empty()) {
      // A temporary file lies in SQLite's temporary folder: a full or
      // failing disk there is not the database's.
      if (const std::string folder = temporary_folder(db); !folder.empty()) place = folder_place(folder);
    }
  }
  if (!context.empty()) msg = std::string(context) + ": " + msg;
  Error error = engine_error(code, system_error, place, msg);
  // A failure after a commit point leaves the commit standing: the engine
  // ended the transaction, and its journal is gone. Its flush of the
  // journal's folder says so by its code; any other failure after the
  // point (the release of the lock) the file was told of.
  if (db != nullptr && sqlite3_get_autocommit(db) != 0 &&
      (code == SQLITE_IOERR_DIR_FSYNC || commit_stood_in_last_call(db))) {
    error.mark_commit_stood();
  }
  throw error;
}

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  // Preparing may read the file's schema.
  const EngineCall call(db);
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    throw_sqlite(db, rc);
  }
  stmt_.reset(s);
}

PooledStmt StmtPool::take(const std::string& sql) {
  if (auto it = idle_.find(sql); it != idle_.end()) {
    PooledStmt s(it->second.release(), StmtReturn{this});
    idle_.erase(it);
    return s;
  }
  return PooledStmt(std::make_unique<Stmt>(db_, sql).release(), StmtReturn{this});
}

void StmtPool::give_back(Stmt* s) noexcept {
  std::unique_ptr<Stmt> owned(s);
  owned->reset();
  sqlite3_clear_bindings(owned->get());
  try {
    // A full pool makes room by dropping any one of its statements.
    if (idle_.size() >= capacity_) idle_.erase(idle_.begin());
    const char* sql = sqlite3_sql(owned->get());
    idle_.emplace(sql != nullptr ? sql : "", std::move(owned));
  } catch (...) {
    // Without memory to keep it the statement is finalized here.
  }
}

void StmtReturn::operator()(Stmt* s) const noexcept {
  if (s == nullptr) return;
  if (pool != nullptr) {
    pool->give_back(s);
  } else {
    std::unique_ptr<Stmt> owned(s);
  }
}

void Stmt::check(int rc) {
  if (rc != SQLITE_OK) throw_sqlite(db_, rc);
}

int Stmt::step_result() {
  // Each step is a call of its own: the failures made before it are not
  // its failures, nor are those of another connection's calls.
  const EngineCall call(db_);
  const int rc = sqlite3_step(stmt_.get());
  active_ = rc == SQLITE_ROW;
  return rc;
}

bool Stmt::step() {
  const int rc = step_result();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(stmt_.get());
  throw_sqlite(db_, rc);
}

void Stmt::exec() {
  while (step()) {
  }
  reset();
}

void Stmt::bind_value(int i, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: bind_null(i); break;
    case Value::Kind::Boolean: bind_int(i, v.to_bool() ? -1 : 0); break;
    case Value::Kind::Integer: bind_int(i, v.to_int()); break;
    case Value::Kind::Currency: bind_int(i, v.currency_scaled()); break;
    case Value::Kind::Double: bind_double(i, v.to_double()); break;
    case Value::Kind::Date: bind_double(i, v.date_serial()); break;
    case Value::Kind::Text: bind_text(i, v.text()); break;
    case Value::Kind::Binary: {
      const auto& b = v.bytes();
      // An empty vector has no data pointer, which SQLite would bind as Null.
      if (b.empty()) {
        check(sqlite3_bind_zeroblob(stmt_.get(), i, 0));
      } else {
        check(sqlite3_bind_blob(stmt_.get(), i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT));
      }
      break;
    }
  }
}

std::string Stmt::column_text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
  const int n = sqlite3_column_bytes(stmt_.get(), col);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

Value value_of(sqlite3_value* v, DataType t) {
  if (sqlite3_value_type(v) == SQLITE_NULL) return Value();
  switch (t) {
    case DataType::Boolean: return Value(sqlite3_value_int64(v) != 0);
    case DataType::Byte:
    case DataType::Integer:
    case DataType::Long: return Value(static_cast<long long>(sqlite3_value_int64(v)));
    case DataType::Currency: return Value::currency_scaled(sqlite3_value_int64(v));
    case DataType::Single:
    case DataType::Double: return Value(sqlite3_value_double(v));
    case DataType::Date: return Value::date(sqlite3_value_double(v));
    case DataType::Text:
    case DataType::Memo: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      const int n = sqlite3_value_bytes(v);
      return Value(p ? std::string(p, static_cast<std::size_t>(n)) : std::string());
    }
    case DataType::Binary:
    case DataType::LongBinary: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
      const int n = sqlite3_value_bytes(v);
      return Value::binary(p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>());
    }
  }
  return Value();
}

void result_value(sqlite3_context* ctx, const Value& v, bool copy) {
  const auto keep = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  switch (v.kind()) {
    case Value::Kind::Null: sqlite3_result_null(ctx); break;
    case Value::Kind::Boolean: sqlite3_result_int64(ctx, v.to_bool() ? -1 : 0); break;
    case Value::Kind::Integer: sqlite3_result_int64(ctx, v.to_int()); break;
    case Value::Kind::Currency: sqlite3_result_int64(ctx, v.currency_scaled()); break;
    case Value::Kind::Double: sqlite3_result_double(ctx, v.to_double()); break;
    case Value::Kind::Date: sqlite3_result_double(ctx, v.date_serial()); break;
    case Value::Kind::Text: {
      const std::string& t = v.text();
      sqlite3_result_text64(ctx, t.data() ? t.data() : "", t.size(), keep, SQLITE_UTF8);
      break;
    }
    case Value::Kind::Binary: {
      const auto& b = v.bytes();
      if (b.empty()) {
        sqlite3_result_zeroblob(ctx, 0);
      } else {
        sqlite3_result_blob64(ctx, b.data(), b.size(), keep);
      }
      break;
    }
  }
}

Value Stmt::column_value(int col, DataType t) const { return value_of(sqlite3_column_value(stmt_.get(), col), t); }

void Stmt::read_into(int col, DataType t, Value& out) const {
  sqlite3_stmt* s = stmt_.get();
  if ((t == DataType::Text || t == DataType::Memo) && sqlite3_column_type(s, col) != SQLITE_NULL) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    const int n = sqlite3_column_bytes(s, col);
    out.assign_text(p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view());
    return;
  }
  out = column_value(col, t);
}

Value Stmt::column_any(int col) const {
  switch (sqlite3_column_type(stmt_.get(), col)) {
    case SQLITE_INTEGER: return Value(static_cast<long long>(column_int(col)));
    case SQLITE_FLOAT: return Value(column_double(col));
    case SQLITE_TEXT: return Value(column_text(col));
    case SQLITE_BLOB: return column_value(col, DataType::LongBinary);
    default: return Value();
  }
}

void exec_sql(sqlite3* db, const std::string& sql) {
  const EngineCall call(db);
  char* msg = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    sqlite3_free(msg);
    throw_sqlite(db, rc);
  }
}

}  // namespace zq::db::detail

