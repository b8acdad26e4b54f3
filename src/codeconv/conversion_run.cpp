#include "codeconv/conversion_run.h"

#include <exception>

#include "codeconv/field_read.h"
#include "codeconv/generation.h"
#include "codeconv/rule_rewrite.h"
#include "platform/db/error.h"
#include "platform/ui/ui.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/frame/update_log.h"

namespace zq::codeconv {

ConversionRun::ConversionRun(rc::RunContext& ctx, const ProcedureInfo& proc,
                             std::string& table_name, int generation)
    : ctx_(ctx), proc_(proc), table_name_(table_name), generation_(generation) {}

char ConversionRun::prefix() const { return code_prefix(generation_); }

void ConversionRun::show_step(std::string_view text) { ctx_.ui.set_step_text(text); }

db::Recordset& ConversionRun::open_table(int slot, std::string_view table, std::string_view index) {
  close_slot(slot);
  db::Recordset& rs = ctx_.rs[slot];
  rs = ctx_.db[2].open_recordset(std::string(table));
  rs.set_index(std::string(index));
  return rs;
}

void ConversionRun::close_slot(int slot) {
  db::Recordset& rs = ctx_.rs[slot];
  if (rs.is_open()) rs.close();
  rs = db::Recordset();
}

std::optional<std::string> ConversionRun::lookup(std::string_view old_code) {
  const auto it = codes_.find(std::string(old_code));
  if (it == codes_.end()) return std::nullopt;
  if (!it->second.is_null()) return it->second.to_text();
  // A row without a new code: the recordset names the row in the error.
  db::Recordset& table = ctx_.rs[kConversionSlot];
  table.seek("=", {db::Value(old_code)});
  if (table.no_match()) return std::nullopt;
  return required_text(table, "A004");
}

void ConversionRun::load_codes() {
  // Key00 order, so that of rows with equal codes the first one counts, as
  // a seek on Key00 finds it.
  codes_.clear();
  db::Recordset& table = ctx_.rs[kConversionSlot];
  for (table.move_first(); !table.eof(); table.move_next()) {
    const db::Value code = table.get("A000");
    if (code.is_null()) continue;
    codes_.emplace(code.to_text(), table.get("A004"));
  }
}

bool ConversionRun::may_hold_null(const std::string& table, const std::vector<std::string>& fields) {
  if (fields.empty()) return false;
  std::vector<std::string> key{table};
  key.insert(key.end(), fields.begin(), fields.end());
  if (!has_codes()) {
    if (const auto it = null_answers_.find(key); it != null_answers_.end()) return it->second;
  }
  NullTest test;
  test.fields = fields;
  const bool answer = holds_null(ctx_.db[kTableSlot], table, test) != std::optional<bool>(false);
  if (!has_codes()) null_answers_.emplace(std::move(key), answer);
  return answer;
}

std::vector<std::pair<std::string, db::Value>> ConversionRun::code_map() const {
  return {codes_.begin(), codes_.end()};
}

namespace {

void close_conversion_slots(ConversionRun& run) {
  run.close_slot(kTableSlot);
  run.close_slot(kConversionSlot);
  run.close_slot(kDriverSlot);
}

// Chooses the conversion table and opens it. A generation without a table
// warns first and then fails on the opening of an unnamed table, so that
// the error record carries the engine's description.
void open_conversion_table(ConversionRun& run, std::string& table_name) {
  rc::RunContext& ctx = run.ctx();
  if (auto name = conversion_table_name(run.generation())) {
    table_name = *name;
  } else {
    rc::unexpected_select(ctx, rc::kModuleRun, run.procedure().number, run.procedure().name,
                          "i000", std::to_string(run.generation()));
  }
  rc::open_update_db(ctx, false);
  db::Recordset& rs = ctx.rs[kConversionSlot];
  rs = ctx.db[kConversionSlot].open_recordset(table_name);
  if (table_name.empty()) {
    // The engine accepted an empty name; no conversion table is chosen all
    // the same.
    throw db::Error(db::err::kTableNotFound, "変換テーブルがありません。");
  }
  rs.set_index("Key00");
  run.load_codes();
}

}  // namespace

bool run_conversion(rc::RunContext& ctx, const ProcedureInfo& proc, std::string_view path,
                    std::string& table_name, int generation,
                    const std::function<void(ConversionRun&)>& passes, bool open_conversion) {
  ConversionRun run(ctx, proc, table_name, generation);
  try {
    // Without a conversion nothing was opened, and slots the caller holds
    // stay as they are.
    if (open_conversion) {
      open_conversion_table(run, table_name);
      passes(run);
      close_conversion_slots(run);
    }
  } catch (const std::exception& e) {
    const auto* dbe = dynamic_cast<const db::Error*>(&e);
    const std::string description = dbe != nullptr ? dbe->description() : e.what();
    rc::log_rolled_back_error(ctx, path, table_name, description);
    // The caller's frame rolls its database back; recordsets left open on it
    // would only stand in the way.
    try {
      close_conversion_slots(run);
    } catch (const std::exception&) {
    }
    return false;
  }
  rc::log_write(ctx, 0, path, table_name, "", rc::kLogInfo, proc.closing_text, "");
  return true;
}

}  // namespace zq::codeconv
