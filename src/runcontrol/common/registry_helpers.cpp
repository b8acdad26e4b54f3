// Writing a machine-wide registry value.
#include <exception>
#include <string>
#include <string_view>

#include "platform/env/env.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

int reg_setvalue(RunContext& ctx, std::uint32_t root, std::string_view subkey,
                 std::string_view value_name, std::uint32_t type, const db::Value& data,
                 std::string* reason) {
  // Only string values under the machine-wide root are written; the store
  // keeps them in CP932 and refuses a text that CP932 cannot hold.
  if (type != kRegSz || root != kHkeyLocalMachine) return 0;
  try {
    const env::Status s = ctx.env.set_machine_value(subkey, value_name, data.to_text());
    if (s.ok()) return -1;
    if (reason != nullptr) *reason = s.message();
  } catch (const std::exception& e) {
    if (reason != nullptr) *reason = e.what();
  } catch (...) {
  }
  return 0;
}

}  // namespace zq::rc
