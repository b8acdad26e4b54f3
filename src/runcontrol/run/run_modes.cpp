#include "runcontrol/run/run_modes.h"

#include <string>

#include "platform/ui/ui.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/kind_drivers.h"
#include "runcontrol/run/passwords_ahead.h"
#include "runcontrol/frame/records_under_way.h"
#include "runcontrol/run_context.h"
#include "runcontrol/run/single_command.h"
#include "runcontrol/frame/update_log.h"

namespace zq::rc {

RunMode choose_mode(std::string_view command) {
  if (!command.empty() && command.front() == 'M') return RunMode::folder;
  // "Fewer than two characters" counts characters: "Ｕ" is one.
  if (char_count(command) < 2) return RunMode::full;
  return RunMode::single;
}

void run_modes(RunContext& ctx, const KindDrivers& kinds) {
  switch (choose_mode(ctx.command)) {
    case RunMode::folder:
      folder_run(ctx, kinds);
      break;
    case RunMode::full:
      full_run(ctx, kinds);
      break;
    case RunMode::single:
      single_database_run(ctx, kinds);
      break;
  }
}

void start_kind(RunContext& ctx, std::string_view caption) {
  ctx.ui.advance_progress();
  set_kind_line(ctx, caption);
}

bool run_failed(const RunContext& ctx) {
  return ctx.run == -1 || ctx.lost_records.count > 0 || ctx.unconfirmed_log.count > 0 ||
         !ctx.unsettled_records.empty();
}

std::string failure_text(const RunContext& ctx) {
  std::string text(ctx.run == -1 ? kFailedText : kLogIncompleteText);
  const std::string faults = log_faults_text(ctx);
  if (!faults.empty()) text += "\n" + faults;
  return text;
}

void failure_or_restart_question(RunContext& ctx) {
  // The box tells how the run ended, the update log's records under way
  // included.
  settle_records_by_run_end(ctx);
  ctx.ui.beep();
  if (run_failed(ctx)) {
    ctx.ui.message_box(failure_text(ctx), "確認", ui::Icon::Information, ui::Buttons::Ok);
    return;
  }
  ctx.restart_answer = ctx.ui.message_box(kRestartQuestion, "確認", ui::Icon::None,
                                          ui::Buttons::YesNo);
}

bool settle_category(RunContext& ctx, const KindDrivers& kinds) {
  if (ctx.gintkub == 5 && kinds.category_resolve) kinds.category_resolve(ctx);
  return ctx.run != -1;
}

void full_run(RunContext& ctx, const KindDrivers& kinds) {
  // A settlement that failed leaves every kind out (below, by the run
  // number) and ends with the failure box.
  if (settle_category(ctx, kinds)) check_passwords_ahead(ctx);

  // Each kind starts only while no upgrade has failed; the run number never
  // comes back from -1, so the kinds after a failure are all skipped.
  struct Step {
    std::string_view caption;
    const KindDrivers::Driver* driver;
  };
  const Step before_standard[] = {{kCaptionSystem, &kinds.data_update_sys},
                                  {kCaptionWork, &kinds.data_update_link},
                                  {kCaptionDesign, &kinds.data_update_a}};
  const Step after_standard[] = {{kCaptionUser, &kinds.data_update_c},
                                 {kCaptionLearning, &kinds.data_update_d},
                                 {kCaptionOther, &kinds.data_update_e}};
  auto run_step = [&](const Step& s) {
    if (ctx.run == -1) return;
    start_kind(ctx, s.caption);
    if (*s.driver) (*s.driver)(ctx);
  };
  for (const Step& s : before_standard) run_step(s);
  // The standard kind is one step with two calls: the databases, then their
  // companion files, the second even when the first failed.
  if (ctx.run != -1) {
    start_kind(ctx, kCaptionStandard);
    if (kinds.data_update_b) {
      kinds.data_update_b(ctx, 0);
      kinds.data_update_b(ctx, -1);
    }
  }
  for (const Step& s : after_standard) run_step(s);

  set_kind_line(ctx, "");
  if (!ctx.continuous()) failure_or_restart_question(ctx);
}

}  // namespace zq::rc
