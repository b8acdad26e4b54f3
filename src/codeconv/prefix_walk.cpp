#include "codeconv/prefix_walk.h"

#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>

#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"
#include "codeconv/row_tracker.h"
#include "codeconv/rule_rewrite.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {

namespace {

// Whether `code` lies in the index range of codes that begin with `prefix`:
// the index compares ASCII letters without case.
bool in_prefix_range(const std::string& code, char prefix) {
  if (code.empty()) return false;
  const auto c = static_cast<unsigned char>(code.front());
  return std::toupper(c) == std::toupper(static_cast<unsigned char>(prefix));
}

std::vector<db::Value> with(std::vector<db::Value> key, const db::Value& v) {
  key.push_back(v);
  return key;
}

// The walk over the rows of its groups read in index order, the index's
// fields leading each row: every row is met or passed over as the walk's
// seeks meet or pass it, and a met row is handled as the walk handles it.
//
// A converted row moves to the place of its new code. Where that lies ahead
// the walk meets the row again and passes it, as if it were not there; but a
// row that another key of the index's order would be told from only by its
// place among equal keys is not passed alike: the reading gives up when a
// row ahead has a key equal to the new key of a row converted before it.
class PrefixInOrder {
 public:
  // `names` begins with the index fields' names, as the table names them.
  PrefixInOrder(const PrefixWalk& walk, RuleRewrite& rule, const std::vector<std::string>& names, char prefix,
                bool across)
      : walk_(walk),
        rule_(rule),
        prefix_(prefix),
        across_(across),
        groups_(walk.group_fields.size()),
        fields_(groups_ + 1 + walk.rest_fields.size()),
        group_(walk.group),
        key_(with(walk.group, db::Value(std::string(1, prefix)))),
        index_names_(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(fields_)),
        ahead_(KeyLess{}) {}

  std::optional<std::vector<db::Value>> operator()(const std::vector<db::Value>& row) {
    if (ended_) return std::nullopt;
    if (!ahead_.empty()) {
      const std::vector<db::Value> row_key(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(fields_));
      while (!ahead_.empty() && KeyLess{}(*ahead_.begin(), row_key)) ahead_.erase(ahead_.begin());
      if (!ahead_.empty() && !KeyLess{}(row_key, *ahead_.begin())) throw NotAtOnce{};
    }
    if (!after_seek_key(row, fields_, key_)) return std::nullopt;

    bool arrived = false;
    for (std::size_t i = 0; i < groups_; ++i) arrived = arrived || !values_equal(row[i], group_[i]);
    if (arrived) {
      if (!across_) return end();
      group_.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(groups_));
      for (const db::Value& v : group_) {
        if (v.is_null()) throw NotAtOnce{};
      }
    }
    const db::Value& code_value = row[groups_];
    if (code_value.is_null() && !walk_.null_code_is_empty) throw NotAtOnce{};
    const std::string code = code_value.is_null() ? std::string() : code_value.to_text();
    if (!in_prefix_range(code, prefix_)) {
      if (arrived) {
        key_ = with(group_, db::Value(std::string(1, prefix_)));
        return std::nullopt;
      }
      if (!across_) return end();
      const std::int64_t g = group_.front().to_int();
      if (g >= std::numeric_limits<std::int32_t>::max()) return end();
      key_ = {db::Value(static_cast<long long>(g + 1))};
      return std::nullopt;
    }
    for (std::size_t i = groups_ + 1; i < fields_; ++i) {
      if (row[i].is_null()) throw NotAtOnce{};
    }
    key_ = with(group_, db::Value(code));
    key_.insert(key_.end(), row.begin() + static_cast<std::ptrdiff_t>(groups_ + 1),
                row.begin() + static_cast<std::ptrdiff_t>(fields_));
    if (code.front() != prefix_) return std::nullopt;
    std::optional<std::vector<db::Value>> out = rule_.apply(row);
    if (out) {
      // The row's key once converted: its written index fields take their
      // new values.
      std::vector<db::Value> moved = key_;
      const std::vector<std::string>& written = rule_.written();
      for (std::size_t w = 0; w < written.size(); ++w) {
        for (std::size_t i = 0; i < fields_; ++i) {
          if (index_names_[i] == written[w]) moved[i] = (*out)[w];
        }
      }
      if (KeyLess{}(key_, moved)) ahead_.insert(std::move(moved));
    }
    return out;
  }

 private:
  struct KeyLess {
    bool operator()(const std::vector<db::Value>& a, const std::vector<db::Value>& b) const {
      for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int c = compare_in_index(a[i], b[i]);
        if (c != 0) return c < 0;
      }
      return a.size() < b.size();
    }
  };

  std::optional<std::vector<db::Value>> end() {
    ended_ = true;
    return std::nullopt;
  }

  const PrefixWalk& walk_;
  RuleRewrite& rule_;
  char prefix_;
  bool across_;
  std::size_t groups_;
  std::size_t fields_;
  std::vector<db::Value> group_;
  std::vector<db::Value> key_;  // the seek key
  std::vector<std::string> index_names_;
  bool ended_ = false;
  // New keys of converted rows that lie ahead of the reading.
  std::multiset<std::vector<db::Value>, KeyLess> ahead_;
};

// The index `rs` walks when it is made of the walk's group, code and rest
// fields (`key`, as the walk names them), each of a kind the reading orders
// as the index does, with a text code; else null.
const db::Index* walk_index(const db::TableDef& def, const db::Recordset& rs, const PrefixWalk& walk,
                            std::vector<std::string>& key) {
  const db::Index* index = def.find_index(rs.index());
  if (index == nullptr) return nullptr;
  key = walk.group_fields;
  key.push_back(walk.code_field);
  key.insert(key.end(), walk.rest_fields.begin(), walk.rest_fields.end());
  if (!index_made_of(def, *index, key)) return nullptr;
  const db::Field* code = def.find_field(walk.code_field);
  if (code->type != db::DataType::Text && code->type != db::DataType::Memo) return nullptr;
  return index;
}

// The walk in one set-based write, read along its index (see PrefixInOrder),
// when that is sure to do what the walk does: the index is made of the
// group, code and rest fields, each of a kind the reading orders as the index
// does, the groups are one number field (or none) and the rule writes no
// group field. Anything more the walk would do leaves the table as it was
// and returns false: the walk then goes row by row and does it there. A walk
// of a group of more fields is driven row by row by another table, which
// seeks few rows of each group: it goes row by row.
bool prefix_walk_at_once(ConversionRun& run, db::Recordset& rs, const PrefixWalk& walk, bool across) {
  if (walk.group_fields.size() > 1 || walk.group.size() != walk.group_fields.size()) return false;
  for (const db::Value& v : walk.group) {
    if (v.kind() != db::Value::Kind::Integer) return false;
  }
  db::Database& d = run.ctx().db[kTableSlot];
  const std::string table = rs.table_name();
  const db::TableDef def = d.table_def(table);
  std::vector<std::string> key;
  const db::Index* index = walk_index(def, rs, walk, key);
  if (index == nullptr) return false;
  // The next group is sought by its number: one a Long field holds.
  if (!walk.group_fields.empty() && def.find_field(walk.group_fields.front())->type != db::DataType::Long) return false;
  return run_at_once([&] {
    FieldList read(def, key);
    RuleRewrite rule(run, def, walk.rule, read);
    for (const std::string& w : rule.written()) {
      for (std::size_t i = 0; i < walk.group_fields.size(); ++i) {
        if (read.names()[i] == w) return false;
      }
    }
    std::vector<db::Where> where;
    if (!walk.group_fields.empty()) where.push_back({walk.group_fields.front(), across ? ">=" : "==", walk.group.front()});
    PrefixInOrder in_order(walk, rule, read.names(), run.prefix(), across);
    return d.rewrite_rows_in_order(table, index->name, read.names(), rule.written(), std::ref(in_order), where)
        .has_value();
  });
}

// Whether the walk is sure to do nothing: without a code it converts no
// row, and it fails only on a Null it needs (a group or rest field, the code
// unless a Null code counts as empty, a field its rule reads). With no such
// Null in the table, and seeks on an index made of the walk's fields with
// values of their kinds, it meets no failure either.
bool does_nothing(ConversionRun& run, db::Recordset& rs, const PrefixWalk& walk) {
  if (run.has_codes() || walk.group.size() != walk.group_fields.size()) return false;
  const std::string table = rs.table_name();
  const db::TableDef def = run.ctx().db[kTableSlot].table_def(table);
  std::vector<std::string> key;
  if (walk_index(def, rs, walk, key) == nullptr) return false;
  const db::Field* code = def.find_field(walk.code_field);
  std::vector<std::string> needed;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const db::Field* f = def.find_field(key[i]);
    if (i < walk.group.size() && !compares_by_value(*f, walk.group[i])) return false;
    if (f != code || !walk.null_code_is_empty) needed.push_back(f->name);
  }
  return rule_needs(def, walk.rule, needed) && !run.may_hold_null(table, needed);
}

}  // namespace

void prefix_walk(ConversionRun& run, db::Recordset& rs, const PrefixWalk& walk) {
  if (does_nothing(run, rs, walk)) return;
  const bool across = walk.across_groups && walk.group_fields.size() == 1;
  if (!prefix_walk_at_once(run, rs, walk, across)) prefix_walk_row_by_row(run, rs, walk);
}

void prefix_walk_row_by_row(ConversionRun& run, db::Recordset& rs, const PrefixWalk& walk) {
  const bool across = walk.across_groups && walk.group_fields.size() == 1;
  const db::Value prefix(std::string(1, run.prefix()));
  RowTracker tracker(run, rs, walk.rule);

  std::vector<db::Value> group = walk.group;
  std::vector<db::Value> key = with(group, prefix);
  const char* op = ">";
  for (;;) {
    rs.seek(op, key);
    if (rs.no_match()) return;
    op = ">";

    const std::vector<db::Value> row_group = read_all(rs, walk.group_fields);
    const bool arrived = !all_equal(row_group, group);
    if (arrived) {
      if (!across) return;
      group = required_all(rs, walk.group_fields);
    }
    const db::Value code_value = rs.get(walk.code_field);
    const std::string code = code_value.is_null() && walk.null_code_is_empty
                                 ? std::string()
                                 : required_text(rs, walk.code_field);
    if (!in_prefix_range(code, run.prefix())) {
      if (arrived) {
        // The first row of a later group: start that group at its range.
        key = with(group, prefix);
        continue;
      }
      // Past the range of this group.
      if (!across) return;
      const std::int64_t g = group.front().to_int();
      if (g >= std::numeric_limits<std::int32_t>::max()) return;
      key = {db::Value(static_cast<long long>(g + 1))};
      op = ">=";
      continue;
    }
    std::vector<db::Value> next = with(group, db::Value(code));
    for (const auto& v : required_all(rs, walk.rest_fields)) next.push_back(v);
    if (code.front() == run.prefix()) tracker.convert_current();
    key = std::move(next);
  }
}

PrefixWalk reference_table_walk(int group, int generation, bool across_groups) {
  PrefixWalk w;
  w.group_fields = {"L000"};
  w.group = {db::Value(group)};
  w.across_groups = across_groups;
  w.code_field = "A005";
  w.null_code_is_empty = true;
  w.rest_fields = {"D000", "D001", "A000"};
  w.rule.when = {Condition::eq("A006", db::Value("B"))};
  w.rule.fields = {FieldRule{.field = "A005", .test_prefix = true, .extra = zero_mark(generation)}};
  return w;
}

}  // namespace zq::codeconv
