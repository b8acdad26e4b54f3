// The one SQLite connection of a database file within a workspace, shared by
// every Database handle and recordset opened on that file. It owns the
// catalog cache, the file's transaction depth, and the list of recordsets
// that hold open statements on it. Internal to the database layer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "platform/db/defaults.h"
#include "platform/db/error.h"
#include "platform/db/password.h"
#include "platform/db/schema.h"
#include "platform/db/stmt.h"

namespace zq::db {

class RecordsetImpl;

namespace detail {

struct IndexInfo {
  std::int64_t id = 0;
  std::string sql_name;    // name of the SQLite index
  std::vector<int> cols;   // positions of its fields in TableDef::fields
  std::vector<bool> desc;  // per field
};

// The catalog's view of one table, immutable once loaded; a schema change
// loads a new one.
struct TableInfo {
  std::int64_t id = 0;
  TableDef def;  // fields in ordinal order, indexes, properties
  std::vector<std::int64_t> field_ids;
  std::vector<DefaultExpr> defaults;
  std::vector<IndexInfo> indexes;  // parallel to def.indexes
  std::string quoted;              // quoted SQL name of the data table
  std::string select_list;         // "__zq_id", then every field, quoted

  int field_pos(std::string_view name) const;  // -1 when missing
  int index_pos(std::string_view name) const;  // -1 when missing
};

// Names in the catalog compare as Jet compares them: ASCII without case.
bool name_equals(std::string_view a, std::string_view b);

inline constexpr const char* kRowIdColumn = "__zq_id";

}  // namespace detail

// Fails unless `path` names a regular file: 3024 (file not found) when
// nothing is there, or something that is no file; the system's error (no
// access to a folder on the way, a failing disk, a loop of links) when it
// cannot look at the path, where a file may well be.
void require_regular_file(const std::string& path);

class Connection {
 public:
  // Opens an existing file of ours (3343 when it is not one; 3024 when it
  // cannot be opened).
  explicit Connection(const std::string& canonical_path);
  // Makes a new file with an empty catalog.
  Connection(const std::string& path, const std::string& owner, const std::string& password);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_.getHandle(); }
  const std::string& path() const { return path_; }
  bool file_read_only() const { return file_read_only_; }

  // --- catalog cache ---
  std::shared_ptr<const detail::TableInfo> find_table(std::string_view name);
  // Raises `missing_error` (with a Jet description) when absent.
  std::shared_ptr<const detail::TableInfo> table(std::string_view name, int missing_error);
  std::vector<std::string> table_names();  // Jet order
  // Forgets every cached definition; recordsets notice the generation.
  void schema_changed();
  // Forgets the cached definition of table `name` alone, after a change that
  // left every other table's definition as it was.
  void table_changed(std::string_view name);
  // Changes with every change of any definition.
  std::uint64_t schema_generation() const { return schema_gen_; }
  // True when the definition of table `name` may have changed since
  // generation `gen`.
  bool table_changed_since(std::string_view name, std::uint64_t gen) const;

  // --- writes and statements ---
  std::uint64_t write_epoch() const { return write_epoch_; }
  // Called before each write of data; ends the recordsets' open reads when no
  // transaction is open, so that the write commits at once.
  void before_write();
  void after_write() { ++write_epoch_; }
  void register_recordset(const std::shared_ptr<RecordsetImpl>& rs);
  // Ends every open read of every recordset (before schema changes, commit
  // and rollback).
  void reset_streams();
  bool table_in_use(std::int64_t table_id);
  // A statement of the catalog, prepared once per connection.
  detail::Stmt& stmt(const std::string& sql);
  // A statement for a recordset or scan to hold: taken from the statements
  // that earlier holders handed back, or prepared. It goes back to the pool
  // when its holder lets go.
  detail::PooledStmt prepare(const std::string& sql) { return pool_.take(sql); }

  // --- openings (Database handles on this file) ---
  void opening_added() { ++openings_; }
  // When the last opening goes, a transaction it left open is rolled back,
  // as closing the file would roll it back: a connection kept for later
  // openings never holds one. Never throws; a failed rollback leaves the
  // connection not to be kept.
  void opening_released() noexcept;
  int openings() const { return openings_; }
  bool keepable() const { return keepable_; }
  // For a connection whose settings could not be put back as they were.
  void mark_unkeepable() noexcept { keepable_ = false; }
  // PRAGMA data_version: changes when another connection commits to the file.
  std::int64_t data_version();

  // --- transactions (nest with savepoints) ---
  // The engine itself rolls a whole transaction back on some failures (an
  // I/O error; a full disk outside a statement's own journal; a failed
  // journal, see buffered_journal.h). rollback() then rolls back the caller's
  // level without an error of its own, and until the outermost level is
  // rolled back too, every begin, commit and write raises instead of
  // running outside the transaction. A rollback that the engine could not
  // finish (its journal failing) is finished from the journal on disk
  // before rollback() returns, where the file can be read; a nested
  // level's failed rollback then raises its error (SQLite reports none for
  // the outermost one).
  //
  // A commit of the outermost level whose journal is deleted but whose
  // folder the disk then fails to flush (synchronous=EXTRA) stands in the
  // file, though a power cut may still take it back; so does one that
  // fails after that in any other way (the release of its lock). commit()
  // then ends the transaction as committed (transaction_depth() is 0) and
  // raises the failure (the folder's, naming the folder, with the engine
  // code SQLITE_IOERR_DIR_FSYNC), marked Error::commit_stood, so that the
  // caller can tell it from a commit that did not happen.
  //
  // The outermost level of a transaction that may write (`write`, on a file
  // this connection may write) takes the file's write lock as it begins, so
  // that a write of another program that holds it is waited for within the
  // busy timeout; a lock held longer fails the begin with the lock's error.
  // One that only reads takes the read lock at its first read.
  void begin(bool write = true);
  void commit();
  void rollback();
  int transaction_depth() const { return depth_; }
  // Runs `sql`, a statement that commits (COMMIT; VACUUM, which commits as
  // it ends). One that fails after its commit point raises an error that
  // says the commit stood (Error::commit_stood): its folder's flush, which
  // the error then names, or any other failure after the point, such as
  // the release of the lock; the engine has ended the transaction then.
  void run_commit(const std::string& sql);
  // Raises when the engine has ended the open transaction (see above).
  void require_live_transaction() const;
  // After the engine's rollback of the whole transaction, or its attempt
  // (`in_doubt`: it ended the transaction itself, or a rollback statement
  // failed; otherwise only a journal left on disk shows that its rollback
  // stopped): has the engine finish it now from the journal on disk (it
  // would at its next read) and removes a journal left with nothing to roll
  // back (settle_failed_rollback). Where that fails, the journal stays for
  // the next opener and the connection is not kept.
  void settle_rollback(bool in_doubt) noexcept;

  // --- password and owner ---
  bool password_matches(std::string_view password);
  // As password_matches, also accepting (and adding to) `remembered`: quick
  // digests of passwords that passed the slow check on some file of this
  // run, each bound to that file's verifier (kept in memory only).
  bool password_matches(std::string_view password, std::vector<std::vector<std::uint8_t>>& remembered);
  // password_matches of two connections (of two files), their derivations
  // made at once where both need one.
  static void passwords_match(Connection& a, std::string_view password_a,
                              std::vector<std::vector<std::uint8_t>>& remembered_a, Connection& b,
                              std::string_view password_b, std::vector<std::vector<std::uint8_t>>& remembered_b);
  void set_password(std::string_view password);  // empty removes it
  const std::string& owner() const { return owner_; }

 private:
  void open_common();
  // Removes a journal left beside the file that holds nothing to roll back
  // (clear_blank_journal): a writer killed before the journal's first sync
  // leaves one, which the engine keeps until the file's next write.
  void clear_blank_journal();
  void load_meta();
  // The caches brought in line with a file whose transaction went back.
  void rolled_back();

  SQLite::Database db_;
  detail::StmtPool pool_;  // finalized before db_ closes
  std::string path_;
  bool file_read_only_ = false;
  std::map<std::string, std::unique_ptr<detail::Stmt>> stmts_;
  std::map<std::string, std::shared_ptr<const detail::TableInfo>, std::less<>> tables_;  // by lower-case name
  std::uint64_t schema_gen_ = 1;
  // The generation of the last change of every definition, and of the last
  // change of each table's alone since then (by lower-case name).
  std::uint64_t all_changed_at_ = 1;
  std::map<std::string, std::uint64_t, std::less<>> table_changed_at_;
  std::uint64_t write_epoch_ = 1;
  std::vector<std::weak_ptr<RecordsetImpl>> recordsets_;
  int depth_ = 0;
  int openings_ = 0;
  bool keepable_ = true;
  std::optional<PasswordVerifier> verifier_;
  std::vector<std::vector<std::uint8_t>> accepted_;  // quick digests of passwords that matched
  // Whether `password` is accepted already (or the file has none); `quick`
  // gets its quick digest where the file has one.
  bool password_known(std::string_view password, const std::vector<std::vector<std::uint8_t>>& remembered,
                      std::vector<std::uint8_t>& quick) const;
  // Records a password that passed the slow check.
  void accept(std::vector<std::vector<std::uint8_t>>& remembered, const std::vector<std::uint8_t>& quick);
  std::string owner_;
};

// One layer operation made atomic: a savepoint that is released on commit()
// and rolled back (with the catalog cache dropped) when left without it.
// Outside a transaction the release commits; a commit that stands with its
// folder's flush failed raises after the operation counts as done, as
// Connection::commit does.
// `schema_change`: the operation may change any table's definition; a table
// name: it changes that table's definition alone.
class OpScope {
 public:
  explicit OpScope(Connection& c, bool schema_change);
  OpScope(Connection& c, std::string_view changed_table);
  ~OpScope();
  OpScope(const OpScope&) = delete;
  OpScope& operator=(const OpScope&) = delete;
  void commit();

 private:
  Connection& c_;
  bool schema_change_;
  std::string changed_table_;  // empty: any table
  bool own_transaction_ = false;  // begun outside a transaction: the scope is one
  bool done_ = false;
};

}  // namespace zq::db
