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
#include "upgrade/other/other_upgrade.h"
#include "upgrade/system/system_upgrade.h"

namespace zq {

inline rc::KindDrivers make_kind_drivers() {
  rc::KindDrivers k;
  k.category_resolve = nullptr;   // standard upgrade
  k.data_update_sys = upgrade::data_update_sys;
  k.data_update_link = upgrade::data_update_link;
  k.data_update_a = design::data_update_a;
  k.data_update_b = nullptr;      // standard upgrade
  k.data_update_c = nullptr;      // user upgrade, first stage
  k.data_update_d = nullptr;      // learning upgrade
  k.data_update_e = other::data_update_e;
  k.data_update_a_sub = design::data_update_a_sub;
  k.data_update_b_sub = nullptr;  // standard upgrade, second stage
  k.data_update_c_sub = nullptr;  // user upgrade, second stage
  k.data_update_d_sub = nullptr;  // learning upgrade
  k.data_update_e_sub = other::data_update_e_sub;
  k.code_key = [](rc::RunContext& ctx, std::string_view code) {
    std::optional<std::string> label = codeconv::code_key(ctx, code);
    if (!label) throw db::Error(db::err::kTypeMismatch, std::string(codeconv::kSetCodeNotNumeric));
    return *label;
  };
  return k;
}

}  // namespace zq
