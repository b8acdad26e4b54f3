// The update-data database ZQW.mdb beside the program: templates, category
// variants and conversion tables of the release. A block opens it into db 3
// for its own template work and releases it at its end.
#pragma once

#include <string>
#include <string_view>

namespace zq::db {
class Database;
}  // namespace zq::db

namespace zq::rc {

struct RunContext;

// ctx.gstrapp + "ZQW.mdb".
std::string update_db_path(const RunContext& ctx);

// The description of a field that a template table of the update-data
// database lacks: "更新データ ZQW.mdb の T230 に A022 がありません。".
std::string template_lacks(std::string_view table, std::string_view field);

// Opens the update-data database into db 3 (shared, writable, its own
// password), replacing what the slot held. With `wait_first`, ldb_wait on its
// path before (the open goes on either way). A missing file raises the
// engine's error. The slot is left open.
db::Database& open_update_db(RunContext& ctx, bool wait_first = false);

// Closes db 3 (and with it every recordset opened through it) and clears it.
void close_update_db(RunContext& ctx);

// Scope of one block's use of db 3: opens on construction, closes on
// destruction, also when the block fails.
class UpdateDb {
 public:
  explicit UpdateDb(RunContext& ctx, bool wait_first = false);
  ~UpdateDb();
  UpdateDb(const UpdateDb&) = delete;
  UpdateDb& operator=(const UpdateDb&) = delete;

  db::Database& db() { return *db_; }

 private:
  RunContext& ctx_;
  db::Database* db_;
};

}  // namespace zq::rc
