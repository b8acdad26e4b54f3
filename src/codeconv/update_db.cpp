/*
 * Opens ZQW.mdb under ctx.gstrapp into a slot, passing the settings' update password, or an empty
 * one when there are no settings.
 */
#include "codeconv/update_db.h"

#include "platform/env/install_settings.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {

void open_update_db_slot(rc::RunContext& ctx, int slot) {
  const std::string password = ctx.settings != nullptr ? ctx.settings->update_password : "";
  ctx.db[slot] = ctx.ws.open_database(ctx.gstrapp + "ZQW.mdb", false, false, password);
}

}  // namespace zq::codeconv
