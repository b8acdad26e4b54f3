#include "runcontrol/ops/update_db.h"

#include "platform/db/database.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/common/passwords.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

namespace {
constexpr int kUpdateSlot = 3;
}  // namespace

std::string update_db_path(const RunContext& ctx) { return ctx.gstrapp + "ZQW.mdb"; }

std::string template_lacks(std::string_view table, std::string_view field) {
  return "更新データ ZQW.mdb の " + std::string(table) + " に " + std::string(field) + " がありません。";
}

db::Database& open_update_db(RunContext& ctx, bool wait_first) {
  const std::string path = update_db_path(ctx);
  // Another copy of the program may hold the file; wait a while, then open
  // anyway: the engine itself reports a real conflict.
  if (wait_first) ldb_wait(ctx, path);
  ctx.db[kUpdateSlot] =
      ctx.ws.open_database(path, false, false, db_password(ctx, DbKind::update_data));
  return ctx.db[kUpdateSlot];
}

void close_update_db(RunContext& ctx) {
  ctx.db[kUpdateSlot].close();
  ctx.db[kUpdateSlot] = db::Database();
}

UpdateDb::UpdateDb(RunContext& ctx, bool wait_first)
    : ctx_(ctx), db_(&open_update_db(ctx, wait_first)) {}

UpdateDb::~UpdateDb() {
  try {
    close_update_db(ctx_);
  } catch (...) {
    // Closing never fails in a way the block could act on.
  }
}

}  // namespace zq::rc
