// The walk over the rows of a chosen type range in every group, in the order
// of an index whose fields are (group fields..., type, rest fields...). It
// seeks each group at its first row of the range, goes through the rows of
// the range, and passes the rest of the group by seeking above every type.
#pragma once

#include <string>
#include <vector>

#include "codeconv/row_rule.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"

namespace zq::codeconv {

class ConversionRun;

// A type above every stored type: seeking it passes the rest of a group.
inline constexpr int kPastAllTypes = 32767;

struct GroupedWalk {
  std::vector<std::string> group_fields;
  // Values of the leading group fields that every walked row has (for
  // example L000 = 0). The walk starts with a seek ">=" on them and ends at
  // the first row whose leading fields differ. Empty: the walk starts at the
  // table's first row and runs to its end.
  std::vector<db::Value> level;
  std::string type_field;
  int low = 0;
  int high = 0;
  // Types handled inside a group; another type, even one between low and
  // high, passes the rest of the group. Empty: every type from low to high.
  // The first row of a group is judged by the range alone.
  std::vector<int> within;
  std::vector<std::string> rest_fields;
  // The unexpected-select warning for a Null type at the start of a group.
  int warning_number = 0;
  std::string warning_expression;
  // Applied to every handled row.
  RowRule rule;
};

// Runs `walk` over `rs` (open, index set): in one set-based write where
// that does what the walk does, otherwise row by row.
void grouped_walk(ConversionRun& run, db::Recordset& rs, const GroupedWalk& walk);
// The walk row by row, seeking and updating through `rs`.
void grouped_walk_row_by_row(ConversionRun& run, db::Recordset& rs, const GroupedWalk& walk);

}  // namespace zq::codeconv
