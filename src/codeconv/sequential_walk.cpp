#include "codeconv/sequential_walk.h"

#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"
#include "codeconv/row_tracker.h"
#include "codeconv/rule_rewrite.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {

namespace {

// The walk in one set-based write, when the rule writes no field of the
// walked index: the walk then meets each row of its stretch once and
// converts it by itself, so the order of the writes does not matter. Its
// stretch: every row, without a start; or, with a start of one number and a
// condition that the index's first field equals it, the rows whose first
// field equals it. Anything more the walk would do (fail on a Null it needs,
// meet a row that cannot take its new code) leaves the table as it was and
// returns false: the walk then goes row by row and does it there.
bool sequential_walk_at_once(ConversionRun& run, db::Recordset& rs, const SequentialWalk& walk) {
  db::Database& d = run.ctx().db[kTableSlot];
  const std::string table = rs.table_name();
  const db::TableDef def = d.table_def(table);
  const db::Index* index = def.find_index(rs.index());
  if (index == nullptr || index->fields.empty()) return false;
  const db::Field* first = def.find_field(index->fields.front().name);
  if (first == nullptr) return false;
  if (!walk.start.empty()) {
    if (walk.start.size() != 1 || !walk.while_holds || walk.while_holds->op != Condition::Op::kEq ||
        walk.while_holds->values.size() != 1 || def.find_field(walk.while_holds->field) != first ||
        !values_equal(walk.start.front(), walk.while_holds->values.front()) ||
        !compares_by_value(*first, walk.start.front())) {
      return false;
    }
  } else if (walk.while_holds) {
    return false;
  }
  return run_at_once([&] {
    // The index's first field leads each row. Its value is tested here: as
    // a condition of the reading it would have the reading go through the
    // index and look up each row.
    FieldList read(def, {first->name});
    RuleRewrite rule(run, def, walk.rule, read);
    for (const std::string& w : rule.written()) {
      for (const db::IndexField& f : index->fields) {
        if (def.find_field(f.name) == def.find_field(w)) return false;
      }
    }
    return d.rewrite_rows(table, read.names(), rule.written(),
                          [&](const std::vector<db::Value>& row) {
                            if (!walk.start.empty() && !values_equal(row.front(), walk.start.front())) {
                              return std::optional<std::vector<db::Value>>();
                            }
                            return rule.apply(row);
                          })
        .has_value();
  });
}

// Whether the walk is sure to do nothing: without a code it converts no
// row, and it fails only on a Null in a field its rule reads. With no such
// Null in the table, and a start of values its index's fields compare by
// value, it meets no failure either.
bool does_nothing(ConversionRun& run, db::Recordset& rs, const SequentialWalk& walk) {
  if (run.has_codes()) return false;
  const std::string table = rs.table_name();
  const db::TableDef def = run.ctx().db[kTableSlot].table_def(table);
  const db::Index* index = def.find_index(rs.index());
  if (index == nullptr || walk.start.size() > index->fields.size()) return false;
  for (std::size_t i = 0; i < walk.start.size(); ++i) {
    const db::Field* f = def.find_field(index->fields[i].name);
    if (f == nullptr || !compares_by_value(*f, walk.start[i])) return false;
  }
  std::vector<std::string> needed;
  return rule_needs(def, walk.rule, needed) && !run.may_hold_null(table, needed);
}

}  // namespace

void sequential_walk(ConversionRun& run, db::Recordset& rs, const SequentialWalk& walk) {
  if (does_nothing(run, rs, walk)) return;
  if (!sequential_walk_at_once(run, rs, walk)) sequential_walk_row_by_row(run, rs, walk);
}

void sequential_walk_row_by_row(ConversionRun& run, db::Recordset& rs, const SequentialWalk& walk) {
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
