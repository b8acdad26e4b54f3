/*
 * Picks the target kind of the database from its label and runs the matching passes inside
 * run_conversion. For the main database or the export set, all_passes goes through the form's
 * table lists in a fixed order. Each table is opened into the table slot by open_step, handed to
 * one walk with its description, and closed before the next table opens. The plain-list passes
 * build one walk description per pass and share it across all of that pass's tables, while the
 * reference and name passes build one description per table entry.
 */
#include "codeconv/price_conversion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "codeconv/code_shape.h"
#include "codeconv/grouped_walk.h"
#include "codeconv/prefix_walk.h"
#include "codeconv/sequential_walk.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {

namespace {

constexpr std::string_view kReferenceCaption = " 参照規準コード更新中";
constexpr std::string_view kCodeCaption = " コード更新中";

// Names the table, shows it in the step line and opens it into slot 2.
db::Recordset& open_step(ConversionRun& run, std::string_view table, std::string_view index,
                         std::string_view caption) {
  run.enter_table(table);
  run.show_step(std::string(table) + std::string(caption));
  // Callers close kTableSlot after each walk, so the next open_step can reuse the slot.
  return run.open_table(kTableSlot, table, index);
}

// Pass 3: the whole table in code order; rows of group 0 only.
PrefixWalk by_code_walk(int generation) {
  PrefixWalk w;
  w.code_field = "A001";
  w.rest_fields = {"L000", "A000", "L003"};
  // With no group fields the walk reads the whole table in A001 order, and only rows with L000 = 0
  // pass the rule's condition.
  w.rule.when = {Condition::eq("L000", db::Value(0))};
  w.rule.fields = {FieldRule{.field = "A001", .test_prefix = true, .extra = zero_mark(generation)}};
  return w;
}

// Pass 4: group 0 row by row.
SequentialWalk lines_walk() {
  SequentialWalk w;
  w.start = {db::Value(0)};
  w.while_holds = Condition::eq("L000", db::Value(0));
  w.rule.when = {Condition::eq("I000", db::Value(1)), Condition::eq("L004", db::Value(0))};
  w.rule.fields = {FieldRule{.field = "M010", .shape = CodeShape::kHead3}};
  return w;
}

// Pass 5: rows of type 5 in every group (0, A000).
GroupedWalk typed5_walk(const PriceConversion& conv, int generation) {
  GroupedWalk w;
  w.group_fields = {"L000", "A000"};
  // The walk starts at L000 = 0 and ends at the first row with another L000, so its groups are the
  // A000 values within level 0.
  w.level = {db::Value(0)};
  w.type_field = "I011";
  w.low = 5;
  w.high = 5;
  w.rest_fields = {"L010", "L011", "L003"};
  w.warning_number = conv.i011_warning;
  w.warning_expression = "rs(2)(*i011*)";
  w.rule.when = {Condition::ge("I010", db::Value(0))};
  w.rule.fields = {
      FieldRule{.field = "M011", .shape = CodeShape::kHead3, .on_null = FieldRule::OnNull::kLeave},
      FieldRule{.field = generation == kZeroingGeneration ? "A014" : "M015",
                .shape = CodeShape::kHead6}};
  return w;
}

// Pass 6: rows of types 20, 23, 50 and 52 in every group (0, A000); another
// type within a group passes the rest of that group.
GroupedWalk typed20_walk(const PriceConversion& conv, int generation) {
  GroupedWalk w;
  w.group_fields = {"L000", "A000"};
  w.level = {db::Value(0)};
  w.type_field = "I000";
  w.low = 20;
  w.high = 52;
  // The range 20..52 bounds the seeks, and the within list passes the rest of a group at any other
  // type. Example: a group holding types 20, 30 and 50 in index order stops at 30, so its type 50
  // rows are not handled.
  w.within = {20, 23, 50, 52};
  w.rest_fields = {"L010", "L003", "L011"};
  w.warning_number = conv.i000_warning;
  w.warning_expression = "rs(2)(*i000*)";
  // Both 20 and 23 stay in the walk, but the rule converts only the type of this generation, with
  // 50 and 52 always converted.
  const int generation_type = generation == kZeroingGeneration ? 20 : 23;
  w.rule.when = {Condition::in("I000", {db::Value(generation_type), db::Value(50), db::Value(52)})};
  w.rule.fields = {FieldRule{.field = "M010", .shape = CodeShape::kHead3}};
  return w;
}

// Pass 7: one group of a name table, rows with L004 = 1 and kind "B".
PrefixWalk names_walk(int group, int generation) {
  PrefixWalk w;
  w.group_fields = {"L000"};
  w.group = {db::Value(group)};
  w.code_field = "A010";
  w.rest_fields = {"L001", "D000", "D001"};
  w.rule.when = {Condition::eq("L004", db::Value(1)), Condition::eq("A006", db::Value("B"))};
  w.rule.fields = {FieldRule{.field = "A010", .test_prefix = true, .extra = zero_mark(generation)}};
  return w;
}

// Each entry walks one group only, since across_groups is false. A table listed twice, such as
// T154 with groups 1 and 0, is opened and closed once per entry.
void reference_pass(ConversionRun& run, std::span<const TableGroup> list) {
  for (const TableGroup& entry : list) {
    prefix_walk(run, open_step(run, entry.table, "Key02", kReferenceCaption),
                reference_table_walk(entry.group, run.generation(), /*across_groups=*/false));
    run.close_slot(kTableSlot);
  }
}

// One loop drives prefix_walk, sequential_walk or grouped_walk, and the same walk description
// serves every table of the list.
template <typename Walk, typename Run>
void table_pass(ConversionRun& run, std::span<const std::string_view> tables,
                std::string_view index, const Walk& walk, Run walker) {
  for (std::string_view table : tables) {
    walker(run, open_step(run, table, index, kCodeCaption), walk);
    run.close_slot(kTableSlot);
  }
}

void all_passes(ConversionRun& run, const PriceConversion& conv, const PriceTables& form) {
  const int generation = run.generation();
  reference_pass(run, form.reference);
  // Pass 2 runs only outside the zeroing generation.
  if (generation != kZeroingGeneration) {
    for (std::string_view table : form.keyed) {
      // The walk sets the indexes it needs (Key00, then Key01).
      two_phase_key_conversion(run, open_step(run, table, "Key00", kCodeCaption), TwoPhaseWalk{});
      run.close_slot(kTableSlot);
    }
  }
  table_pass(run, form.by_code, "Key01", by_code_walk(generation), prefix_walk);
  table_pass(run, form.lines, "Key00", lines_walk(), sequential_walk);
  table_pass(run, form.typed5, "Key02", typed5_walk(conv, generation), grouped_walk);
  table_pass(run, form.typed20, "Key00", typed20_walk(conv, generation), grouped_walk);
  for (const TableGroup& entry : form.names) {
    prefix_walk(run, open_step(run, entry.table, "Key02", kCodeCaption),
                names_walk(entry.group, generation));
    run.close_slot(kTableSlot);
  }
}

}  // namespace

PriceTarget price_target(const PriceConversion& conv, const std::string& label) {
  // The checks run in order, main first, so a label equal to both the main and the export label
  // counts as main.
  if (label.empty() || label == conv.main_label) return PriceTarget::kMain;
  if (label == conv.export_label) return PriceTarget::kExportSet;
  const auto& lists = conv.price_list_labels;
  if (std::find(lists.begin(), lists.end(), label) != lists.end()) return PriceTarget::kPriceList;
  return PriceTarget::kNone;
}

bool convert_price_database(rc::RunContext& ctx, const PriceConversion& conv,
                            const std::string& path, std::string& table_name, int generation) {
  const PriceTarget target = price_target(conv, ctx.gstrname);
  auto passes = [&](ConversionRun& run) {
    switch (target) {
      case PriceTarget::kMain:
        all_passes(run, conv, conv.main);
        break;
      case PriceTarget::kExportSet:
        all_passes(run, conv, conv.export_set);
        break;
      case PriceTarget::kPriceList:
        reference_pass(run, kPriceListReference);
        break;
      case PriceTarget::kNone:
        break;
    }
  };
  // The last argument is false for kNone, the one target whose passes lambda does nothing.
  return run_conversion(ctx, conv.procedure, path, table_name, generation, passes,
                        target != PriceTarget::kNone);
}

}  // namespace zq::codeconv
