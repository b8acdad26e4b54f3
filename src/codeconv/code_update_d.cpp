#include "codeconv/code_shape.h"
#include "codeconv/code_update.h"
#include "codeconv/conversion_run.h"
#include "codeconv/grouped_walk.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {

namespace {

constexpr ProcedureInfo kProcedure{"code_update_d", 11,
                                   "zq学習.mdb  新単価表コードを更新しました。"};

// T352: rows of level 0 and type 1 in every group A000; A002 with a
// six-character head and A010 with a three-character head, whatever their
// first character.
GroupedWalk learning_walk() {
  GroupedWalk w;
  w.group_fields = {"L000", "A000"};
  w.level = {db::Value(0)};
  w.type_field = "I000";
  w.low = 1;
  w.high = 1;
  w.rest_fields = {"A001", "A002", "A003"};
  w.warning_number = 12;
  w.warning_expression = "rs(2)(*i000*)";
  w.rule.fields = {FieldRule{.field = "A002", .shape = CodeShape::kHead6},
                   FieldRule{.field = "A010", .shape = CodeShape::kHead3}};
  return w;
}

void passes(ConversionRun& run) {
  run.enter_table("T352");
  grouped_walk(run, run.open_table(kTableSlot, "T352", "Key00"), learning_walk());
  run.close_slot(kTableSlot);
}

}  // namespace

bool code_update_d(rc::RunContext& ctx, const std::string& path, std::string& table_name,
                   const std::string& /*label*/, int generation) {
  return run_conversion(ctx, kProcedure, path, table_name, generation, passes);
}

}  // namespace zq::codeconv
