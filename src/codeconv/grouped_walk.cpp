#include "codeconv/grouped_walk.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <optional>
#include <unordered_map>

#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"
#include "codeconv/row_tracker.h"
#include "codeconv/rule_rewrite.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {

namespace {

bool at_level(const db::Recordset& rs, const GroupedWalk& walk) {
  for (std::size_t i = 0; i < walk.level.size(); ++i) {
    if (!values_equal(rs.get(walk.group_fields[i]), walk.level[i])) return false;
  }
  return true;
}

bool handled_within(const GroupedWalk& walk, int type) {
  if (walk.within.empty()) return type >= walk.low && type <= walk.high;
  return std::find(walk.within.begin(), walk.within.end(), type) != walk.within.end();
}

// The seek key: group, type and, once a row was handled, that row's rest
// fields. Without them the missing fields count lower than any stored value,
// so the seek lands on the group's first row of the type.
struct SeekKey {
  std::vector<db::Value> group;
  int type = 0;
  std::optional<std::vector<db::Value>> rest;

  std::vector<db::Value> values() const {
    std::vector<db::Value> out = group;
    out.emplace_back(type);
    if (rest) out.insert(out.end(), rest->begin(), rest->end());
    return out;
  }
};

// Whether every level value is a number that its field compares by value,
// so that the set-based write's conditions on the level hold no error.
bool numeric_level(const db::TableDef& def, const GroupedWalk& walk) {
  for (std::size_t i = 0; i < walk.level.size(); ++i) {
    const db::Field* f = def.find_field(walk.group_fields[i]);
    if (f == nullptr || !compares_by_value(*f, walk.level[i])) return false;
  }
  return true;
}

// The walk over the rows of its level read in index order, the index's
// fields leading each row: every row is met or passed over as the walk's
// seeks meet or pass it, and a met row is handled as the walk handles it.
// The walk's seeks never go back, so each row is judged once, against the
// seek key the rows before it left.
class WalkInOrder {
 public:
  WalkInOrder(const GroupedWalk& walk, RuleRewrite& rule)
      : walk_(walk), rule_(rule), groups_(walk.group_fields.size()), fields_(groups_ + 1 + walk.rest_fields.size()) {}

  std::optional<std::vector<db::Value>> operator()(const std::vector<db::Value>& row) {
    if (key_.empty()) {
      // The first row gives the first group; the walk seeks its range.
      enter_group(row);
      key_.emplace_back(walk_.low);
    }
    if (!after_seek_key(row, fields_, key_)) return std::nullopt;
    const db::Value& type = row[groups_];
    if (in_group(row)) {
      if (!type.is_null() && handled_within(static_cast<int>(type.to_int()))) return handle(row);
      pass_group();
      return std::nullopt;
    }
    enter_group(row);
    // A Null type at a group's start: the walk warns.
    if (type.is_null()) throw NotAtOnce{};
    const int t = static_cast<int>(type.to_int());
    if (t < walk_.low) {
      key_.emplace_back(walk_.low);
    } else if (t > walk_.high) {
      pass_group();
    } else if (handled_within(t)) {
      return handle(row);
    } else {
      take_key(row);
    }
    return std::nullopt;
  }

 private:
  bool handled_within(int type) const { return codeconv::handled_within(walk_, type); }
  bool in_group(const std::vector<db::Value>& row) const {
    for (std::size_t i = 0; i < groups_; ++i) {
      if (!values_equal(row[i], key_[i])) return false;
    }
    return true;
  }
  // The seek key becomes the row's group alone; a Null there fails the walk.
  void enter_group(const std::vector<db::Value>& row) {
    key_.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(groups_));
    for (const db::Value& v : key_) {
      if (v.is_null()) throw NotAtOnce{};
    }
  }
  void pass_group() {
    key_.resize(groups_);
    key_.emplace_back(kPastAllTypes);
  }
  // The seek key becomes the row's whole key; a Null rest field fails the
  // walk.
  void take_key(const std::vector<db::Value>& row) {
    for (std::size_t i = groups_ + 1; i < fields_; ++i) {
      if (row[i].is_null()) throw NotAtOnce{};
    }
    key_.resize(groups_);
    key_.insert(key_.end(), row.begin() + static_cast<std::ptrdiff_t>(groups_),
                row.begin() + static_cast<std::ptrdiff_t>(fields_));
  }
  std::optional<std::vector<db::Value>> handle(const std::vector<db::Value>& row) {
    take_key(row);
    return rule_.apply(row);
  }

  const GroupedWalk& walk_;
  RuleRewrite& rule_;
  std::size_t groups_;
  std::size_t fields_;  // fields of the index
  std::vector<db::Value> key_;  // the seek key: group, type, rest
};

// The walk in one set-based write, read along its index from the start of
// its level (see WalkInOrder), when that is sure to do what the walk does:
// the index is made of the group, type and rest fields, each of a kind the
// reading orders as the index does, and the fields the rule writes are not
// among the group and type fields. A written rest field moves its row ahead
// in the index, where the walk meets it again and passes it; that alone is
// left to the set-based write only in a unique index and without a `within`
// list. Anything more the walk would do (warn of a Null type, fail on a Null
// it needs, meet a row that cannot take its new code, or a key whose
// duplicate the order of the writes decides) leaves the table as it was and
// returns false: the walk then goes row by row and does it there.
bool grouped_walk_at_once(ConversionRun& run, db::Recordset& rs, const GroupedWalk& walk) {
  for (const db::Value& v : walk.level) {
    // Texts would compare exactly here and without case in the walk's seek.
    if (v.is_null() || v.kind() == db::Value::Kind::Text) return false;
  }
  db::Database& d = run.ctx().db[kTableSlot];
  const std::string table = rs.table_name();
  const db::TableDef def = d.table_def(table);
  const db::Index* index = def.find_index(rs.index());
  if (index == nullptr || !numeric_level(def, walk)) return false;
  std::vector<std::string> key = walk.group_fields;
  key.push_back(walk.type_field);
  key.insert(key.end(), walk.rest_fields.begin(), walk.rest_fields.end());
  if (!index_made_of(def, *index, key)) return false;
  const db::DataType type = def.find_field(walk.type_field)->type;
  if (type != db::DataType::Integer && type != db::DataType::Long) return false;
  return run_at_once([&] {
    FieldList read(def, key);
    RuleRewrite rule(run, def, walk.rule, read);
    for (const std::string& w : rule.written()) {
      const auto at = std::find(read.names().begin(), read.names().end(), w) - read.names().begin();
      if (static_cast<std::size_t>(at) <= walk.group_fields.size()) return false;
      if (static_cast<std::size_t>(at) < key.size() && (!(index->primary || index->unique) || !walk.within.empty())) {
        return false;
      }
    }

    // With no Null in the group and type fields, nor in the rest fields and
    // the code fields that need a value of a row of the range, the walk
    // meets no Null that fails it or makes it warn. Without a code in the
    // conversion table no row then changes; and without a `within` list the
    // rows of other types only lead the walk from group to group, so only
    // the rows of the range need reading.
    NullTest needed;
    const auto key_names = read.names().begin();
    const auto groups = static_cast<std::ptrdiff_t>(walk.group_fields.size());
    needed.fields.assign(key_names, key_names + groups + 1);
    needed.type_field = read.names()[walk.group_fields.size()];
    needed.low = walk.low;
    needed.high = walk.high;
    needed.in_range.assign(key_names + groups + 1, key_names + static_cast<std::ptrdiff_t>(key.size()));
    for (const FieldRule& f : walk.rule.fields) {
      if (f.on_null == FieldRule::OnNull::kFail) needed.in_range.push_back(def.find_field(f.field)->name);
    }
    const bool checked = holds_null(d, table, needed) == std::optional<bool>(false);
    if (checked && !run.has_codes()) return true;
    std::vector<db::Where> where;
    if (checked && walk.within.empty()) {
      where.push_back({walk.type_field, ">=", db::Value(walk.low)});
      where.push_back({walk.type_field, "<=", db::Value(walk.high)});
      // In a unique index no two of these rows have keys the walk's seeks
      // could confuse: the walk handles every one of them at its level, in
      // any order. The level is tested here: as a condition of the reading
      // it would have the reading go through the index and look up each row.
      if (index->primary || index->unique) {
        const auto at_level = [&](const std::vector<db::Value>& row) {
          for (std::size_t i = 0; i < walk.level.size(); ++i) {
            if (!values_equal(row[i], walk.level[i])) return false;
          }
          return true;
        };
        return d.rewrite_rows(
                    table, read.names(), rule.written(),
                    [&](const std::vector<db::Value>& row) {
                      return at_level(row) ? rule.apply(row) : std::optional<std::vector<db::Value>>();
                    },
                    where)
            .has_value();
      }
    }
    for (std::size_t i = 0; i < walk.level.size(); ++i) where.push_back({walk.group_fields[i], "==", walk.level[i]});
    return d.rewrite_rows_in_order(table, index->name, read.names(), rule.written(), WalkInOrder(walk, rule), where)
        .has_value();
  });
}

}  // namespace

void grouped_walk(ConversionRun& run, db::Recordset& rs, const GroupedWalk& walk) {
  if (!grouped_walk_at_once(run, rs, walk)) grouped_walk_row_by_row(run, rs, walk);
}

void grouped_walk_row_by_row(ConversionRun& run, db::Recordset& rs, const GroupedWalk& walk) {
  RowTracker tracker(run, rs, walk.rule);
  if (walk.level.empty()) {
    rs.move_first();
    if (rs.eof()) return;
  } else {
    rs.seek(">=", walk.level);
    if (rs.no_match() || !at_level(rs, walk)) return;
  }
  SeekKey key{required_all(rs, walk.group_fields), walk.low, std::nullopt};

  // Handles the current row: converts it and goes on from its key as it was
  // before the conversion.
  auto handle = [&](int type) {
    std::vector<db::Value> rest = required_all(rs, walk.rest_fields);
    tracker.convert_current();
    key.type = type;
    key.rest = std::move(rest);
  };
  auto pass_group = [&] {
    key.type = kPastAllTypes;
    key.rest.reset();
  };

  for (;;) {
    rs.seek(">", key.values());
    if (rs.no_match()) return;
    if (!at_level(rs, walk)) return;
    const db::Value type_value = rs.get(walk.type_field);
    if (all_equal(read_all(rs, walk.group_fields), key.group)) {
      if (!type_value.is_null() && handled_within(walk, static_cast<int>(type_value.to_int()))) {
        handle(static_cast<int>(type_value.to_int()));
      } else {
        pass_group();
      }
      continue;
    }
    key.group = required_all(rs, walk.group_fields);
    if (type_value.is_null()) {
      rc::unexpected_select(run.ctx(), rc::kModuleRun, walk.warning_number,
                            run.procedure().name, walk.warning_expression, "");
      // A Null type sorts below every type: start the group at its range,
      // rather than from the previous group's rest fields, which could pass
      // rows of the range by.
      key.type = walk.low;
      key.rest.reset();
      continue;
    }
    const int type = static_cast<int>(type_value.to_int());
    if (type < walk.low) {
      key.type = walk.low;
      key.rest.reset();
    } else if (type <= walk.high) {
      if (handled_within(walk, type)) {
        handle(type);
      } else {
        key.type = type;
        key.rest = required_all(rs, walk.rest_fields);
      }
    } else {
      pass_group();
    }
  }
}

}  // namespace zq::codeconv
