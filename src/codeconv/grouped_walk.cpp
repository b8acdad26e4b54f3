#include "codeconv/grouped_walk.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <optional>

#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"
#include "codeconv/row_tracker.h"
#include "platform/db/database.h"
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

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Position of `name` in `names`, added at the end when missing.
std::size_t name_at(std::vector<std::string>& names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (same_name(names[i], name)) return i;
  }
  names.push_back(name);
  return names.size() - 1;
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
    if (!same_name(index->fields[i].name, key[i])) return false;
  }

  // Read: the key, the fields the conditions test, every field written.
  std::vector<std::string> read = key;
  const std::size_t group_count = walk.group_fields.size();
  const std::size_t type_at = group_count;
  for (const Condition& c : walk.rule.when) name_at(read, c.field);
  std::vector<std::string> write;
  for (const FieldRule& f : walk.rule.fields) {
    name_at(write, f.field);
    for (const auto& other : f.also_set) name_at(write, other);
    for (const auto& extra : f.extra) name_at(write, extra.first);
  }
  for (const std::string& w : write) name_at(read, w);

  std::vector<db::Where> where;
  for (std::size_t i = 0; i < walk.level.size(); ++i) where.push_back({walk.group_fields[i], "==", walk.level[i]});

  auto rewrite = [&](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
    for (std::size_t i = 0; i < group_count; ++i) {
      if (row[i].is_null()) throw NotAtOnce{};
    }
    if (row[type_at].is_null()) throw NotAtOnce{};
    const int type = static_cast<int>(row[type_at].to_int());
    if (type < walk.low || type > walk.high) return std::nullopt;
    for (std::size_t i = type_at + 1; i < key.size(); ++i) {
      if (row[i].is_null()) throw NotAtOnce{};
    }
    std::vector<db::Value> values = row;
    auto value_of = [&](const std::string& name) -> db::Value& { return values[name_at(read, name)]; };
    for (const Condition& c : walk.rule.when) {
      if (!condition_holds(value_of(c.field), c)) return std::nullopt;
    }
    bool changed = false;
    for (const FieldRule& f : walk.rule.fields) {
      const db::Value current = value_of(f.field);
      if (current.is_null()) {
        if (f.on_null == FieldRule::OnNull::kLeave) continue;
        throw NotAtOnce{};
      }
      const std::optional<std::string> converted = converted_text(run, current.to_text(), f);
      if (!converted) continue;
      value_of(f.field) = db::Value(*converted);
      for (const auto& other : f.also_set) value_of(other) = db::Value(*converted);
      for (const auto& [name, v] : f.extra) value_of(name) = v;
      changed = true;
    }
    if (!changed) return std::nullopt;
    std::vector<db::Value> out;
    for (const std::string& w : write) out.push_back(value_of(w));
    return out;
  };
  try {
    return d.rewrite_rows(rs.table_name(), read, write, rewrite, where).has_value();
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
