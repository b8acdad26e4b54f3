// Table-type recordsets. The position is the key of the current row in the
// current index, with the row id as the last key part (the order rows were
// added; the only part without an index). Each move finds the row next to that
// key with one indexed query, so a recordset stays right while rows and other
// tables change around it. A plain walk keeps its query open between moves
// (a "stream") as long as nothing was written on the file since, which makes
// move_next as cheap as stepping a statement.
//
// The rows after key P in index order are the union, in this order, of the
// "parts" j = n..0: rows whose first j key parts equal P's and whose part j
// lies after P's. Each part is one range on the index, so a cascade of parts
// answers every move and seek with index lookups. Nulls sort lowest in every
// index, which the parts treat explicitly (SQL comparisons with Null fail).
#include <tuple>

#include "platform/db/error.h"
#include "platform/db/recordset_impl.h"

namespace zq::db {

namespace {

enum class Op { None, Gt, Lt, IsNull, NotNull };

struct Part {
  int eq = 0;          // leading key parts that equal the bound values
  Op op = Op::None;    // condition on key part `eq`
  bool forward = true; // index order, or its reverse
};

class TableRecordset final : public RecordsetImpl {
 public:
  TableRecordset(std::shared_ptr<Connection> conn, std::shared_ptr<const detail::TableInfo> table, bool read_only)
      : RecordsetImpl(std::move(conn), std::move(table), read_only) {}

  void start() { move_first(); }

  void reset_stream() override {
    if (stream_.stmt) stream_.stmt->reset();
    stream_.stmt = nullptr;
    stream_.live = false;
  }

  void drop_statements() override {
    reset_stream();
    stmts_.clear();
    count_.reset();
  }

  // Re-selects the index by name in the new definition.
  void on_refreshed() override {
    if (index_pos_ >= 0) {
      const int p = info_->index_pos(index_name_);
      if (p >= 0) {
        use_index(p);
      } else {
        index_pos_ = -1;
        index_name_.clear();
        cols_.clear();
        desc_.clear();
      }
    }
    // A position taken under another shape of the index is no position.
    if (anchor_.size() != static_cast<std::size_t>(ncomp())) anchored_ = false;
  }

  void set_index(const std::string& name) override {
    refresh_definition();
    const int p = info_->index_pos(name);
    if (p < 0) throw jet_error(err::kItemNotFound, {"インデックス '" + name + "'"});
    use_index(p);
    drop_edit();
    move_first();
  }

  const std::string& index() const override { return index_name_; }

  void seek(std::string_view op, const std::vector<Value>& keys) override {
    refresh_definition();
    if (index_pos_ < 0) throw jet_error(err::kNoCurrentIndex, {"テーブル '" + table_name() + "'"});
    const int n = static_cast<int>(cols_.size());
    const int m = static_cast<int>(keys.size());
    if (m < 1 || m > n) throw jet_error(err::kInvalidArgument, {"Seek"});
    std::vector<Value> vals;
    vals.reserve(keys.size());
    for (int k = 0; k < m; ++k) {
      const Field& f = info_->def.fields[static_cast<std::size_t>(cols_[static_cast<std::size_t>(k)])];
      // A key longer than its field simply finds nothing; no size limit here.
      vals.push_back(convert_for_field(keys[static_cast<std::size_t>(k)],
                                       f.type == DataType::Text ? DataType::Memo : f.type, 0));
    }
    drop_edit();
    std::vector<Part> parts;
    bool group_only = false;
    if (op == "=") {
      parts.push_back({m, Op::None, true});
      append_prefix_parts(parts, vals, m, true);
      group_only = true;
    } else if (op == ">=" || (op == ">" && m < n)) {
      parts.push_back({m, Op::None, true});
      append_prefix_parts(parts, vals, m, true);
    } else if (op == ">") {
      append_prefix_parts(parts, vals, m, true);
    } else if (op == "<=" && m == n) {
      parts.push_back({m, Op::None, false});
      append_prefix_parts(parts, vals, m, false);
    } else if (op == "<" || op == "<=") {
      append_prefix_parts(parts, vals, m, false);
    } else {
      throw jet_error(err::kInvalidArgument, {"Seek '" + std::string(op) + "'"});
    }
    const bool forward = op == "=" || op == ">=" || op == ">";
    start_stream(std::move(parts), std::move(vals), forward, group_only ? 1 : SIZE_MAX);
    if (advance()) {
      stream_.limit = SIZE_MAX;
      no_match_ = false;
      bof_ = eof_ = false;
    } else {
      no_match_ = true;
      current_ = false;
      anchored_ = false;
      eof_ = true;
      bof_ = false;
    }
  }

  bool no_match() const override { return no_match_; }

  void move_first() override { move_to_end(true); }
  void move_last() override { move_to_end(false); }

  void move_next() override {
    refresh_definition();
    if (eof_) throw jet_error(err::kNoCurrentRecord, {"テーブル '" + table_name() + "'"});
    if (bof_ || !anchored_) {
      move_first();
      return;
    }
    drop_edit();
    no_match_ = false;
    if (!stream_usable(true)) start_stream(after_parts(true), anchor_, true, SIZE_MAX);
    if (!advance()) {
      current_ = false;
      eof_ = true;
    }
  }

  void move_previous() override {
    refresh_definition();
    if (bof_) throw jet_error(err::kNoCurrentRecord, {"テーブル '" + table_name() + "'"});
    if (eof_ || !anchored_) {
      move_last();
      return;
    }
    drop_edit();
    no_match_ = false;
    if (!stream_usable(false)) start_stream(after_parts(false), anchor_, false, SIZE_MAX);
    if (!advance()) {
      current_ = false;
      bof_ = true;
    }
  }

  bool eof() const override { return eof_; }
  bool bof() const override { return bof_; }

  std::int64_t record_count() override {
    refresh_definition();
    if (!count_) count_ = conn_->prepare("SELECT count(*) FROM " + info_->quoted);
    count_->step();
    const std::int64_t n = count_->column_int(0);
    count_->reset();
    return n;
  }

 private:
  // Moves to the first row in index order (forward) or to the last; in an
  // empty table there is no current row.
  void move_to_end(bool forward) {
    refresh_definition();
    drop_edit();
    no_match_ = false;
    start_stream({{0, Op::None, forward}}, {}, forward, SIZE_MAX);
    if (advance()) {
      bof_ = eof_ = false;
    } else {
      set_empty();
    }
  }

 protected:
  void after_edit_update(bool changed) override {
    const bool key_moved = changed && index_touches(cols_);
    take_anchor();
    // Our own change of fields outside the index keeps the walk's query valid:
    // the index order it follows did not change.
    if (stream_.live && !key_moved && stream_.epoch + 1 == conn_->write_epoch()) {
      stream_.epoch = conn_->write_epoch();
    }
  }

  void after_insert(std::int64_t) override {}

  void after_delete() override {}

 private:
  struct Stream {
    std::vector<Part> parts;
    std::vector<Value> vals;  // key values bound to the parts
    std::size_t idx = 0;
    std::size_t limit = SIZE_MAX;  // parts beyond this are not entered
    detail::Stmt* stmt = nullptr;
    bool forward = true;
    bool live = false;
    std::uint64_t epoch = 0;
  };

  int ncomp() const { return static_cast<int>(cols_.size()) + 1; }

  // The statements of every index used stay prepared (a walk that switches
  // indexes row by row would otherwise prepare them again each time).
  void use_index(int p) {
    reset_stream();
    index_pos_ = p;
    index_name_ = info_->def.indexes[static_cast<std::size_t>(p)].name;
    cols_ = info_->indexes[static_cast<std::size_t>(p)].cols;
    desc_ = info_->indexes[static_cast<std::size_t>(p)].desc;
  }

  void set_empty() {
    current_ = false;
    anchored_ = false;
    bof_ = eof_ = true;
  }

  // Parts for the rows after (forward) or before (backward) the anchor,
  // deepest part first. Key part j of the anchor is anchor_[j].
  std::vector<Part> after_parts(bool forward) const {
    std::vector<Part> parts;
    for (int j = ncomp() - 1; j >= 0; --j) add_component_parts(parts, j, anchor_[static_cast<std::size_t>(j)], forward);
    return parts;
  }

  // Parts for the rows whose first m key parts lie after (or before) vals.
  void append_prefix_parts(std::vector<Part>& parts, const std::vector<Value>& vals, int m, bool forward) const {
    for (int j = m - 1; j >= 0; --j) add_component_parts(parts, j, vals[static_cast<std::size_t>(j)], forward);
  }

  // Rows whose key part j lies after p in the walk's direction, with the
  // parts before j equal. Ascending parts after p: greater values (any value
  // after a Null). Descending: smaller values, then Nulls.
  void add_component_parts(std::vector<Part>& parts, int j, const Value& p, bool forward) const {
    const bool desc = j < static_cast<int>(desc_.size()) && desc_[static_cast<std::size_t>(j)];
    const bool toward_greater = forward != desc;
    if (toward_greater) {
      parts.push_back({j, p.is_null() ? Op::NotNull : Op::Gt, forward});
    } else if (!p.is_null()) {
      parts.push_back({j, Op::Lt, forward});
      parts.push_back({j, Op::IsNull, forward});
    }
  }

  std::string comp_name(int k) const {
    if (k < static_cast<int>(cols_.size())) {
      return detail::quote_ident(info_->def.fields[static_cast<std::size_t>(cols_[static_cast<std::size_t>(k)])].name);
    }
    return detail::quote_ident(detail::kRowIdColumn);
  }

  detail::Stmt& part_stmt(const Part& part) {
    const auto key = std::make_tuple(index_pos_, part.eq, static_cast<int>(part.op), part.forward);
    auto it = stmts_.find(key);
    if (it != stmts_.end()) return *it->second;
    std::string where;
    for (int k = 0; k < part.eq; ++k) {
      where += (where.empty() ? "" : " AND ") + comp_name(k) + " IS ?" + std::to_string(k + 1);
    }
    if (part.op != Op::None) {
      const std::string c = comp_name(part.eq);
      const std::string param = std::string(1, '?').append(std::to_string(part.eq + 1));
      std::string cond;
      switch (part.op) {
        case Op::Gt: cond = c + " > " + param; break;
        case Op::Lt: cond = c + " < " + param; break;
        case Op::IsNull: cond = c + " IS NULL"; break;
        case Op::NotNull: cond = c + " IS NOT NULL"; break;
        case Op::None: break;
      }
      where += (where.empty() ? "" : " AND ") + cond;
    }
    std::string order;
    for (int k = 0; k < ncomp(); ++k) {
      const bool desc = k < static_cast<int>(desc_.size()) && desc_[static_cast<std::size_t>(k)];
      order += (k ? ", " : "") + comp_name(k) + ((desc == part.forward) ? " DESC" : "");
    }
    std::string sql = "SELECT " + info_->select_list + " FROM " + info_->quoted;
    if (!where.empty()) sql += " WHERE " + where;
    sql += " ORDER BY " + order;
    return *stmts_.emplace(key, conn_->prepare(sql)).first->second;
  }

  bool stream_usable(bool forward) const {
    return stream_.live && stream_.forward == forward && stream_.epoch == conn_->write_epoch();
  }

  void start_stream(std::vector<Part> parts, std::vector<Value> vals, bool forward, std::size_t limit) {
    reset_stream();
    stream_.parts = std::move(parts);
    stream_.vals = std::move(vals);
    stream_.idx = 0;
    stream_.limit = limit;
    stream_.forward = forward;
    stream_.live = true;
    stream_.epoch = conn_->write_epoch();
  }

  // Steps the stream to its next row and makes it current.
  bool advance() {
    while (true) {
      if (!stream_.stmt) {
        if (stream_.idx >= stream_.parts.size() || stream_.idx >= stream_.limit) {
          stream_.live = false;
          return false;
        }
        const Part& part = stream_.parts[stream_.idx];
        detail::Stmt& s = part_stmt(part);
        s.reset();
        const int nbind = part.eq + ((part.op == Op::Gt || part.op == Op::Lt) ? 1 : 0);
        for (int k = 0; k < nbind; ++k) s.bind_value(k + 1, stream_.vals[static_cast<std::size_t>(k)]);
        stream_.stmt = &s;
      }
      if (stream_.stmt->step()) {
        read_row(*stream_.stmt);
        take_anchor();
        return true;
      }
      stream_.stmt->reset();
      stream_.stmt = nullptr;
      ++stream_.idx;
    }
  }

  void take_anchor() {
    anchor_.resize(static_cast<std::size_t>(ncomp()));
    for (std::size_t k = 0; k < cols_.size(); ++k) anchor_[k] = row_[static_cast<std::size_t>(cols_[k])];
    anchor_.back() = Value(static_cast<long long>(rowid_));
    anchored_ = true;
  }

  std::string index_name_;
  int index_pos_ = -1;
  std::vector<int> cols_;
  std::vector<bool> desc_;
  bool bof_ = true;
  bool eof_ = true;
  bool no_match_ = false;
  bool anchored_ = false;
  std::vector<Value> anchor_;
  Stream stream_;
  std::map<std::tuple<int, int, int, bool>, detail::PooledStmt> stmts_;  // by index
  detail::PooledStmt count_;
};

}  // namespace

std::shared_ptr<RecordsetImpl> make_table_recordset(std::shared_ptr<Connection> conn,
                                                    std::shared_ptr<const detail::TableInfo> table, bool read_only) {
  auto rs = std::make_shared<TableRecordset>(conn, std::move(table), read_only);
  conn->register_recordset(rs);
  rs->start();
  return rs;
}

}  // namespace zq::db
