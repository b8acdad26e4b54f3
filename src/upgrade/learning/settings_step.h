// The common shape of a learning step on the settings table T330: open the
// update-data database when the step reads defaults, find T330 (by its exact
// name, in the order the database lists its tables), show the step's
// caption, open T330 into recordset slot 2 and the category's defaults table
// into slot 3 (both on Key00), change the rows, close what was opened and
// write the step record "更新=N" ("zq学習.mdb T330 を更新しました。"). A
// database without T330 skips the work and still gets the record.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "runcontrol/ops/template_suffix.h"
#include "upgrade/learning/settings_table.h"

namespace zq::db {
class Database;
}  // namespace zq::db
namespace zq::rc {
class UpgradeContext;
struct RunContext;
}  // namespace zq::rc

namespace zq::learning {

// Recordset slots of the steps: the table changed, and the defaults table.
inline constexpr int kTableSlot = 2;
inline constexpr int kDefaultsSlot = 3;

// Whether the database has a table named exactly "T330".
bool has_settings_table(const db::Database& database);

// Releases recordset slots 2 and 3 at the end of a scope, also on failure.
class StepSlots {
 public:
  explicit StepSlots(rc::RunContext& ctx) : ctx_(ctx) {}
  ~StepSlots();
  StepSlots(const StepSlots&) = delete;
  StepSlots& operator=(const StepSlots&) = delete;

  // Opens T330 of db 2 into slot 2 on Key00.
  db::Recordset& open_settings();
  // Opens the defaults table of `rule` of db 3 into slot 3 on Key00.
  db::Recordset& open_defaults(rc::SuffixRule rule);

 private:
  rc::RunContext& ctx_;
};

struct SettingsStep {
  int number = 0;
  std::string_view caption = "初期値 更新中";
  // The category rule of the defaults table the step reads; none: the step
  // opens no update-data database.
  std::optional<rc::SuffixRule> defaults;
};

void run_settings_step(rc::UpgradeContext& u, const SettingsStep& step,
                       const std::function<void(SettingsTable&)>& work);

}  // namespace zq::learning
