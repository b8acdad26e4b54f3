// SQL recordsets: the rows a plain selection picks, taken by row id when the
// recordset opens (so that editing and deleting while walking never skips or
// repeats a row) and read one at a time as the walk reaches them. Rows added
// through the recordset join its end.
#include "platform/db/error.h"
#include "platform/db/recordset_impl.h"
#include "platform/db/sql_select.h"

namespace zq::db {

namespace {

// Walks the rows a parsed selection matched, by row id. The constructor runs the condition once
// and keeps the matching ids in ascending order in keys_, with one gone_ flag per id. Every move
// goes through step_to, which skips flagged ids and loads the next row through one reused
// statement. pos_ runs from -1, before the first id, to keys_.size(), after the last. The insert
// and delete hooks keep keys_ and gone_ the same length.
class SqlRecordset final : public RecordsetImpl {
 public:
  SqlRecordset(std::shared_ptr<Connection> conn, detail::SelectQuery q, bool read_only)
      : RecordsetImpl(std::move(conn), q.table, read_only) {
    std::string sql = "SELECT " + detail::quote_ident(detail::kRowIdColumn) + " FROM " + info_->quoted;
    if (!q.where_sql.empty()) sql += " WHERE " + q.where_sql;
    sql += " ORDER BY " + detail::quote_ident(detail::kRowIdColumn);
    detail::Stmt s(conn_->handle(), sql);
    // Positions are numbered from 1 to match the ?1, ?2 placeholders that parse_select wrote into
    // where_sql, in the same order as params.
    for (std::size_t i = 0; i < q.params.size(); ++i) s.bind_value(static_cast<int>(i + 1), q.params[i]);
    while (s.step()) keys_.push_back(s.column_int(0));
    s.reset();
    gone_.assign(keys_.size(), false);
    pos_ = -1;
    // Starting at -1 and stepping forward lands on the first row that still exists, or at
    // keys_.size() when none does.
    step_to(1);
  }

  void drop_statements() override { fetch_.reset(); }

  void move_first() override {
    refresh_definition();
    drop_edit();
    pos_ = -1;
    step_to(1);
  }
  void move_last() override {
    refresh_definition();
    drop_edit();
    // One past the last entry, so stepping by -1 starts at the final id.
    pos_ = static_cast<long>(keys_.size());
    step_to(-1);
  }
  void move_next() override {
    refresh_definition();
    if (eof()) throw jet_error(err::kNoCurrentRecord, {"テーブル '" + table_name() + "'"});
    drop_edit();
    step_to(1);
  }
  void move_previous() override {
    refresh_definition();
    if (bof()) throw jet_error(err::kNoCurrentRecord, {"テーブル '" + table_name() + "'"});
    drop_edit();
    step_to(-1);
  }
  // An empty key list counts as both ends at once.
  bool eof() const override { return keys_.empty() || pos_ >= static_cast<long>(keys_.size()); }
  bool bof() const override { return keys_.empty() || pos_ < 0; }
  std::int64_t record_count() override {
    std::int64_t n = 0;
    // Ids that step_to found missing count as gone only once a walk has passed them, so the count
    // can fall during a walk.
    for (bool g : gone_) n += g ? 0 : 1;
    return n;
  }

 protected:
  void after_edit_update(bool) override {}
  void after_insert(std::int64_t rowid) override {
    // Appended at the end, so a forward walk that has not yet run off the end still reaches the
    // new row.
    keys_.push_back(rowid);
    gone_.push_back(false);
  }
  void after_delete() override { gone_[static_cast<std::size_t>(pos_)] = true; }

 private:
  // Moves by `dir` to the next row that still exists.
  void step_to(int dir) {
    current_ = false;
    const auto n = static_cast<long>(keys_.size());
    // A row deleted elsewhere costs one failed fetch on the first pass and is then skipped by its
    // flag.
    for (pos_ += dir; pos_ >= 0 && pos_ < n; pos_ += dir) {
      if (gone_[static_cast<std::size_t>(pos_)]) continue;
      if (fetch(keys_[static_cast<std::size_t>(pos_)])) return;
      gone_[static_cast<std::size_t>(pos_)] = true;  // deleted elsewhere
    }
    // Pinned to -1 or n so that bof or eof holds; with 3 ids, a move_next from the last leaves
    // pos_ at 3.
    pos_ = pos_ < 0 ? -1 : n;
  }

  bool fetch(std::int64_t rowid) {
    // Prepared on first use and kept across fetches; drop_statements releases it, and the next
    // fetch prepares it again.
    if (!fetch_) {
      fetch_ = conn_->prepare("SELECT " + info_->select_list + " FROM " + info_->quoted + " WHERE " +
                              detail::quote_ident(detail::kRowIdColumn) + " = ?1");
    }
    fetch_->bind_int(1, rowid);
    const bool found = fetch_->step();
    if (found) read_row(*fetch_);
    // Reset after every read so that the statement can be bound to the next id.
    fetch_->reset();
    return found;
  }

  std::vector<std::int64_t> keys_;
  std::vector<bool> gone_;
  long pos_ = -1;
  detail::PooledStmt fetch_;
};

}  // namespace

std::shared_ptr<RecordsetImpl> make_sql_recordset(std::shared_ptr<Connection> conn, const std::string& sql,
                                                  bool read_only) {
  // Parsing comes first, so a statement that is refused throws before any recordset is built or
  // registered.
  detail::SelectQuery q = detail::parse_select(sql, *conn);
  auto rs = std::make_shared<SqlRecordset>(conn, std::move(q), read_only);
  conn->register_recordset(rs);
  return rs;
}

}  // namespace zq::db
