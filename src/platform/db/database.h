// Workspace and Database: the DAO-style entry to the database files. Every
// file (.mdb, .MDB, .MDW) is one SQLite file with a catalog of its own (table,
// field and index definitions, properties, document permissions and owners,
// the password verifier); the catalog's tables never show in table_defs().
//
// One connection per file within a workspace: every Database handle opened on
// the same file shares it, so a change made through one slot is seen through
// another at once, and a transaction begun on the file covers all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "platform/db/schema.h"
#include "platform/db/value.h"

namespace zq::db {

class Connection;
class DatabaseImpl;
struct WorkspaceImpl;

// Permission bits of documents, as DAO numbers them.
namespace perm {
inline constexpr long kNoPermissions = 0;
inline constexpr long kFullAccess = 0xFFFFF;
inline constexpr long kDelete = 0x10000;
inline constexpr long kReadSec = 0x20000;
inline constexpr long kWriteSec = 0x40000;
inline constexpr long kWriteOwner = 0x80000;
inline constexpr long kSecReadDef = 0x4;
inline constexpr long kSecWriteDef = 0x1000C;  // includes delete
inline constexpr long kSecRetrieveData = 0x14;
inline constexpr long kSecInsertData = 0x20;
inline constexpr long kSecReplaceData = 0x40;
inline constexpr long kSecDeleteData = 0x80;
inline constexpr long kSecDBAdmin = 0x8;
inline constexpr long kSecDBCreate = 0x1;
inline constexpr long kSecDBOpen = 0x2;
inline constexpr long kSecDBExclusive = 0x4;
}  // namespace perm

// One condition of a set-based write: `field op value`. op is "=", "<>", "<",
// "<=", ">", ">=", "Is Null" or "Is Not Null" (value ignored for the last two),
// "==", equal exactly (texts byte for byte, case-sensitive), or "Contains",
// a Text or Memo field whose text holds the value's text exactly (byte for
// byte, case-sensitive; every text holds the empty text).
// Text compares as the Jet collation does; a comparison with a Null value is
// never true.
struct Where {
  std::string field;
  std::string op;
  Value value;
};

// A write of map_text_fields, to be made along with another write (see
// Database::rewrite_rows_in_place).
struct TextFieldsMap {
  std::vector<std::string> fields;
  std::vector<std::pair<std::string, Value>> map;
  std::vector<Where> where;
  long rows = 0;  // the rows the write changes (Database::map_text_fields_rows)
};

// One move of Database::move_groups: the rows whose fields hold the values
// `from` take the values `to`.
struct GroupMove {
  std::vector<Value> from;
  std::vector<Value> to;
};

class Database {
 public:
  Database();  // closed
  ~Database();
  // Copies are the same opening (like VB object references): closing one
  // closes them all. Different openings of one file share its connection.
  Database(const Database&) = default;
  Database& operator=(const Database&) = default;
  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  bool is_open() const;
  const std::string& path() const;
  // Closes this handle and every recordset opened through it; the file's
  // connection stays while another handle uses it.
  void close();

  // --- schema ---
  // Snapshot of every user table, in ascending name order.
  std::vector<TableDef> table_defs() const;
  std::vector<std::string> table_names() const;
  bool has_table(const std::string& name) const;
  TableDef table_def(const std::string& name) const;  // 3265 when missing
  void create_table(const TableDef& def);              // 3010 when present
  void delete_table(const std::string& name);          // 3265 when missing
  void rename_table(const std::string& from, const std::string& to);
  void append_field(const std::string& table, const Field& field);  // 3191 when present
  // Appends the fields in one rebuild of the table: the result of
  // append_field for each in turn, with the same checks and errors in the
  // same order (a name given twice is present the second time), all or none.
  void append_fields(const std::string& table, const std::vector<Field>& fields);
  void delete_field(const std::string& table, const std::string& field);  // 3280 when indexed
  // Deletes the fields in one rebuild of the table: the result of
  // delete_field for each in turn, with the same checks and errors in the
  // same order (a name given twice is missing the second time), all or none.
  void delete_fields(const std::string& table, const std::vector<std::string>& fields);
  // delete_rows with `rows` and then delete_fields with `fields`, with the
  // same errors in the same order; where one rebuild deletes the fields, it
  // leaves the rows out as it copies the others.
  void delete_rows_and_fields(const std::string& table, const std::vector<Where>& rows,
                              const std::vector<std::string>& fields);
  void rename_field(const std::string& table, const std::string& from, const std::string& to);
  // Replaces field `field` by a new field defined by `def` that takes over
  // every row's value: the result of delete_field, append_field and a copy
  // of the values (the field stands last, with only def's properties), made
  // in the catalog alone, without rewriting a row. Only done when the stored
  // form stays the same (same type; a Text of any size) and the rows still
  // meet every rule of the table afterwards (each value fits `def`: size,
  // required, zero-length; the other fields theirs), and when no index uses
  // the field; otherwise nothing changes and the result is false.
  // With `rows_checked`, the rows are taken to meet the rules: the caller
  // made sure of it through fields_keep_values, in the same transaction and
  // with no write of the table since.
  bool replace_field_keeping_values(const std::string& table, const std::string& field, const Field& def,
                                    bool rows_checked = false);
  // Whether replace_field_keeping_values would keep the values of each of
  // `fields` (field name, new definition), replaced one after another: the
  // same checks, made for all of them in one pass over the rows.
  bool fields_keep_values(const std::string& table, const std::vector<std::pair<std::string, Field>>& fields);
  void append_index(const std::string& table, const Index& index);  // 3284 when present
  void delete_index(const std::string& table, const std::string& index);

  // Properties of tables and fields (3270 when missing).
  Value table_property(const std::string& table, const std::string& name) const;
  void set_table_property(const std::string& table, const Property& p);  // creates or replaces
  Value field_property(const std::string& table, const std::string& field, const std::string& name) const;
  void set_field_property(const std::string& table, const std::string& field, const Property& p);

  // --- data ---
  // A table name opens a table-type recordset (3011 when missing); a text
  // beginning with SELECT opens an SQL recordset (3078 for an unknown table).
  Recordset open_recordset(const std::string& table_or_sql);
  // Whether the SELECT that open_recordset takes picks some row: the same
  // parsing and errors, found without reading or listing the rows (an index
  // holding every field the conditions test may be read in place of the
  // table).
  bool selects_rows(const std::string& sql);

  // --- set-based writes: one statement each, atomic (all rows or none) ---
  // Sets the named fields to the given values in every row that meets all
  // conditions (every row when `where` is empty), under the rules an update
  // through a recordset follows: conversion (3421), size in CP932 bytes
  // (3163), required (3314), zero-length (3315), Null in a primary or required
  // index (3058), unique index (3022). Returns the number of rows changed.
  long update_rows(const std::string& table, const std::vector<std::pair<std::string, Value>>& set,
                   const std::vector<Where>& where = {});
  // Replaces the first `find` (matched byte for byte) in text field `field`
  // by `replacement`, in every row that meets all conditions and whose text
  // holds `find`. Done only when every row changed meets the rules an update
  // through a recordset checks (the new text: size in CP932 bytes,
  // zero-length, unique indexes; the row's other fields: required,
  // zero-length, size, Null in a primary or required index); otherwise
  // nothing changes and the result is empty, so that a caller can go row by
  // row and meet the failing row there. Also empty, without a change, when a
  // unique index uses the field: which row meets a duplicate first depends on
  // the order of the rows written. Returns the number of rows changed.
  std::optional<long> replace_first_text(const std::string& table, const std::string& field, std::string_view find,
                                         std::string_view replacement, const std::vector<Where>& where = {});
  // Sets text field `field` to the value `map` gives for its text, in every row
  // that meets all conditions and whose text is a key of the map (keys
  // compare in Jet's text order, as an index seek does: "ab" finds "AB"; of
  // equal keys the first counts). Done only when every row changed meets the
  // rules (as for replace_first_text; a key mapped to Null counts as a row
  // that cannot be given a value); otherwise nothing changes and the result
  // is empty. Returns the number of rows changed.
  std::optional<long> map_text_values(const std::string& table, const std::string& field,
                                      const std::vector<std::pair<std::string, Value>>& map,
                                      const std::vector<Where>& where = {});
  // map_text_values of each of `fields` in turn, made in one statement:
  // every row that meets all conditions and holds a key of the map in one of
  // the fields is written once. The rules are checked as the writes one
  // field after another would check them (a field's text before its own
  // write counts while an earlier field is written); when a row breaks one,
  // or a field is in a unique index, nothing changes and the result is
  // empty. The conditions must not name a mapped field (3001). Returns the
  // number of rows changed.
  std::optional<long> map_text_fields(const std::string& table, const std::vector<std::string>& fields,
                                      const std::vector<std::pair<std::string, Value>>& map,
                                      const std::vector<Where>& where = {});
  // The number of rows map_text_fields(table, fields, map, where) would
  // change, found by reading alone; nothing where it would not make its
  // write (its result empty). An engine error it would meet is raised.
  std::optional<long> map_text_fields_rows(const std::string& table, const std::vector<std::string>& fields,
                                           const std::vector<std::pair<std::string, Value>>& map,
                                           const std::vector<Where>& where = {});
  // New values worked out row by row and written in one statement: `rewrite`
  // is given the values of the fields `read` (in that order) of every row that
  // meets all conditions, in no set order, and returns the row's new values of
  // the fields `write` (in that order), or nothing to leave the row as it is.
  // It may throw to give up: nothing is then changed and the exception goes
  // on to the caller. The values are converted and checked as assignments
  // through a recordset would be (type, size in CP932 bytes, zero-length,
  // Null in a required field or a primary or required index), and the rows
  // changed must keep to the rules in their other fields. Where a unique
  // index uses a written field, no row may take a key that another row holds
  // before the writes or takes by them: which row meets the duplicate first
  // would depend on the order of the writes. When any of this fails nothing
  // changes and the result is empty, so that a caller can go row by row and
  // meet the failing row there. Returns the number of rows changed.
  using RowRewrite = std::function<std::optional<std::vector<Value>>(const std::vector<Value>& row)>;
  std::optional<long> rewrite_rows(const std::string& table, const std::vector<std::string>& read,
                                   const std::vector<std::string>& write, const RowRewrite& rewrite,
                                   const std::vector<Where>& where = {});
  // Moves groups of rows, each from one key to another: the rows whose
  // fields `fields` hold a move's `from` values take its `to` values, after
  // the rows that held any move's `to` values have been deleted (a move to
  // its own key, or to one equal to it, deletes nothing). Values compare as
  // an index compares them: texts in Jet's order ("ab" equals "AB"), numbers
  // by value; a Null equals nothing. No move's `to` may equal another move's
  // `from` or `to`, nor two moves' `from` each other (3001): the moves are
  // then the same whatever their order. The fields must be texts, numbers or
  // dates. The new values are converted and checked as update_rows checks
  // its values (a Null or empty text that the field refuses raises whether
  // or not the group has rows), and the moved rows' other fields as
  // update_rows checks them; a move that breaks a unique index raises 3022.
  // Atomic; returns the number of rows moved.
  long move_groups(const std::string& table, const std::vector<std::string>& fields,
                   const std::vector<GroupMove>& moves);
  // rewrite_rows with the rows given in the order of index `index` (rows
  // with equal keys in the order they were added): a walk along the index
  // that decides each row by the rows before it (3265 for a missing index).
  std::optional<long> rewrite_rows_in_order(const std::string& table, const std::string& index,
                                            const std::vector<std::string>& read,
                                            const std::vector<std::string>& write, const RowRewrite& rewrite,
                                            const std::vector<Where>& where = {});
  // As rewrite_rows, for a rewrite that gives new values to (nearly) every
  // row it is given: each row's new values are worked out while one UPDATE
  // writes the rows, in one pass over the table, instead of being gathered
  // first. `rewrite` is called once for every row that meets all
  // conditions, in no set order; a row it leaves is written back as it was,
  // and only the rows it changes are checked against the rules. Where a
  // unique index uses a written field, rewrite_rows does the work.
  // `set` gives further fields the same value in every row that meets the
  // conditions (converted and checked once, as an assignment): every such
  // row is then changed, checked and counted. With `set`, a field of it or
  // of `write` that a unique index uses leaves the table as it is (empty
  // result), as does a value of `set` that its field cannot take.
  // With `mapped`, the same statement makes that map_text_fields write as
  // well, as if it came first: the caller has made sure that the write
  // would be made as the table stands (map_text_fields_rows, which gives
  // `mapped->rows`), so that the rows it changes keep to the rules and are
  // not checked again; the rows it leaves are checked as the rewrite's
  // rows are, their mapped fields included. A mapped field the rewrite or
  // `set` writes, or conditions that name a mapped field, raise 3001; a
  // unique index on a mapped field leaves the table as it is (empty
  // result). The result counts the rows the rewrite changes, or with `set`
  // every row.
  std::optional<long> rewrite_rows_in_place(const std::string& table, const std::vector<std::string>& read,
                                            const std::vector<std::string>& write, const RowRewrite& rewrite,
                                            const std::vector<Where>& where = {},
                                            const std::vector<std::pair<std::string, Value>>& set = {},
                                            const TextFieldsMap* mapped = nullptr);
  // Whether some row breaks, in one of `fields`, a rule an update through a
  // recordset checks on the whole row (required, zero-length, a text's size
  // in CP932 bytes, no Null in a primary or required index), so that any
  // update of that row fails. False, without reading a row, where none of
  // the fields has such a rule.
  bool rows_break_rules(const std::string& table, const std::vector<std::string>& fields);
  // Deletes every row that meets all conditions; returns the count.
  long delete_rows(const std::string& table, const std::vector<Where>& where = {});
  // Appends a field and gives every existing row `value` (converted and
  // checked as an assignment); rows added later get the field's default.
  void append_field_filled(const std::string& table, const Field& field, const Value& value);
  // For each field in order: a field of that name is deleted (3280 when an
  // index uses it) and the field is appended, every existing row holding its
  // value (Null: rows stay Null) -- the result of delete_field and
  // append_field_filled in turn, made with at most one pass over the rows
  // (a replaced field whose values are stored alike keeps its column).
  void replace_fields_filled(const std::string& table, const std::vector<std::pair<Field, Value>>& fields);

  // --- transactions on this file (every handle of the file takes part) ---
  // The outermost begin through a handle that may write takes the file's
  // write lock at once (Connection::begin): another program's write that
  // holds it is waited for, up to the busy timeout, and one held longer
  // fails the begin with the lock's error. Readers go on reading.
  void begin();
  // A transaction that only reads: the read lock comes with its first read,
  // and other programs may write until then.
  void begin_reading();
  // Raises when the transaction did not commit, and also when it did but
  // the disk failed after the commit point, to flush its folder or to
  // release its lock (Error::commit_stood; in_transaction() is false
  // then): see Connection::commit.
  void commit();
  void rollback();
  bool in_transaction() const;
  // Ends the open reads of the recordsets of this file; each keeps its
  // current row and goes on from it. An opening left idle then holds no read
  // lock on the file, which would keep other processes from writing it
  // (inside a transaction the transaction's locks stay until it ends).
  void release_reads();

  // --- containers and documents (stored, read back, not enforced) ---
  std::vector<std::string> container_names() const;  // "Databases", "Tables", "Forms", ...
  std::vector<std::string> document_names(const std::string& container) const;
  long permissions(const std::string& container, const std::string& document,
                   const std::string& user) const;
  void set_permissions(const std::string& container, const std::string& document,
                       const std::string& user, long permissions);
  std::string owner(const std::string& container, const std::string& document) const;
  void set_owner(const std::string& container, const std::string& document, const std::string& owner);

  // --- password ---
  // Replaces the database password (3031 when `old_password` is wrong); an
  // empty new password removes it.
  void change_password(const std::string& old_password, const std::string& new_password);

  // The file's shared connection, for other parts of the layer (compaction,
  // tools); null when closed.
  std::shared_ptr<Connection> connection() const;

 private:
  friend class Workspace;
  explicit Database(std::shared_ptr<DatabaseImpl> impl);
  std::shared_ptr<DatabaseImpl> impl_;
};

class Workspace {
 public:
  // A workspace without a workgroup (tests, tools).
  Workspace();
  // Opens the workgroup file and logs the user on: 3029 on a wrong account or
  // password, 3024 when the workgroup file is missing, the system's error
  // when it cannot be looked at.
  Workspace(const std::string& workgroup_path, const std::string& user, const std::string& password);
  ~Workspace();
  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) noexcept;

  const std::string& user() const;

  // Opens a database file: 3024 when missing, 3031 on a wrong password, 3343
  // when the file is not one of ours; the system's error (3051 for no
  // access, ...) when the file cannot be looked at or opened. A file closed
  // to this user's writing opens read-only.
  Database open_database(const std::string& path, bool exclusive = false, bool read_only = false,
                         const std::string& password = "");
  // Makes a new empty database file (3204 when the file exists; the
  // system's error when the path cannot be looked at, where a file may be).
  Database create_database(const std::string& path, const std::string& password = "");
  // Closes every database of the workspace.
  void close();

  // Starts checks of the passwords of `files` (path, password), each on a
  // thread of its own, and returns at once: every check is a slow key
  // derivation, and a run opens one file after another, so the checks go on
  // while the run does its work. The opening of a file waits for its check;
  // a password that matched is remembered as if the file had been opened
  // with it, so that the opening is quick. Files already open here or under
  // check, missing, unreadable or with another password are passed over:
  // their opening checks and reports as always. Closing the workspace waits
  // for the checks still under way.
  void check_passwords_ahead(const std::vector<std::pair<std::string, std::string>>& files);

  // True while some Database handle of this workspace has `path` open.
  bool is_open(const std::string& path) const;
  // The connection of this workspace that has the file `path` open (an
  // opening's, or one kept idle for the next), null when none has: its
  // bytes are then to be read through it (database_bytes.h).
  std::shared_ptr<Connection> connection_holding(const std::string& path);

  // The workspace's state, for the workgroup log-on and compaction.
  WorkspaceImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<WorkspaceImpl> impl_;
};

// Compacts the database file `path` in place, keeping data, schema,
// catalog, properties, permissions, the password, and the file itself (its
// inode, permission bits and owner): the engine's VACUUM, under its
// exclusive lock, journaled as any transaction of the file, so that a kill
// or a failure leaves the file as it was or compacted. Another program
// that holds the file open loses nothing and goes on with the same file; a
// lock it holds past the busy timeout fails the compaction with the lock's
// error. Fails when the file is open in `ws` (3356) or this user may not
// write it (3027); a failure of the machine names the file, its journal or
// the engine's temporary folder, where the rebuilt copy is made.
void compact_database(Workspace& ws, const std::string& path, const std::string& password);

// Workgroup files: users, groups, memberships and password verifiers.
struct WorkgroupUser {
  std::string name;
  std::string password;  // only for creation; never stored in the clear
  std::vector<std::string> groups;
};
void create_workgroup(const std::string& path, const std::vector<std::string>& groups,
                      const std::vector<WorkgroupUser>& users);

}  // namespace zq::db
