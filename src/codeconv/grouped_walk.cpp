#include "codeconv/grouped_walk.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <optional>
#include <unordered_map>

#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"
#include "codeconv/row_tracker.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/helpers.h"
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

// Thrown from a row's rewrite when the walk has to go row by row instead.
struct NotAtOnce {};

// A list of the table's fields without repeats, each under the name the
// table gives it.
class FieldList {
 public:
  explicit FieldList(const db::TableDef& def) : def_(def) {}
  // Position of field `name`, added at the end when new. A name the table
  // lacks is left to the walk, which meets it there.
  std::size_t at(std::string_view name) {
    const db::Field* f = def_.find_field(name);
    if (f == nullptr) throw NotAtOnce{};
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == f->name) return i;
    }
    names_.push_back(f->name);
    return names_.size() - 1;
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  const db::TableDef& def_;
  std::vector<std::string> names_;
};

// Whether some row of the table holds a Null in one of `fields` (as the
// table names them), found by one selection that reads no row into values.
// The rows of every level count: a condition on the level would have the
// selection go through an index and look up each row it names, a plain
// pass over the table costs less. Nothing when the table's name is not a
// plain name: the caller then reads every row.
std::optional<bool> holds_null(db::Database& d, const std::string& table, const std::vector<std::string>& fields) {
  if (table.empty() || fields.empty()) return std::nullopt;
  for (char c : table) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
  }
  std::string any;
  for (const std::string& f : fields) any += (any.empty() ? "[" : " OR [") + f + "] IS NULL";
  try {
    return !d.open_recordset("SELECT " + table + ".* FROM " + table + " WHERE " + any).eof();
  } catch (const db::Error&) {
    // Left to the reading of every row, which meets the same failure if
    // there is one.
    return std::nullopt;
  }
}

// Whether every level value is a number that its field compares by value,
// so that the set-based write's conditions on the level hold no error.
bool numeric_level(const db::TableDef& def, const GroupedWalk& walk) {
  for (std::size_t i = 0; i < walk.level.size(); ++i) {
    const db::Field* f = def.find_field(walk.group_fields[i]);
    if (f == nullptr) return false;
    switch (walk.level[i].kind()) {
      case db::Value::Kind::Integer:
      case db::Value::Kind::Double:
        break;
      default:
        return false;
    }
    if (!db::is_number_type(f->type) || f->type == db::DataType::Currency) return false;
  }
  return true;
}

// The rows of `walk` rewritten in one set-based write, the walked index's
// fields being `key` (see grouped_walk_at_once). Throws NotAtOnce, with
// nothing changed, where the walk has to go row by row.
bool rewrite_at_once(ConversionRun& run, db::Database& d, const std::string& table, const db::TableDef& def,
                     const std::vector<std::string>& key, const GroupedWalk& walk) {
  // Every field the walk names must be the table's.
  FieldList named(def);
  for (const std::string& k : key) named.at(k);
  for (const Condition& c : walk.rule.when) named.at(c.field);
  FieldList write(def);
  for (const FieldRule& f : walk.rule.fields) {
    write.at(f.field);
    for (const auto& other : f.also_set) write.at(other);
    for (const auto& extra : f.extra) write.at(extra.first);
  }

  // A Null in the key or in a code field that needs a value sends the walk
  // row by row. Where no row holds one, the rows are read
  // without the key fields but the type; and without a code in the
  // conversion table no row changes at all.
  std::vector<std::string> needed;
  for (const std::string& k : key) needed.push_back(def.find_field(k)->name);
  for (const FieldRule& f : walk.rule.fields) {
    if (f.on_null == FieldRule::OnNull::kFail) needed.push_back(def.find_field(f.field)->name);
  }
  const bool checked = holds_null(d, table, needed) == std::optional<bool>(false);
  if (checked && !run.has_codes() && !write.names().empty() && numeric_level(def, walk)) return true;

  // Read: the key (or only its type), then the fields the conditions test
  // and those written.
  FieldList read(def);
  const std::size_t group_count = walk.group_fields.size();
  if (checked) {
    read.at(walk.type_field);
  } else {
    for (const std::string& k : key) read.at(k);
  }
  const std::size_t type_at = read.at(walk.type_field);
  const std::size_t key_read = checked ? 0 : key.size();

  std::vector<db::Where> where;
  for (std::size_t i = 0; i < walk.level.size(); ++i) where.push_back({walk.group_fields[i], "==", walk.level[i]});

  // Positions in `read` of what the rule tests and writes, found once.
  std::vector<std::size_t> tested;
  for (const Condition& c : walk.rule.when) tested.push_back(read.at(c.field));
  struct Target {
    std::size_t field;
    std::vector<std::size_t> also;
    std::vector<std::size_t> extra;
  };
  std::vector<Target> targets;
  for (const FieldRule& f : walk.rule.fields) {
    Target t{read.at(f.field), {}, {}};
    for (const auto& other : f.also_set) t.also.push_back(read.at(other));
    for (const auto& extra : f.extra) t.extra.push_back(read.at(extra.first));
    targets.push_back(std::move(t));
  }
  std::vector<std::size_t> written;
  for (const std::string& w : write.names()) written.push_back(read.at(w));

  // The new text of each old text a target field held, worked out once: a
  // table repeats few codes over many rows.
  std::vector<std::unordered_map<std::string, std::optional<std::string>>> known(targets.size());
  constexpr std::size_t kKnownTexts = 4096;
  auto converted = [&](std::size_t i, const db::Value& current) -> std::optional<std::string> {
    const FieldRule& f = walk.rule.fields[i];
    if (current.kind() != db::Value::Kind::Text) return converted_text(run, current.to_text(), f);
    const std::string& text = current.text();
    auto it = known[i].find(text);
    if (it != known[i].end()) return it->second;
    std::optional<std::string> out = converted_text(run, text, f);
    if (known[i].size() < kKnownTexts) known[i].emplace(text, out);
    return out;
  };

  auto rewrite = [&](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
    for (std::size_t i = 0; i < group_count && i < key_read; ++i) {
      if (row[i].is_null()) throw NotAtOnce{};
    }
    if (row[type_at].is_null()) throw NotAtOnce{};
    const int type = static_cast<int>(row[type_at].to_int());
    if (type < walk.low || type > walk.high) return std::nullopt;
    for (std::size_t i = group_count + 1; i < key_read; ++i) {
      if (row[i].is_null()) throw NotAtOnce{};
    }
    for (std::size_t i = 0; i < tested.size(); ++i) {
      if (!condition_holds(row[tested[i]], walk.rule.when[i])) return std::nullopt;
    }
    std::optional<std::vector<db::Value>> values;  // copied at the first change
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const FieldRule& f = walk.rule.fields[i];
      const db::Value& current = values ? (*values)[targets[i].field] : row[targets[i].field];
      if (current.is_null()) {
        if (f.on_null == FieldRule::OnNull::kLeave) continue;
        throw NotAtOnce{};
      }
      const std::optional<std::string> text = converted(i, current);
      if (!text) continue;
      if (!values) values = row;
      (*values)[targets[i].field] = db::Value(*text);
      for (std::size_t at : targets[i].also) (*values)[at] = db::Value(*text);
      for (std::size_t k = 0; k < f.extra.size(); ++k) (*values)[targets[i].extra[k]] = f.extra[k].second;
    }
    if (!values) return std::nullopt;
    std::vector<db::Value> out;
    out.reserve(written.size());
    for (std::size_t at : written) out.push_back((*values)[at]);
    return out;
  };
  return d.rewrite_rows(table, read.names(), write.names(), rewrite, where).has_value();
}

// The walk in one set-based write, when that is sure to do what the walk
// does. Without a `within` list the walk handles, once each, exactly the rows
// at its level whose type lies in the range: it seeks every group at its
// range, and a converted row that moves ahead is passed by when met again.
// Where the walked index is unique and made of the group, type and rest
// fields, no two rows share a key the walk could confuse. Anything more the
// walk would do (warn of a Null type, fail on a Null it needs, meet a row
// that cannot take its new code, or a key whose duplicate the order of the
// writes decides) leaves the table as it was and returns false: the walk
// then goes row by row and does it there.
bool grouped_walk_at_once(ConversionRun& run, db::Recordset& rs, const GroupedWalk& walk) {
  if (!walk.within.empty()) return false;
  for (const db::Value& v : walk.level) {
    // Texts would compare exactly here and without case in the walk's seek.
    if (v.is_null() || v.kind() == db::Value::Kind::Text) return false;
  }
  db::Database& d = run.ctx().db[kTableSlot];
  const db::TableDef def = d.table_def(rs.table_name());
  const db::Index* index = def.find_index(rs.index());
  if (index == nullptr || !(index->primary || index->unique)) return false;
  std::vector<std::string> key = walk.group_fields;
  key.push_back(walk.type_field);
  key.insert(key.end(), walk.rest_fields.begin(), walk.rest_fields.end());
  if (index->fields.size() != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const db::Field* f = def.find_field(key[i]);
    if (f == nullptr || f != def.find_field(index->fields[i].name)) return false;
  }
  try {
    return rewrite_at_once(run, d, rs.table_name(), def, key, walk);
  } catch (const NotAtOnce&) {
    return false;
  }
}

}  // namespace

void grouped_walk(ConversionRun& run, db::Recordset& rs, const GroupedWalk& walk) {
  if (grouped_walk_at_once(run, rs, walk)) return;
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
