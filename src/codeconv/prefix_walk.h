// The walk over the codes that begin with the generation's prefix, in the
// order of an index whose fields are (group fields..., code, rest fields...).
// It serves the reference tables (group L000, code A005), the document lines
// reached through a document's settings row (group L000, L001; code A004)
// and any table ordered by a code.
//
// Within a group it seeks past the key of each row it handled, so it visits
// every row whose code lies in the prefix's range of the index; a code that
// begins with the prefix in another case lies in that range too and is passed
// over. Across groups (one integer group field) it goes on to every later
// group, re-seeking each at its first code of the range, so a group without
// such codes does not end the walk.
#pragma once

#include <string>
#include <vector>

#include "codeconv/row_rule.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"

namespace zq::codeconv {

class ConversionRun;

struct PrefixWalk {
  std::vector<std::string> group_fields;  // index fields before the code
  std::vector<db::Value> group;           // the (first) group's values
  // Go on through later groups. Needs exactly one group field, an integer;
  // otherwise the walk ends at the first row of another group.
  bool across_groups = false;
  std::string code_field;
  bool null_code_is_empty = false;  // else a Null code ends in an error
  std::vector<std::string> rest_fields;  // index fields after the code
  // Applied to rows whose code begins with the prefix exactly.
  RowRule rule;
};

// Walks `rs` (open, index set) as `walk` says: in one set-based write where
// that does what the walk does, otherwise row by row.
void prefix_walk(ConversionRun& run, db::Recordset& rs, const PrefixWalk& walk);
// The walk row by row, seeking and updating through `rs`.
void prefix_walk_row_by_row(ConversionRun& run, db::Recordset& rs, const PrefixWalk& walk);

// The walk over a reference table (index Key02 on L000, A005, D000, D001,
// A000): rows of kind "B" whose code A005 begins with the prefix, from group
// `group` on, either that group alone or every group after it.
PrefixWalk reference_table_walk(int group, int generation, bool across_groups);

}  // namespace zq::codeconv
