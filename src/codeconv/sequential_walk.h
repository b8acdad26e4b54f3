// The walk row by row in index order: from the first row, or from the first
// row past a partial key, while a condition holds. A row whose conversion
// moves it elsewhere in the index is followed by a seek past the key it had,
// so the walk neither skips the rows it passed nor meets rows twice.
#pragma once

#include <optional>
#include <vector>

#include "codeconv/row_rule.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"

namespace zq::codeconv {

class ConversionRun;

struct SequentialWalk {
  std::vector<db::Value> start;        // seek ">" with it; empty: the first row
  std::optional<Condition> while_holds;  // the walk ends at the first row failing it
  RowRule rule;
};

// Runs `walk` over `rs` (open, index set): in one set-based write where
// that does what the walk does, otherwise row by row.
void sequential_walk(ConversionRun& run, db::Recordset& rs, const SequentialWalk& walk);
// The walk row by row, moving and updating through `rs`.
void sequential_walk_row_by_row(ConversionRun& run, db::Recordset& rs, const SequentialWalk& walk);

// Two-phase conversion of a code that is itself part of the index: first every
// row of the group gets its new code behind a carriage return (which sorts
// before every code, so a marked row is never met again), then the marks are
// removed through an index led by (group field, code field). A mark left by
// an interrupted earlier run is removed too.
struct TwoPhaseWalk {
  std::string first_index = "Key00";   // led by the group field
  std::string second_index = "Key01";  // led by (group field, code field)
  std::string group_field = "L000";
  db::Value group = db::Value(0);
  std::string code_field = "A004";
};

void two_phase_key_conversion(ConversionRun& run, db::Recordset& rs, const TwoPhaseWalk& walk);

}  // namespace zq::codeconv
