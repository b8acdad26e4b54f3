// The learning step procedures in program order. data_update_d_sub01 holds
// steps 24 to 35 (there is no step 29), data_update_d_sub02 steps 36 to 50
// (there is no step 37).
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/learning_upgrade.h"

namespace zq::learning {

namespace {

const rc::Block kSub01[] = {
    {24, restructure_settings_table, "restructure_settings_table"},
};

}  // namespace

std::span<const rc::Block> steps_sub01() { return kSub01; }
std::span<const rc::Block> steps_sub02() { return {}; }

}  // namespace zq::learning
