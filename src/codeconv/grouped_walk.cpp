#include "codeconv/grouped_walk.h"

#include <algorithm>
#include <optional>

#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"
#include "codeconv/row_tracker.h"
#include "runcontrol/helpers.h"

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

}  // namespace

void grouped_walk(ConversionRun& run, db::Recordset& rs, const GroupedWalk& walk) {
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
