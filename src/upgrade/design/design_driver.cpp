// data_update_a: finds the design-document databases through the database
// list S000 of the system database and upgrades each.
#include <exception>
#include <string>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/helpers.h"
#include "runcontrol/passwords.h"
#include "runcontrol/run_context.h"
#include "runcontrol/update_log.h"
#include "upgrade/design/design_upgrade.h"

namespace zq::design {

namespace {

constexpr int kListSlot = 1;  // db 1: the system database; rs 1: S000
constexpr const char* kDesignRow = "T000";
constexpr const char* kWorkRow = "\\LINK";

std::string text_or_empty(const db::Value& v) { return v.is_null() ? std::string() : v.to_text(); }

// The work database's path: A011 of the row "\LINK", found by its key; empty
// when the list has no such row or its A011 is Null.
std::string work_path_of(db::Recordset& list) {
  list.seek("=", {db::Value(kWorkRow)});
  if (list.no_match()) return {};
  return text_or_empty(list.get("A011"));
}

void close_list(rc::RunContext& ctx) {
  try {
    if (ctx.rs[kListSlot].is_open()) ctx.rs[kListSlot].close();
    if (ctx.db[kListSlot].is_open()) ctx.db[kListSlot].close();
  } catch (...) {
    // Nothing left to do with a list that will not close.
  }
  ctx.rs[kListSlot] = db::Recordset();
  ctx.db[kListSlot] = db::Database();
}

// Walks S000 and calls the frame for each design row. A frame's failure is
// its own (error record, run number -1); the walk goes on.
void walk_list(rc::RunContext& ctx) {
  const bool full_run = ctx.strkub.empty();
  const bool single = ctx.strkub == "data";
  db::Recordset& list = ctx.rs[kListSlot];

  const std::string work_path = full_run ? work_path_of(list) : std::string();
  if (rc::rs_movefirst(ctx, kListSlot) != 0) return;

  while (!list.eof()) {
    if (text_or_empty(list.get("A000")) == kDesignRow) {
      std::string path, name, label;
      if (single) {
        path = ctx.gstrfile;
        name = kDesignRow;
        label = ctx.gstrname.empty() ? std::string(kDesignLabel) : ctx.gstrname;
      } else {
        path = text_or_empty(list.get("A011"));
        name = text_or_empty(list.get("A012"));
        label = kDesignLabel;
      }
      data_update_a_sub(ctx, path, name, label, work_path);
      // A block may have walked the list on (to its end, or off every row).
      if (!list.is_open() || list.eof() || list.bof() || list.no_match()) break;
    }
    list.move_next();
  }
}

}  // namespace

void data_update_a(rc::RunContext& ctx) {
  const std::string system_path = ctx.gstrsys + "ZQsys.mdb";
  try {
    ctx.db[kListSlot] = ctx.ws.open_database(system_path, false, false,
                                             rc::db_password(ctx, rc::DbKind::system));
    ctx.rs[kListSlot] = ctx.db[kListSlot].open_recordset("S000");
    ctx.rs[kListSlot].set_index("Key00");
    walk_list(ctx);
  } catch (const std::exception& e) {
    const db::Error* de = dynamic_cast<const db::Error*>(&e);
    rc::log_write(ctx, 0, system_path, "S000", "", rc::kLogError,
                  "設計書のバージョンアップ: データ表一覧 S000 を読めませんでした。",
                  de != nullptr ? de->description() : std::string(e.what()));
    ctx.run = -1;
  }
  close_list(ctx);
}

}  // namespace zq::design
