#include "codeconv/sequential_walk.h"

#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"
#include "codeconv/row_tracker.h"

namespace zq::codeconv {

void sequential_walk(ConversionRun& run, db::Recordset& rs, const SequentialWalk& walk) {
  RowTracker tracker(run, rs, walk.rule);
  if (walk.start.empty()) {
    rs.move_first();
  } else {
    rs.seek(">", walk.start);
    if (rs.no_match()) return;
  }
  while (!rs.eof() && !rs.bof()) {
    if (walk.while_holds && !condition_holds(rs, *walk.while_holds)) return;
    RowTracker::Outcome out = tracker.convert_current();
    if (out.moved) {
      rs.seek(">", out.before);
      if (rs.no_match()) return;
    } else {
      rs.move_next();
    }
  }
}

void two_phase_key_conversion(ConversionRun& run, db::Recordset& rs, const TwoPhaseWalk& walk) {
  rs.set_index(walk.first_index);
  FieldRule mark;
  mark.field = walk.code_field;
  mark.on_null = FieldRule::OnNull::kLeave;
  mark.mark_cr = true;
  SequentialWalk first;
  first.start = {walk.group};
  first.while_holds = Condition::eq(walk.group_field, walk.group);
  first.rule.fields.push_back(mark);
  sequential_walk(run, rs, first);

  rs.set_index(walk.second_index);
  for (;;) {
    rs.seek(">", {walk.group, db::Value("\r")});
    if (rs.no_match() || !values_equal(rs.get(walk.group_field), walk.group)) return;
    const db::Value code = rs.get(walk.code_field);
    if (code.is_null()) return;
    const std::string text = code.to_text();
    if (text.empty() || text.front() != '\r') return;
    rs.edit();
    rs.set(walk.code_field, db::Value(text.substr(1)));
    rs.update();
  }
}

}  // namespace zq::codeconv
