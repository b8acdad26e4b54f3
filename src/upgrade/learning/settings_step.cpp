/*
 * Shared frame for steps that edit T330. run_settings_step holds an update-data connection and a
 * read transaction only when the step names a defaults rule. It opens the recordsets through
 * StepSlots, passes a SettingsTable to the step's work, and writes the step record only after
 * every scoped object is gone.
 */
#include "upgrade/learning/settings_step.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/db/database.h"
#include "platform/db/read_transaction.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/update_db.h"

namespace zq::learning {

bool has_settings_table(const db::Database& database) {
  // A linear, case-exact comparison over the database's table list.
  for (const std::string& name : database.table_names()) {
    if (name == kSettingsTable) return true;
  }
  return false;
}

// Runs on normal exit and when work throws, so slots 2 and 3 never stay held past the step; it
// releases both slots whichever of them were opened.
StepSlots::~StepSlots() {
  rc::release_rs_slot(ctx_, kTableSlot);
  rc::release_rs_slot(ctx_, kDefaultsSlot);
}

db::Recordset& StepSlots::open_settings() {
  db::Recordset& rs = ctx_.rs[kTableSlot];
  rs = ctx_.db[2].open_recordset(std::string(kSettingsTable));
  rs.set_index("Key00");
  return rs;
}

db::Recordset& StepSlots::open_defaults(rc::SuffixRule rule) {
  db::Recordset& rs = ctx_.rs[kDefaultsSlot];
  rs = ctx_.db[3].open_recordset(defaults_table_name(ctx_.gintkub, rule));
  rs.set_index("Key00");
  return rs;
}

void run_settings_step(rc::UpgradeContext& u, const SettingsStep& step,
                       const std::function<void(SettingsTable&)>& work) {
  {
    std::unique_ptr<rc::UpdateDb> update;
    if (step.defaults) update = std::make_unique<rc::UpdateDb>(u.rc);
    // The step seeks its defaults item by item: one read transaction on the
    // update-data database for the step, not a lock taken per seek.
    std::optional<db::ReadTransaction> reads;
    // reads is declared after update, so it is destroyed first: the transaction ends before the
    // update-data database it reads is released.
    if (update) reads.emplace(update->db());
    if (has_settings_table(u.database())) {
      u.step_caption(step.caption);
      StepSlots slots(u.rc);
      db::Recordset& rows = slots.open_settings();
      db::Recordset* defaults = step.defaults ? &slots.open_defaults(*step.defaults) : nullptr;
      SettingsTable t(u.rc, rows, defaults);
      work(t);
    }
  }
  // Outside the inner block, so recordsets, transaction and update database are released before
  // the record is written. A step that throws never reaches the record.
  u.step_record(step.number, kSettingsTable);
}

}  // namespace zq::learning
