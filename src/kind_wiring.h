// Which procedure upgrades each database kind in the program. One line per
// kind: a kind that is not built yet is left empty here and does nothing
// (the run control skips an empty callable), so adding a kind replaces its
// line only.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codeconv/code_key.h"
#include "platform/db/error.h"
#include "runcontrol/kind_drivers.h"
#include "runcontrol/run_context.h"
#include "upgrade/design/design_upgrade.h"
#include "upgrade/learning/learning_upgrade.h"
#include "upgrade/other/other_upgrade.h"
#include "upgrade/standard/standard_upgrade.h"
#include "upgrade/system/system_upgrade.h"
#include "upgrade/user/user_upgrade.h"

namespace zq {

inline rc::KindDrivers make_kind_drivers() {
  rc::KindDrivers k;
  k.category_resolve = standard::category_resolve;
  k.data_update_sys = upgrade::data_update_sys;
  k.data_update_link = upgrade::data_update_link;
  k.data_update_a = design::data_update_a;
  k.data_update_b = [](rc::RunContext& ctx, int flag) { standard::data_update_b(ctx, flag); };
  k.data_update_c = user::data_update_c;
  k.data_update_d = learning::data_update_d;
  k.data_update_e = other::data_update_e;
  k.data_update_a_sub = design::data_update_a_sub;
  k.data_update_b_sub = [](rc::RunContext& ctx, const std::string& path, const std::string& name,
                           const std::string& label, const std::string& work_path) {
    standard::data_update_b_sub(ctx, path, name, label, work_path);
  };
  k.data_update_c_sub = [](rc::RunContext& ctx, const std::string& path, const std::string& name,
                           const std::string& label, const std::string& work_path,
                           const std::string& standard_path) {
    user::data_update_c_sub(ctx, path, name, label, work_path, standard_path);
  };
  k.data_update_d_sub = learning::data_update_d_sub;
  k.data_update_e_sub = other::data_update_e_sub;
  k.code_key = [](rc::RunContext& ctx, std::string_view code) {
    std::optional<std::string> label = codeconv::code_key(ctx, code);
    if (!label) throw db::Error(db::err::kTypeMismatch, std::string(codeconv::kSetCodeNotNumeric));
    return *label;
  };
  return k;
}

}  // namespace zq
