/*
 * Opens and reads the database list S000 of ZQsys.mdb in two ways. Drivers use the shared slot
 * pair db 1 and rs 1 through run_list_walk, which closes both on every way out and turns an error
 * escaping the walk into an error record and run -1. The standard path lookup uses local handles
 * instead and leaves the slots alone. Text fields are read with Null as the empty text.
 */
#include "runcontrol/ops/database_list.h"

#include "runcontrol/frame/frame.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/frame/update_log.h"
#include "runcontrol/common/passwords.h"
#include "runcontrol/run_context.h"

namespace zq::dblist {

std::string system_database_path(const rc::RunContext& ctx) { return ctx.gstrsys + std::string(kFile); }

db::Database open_system_database(rc::RunContext& ctx) {
  return ctx.ws.open_database(system_database_path(ctx), false, false,
                              rc::db_password(ctx, rc::DbKind::system));
}

db::Recordset open_list(db::Database& system) {
  db::Recordset list = system.open_recordset(std::string(kTable));
  list.set_index(std::string(kIndex));
  return list;
}

db::Recordset& open_list_slots(rc::RunContext& ctx) {
  // The database goes into db 1 before the list is opened, because the list is opened on the
  // database now held in that slot.
  ctx.db[kSlot] = open_system_database(ctx);
  ctx.rs[kSlot] = open_list(ctx.db[kSlot]);
  return ctx.rs[kSlot];
}

void run_list_walk(rc::RunContext& ctx, std::string_view m010, const std::function<void()>& walk) {
  // The guard is made before the open, so a half-done open is still closed (for example, db 1
  // filled and the list open failing).
  ListSlotsGuard slots(ctx);
  try {
    open_list_slots(ctx);
    walk();
  } catch (const std::exception& e) {
    // Database-layer errors give their own description, and any other exception gives its what()
    // text.
    const db::Error* de = dynamic_cast<const db::Error*>(&e);
    rc::log_write(ctx, 0, system_database_path(ctx), kTable, "", rc::kLogError, m010,
                  de != nullptr ? de->description() : std::string(e.what()));
    ctx.run = -1;
  }
}

void close_list_slots(rc::RunContext& ctx) noexcept {
  rc::release_rs_slot(ctx, kSlot);
  rc::release_db_slot(ctx, kSlot);
}

std::string text(const db::Recordset& list, std::string_view field) {
  const db::Value v = list.get(field);
  return v.is_null() ? std::string() : v.to_text();
}

rc::FrameArgs row_frame_args(const rc::RunContext& ctx, const db::Recordset& list,
                             std::string_view code, std::string_view kind_key,
                             std::string_view label) {
  rc::FrameArgs args;
  if (ctx.strkub == kind_key) {
    args.path = ctx.gstrfile;
    args.name = code;
    args.label = ctx.gstrname.empty() ? std::string(label) : ctx.gstrname;
  } else {
    args.path = text(list, "A011");
    args.name = text(list, "A012");
    args.label = label;
  }
  return args;
}

std::string path_of_row(db::Recordset& list, std::string_view code) {
  list.seek("=", {db::Value(code)});
  // Returns before reading A011, since no row is current after a seek that finds nothing.
  if (list.no_match()) return {};
  return text(list, "A011");
}

std::string standard_database_path(rc::RunContext& ctx) {
  // Checked first, so a missing ZQsys.mdb gives the empty path rather than an open failure.
  if (!rc::regular_file_there(ctx, system_database_path(ctx))) return {};
  db::Database system = open_system_database(ctx);
  db::Recordset list = open_list(system);
  std::string path = path_of_row(list, kStandardRow);
  list.close();
  system.close();
  return path;
}

}  // namespace zq::dblist
