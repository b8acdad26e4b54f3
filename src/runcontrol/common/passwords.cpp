/*
 * Maps each database kind to its own password field in the installation settings held by the run
 * context.
 */
#include "runcontrol/common/passwords.h"

#include "platform/db/error.h"
#include "platform/env/install_settings.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

const std::string& db_password(const RunContext& ctx, DbKind kind) {
  if (ctx.settings == nullptr) {
    // Without loaded settings no password can be given, so the call throws a bad-password error
    // instead of answering with an empty one.
    throw db::Error(db::err::kBadDatabasePassword, "インストール設定が読み込まれていません。");
  }
  const env::InstallSettings& s = *ctx.settings;
  // Each case returns a reference into *ctx.settings, which stays valid only while those settings
  // live.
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

}  // namespace zq::rc
