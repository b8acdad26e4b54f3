#include "runcontrol/common/passwords.h"

#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/env/install_settings.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/update_db.h"

namespace zq::rc {

const std::string& db_password(const RunContext& ctx, DbKind kind) {
  if (ctx.settings == nullptr) {
    throw db::Error(db::err::kBadDatabasePassword, "インストール設定が読み込まれていません。");
  }
  const env::InstallSettings& s = *ctx.settings;
  switch (kind) {
    case DbKind::system: return s.system_password;
    case DbKind::design: return s.design_password;
    case DbKind::standard: return s.standard_password;
    case DbKind::user: return s.user_password;
    case DbKind::learning: return s.learning_password;
    case DbKind::other: return s.other_password;
    case DbKind::work: return s.work_password;
    case DbKind::update_data: return s.update_password;
  }
  return s.update_password;  // not reached: every kind is listed above
}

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
    ctx.ws.check_passwords_ahead({{dblist::system_database_path(ctx), db_password(ctx, DbKind::system)},
                                  {update_db_path(ctx), db_password(ctx, DbKind::update_data)}});
    std::vector<std::pair<std::string, std::string>> data;
    {
      db::Database system = dblist::open_system_database(ctx);
      db::Recordset list = dblist::open_list(system);
      const std::pair<std::string_view, DbKind> rows[] = {
          {dblist::kWorkRow, DbKind::work},         {dblist::kDesignRow, DbKind::design},
          {dblist::kStandardRow, DbKind::standard}, {dblist::kUserRow, DbKind::user},
          {dblist::kLearningRow, DbKind::learning}, {dblist::kOtherRow, DbKind::other}};
      for (const auto& [row, kind] : rows) {
        const std::string path = dblist::path_of_row(list, row);
        if (!path.empty()) data.emplace_back(path, db_password(ctx, kind));
      }
    }
    ctx.ws.check_passwords_ahead(data);
  } catch (const std::exception&) {
    // Left to the openings.
  }
}

}  // namespace zq::rc
