// The single-database mode: one database named on the command line, upgraded
// by its kind's driver (or, with a set code, by its upgrade frame).

#include <exception>
#include <string>
#include <string_view>

#include "platform/db/error.h"
#include "platform/env/env.h"
#include "platform/env/path.h"
#include "platform/ui/ui.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/kind_drivers.h"
#include "runcontrol/frame/records_under_way.h"
#include "runcontrol/run_context.h"
#include "runcontrol/run/run_modes.h"
#include "runcontrol/run/single_command.h"
#include "runcontrol/frame/update_log.h"

namespace zq::rc {
namespace {

void fail(RunContext& ctx, const std::string& message, const std::string& detail) {
  log_write(ctx, 0, ctx.gstrfile, "", "", kLogError, message, detail);
  ctx.run = -1;
}

// The database named on the command line must exist, and a kind whose driver
// looks its database up in S000 must have its row there: otherwise the
// driver would find nothing to do and the run would report success for a
// database that was never touched. A missing piece is a failure with an
// error record. So is a database that cannot be looked at, or a path that
// holds something other than a file (a folder, a FIFO), with the reason.
bool target_ready(RunContext& ctx, std::string_view s000_code) {
  const std::string shown = ctx.gstrfile.empty() ? std::string("(なし)") : env::file_name(ctx.gstrfile);
  const env::Presence target = ctx.env.presence(ctx.gstrfile);
  if (target.absent()) {
    fail(ctx, shown + " がありません。", "");
    return false;
  }
  if (target.unknown()) {
    fail(ctx, shown + " を調べられませんでした。", target.status().message());
    return false;
  }
  if (!target.file()) {
    fail(ctx, shown + " はファイルではありません。", target.as_file().message());
    return false;
  }
  if (s000_code.empty()) return true;
  try {
    db::Database sys = dblist::open_system_database(ctx);
    db::Recordset list = dblist::open_list(sys);
    list.seek("=", {db::Value(s000_code)});
    if (!list.no_match()) return true;
  } catch (const db::Error& e) {
    fail(ctx, "ZQsys.mdb を開けませんでした。", e.description());
    return false;
  }
  fail(ctx, "ZQsys.mdb の S000 に " + std::string(s000_code) + " がありません。", "");
  return false;
}

// A kind key that this line cannot upgrade (no kind at all, or a price-set
// kind given a set code): after the unexpected-select warning the run fails,
// since nothing was upgraded, with a record naming the key.
void unknown_kind(RunContext& ctx, int number) {
  const std::string& key = ctx.strkub;
  unexpected_select(ctx, kModuleRun, number, "main", "strkub", key);
  fail(ctx, "種別 " + (key.empty() ? std::string("(なし)") : key) + " は更新できる種別ではありません。",
       "");
}

// Starts the kind's part of the run: its caption, then the checks of its
// target (`s000_code` empty: no list row needed).
bool begin_kind(RunContext& ctx, std::string_view caption, std::string_view s000_code) {
  start_kind(ctx, caption);
  return target_ready(ctx, s000_code);
}

// The kinds upgraded alike with or without a set code: the system, work and
// design databases. False when the kind key is none of them.
bool common_kind(RunContext& ctx, const KindDrivers& k) {
  const std::string& key = ctx.strkub;
  if (key == "sys") {
    if (begin_kind(ctx, kCaptionSystem, "") && k.data_update_sys) k.data_update_sys(ctx);
  } else if (key == "link") {
    if (begin_kind(ctx, kCaptionWork, dblist::kWorkRow) && k.data_update_link) k.data_update_link(ctx);
  } else if (key == "data") {
    if (begin_kind(ctx, kCaptionDesign, dblist::kDesignRow) && k.data_update_a) k.data_update_a(ctx);
  } else {
    return false;
  }
  return true;
}

void with_set_code(RunContext& ctx, const KindDrivers& k) {
  if (common_kind(ctx, k)) return;
  const std::string& f = ctx.gstrfile;
  const std::string& label = ctx.gstrname;
  const std::string none;
  const std::string& key = ctx.strkub;
  if (key == "datb") {
    if (begin_kind(ctx, kCaptionStandard, "") && k.data_update_b_sub)
      k.data_update_b_sub(ctx, f, none, label, none);
  } else if (key == "datc") {
    if (begin_kind(ctx, kCaptionUser, "") && k.data_update_c_sub)
      k.data_update_c_sub(ctx, f, none, label, none, none);
  } else if (key == "datd") {
    if (begin_kind(ctx, kCaptionLearning, "") && k.data_update_d_sub)
      k.data_update_d_sub(ctx, f, none, label, none, none);
  } else if (key == "date") {
    if (begin_kind(ctx, kCaptionOther, "") && k.data_update_e_sub) k.data_update_e_sub(ctx, f, none, label);
  } else {
    unknown_kind(ctx, 4);
  }
}

void without_set_code(RunContext& ctx, const KindDrivers& k) {
  if (common_kind(ctx, k)) return;
  const std::string& key = ctx.strkub;
  if (key == "datb") {
    if (begin_kind(ctx, kCaptionStandard, dblist::kStandardRow) && k.data_update_b) k.data_update_b(ctx, 0);
  } else if (key == "datc") {
    if (begin_kind(ctx, kCaptionUser, dblist::kUserRow) && k.data_update_c) k.data_update_c(ctx);
  } else if (key == "datd") {
    if (begin_kind(ctx, kCaptionLearning, dblist::kLearningRow) && k.data_update_d) k.data_update_d(ctx);
  } else if (key == "date") {
    if (begin_kind(ctx, kCaptionOther, dblist::kOtherRow) && k.data_update_e) k.data_update_e(ctx);
  } else if (key == "ksob" || key == "sonb" || key == "ksoc" || key == "sonc") {
    // Price-set files are recognised and left as they are.
  } else {
    unknown_kind(ctx, 5);
  }
}

}  // namespace

void single_database_run(RunContext& ctx, const KindDrivers& kinds) {
  if (!settle_category(ctx, kinds)) {
    // Nothing is upgraded: the failure box, whatever the selector.
    failure_or_restart_question(ctx);
    return;
  }

  SingleCommand c = parse_single_command(ctx.command);
  ctx.strkub = c.kind;
  if (!c.set_code.empty()) ctx.gstrname = kinds.code_key ? kinds.code_key(ctx, c.set_code) : "";
  // A relative name lies in the current folder; made whole here, as in the
  // folder mode, so that its records name the file itself and a later run
  // started elsewhere cannot take them for another file's.
  ctx.gstrfile = c.path.empty() ? c.path : absolute_path(ctx, c.path);

  if (!c.set_code.empty()) {
    ctx.gintsingle = 1;
    with_set_code(ctx, kinds);
  } else {
    without_set_code(ctx, kinds);
  }

  set_kind_line(ctx, "");
  settle_records_by_run_end(ctx);
  if (run_failed(ctx)) {
    failure_or_restart_question(ctx);
  } else if (c.selector == "S") {
    ctx.ui.beep();
    ctx.ui.message_box(kUpdatedText, "確認", ui::Icon::Information, ui::Buttons::Ok);
  } else if (c.selector != "K") {
    failure_or_restart_question(ctx);
  }
}

}  // namespace zq::rc
