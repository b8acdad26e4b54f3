#include "codeconv/code_shape.h"
#include "codeconv/code_update.h"
#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"
#include "codeconv/grouped_walk.h"
#include "codeconv/prefix_walk.h"
#include "codeconv/sequential_walk.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {

namespace {

constexpr ProcedureInfo kProcedure{"code_update_a", 9,
                                   "zq設計書.mdb  新単価表コードを更新しました。"};

// T040 in generations 0 to 2: every row of kind "B", both plain codes, with
// no prefix test.
SequentialWalk lines_walk() {
  SequentialWalk w;
  w.rule.when = {Condition::eq("A006", db::Value("B"))};
  w.rule.fields = {FieldRule{.field = "A001", .on_null = FieldRule::OnNull::kLeave},
                   FieldRule{.field = "A004", .on_null = FieldRule::OnNull::kLeave}};
  return w;
}

// T040 in generation 3: the lines of one document's settings row (L000,
// L001) whose A004 begins with "S"; A001 and A004 both take the new code.
PrefixWalk lines_of_settings_walk(const db::Value& l000, const db::Value& l001) {
  PrefixWalk w;
  w.group_fields = {"L000", "L001"};
  w.group = {l000, l001};
  w.code_field = "A004";
  w.rest_fields = {"L002"};
  w.rule.fields = {FieldRule{.field = "A004",
                             .test_prefix = true,
                             .also_set = {"A001"},
                             .extra = zero_mark(kZeroingGeneration)}};
  return w;
}

// T042: rows of type 1 in every group (L000, L001, L002); A001 with a
// six-character head, A010 with a three-character head.
GroupedWalk composite_walk() {
  GroupedWalk w;
  w.group_fields = {"L000", "L001", "L002"};
  w.type_field = "I000";
  w.low = 1;
  w.high = 1;
  w.rest_fields = {"A001"};
  w.warning_number = 10;
  w.warning_expression = "rs(2)(*i000*)";
  w.rule.fields = {FieldRule{.field = "A001", .shape = CodeShape::kHead6, .test_prefix = true},
                   FieldRule{.field = "A010", .shape = CodeShape::kHead3, .test_prefix = true}};
  return w;
}

// Whether lines_walk() can be made in one set-based write of A001 and A004
// of every line of kind "B" whose codes the table converts. The walk's
// order does not matter: it follows Key00, which neither code is part of,
// so it meets every line once and each line's conversion stands alone.
bool lines_convert_at_once(const db::TableDef& def) {
  for (const char* name : {"A001", "A004", "A006"}) {
    if (def.find_field(name) == nullptr) return false;
  }
  const db::Index* key = def.find_index("Key00");
  if (key == nullptr) return false;
  for (const auto& f : key->fields) {
    if (f.name == "A001" || f.name == "A004") return false;
  }
  return true;
}

db::TextFieldsMap lines_map(const ConversionRun& run) {
  return {{"A001", "A004"}, run.code_map(), {{"A006", "==", db::Value("B")}}};
}

// The walk of lines_walk() in one set-based write. False, with nothing
// changed, when some line could not take its new code (or the codes are
// not plain texts of such a table); the walk then meets that line and
// fails there as it always did. A failure of the machine is passed on.
bool convert_lines_at_once(ConversionRun& run) {
  db::Database& d = run.ctx().db[kTableSlot];
  if (!lines_convert_at_once(d.table_def("T040"))) return false;
  const db::TextFieldsMap m = lines_map(run);
  d.begin();
  bool done = false;
  try {
    done = d.map_text_fields("T040", m.fields, m.map, m.where).has_value();
  } catch (const db::Error& e) {
    if (e.environmental()) {
      rc::rollback_passing_on(d);
      throw;
    }
    done = false;
  }
  if (done) {
    d.commit();
  } else {
    d.rollback();
  }
  return done;
}

// The write of convert_lines_at_once, left to the caller where it would be
// made without a failure and changes some line; else nothing (the
// conversion then writes as it does without a caller to leave it to).
std::optional<db::TextFieldsMap> lines_left(ConversionRun& run) {
  db::Database& d = run.ctx().db[kTableSlot];
  if (!run.has_codes() || !lines_convert_at_once(d.table_def("T040"))) return std::nullopt;
  db::TextFieldsMap m = lines_map(run);
  try {
    const std::optional<long> rows = d.map_text_fields_rows("T040", m.fields, m.map, m.where);
    if (!rows || *rows == 0) return std::nullopt;
    m.rows = *rows;
  } catch (const db::Error& e) {
    if (e.environmental()) throw;
    return std::nullopt;
  }
  return m;
}

// With `left`, the codes of T040 are left to the caller where they can be.
void convert_lines(ConversionRun& run, std::optional<db::TextFieldsMap>* left) {
  run.enter_table("T040");
  run.show_step("T040 コード更新中");
  db::Recordset& lines = run.open_table(kTableSlot, "T040", "Key00");
  if (run.generation() != kZeroingGeneration) {
    if (left != nullptr) *left = lines_left(run);
    if ((left == nullptr || !*left) && !convert_lines_at_once(run)) {
      sequential_walk_row_by_row(run, lines, lines_walk());
    }
  } else {
    run.enter_table("T031");
    lines.set_index("Key02");
    db::Recordset& settings = run.open_table(kDriverSlot, "T031", "Key00");
    for (settings.move_first(); !settings.eof() && !settings.bof(); settings.move_next()) {
      const db::Value l000 = required(settings, "L000");
      const db::Value l001 = required(settings, "L001");
      prefix_walk(run, lines, lines_of_settings_walk(l000, l001));
    }
    run.close_slot(kDriverSlot);
  }
  run.close_slot(kTableSlot);
}

void passes(ConversionRun& run, std::optional<db::TextFieldsMap>* left) {
  for (const char* table : {"T014", "T024"}) {
    run.enter_table(table);
    run.show_step(std::string(table) + " 参照規準コード更新中");
    prefix_walk(run, run.open_table(kTableSlot, table, "Key02"),
                reference_table_walk(0, run.generation(), /*across_groups=*/true));
    run.close_slot(kTableSlot);
  }
  convert_lines(run, left);
  run.enter_table("T042");
  run.show_step("T042 コード更新中");
  grouped_walk(run, run.open_table(kTableSlot, "T042", "Key00"), composite_walk());
  run.close_slot(kTableSlot);
}

}  // namespace

bool code_update_a(rc::RunContext& ctx, const std::string& path, std::string& table_name,
                   const std::string& /*label*/, int generation) {
  return run_conversion(ctx, kProcedure, path, table_name, generation,
                        [](ConversionRun& run) { passes(run, nullptr); });
}

bool code_update_a_leaving_lines(rc::RunContext& ctx, const std::string& path, std::string& table_name,
                                 int generation, std::optional<db::TextFieldsMap>& lines) {
  lines.reset();
  return run_conversion(ctx, kProcedure, path, table_name, generation,
                        [&](ConversionRun& run) { passes(run, &lines); });
}

}  // namespace zq::codeconv
