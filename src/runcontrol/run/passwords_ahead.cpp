/*
 * Starts the password checks of a run's files ahead of their openings, in two calls to the
 * workspace: first the log or the fixed files, then the data databases that the system database's
 * list names. Any exception ends the function at once and is swallowed, so nothing here can fail
 * the run; the later openings check and report again.
 */
#include "runcontrol/run/passwords_ahead.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "runcontrol/common/passwords.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

void check_log_and_system_passwords_ahead(RunContext& ctx, const std::string& log_path) {
  try {
    ctx.ws.check_passwords_ahead({{log_path, db_password(ctx, DbKind::system)},
                                  {dblist::system_database_path(ctx), db_password(ctx, DbKind::system)},
                                  {update_db_path(ctx), db_password(ctx, DbKind::update_data)}});
  } catch (const std::exception&) {
    // Left to the openings.
  }
}

void check_passwords_ahead(RunContext& ctx) {
  try {
    // The fixed files are checked first; if this throws, the list below is never read, so no data
    // database is checked ahead.
    ctx.ws.check_passwords_ahead({{dblist::system_database_path(ctx), db_password(ctx, DbKind::system)},
                                  {update_db_path(ctx), db_password(ctx, DbKind::update_data)}});
    std::vector<std::pair<std::string, std::string>> data;
    {
      // Opened inside a block, so the system database and its recordset leave scope before the
      // data databases' checks start.
      db::Database system = dblist::open_system_database(ctx);
      db::Recordset list = dblist::open_list(system);
      const std::pair<std::string_view, DbKind> rows[] = {
          {dblist::kWorkRow, DbKind::work},         {dblist::kDesignRow, DbKind::design},
          {dblist::kStandardRow, DbKind::standard}, {dblist::kUserRow, DbKind::user},
          {dblist::kLearningRow, DbKind::learning}, {dblist::kOtherRow, DbKind::other}};
      for (const auto& [row, kind] : rows) {
        const std::string path = dblist::path_of_row(list, row);
        // A row whose path is empty is passed over; every other row gets its kind's password, in
        // the order of `rows`.
        if (!path.empty()) data.emplace_back(path, db_password(ctx, kind));
      }
    }
    ctx.ws.check_passwords_ahead(data);
  } catch (const std::exception&) {
    // Left to the openings.
  }
}

}  // namespace zq::rc
