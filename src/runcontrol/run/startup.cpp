#include "runcontrol/run/startup.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/env/env.h"
#include "platform/env/install_settings.h"
#include "platform/env/path.h"
#include "platform/env/version.h"
#include "platform/ui/ui.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run/passwords_ahead.h"
#include "runcontrol/frame/records_under_way.h"
#include "runcontrol/run_context.h"
#include "runcontrol/run/run_modes.h"
#include "runcontrol/run/settings_files.h"
#include "runcontrol/run/startup_steps.h"
#include "runcontrol/run/teardown.h"
#include "runcontrol/frame/update_log.h"

namespace zq::rc {
namespace {

constexpr std::string_view kTitle = "確認";

std::string describe(const std::exception& e) {
  if (const auto* dbe = dynamic_cast<const db::Error*>(&e)) return dbe->description();
  return e.what();
}

void info_box(RunContext& ctx, const std::string& text) {
  ctx.ui.beep();
  ctx.ui.message_box(text, kTitle, ui::Icon::Information, ui::Buttons::Ok);
}

// What the update log lacks, and the records under way it holds that the
// run could not settle, said where it outlasts the window and where a run
// shows no closing box (the continuous run, the folder mode): see
// Ui::report.
void report_log_faults(RunContext& ctx) {
  try {
    const std::string faults = log_faults_text(ctx);
    if (!faults.empty()) ctx.ui.report(faults);
  } catch (...) {
    // The exit status still says that the run failed.
  }
}

// The end of a run that met an unexpected error in its own steps. The log,
// the window and the pointer are left as they are: they end with the
// process. No update-log record is written.
void last_resort(RunContext& ctx, const std::string& description) {
  try {
    info_box(ctx, description + " エラーが発生しました。");
    delete_zqw_log(ctx);
  } catch (...) {
  }
  try {
    save_verflg(ctx);
  } catch (...) {
  }
  report_log_faults(ctx);
}

}  // namespace

std::string join_command(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += args[i];
  }
  return line;
}

std::string find_root_folder(RunContext& ctx) {
  std::string root = ctx.env.get_setting(ctx.app_name(), "setup", "path");
  if (!root.empty()) return root;
  // A program in a folder named "sys" (any case) lies in the installation:
  // its parent is the root. Unlike on the original's file system, the path
  // keeps its case, since Linux file names are case-sensitive.
  const std::string& app = ctx.gstrapp;
  if (app.size() >= 5 && env::iequals(std::string_view(app).substr(app.size() - 5), "/sys/")) {
    root = app.substr(0, app.size() - 5);
    env::Status st = ctx.env.save_setting(ctx.app_name(), "setup", "path", root);
    if (!st.ok()) throw std::runtime_error(st.message());
  }
  return root;
}

void form_load(RunContext& ctx) {
  ctx.ui.set_caption("データベースのバージョンアップ " + env::version_text());
  // Centred on the screen; in a continuous run lower down.
  ctx.ui.set_lowered(ctx.continuous());
  // A user's close is refused for the whole run; the teardown closes the
  // window itself.
  ctx.ui.refuse_user_close(true);
}

void take_run_number(RunContext& ctx) {
  if (rs_movelast(ctx, 0) != 0) {
    release_log_reads(ctx);
    ctx.run = 1;
    ctx.seq = 0;
    return;
  }
  db::Recordset& rs = ctx.rs[0];
  std::int64_t run = rs.get("L000").to_int();
  std::int64_t seq = rs.get("L001").to_int();
  // The log stays open for the whole run: idle, it must not keep other
  // programs from writing it.
  release_log_reads(ctx);
  if (ctx.continuous()) {
    ctx.run = static_cast<std::int32_t>(run);
    ctx.seq = static_cast<std::int32_t>(seq);
    return;
  }
  if (run >= std::numeric_limits<std::int32_t>::max()) {
    throw db::Error(db::err::kOverflow, "オーバーフローしました。");
  }
  ctx.run = static_cast<std::int32_t>(run + 1);
  ctx.seq = 0;
}

std::unique_ptr<env::FileLock> take_run_lock(RunContext& ctx) {
  std::unique_ptr<env::FileLock> lock;
  bool waited = false;
  const env::Status s = wait_for_lock(ctx, ctx.gstrsys + std::string(kRunLockName), kLockWaits,
                                      [&] {
                                        waited = true;
                                        set_kind_line(ctx, kRunLockWaitText);
                                      },
                                      &lock);
  if (waited) set_kind_line(ctx, "");
  if (s.code() == EWOULDBLOCK) return nullptr;
  if (!s.ok()) throw std::runtime_error(s.message());
  return lock;
}

int run_program(env::Env& env, ui::Ui& ui, const std::vector<std::string>& args,
                const RunModes& modes) {
  // Declared before the context that points at it, so it outlives it.
  env::InstallSettings settings;
  // Held from the start-up to the end of the teardown.
  std::unique_ptr<env::FileLock> run_lock;
  RunContext ctx(env, ui);
  ctx.command = join_command(args);
  try {
    ctx.gstrapp = env.program_folder();
    read_settings_files(ctx);
    std::string root = find_root_folder(ctx);
    ctx.gstrsys = root + "/sys/";

    // A workgroup file or log that cannot be looked at, or whose path holds
    // something other than a file (a folder), ends the start-up through the
    // error box, with the reason naming the path (PathFault).
    const std::string workgroup = ctx.gstrsys + "ZQSYS.MDW";
    if (!regular_file_there(ctx, workgroup)) {
      info_box(ctx, "システムのセットアップを確認してください。");
      save_verflg(ctx);
      return 1;
    }
    // The passwords and the category belong to the installation: they are
    // read from its settings file in the system folder.
    settings = env::load_install_settings(env, ctx.gstrsys);
    ctx.settings = &settings;
    for (const std::string& w : settings.warnings) warning_box(ctx, w);
    ctx.ws = db::Workspace(workgroup, std::string(kWorkgroupUser), settings.workgroup_password);

    ui.busy(true);
    form_load(ctx);
    ui.show();
    ui.set_progress_visible(true);
    ui.set_progress_max(10);
    ui.advance_progress();
    ui.advance_progress();

    // One run at a time in an installation: a second run waits for the
    // first before it opens the log or any database.
    run_lock = take_run_lock(ctx);
    if (!run_lock) {
      info_box(ctx, std::string(kRunLockTimeoutText));
      end_window(ctx);
      save_verflg(ctx);
      return 1;
    }

    const std::string log = ctx.gstrsys + "ZQS.MDB";
    if (choose_mode(ctx.command) == RunMode::full) check_log_and_system_passwords_ahead(ctx, log);
    if (!regular_file_there(ctx, log)) {
      info_box(ctx, log + " がありません。メンテナンスの確認してください。");
      end_window(ctx);
      save_verflg(ctx);
      return 1;
    }
    ctx.db[0] = ctx.ws.open_database(log, false, false, settings.system_password);
    ctx.rs[0] = ctx.db[0].open_recordset("T000");
    ctx.rs[0].set_index("Key00");
    take_run_number(ctx);

    // The category is fixed before any upgrade runs; only the settlement of
    // category 5 in the run modes may change it.
    ctx.gintkub = settings.category;

    if (modes) modes(ctx);
  } catch (const std::exception& e) {
    last_resort(ctx, describe(e));
    return 1;
  } catch (...) {
    last_resort(ctx, "unknown error");
    return 1;
  }
  // Every mode has made its last attempt at the records under way; one
  // that showed no box (the folder mode, the continuous run) makes it here.
  settle_records_by_run_end(ctx);
  const bool failed = run_failed(ctx);
  const bool flag_saved = teardown(ctx);
  report_log_faults(ctx);
  // A run whose flag was not saved did its upgrades, but the estimation
  // program cannot tell that it ran: the run does not end as a success.
  return failed || !flag_saved ? 2 : 0;
}

}  // namespace zq::rc
