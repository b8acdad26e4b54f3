#include "runcontrol/run/teardown.h"

#include <string>

#include "platform/env/env.h"
#include "platform/env/install_settings.h"
#include "platform/ui/ui.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

void close_log(RunContext& ctx) {
  release_rs_slot(ctx, 0);
  release_db_slot(ctx, 0);
}

void delete_zqw_log(RunContext& ctx) {
  if (!ctx.continuous()) return;
  const std::string log = ctx.gstrapp + "ZQW.LOG";
  // One that cannot be looked at may be there: its deletion is tried too.
  // The deletion is done as far as it can be; the upgrades stand either way.
  bool there = true;
  try {
    there = yes(file_exists(ctx, log));
  } catch (const PathFault&) {
  }
  if (there) (void)ctx.env.delete_file(log);
}

void end_window(RunContext& ctx) {
  ctx.ui.advance_progress();
  ctx.ui.set_progress_visible(false);
  ctx.ui.refuse_user_close(false);
  ctx.ui.hide();
  ctx.ui.busy(false);
}

void restart_program(RunContext& ctx) {
  if (ctx.restart_answer != ui::kYes) return;
  std::string error;
  if (ctx.settings == nullptr) {
    error = "インストール設定が読み込まれていません。";
  } else {
    const env::Command& cmd = (ctx.gintkub == 6 || ctx.gintkub == 19)
                                  ? ctx.settings->pavisto_command
                                  : ctx.settings->zq_command;
    if (cmd.empty()) {
      error = "インストール設定に再起動するプログラムがありません。";
    } else {
      env::Status st = ctx.env.start_program(cmd);
      if (!st.ok()) error = st.message();
    }
  }
  if (error.empty()) return;
  ctx.ui.beep();
  ctx.ui.message_box(error + " エラーが発生しました。", "確認", ui::Icon::Information,
                     ui::Buttons::Ok);
}

bool save_verflg(RunContext& ctx) {
  const env::Status st = ctx.env.save_setting(ctx.app_name(), "mainte", "Mainte.verflg", "1");
  if (st.ok()) return true;
  // The closing box has gone by now, so the reason goes where it outlives
  // the window; the exit status tells the caller.
  ctx.ui.report(std::string(kVerflgNotSavedText) + "\n" + st.message());
  return false;
}

bool teardown(RunContext& ctx) {
  close_log(ctx);
  delete_zqw_log(ctx);
  end_window(ctx);
  restart_program(ctx);
  return save_verflg(ctx);
}

}  // namespace zq::rc
