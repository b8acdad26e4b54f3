// Step 69: the user's "ミルベア設定" re-initialised by the estimation
// system's parameter component, then the code formats of category 10.
#include <string>
#include <string_view>

#include "platform/db/recordset.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/ops/parameter_component.h"
#include "runcontrol/run_context.h"
#include "upgrade/learning/learning_upgrade.h"
#include "upgrade/learning/settings_step.h"
#include "upgrade/learning/blocks_v52_v69.h"

namespace zq::learning {

namespace {

const Group kIni{"INI", -1};
constexpr std::string_view kSetting = "ミルベア設定";
constexpr std::string_view kNewValue = "設定値";

// M010 of the current row of T330, a Null read as the empty text.
std::string current_value(SettingsTable& t) { return rc::snull(t.ctx(), kTableSlot, "M010").to_text(); }

// The value the setting starts from: the middle level's row when there is
// one (also when empty), else the product's, else the empty text.
std::string initial_value(SettingsTable& t) {
  for (int level : {1, 0}) {
    if (t.find(level, kIni, kSetting)) return current_value(t);
  }
  return {};
}

// Asks the parameter component for the user's value set back to its initial
// value and stores what it answers. No user's value, a false answer or an
// answer without a value leave the setting as it is.
void reinitialise_setting(SettingsTable& t, rc::Dictionary& request) {
  if (!t.find(kUserLevel, kIni, kSetting)) return;
  const std::string current = current_value(t);
  if (current.empty()) return;
  const std::string initial = initial_value(t);

  request.remove_all();
  request.add("モード", db::Value("ミルベア設定学習初期化"));
  request.add("ProKubu", db::Value(t.ctx().gintkub));
  request.add(kSetting, db::Value(current));
  request.add("初期値", db::Value(initial));

  rc::ParameterComponent& component = rc::parameter_component(t.ctx());
  if (!component.call(request)) return;
  if (!request.exists(kNewValue)) return;
  const db::Value& answered = request.item(kNewValue);
  if (answered.is_null()) {
    throw rc::UpgradeError("パラメータコンポーネントの応答の " + std::string(kNewValue) +
                           " が Null のため、文字列として読めません。");
  }
  const std::string value = answered.to_text();

  if (!t.find(kUserLevel, kIni, kSetting)) return;
  db::Recordset& rs = t.rows();
  rs.edit();
  rs.set("M010", db::Value(value));
  rs.update();
}

}  // namespace

void reinitialise_through_parameter_component(rc::UpgradeContext& u) {
  // The request lives for this step only: no other step of the procedure
  // uses it.
  rc::Dictionary request;
  run_settings_step(u, {69, "初期値、設定値 更新中", std::nullopt}, [&](SettingsTable& t) {
    // Export sets carry labels of their own and are not re-initialised.
    if (u.label() == kLearningLabel) reinitialise_setting(t, request);
    if (u.rc.gintkub == 10) apply_category10_code_formats(t);
  });
}

}  // namespace zq::learning
