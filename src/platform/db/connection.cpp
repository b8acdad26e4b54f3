#include "platform/db/connection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <filesystem>

#include "platform/db/ascii.h"
#include "platform/db/catalog.h"
#include "platform/db/collation.h"
#include "platform/db/error.h"
#include "platform/db/files/failed_calls.h"
#include "platform/db/files/file_layer.h"
#include "platform/db/lock_wait.h"
#include "platform/db/recordset_impl.h"
#include "platform/env/posix_file.h"
#include "platform/env/status.h"
#include "platform/env/system_calls.h"

namespace zq::db {

namespace {

// Statements kept prepared per connection for recordsets opened again: the
// few of each table index a run walks, for the tables of a database it
// upgrades.
constexpr std::size_t kPooledStatements = 256;


// Set before SQLite's first use (static initialisation, before main): no
// memory statistics, whose upkeep takes a global lock on every allocation,
// and no lock per connection, since a connection is only ever used by the
// thread that opened it (the workspace's password checks open their own).
// Then the engine's log and file layer (file_layer.h), once the engine is
// configured; should it fail to install, the system's layer works alone,
// only with more write calls and without the failed calls' numbers.
const int engine_configured = [] {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  return install_file_layer();
}();

// Why the system does not let `path` be opened with SQLite's `flags`: the
// error of looking at it, or of opening it that way (or, for a file to be
// made, of writing into its folder); 0 when nothing stands in the way now.
int open_error(const std::string& path, int flags) {
  const env::internal::SystemCalls& sys = env::internal::system_calls();
  struct stat st {};
  if (sys.stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err != ENOENT || (flags & SQLite::OPEN_CREATE) == 0) return err;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return sys.access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0 ? errno : 0;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  const env::internal::Fd fd(
      sys.open(path.c_str(), ((flags & SQLite::OPEN_READWRITE) != 0 ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0));
  return fd.get() < 0 ? errno : 0;
}

// The longest full path of a database that the engine opens, when `path`
// is longer: the engine (its pager) refuses a file whose full path (made
// absolute, its links followed) and its journal's name, that path with
// "-journal", would not both fit its layer's longest path (mxPathname, 512
// bytes in the unix layer), and reports only that it cannot open the file.
// The system takes far longer paths, so nothing but the length is in the
// way. nullopt when the engine takes the path, or its full path cannot be
// made (the system's own refusal then names the cause).
std::optional<std::size_t> engine_path_limit_exceeded(const std::string& path) {
  constexpr std::size_t kJournalSuffix = sizeof("-journal") - 1;
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr || vfs->mxPathname <= static_cast<int>(kJournalSuffix)) return std::nullopt;
  const std::size_t limit = static_cast<std::size_t>(vfs->mxPathname) - kJournalSuffix;
  // The engine's own buffer holds no more than its limit: this one holds
  // any full path the system takes.
  std::vector<char> full(PATH_MAX + 1, '\0');
  const int rc = vfs->xFullPathname(vfs, path.c_str(), static_cast<int>(full.size()), full.data());
  if (rc != SQLITE_OK && rc != SQLITE_OK_SYMLINK) return std::nullopt;
  if (std::strlen(full.data()) <= limit) return std::nullopt;
  return limit;
}

SQLite::Database open_sqlite(const std::string& path, int flags) {
  // The connection is not there yet: the opening stands for it.
  const EngineCall opening;
  try {
    SQLite::Database db(path, flags);
    adopt_main_file(db.getHandle());
    // Another program's lock is waited for (lock_wait.h) from the first
    // read on.
    if (const int rc = wait_for_locks(db.getHandle()); rc != SQLITE_OK) {
      detail::throw_sqlite(db.getHandle(), rc, "busy_handler");
    }
    return db;
  } catch (const SQLite::Exception& e) {
    // The connection is gone with the system's error number: the file
    // layer keeps that of a call that failed; else the file is asked again
    // why it cannot be opened (missing, closed to this user, on a failing
    // disk, behind a loop of links).
    const int code = e.getExtendedErrorCode() > 0 ? e.getExtendedErrorCode() : SQLITE_CANTOPEN;
    int sys = 0;
    if (const std::optional<FailedCall> call = failed_call_behind_opening(opening, code)) {
      sys = call->system_error;
    } else if ((code & 0xFF) == SQLITE_CANTOPEN) {
      // A path too long for the engine is neither locked nor closed to this
      // user: its length is what refused it, whether a file is there or not.
      if (const std::optional<std::size_t> limit = engine_path_limit_exceeded(path)) {
        throw Error(err::kInvalidPath,
                    jet_description(err::kInvalidPath, {path},
                                    std::string(e.what()) + ": full path over " + std::to_string(*limit) + " bytes"),
                    code);
      }
      sys = open_error(path, flags);
    }
    throw engine_error(code, sys, path, e.what());
  }
}

// Whether this user may write the file `path`: a file closed to writing
// (its mode, or a read-only file system) opens read-only, and so does one
// that is not there, whose opening then names it; a file that cannot be
// looked at (a failing disk) fails, naming it, and does not pass for a
// read-only one.
bool writable(const std::string& path) {
  if (env::internal::system_calls().access(path.c_str(), W_OK) == 0) return true;
  const int err = errno;
  if (err == EACCES || err == EPERM || err == EROFS || env::nothing_there(err)) return false;
  throw file_error(err, path, "access");
}

// A fast digest of salt and password, to recognise a password that already
// passed the slow check in this run without keeping it.

}  // namespace

void require_regular_file(const std::string& path) {
  struct stat st {};
  if (env::internal::system_calls().stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (!env::nothing_there(err)) throw file_error(err, path, "stat");
    throw jet_error(err::kFileNotFound, {path});
  }
  if (!S_ISREG(st.st_mode)) throw jet_error(err::kFileNotFound, {path});
}

Connection::Connection(const std::string& path)
    : db_(open_sqlite(path, writable(path) ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY)),
      pool_(db_.getHandle(), kPooledStatements),
      path_(path),
      file_read_only_(!writable(path)) {
  open_common();
  clear_blank_journal();
  detail::check_catalog(handle());
  load_meta();
}

Connection::Connection(const std::string& path, const std::string& owner, const std::string& password)
    : db_(open_sqlite(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)),
      pool_(db_.getHandle(), kPooledStatements),
      path_(path) {
  open_common();
  detail::exec_sql(handle(), "BEGIN");
  try {
    detail::create_catalog(handle(), owner);
    load_meta();
    if (!password.empty()) set_password(password);
    detail::exec_sql(handle(), "COMMIT");
  } catch (...) {
    detail::exec_sql(handle(), "ROLLBACK");
    throw;
  }
}

Connection::~Connection() {
  // Statements must be finalized before the connection closes.
  for (auto& w : recordsets_)
    if (auto rs = w.lock()) rs->close();
  stmts_.clear();
}

void Connection::open_common() {
  if (const int rc = register_jet_collation(handle()); rc != SQLITE_OK) detail::throw_sqlite(handle(), rc, "collation");
  try {
    // A file that is not SQLite fails here, on its first read.
    if (!file_read_only_) {
      detail::exec_sql(handle(), "PRAGMA journal_mode=DELETE");
    }
    // A commit is the journal's deletion: EXTRA flushes the journal's
    // folder after it, so that the commit is durable before anything that
    // depends on it is written (the update log's record of the upgrade, a
    // backup record). FULL alone leaves the deletion in the folder's cache,
    // and a file system that makes a name durable only with its folder's
    // flush may lose it to a power cut while a later commit elsewhere
    // stands.
    detail::exec_sql(handle(), "PRAGMA synchronous=EXTRA");
    detail::exec_sql(handle(), "PRAGMA secure_delete=FAST");
    // No page is ever read through a memory map: a page the disk cannot
    // read would arrive as SIGBUS and end the process without a word, where
    // a read call fails with the disk's error. The file layer offers the
    // engine no map either (layer_over.h), whatever a later pragma asks.
    detail::exec_sql(handle(), "PRAGMA mmap_size=0");
    detail::exec_sql(handle(), "PRAGMA temp.cache_size=-16384");
  } catch (const Error& e) {
    // A file another process holds locked is locked, not damaged: the lock
    // errors keep their numbers so that callers can wait and retry, and a
    // failing or full disk keeps its own.
    if (e.number() == err::kNotADatabase || e.environmental()) throw;
    throw jet_error(err::kNotADatabase, {path_}, e.description());
  }
}

void Connection::clear_blank_journal() {
  if (file_read_only_) return;
  // Not a moment's wait for a lock that another connection holds: its
  // journal stays.
  int system_error = 0;
  int rc = SQLITE_OK;
  {
    const NoLockWait no_wait(handle());
    rc = db::clear_blank_journal(handle(), &system_error);
  }
  const int primary = rc & 0xFF;
  if (primary == SQLITE_OK || primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return;
  // A folder closed to this user keeps the journal as the engine would: it
  // does no harm, and the engine names the folder at the file's first write.
  if (rc == SQLITE_IOERR_DELETE && (system_error == EACCES || system_error == EPERM || system_error == EROFS)) {
    return;
  }
  if (system_error != 0) {
    const char* journal = sqlite3_filename_journal(sqlite3_db_filename(handle(), "main"));
    throw file_error(system_error, journal != nullptr ? journal : path_,
                     rc == SQLITE_IOERR_DELETE ? "unlink" : rc == SQLITE_IOERR_ACCESS ? "open" : "read");
  }
  detail::throw_sqlite(handle(), rc, "journal");
}

void Connection::load_meta() {
  owner_ = detail::meta_text(*this, "owner");
  if (owner_.empty()) owner_ = "admin";
  verifier_.reset();
  auto salt = detail::meta_blob(*this, "password_salt");
  if (!salt.empty()) {
    PasswordVerifier v;
    v.salt = std::move(salt);
    v.digest = detail::meta_blob(*this, "password_digest");
    const auto iterations = stored_iterations(detail::meta_text(*this, "password_iterations"));
    if (!iterations) throw jet_error(err::kNotADatabase, {path_}, "password verifier");
    v.iterations = *iterations;
    verifier_ = std::move(v);
  }
  accepted_.clear();
}

bool Connection::password_matches(std::string_view password) { return password_matches(password, accepted_); }

bool Connection::password_known(std::string_view password, const std::vector<std::vector<std::uint8_t>>& remembered,
                                std::vector<std::uint8_t>& quick) const {
  if (!verifier_) return true;  // a file without a password opens with any
  quick = quick_digest(*verifier_, password);
  for (const auto* list : {&accepted_, &remembered}) {
    if (std::find(list->begin(), list->end(), quick) != list->end()) return true;
  }
  return false;
}

void Connection::accept(std::vector<std::vector<std::uint8_t>>& remembered, const std::vector<std::uint8_t>& quick) {
  accepted_.push_back(quick);
  if (&remembered != &accepted_) remembered.push_back(quick);
}

bool Connection::password_matches(std::string_view password, std::vector<std::vector<std::uint8_t>>& remembered) {
  std::vector<std::uint8_t> quick;
  if (password_known(password, remembered, quick)) return true;
  if (!check_password(*verifier_, password)) return false;
  accept(remembered, quick);
  return true;
}

void Connection::passwords_match(Connection& a, std::string_view password_a,
                                 std::vector<std::vector<std::uint8_t>>& remembered_a, Connection& b,
                                 std::string_view password_b, std::vector<std::vector<std::uint8_t>>& remembered_b) {
  std::vector<std::uint8_t> quick_a;
  std::vector<std::uint8_t> quick_b;
  const bool known_a = a.password_known(password_a, remembered_a, quick_a);
  const bool known_b = b.password_known(password_b, remembered_b, quick_b);
  if (known_a || known_b) {
    // Nothing to derive for one of them: the other alone.
    if (!known_a) a.password_matches(password_a, remembered_a);
    if (!known_b) b.password_matches(password_b, remembered_b);
    return;
  }
  const std::array<bool, 2> ok = check_passwords(*a.verifier_, password_a, *b.verifier_, password_b);
  if (ok[0]) a.accept(remembered_a, quick_a);
  if (ok[1]) b.accept(remembered_b, quick_b);
}

void Connection::set_password(std::string_view password) {
  OpScope op(*this, false);
  if (password.empty()) {
    detail::set_meta(*this, "password_salt", Value());
    detail::set_meta(*this, "password_digest", Value());
    detail::set_meta(*this, "password_iterations", Value());
  } else {
    const PasswordVerifier v = make_password_verifier(password);
    detail::set_meta(*this, "password_salt", Value::binary(v.salt));
    detail::set_meta(*this, "password_digest", Value::binary(v.digest));
    detail::set_meta(*this, "password_iterations", Value(v.iterations));
  }
  op.commit();
  load_meta();
}

std::shared_ptr<const detail::TableInfo> Connection::find_table(std::string_view name) {
  const std::string key = detail::ascii_lower(name);
  if (auto it = tables_.find(key); it != tables_.end()) return it->second;
  std::shared_ptr<const detail::TableInfo> info = detail::load_table(*this, name);
  if (info) tables_.emplace(key, info);
  return info;
}

std::shared_ptr<const detail::TableInfo> Connection::table(std::string_view name, int missing_error) {
  auto info = find_table(name);
  if (!info) {
    // The file is named too: a table missing from a template database
    // must not read as one missing from the database being upgraded.
    const std::string file = "データベース '" + path_ + "'";
    if (missing_error == err::kItemNotFound) throw jet_error(missing_error, {"テーブル '" + std::string(name) + "'", file});
    throw jet_error(missing_error, {name, file});
  }
  return info;
}

std::vector<std::string> Connection::table_names() { return detail::load_table_names(*this); }

void Connection::schema_changed() {
  tables_.clear();
  ++schema_gen_;
  all_changed_at_ = schema_gen_;
  table_changed_at_.clear();
}

void Connection::table_changed(std::string_view name) {
  std::string key = detail::ascii_lower(name);
  if (auto it = tables_.find(key); it != tables_.end()) tables_.erase(it);
  ++schema_gen_;
  table_changed_at_[std::move(key)] = schema_gen_;
}

bool Connection::table_changed_since(std::string_view name, std::uint64_t gen) const {
  if (all_changed_at_ > gen) return true;
  const auto it = table_changed_at_.find(detail::ascii_lower(name));
  return it != table_changed_at_.end() && it->second > gen;
}

void Connection::before_write() {
  require_live_transaction();
  if (depth_ == 0) reset_streams();
}

void Connection::register_recordset(const std::shared_ptr<RecordsetImpl>& rs) {
  recordsets_.erase(std::remove_if(recordsets_.begin(), recordsets_.end(),
                                   [](const std::weak_ptr<RecordsetImpl>& w) { return w.expired(); }),
                    recordsets_.end());
  recordsets_.push_back(rs);
}

void Connection::reset_streams() {
  for (auto& w : recordsets_)
    if (auto rs = w.lock()) rs->reset_stream();
}

bool Connection::table_in_use(std::int64_t table_id) {
  for (auto& w : recordsets_)
    if (auto rs = w.lock(); rs && rs->is_open() && rs->table_id() == table_id) return true;
  return false;
}

detail::Stmt& Connection::stmt(const std::string& sql) {
  auto it = stmts_.find(sql);
  if (it == stmts_.end()) it = stmts_.emplace(sql, std::make_unique<detail::Stmt>(handle(), sql)).first;
  return *it->second;
}

void Connection::require_live_transaction() const {
  if (depth_ > 0 && sqlite3_get_autocommit(handle())) {
    throw jet_error(err::kInvalidOperation, {path_}, "the transaction was rolled back after an earlier failure");
  }
}

void Connection::begin(bool write) {
  require_live_transaction();
  reset_streams();
  if (depth_ == 0) {
    // A transaction that will write takes the file's write lock as it
    // begins: then the engine waits (the busy timeout) for another
    // program's write to end. One that read first and asked for the lock
    // only at its first write would be refused at once, since waiting
    // there could deadlock two readers that both want to write. Readers
    // still read the file meanwhile.
    detail::exec_sql(handle(), write && !file_read_only_ ? "BEGIN IMMEDIATE" : "BEGIN");
  } else {
    detail::exec_sql(handle(), "SAVEPOINT zq_tx" + std::to_string(depth_));
  }
  ++depth_;
}

void Connection::commit() {
  if (depth_ == 0) throw jet_error(err::kInvalidOperation, {"CommitTrans"});
  require_live_transaction();
  reset_streams();
  if (depth_ == 1) {
    try {
      run_commit("COMMIT");
    } catch (const Error& e) {
      if (e.commit_stood()) depth_ = 0;
      throw;
    }
  } else {
    detail::exec_sql(handle(), "RELEASE zq_tx" + std::to_string(depth_ - 1));
  }
  --depth_;
}

void Connection::run_commit(const std::string& sql) {
  try {
    detail::exec_sql(handle(), sql);
  } catch (const Error& e) {
    // Any failure after the commit point leaves the commit standing, and
    // the error says so (detail::throw_sqlite). The engine reports the
    // failed flush of the folder after the journal's deletion (the commit
    // itself) by its code; a release of the outermost savepoint then
    // leaves the connection marked as in a transaction, with nothing left
    // to roll back: the mark goes.
    if (e.engine_code() != SQLITE_IOERR_DIR_FSYNC) throw;
    if (!e.commit_stood()) {
      const EngineCall call(handle());
      sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      if (sqlite3_get_autocommit(handle()) == 0) throw;
    }
    // The folder is the cause.
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    Error unflushed = engine_error(e.engine_code(), e.system_error(),
                                   detail::folder_place(folder.empty() ? "." : folder),
                                   sqlite3_errstr(e.engine_code()));
    unflushed.mark_commit_stood();
    throw unflushed;
  }
}

void Connection::opening_released() noexcept {
  if (--openings_ > 0) return;
  try {
    // No read left open either: an idle connection holds no lock.
    reset_streams();
    if (depth_ == 0 && sqlite3_get_autocommit(handle())) return;
    const bool ended_by_engine = sqlite3_get_autocommit(handle()) != 0;
    if (!ended_by_engine) detail::exec_sql(handle(), "ROLLBACK");
    depth_ = 0;
    settle_rollback(ended_by_engine);
    rolled_back();
  } catch (...) {
    keepable_ = false;
  }
}

std::int64_t Connection::data_version() {
  detail::Stmt& s = stmt("PRAGMA data_version");
  s.reset();
  const std::int64_t v = s.step() ? s.column_int(0) : -1;
  s.reset();
  return v;
}

void Connection::rollback() {
  if (depth_ == 0) throw jet_error(err::kInvalidOperation, {"Rollback"});
  reset_streams();
  // A transaction the engine has ended (it rolls the whole transaction back
  // on an I/O error, on a full disk outside a statement's own journal, and
  // once its journal failed: buffered_journal.h) has nothing left to undo at any
  // level: the failure that ended it is the one the caller reports, not the
  // missing savepoint's.
  const bool ended_by_engine = sqlite3_get_autocommit(handle()) != 0;
  std::exception_ptr failure;
  if (!ended_by_engine) {
    try {
      if (depth_ == 1) {
        detail::exec_sql(handle(), "ROLLBACK");
      } else {
        const std::string sp = "zq_tx" + std::to_string(depth_ - 1);
        detail::exec_sql(handle(), "ROLLBACK TO " + sp + "; RELEASE " + sp);
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  --depth_;
  settle_rollback(ended_by_engine || failure);
  try {
    rolled_back();
  } catch (...) {
    // The file could not be read back: the connection is not kept, and the
    // rollback's own failure, or the one that ended the transaction, stays
    // the one reported.
    keepable_ = false;
    if (!failure && !ended_by_engine) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void Connection::settle_rollback(bool in_doubt) noexcept {
  if (file_read_only_ || !sqlite3_get_autocommit(handle())) return;
  if (!in_doubt) {
    // A rollback the engine finished deleted its journal; one it gave up
    // on (it reports no failure of a ROLLBACK) left it. A journal that
    // cannot be looked at may be there: the settling looks at it itself.
    const char* journal_name = sqlite3_filename_journal(sqlite3_db_filename(handle(), "main"));
    if (journal_name == nullptr) return;
    if (env::internal::system_calls().access(journal_name, F_OK) != 0 && env::nothing_there(errno)) return;
  }
  // Busy: another connection writes the file, so no journal of ours is
  // left; and that program may hold its lock for as long as it likes, so
  // the look does not wait for it.
  const NoLockWait no_wait(handle());
  const int rc = settle_failed_rollback(handle());
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) keepable_ = false;
}

void Connection::rolled_back() {
  // Definitions and rows may both have gone back.
  schema_changed();
  after_write();
  load_meta();
}

OpScope::OpScope(Connection& c, std::string_view changed_table) : OpScope(c, true) {
  changed_table_ = changed_table;
}

OpScope::OpScope(Connection& c, bool schema_change) : c_(c), schema_change_(schema_change) {
  if (c_.file_read_only()) throw jet_error(err::kNotUpdatable, {c_.path()});
  c_.require_live_transaction();
  if (schema_change_) {
    c_.reset_streams();
  } else {
    c_.before_write();
  }
  // Outside a transaction the scope is one of its own, which takes the
  // write lock as it begins (see Connection::begin): a savepoint would
  // begin a deferred one, whose first read would keep it from waiting for
  // another program's write.
  own_transaction_ = sqlite3_get_autocommit(c_.handle()) != 0;
  detail::exec_sql(c_.handle(), own_transaction_ ? "BEGIN IMMEDIATE" : "SAVEPOINT zq_op");
}

OpScope::~OpScope() {
  if (done_) return;
  c_.reset_streams();
  const auto rolled_back = [&] {
    const EngineCall call(c_.handle());
    const char* sql = own_transaction_ ? "ROLLBACK" : "ROLLBACK TO zq_op; RELEASE zq_op";
    return sqlite3_exec(c_.handle(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  };
  c_.settle_rollback(!rolled_back());
  c_.schema_changed();
  c_.after_write();
}

void OpScope::commit() {
  // Outside a transaction the release commits: one whose folder flush
  // failed stands all the same (Connection::commit).
  std::optional<Error> unflushed;
  try {
    if (own_transaction_) {
      c_.run_commit("COMMIT");
    } else {
      detail::exec_sql(c_.handle(), "RELEASE zq_op");
    }
  } catch (const Error& e) {
    if (!e.commit_stood()) throw;
    unflushed = e;
  }
  done_ = true;
  if (!changed_table_.empty()) {
    c_.table_changed(changed_table_);
  } else if (schema_change_) {
    c_.schema_changed();
  }
  c_.after_write();
  if (unflushed) throw *unflushed;
}

}  // namespace zq::db
