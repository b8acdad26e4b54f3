// The boxes the helpers show: warnings, caught errors and the
// unexpected-select warning.
#include <string>
#include <string_view>

#include "platform/ui/ui.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

namespace {
// Title of every box shown here, warning and critical alike.
constexpr std::string_view kTitle = "確認";
}  // namespace

void warning_box(RunContext& ctx, std::string_view prompt) {
  ctx.ui.beep();
  ctx.ui.message_box(prompt, kTitle, ui::Icon::Exclamation, ui::Buttons::Ok);
}

void critical_box(RunContext& ctx, std::string_view description) {
  ctx.ui.beep();
  // Unlike warning_box, this box carries a Help button beside OK.
  ctx.ui.message_box(description, kTitle, ui::Icon::Critical, ui::Buttons::OkHelp);
}

std::string unexpected_select_text(std::string_view module, int number, std::string_view procedure,
                                   std::string_view expression, std::string_view value) {
  // For module "zqkglob", number 2, procedure "snull", expression "left$(txt, 1)" and value "X"
  // this yields "予期しない select 文です。[zqkglob] 2 (snull) left$(txt, 1) = X".
  std::string text = "予期しない select 文です。[";
  text.append(module).append("] ").append(std::to_string(number)).append(" (");
  text.append(procedure).append(") ").append(expression).append(" = ").append(value);
  return text;
}

void unexpected_select(RunContext& ctx, std::string_view module, int number,
                       std::string_view procedure, std::string_view expression,
                       std::string_view value) {
  // Only the box is shown; the caller chooses its own result afterwards.
  warning_box(ctx, unexpected_select_text(module, number, procedure, expression, value));
}

}  // namespace zq::rc
