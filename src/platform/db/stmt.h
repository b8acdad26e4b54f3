// A prepared SQLite statement owned by RAII, with binding and reading of
// layer values, and the translation of SQLite failures into Jet's error
// numbers. Internal to the database layer.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/db/value.h"

namespace zq::db::detail {

// Raises the Error that stands for SQLite's result `rc` on `db`, which
// names the cause that the file layer kept for the connection's last call
// of the engine (failed_calls.h: its database file, its journal, its
// temporary files): the system's error number, a read the disk refused
// where SQLite reports a damaged file, and SQLite's temporary folder for a
// temporary file's failure. Called right after the call that failed, on the
// thread that made it.
[[noreturn]] void throw_sqlite(sqlite3* db, int rc, std::string_view context = {});

// How an error names the folder `folder` in which a disk is full or
// failing: "フォルダ '<folder>'".
std::string folder_place(std::string_view folder);

// Quotes an identifier for SQL ("a""b").
std::string quote_ident(std::string_view name);

// An SQL condition that holds where column `col` (quoted) holds the empty
// text. Jet's order puts no other value beside the empty text, so the
// comparison is made byte for byte, without a call of the collation.
inline std::string is_empty_text(const std::string& col) { return col + " = '' COLLATE BINARY"; }

// An SQLite value read as a field of type `t` stores it (see
// Stmt::column_value).
Value value_of(sqlite3_value* v, DataType t);

// Makes `v` the result of an SQL function, stored as bind_value binds it.
// Without `copy`, a text or binary value is used where it lies, so it must
// stay unchanged until the statement is done with the result.
void result_value(sqlite3_context* ctx, const Value& v, bool copy = true);

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  Stmt(Stmt&&) noexcept = default;
  Stmt& operator=(Stmt&&) noexcept = default;

  // True when a row is ready, false when done; raises on failure.
  bool step();
  // One step, with SQLite's answer as it is (SQLITE_ROW, SQLITE_DONE or the
  // failure), for a caller that looks at a failure before it raises it
  // with throw_sqlite.
  int step_result();
  // Ends a run so the statement holds no read or write lock.
  void reset() { sqlite3_reset(stmt_.get()); active_ = false; }
  // Runs to completion and resets.
  void exec();
  bool active() const { return active_; }

  void bind_null(int i) { check(sqlite3_bind_null(stmt_.get(), i)); }
  void bind_int(int i, std::int64_t v) { check(sqlite3_bind_int64(stmt_.get(), i, v)); }
  void bind_double(int i, double v) { check(sqlite3_bind_double(stmt_.get(), i, v)); }
  void bind_text(int i, std::string_view s) {
    // A null pointer would bind Null; an empty text stays an empty text.
    check(sqlite3_bind_text(stmt_.get(), i, s.data() ? s.data() : "", static_cast<int>(s.size()), SQLITE_TRANSIENT));
  }
  // Binds a value as stored in a field of its own kind: Booleans -1/0,
  // Currency scaled by 10000, dates as serials.
  void bind_value(int i, const Value& v);

  bool is_null(int col) const { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }
  std::int64_t column_int(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
  double column_double(int col) const { return sqlite3_column_double(stmt_.get(), col); }
  std::string column_text(int col) const;
  // Reads a column stored for a field of type t.
  Value column_value(int col, DataType t) const;
  // As column_value, into an existing value (reuses its text buffer).
  void read_into(int col, DataType t, Value& out) const;
  // Reads a column whatever its storage class (for catalog values).
  Value column_any(int col) const;

  sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  void check(int rc);
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
  bool active_ = false;
};

class StmtPool;

// Hands a statement back to the pool it came from when its holder is done.
struct StmtReturn {
  StmtPool* pool = nullptr;
  void operator()(Stmt* s) const noexcept;
};
using PooledStmt = std::unique_ptr<Stmt, StmtReturn>;

// The statements of one connection that recordsets prepared and no longer
// hold, kept prepared for the next holder of the same SQL: a recordset
// opened again on a table (in a later block, say) takes its statements from
// here instead of parsing and planning them anew. A statement is reset and
// its parameters cleared when it comes back; SQLite prepares it again by
// itself when the schema changed since. The pool holds at most `capacity`
// statements and must outlive every statement it handed out (the
// connection's recordsets end before the connection).
class StmtPool {
 public:
  StmtPool(sqlite3* db, std::size_t capacity) : db_(db), capacity_(capacity) {}
  StmtPool(const StmtPool&) = delete;
  StmtPool& operator=(const StmtPool&) = delete;

  // A statement of `sql`: an idle one of the same text, or a new one.
  PooledStmt take(const std::string& sql);
  void give_back(Stmt* s) noexcept;
  std::size_t idle() const { return idle_.size(); }

 private:
  sqlite3* db_;
  std::size_t capacity_;
  std::unordered_multimap<std::string, std::unique_ptr<Stmt>> idle_;
};

// Runs SQL without results (several statements allowed).
void exec_sql(sqlite3* db, const std::string& sql);

}  // namespace zq::db::detail
