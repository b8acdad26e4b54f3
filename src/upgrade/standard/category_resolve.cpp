// category_resolve: installation category 5 stands for an installation whose
// kind its standard database tells. The row (0, 101, 1997-01-01, 2099-12-31)
// of the standard database's T176 names in M010 the kind of project the
// installation serves; "漁港漁場関係事業" makes it category 4, anything else 1.
#include <exception>
#include <string>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "platform/env/env.h"
#include "platform/env/status.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/common/passwords.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/standard/standard_upgrade.h"

namespace zq::standard {

namespace {

constexpr int kStandardSlot = 2;  // db and rs: the standard database and its T176
constexpr const char* kKindTable = "T176";
constexpr const char* kFishingPorts = "漁港漁場関係事業";
constexpr const char* kFishingVillages = "漁業集落環境整備事業";

// Releases the slots this procedure uses, on every path.
class ResolveSlots {
 public:
  explicit ResolveSlots(rc::RunContext& ctx) : ctx_(ctx) {}
  ~ResolveSlots() {
    rc::release_rs_slot(ctx_, kStandardSlot);
    rc::release_db_slot(ctx_, kStandardSlot);
    dblist::close_list_slots(ctx_);
  }
  ResolveSlots(const ResolveSlots&) = delete;
  ResolveSlots& operator=(const ResolveSlots&) = delete;

 private:
  rc::RunContext& ctx_;
};

// The category the standard database at `path` gives.
int category_of_standard(rc::RunContext& ctx, const std::string& path) {
  ctx.db[kStandardSlot] =
      ctx.ws.open_database(path, false, false, rc::db_password(ctx, rc::DbKind::standard));
  db::Recordset& t176 = ctx.rs[kStandardSlot];
  t176 = ctx.db[kStandardSlot].open_recordset(kKindTable);
  t176.set_index("Key00");
  t176.seek("=", {db::Value(0), db::Value(101), db::Value::date(db::date_serial(1997, 1, 1)),
                  db::Value::date(db::date_serial(2099, 12, 31))});
  if (t176.no_match()) return 1;
  const db::Value kind = t176.get("M010");
  if (kind.is_null()) return 1;
  const std::string text = kind.to_text();
  if (text == kFishingVillages) return 1;
  if (text == kFishingPorts) return 4;
  return 1;
}

// A database that could not be read for a fault of the machine (a lock held
// past the engine's wait, a failing or full disk, a damaged file): category
// 1 would be a guess that every later run keeps, since the upgrades write
// its rows. The run fails before any kind starts, with the reason in the
// log.
void cannot_resolve(rc::RunContext& ctx, const std::string& file, const std::string& table,
                    const std::string& reason) {
  rc::log_write(ctx, 0, file, table, "", rc::kLogError,
                "インストール区分を標準データベースから決められませんでした。", reason);
  ctx.run = -1;
}

}  // namespace

void category_resolve(rc::RunContext& ctx) {
  ctx.gintkub = 1;
  std::string file = dblist::system_database_path(ctx);
  std::string table(dblist::kTable);
  ResolveSlots slots(ctx);
  try {
    db::Recordset& list = dblist::open_list_slots(ctx);
    list.seek("=", {db::Value(dblist::kStandardRow)});
    if (list.no_match()) return;
    file = dblist::text(list, "A011");
    if (file.empty()) return;
    table = kKindTable;
    // Nothing there gives 1. A path the system could not look at (its
    // folder closed to this user, a failing disk, a loop of links) tells
    // nothing of the installation, nor does one that holds no file (a
    // folder, a FIFO): that fails the run as an unreadable database does.
    const env::Presence standard = ctx.env.presence(file);
    if (standard.absent()) return;
    if (const env::Status s = standard.as_file(); !s.ok()) {
      cannot_resolve(ctx, file, table, s.message());
      return;
    }
    ctx.gintkub = category_of_standard(ctx, file);
  } catch (const db::Error& e) {
    if (e.environmental()) {
      cannot_resolve(ctx, file, table, e.description());
      return;
    }
    // A database that does not tell the category (a wrong password, no
    // T176, a key that does not fit): the run goes on under category 1;
    // the log keeps why.
    rc::log_write(ctx, 0, file, table, "", rc::kLogError,
                  "インストール区分を標準データベースから決められませんでした。区分 1 で続けます。",
                  e.description());
  } catch (const std::exception& e) {
    cannot_resolve(ctx, file, table, e.what());
  }
}

}  // namespace zq::standard
