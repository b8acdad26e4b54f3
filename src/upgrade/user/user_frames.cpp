// The two stages of the user database upgrade, each one run of the upgrade
// frame with its own description and ordered block list.
#include <exception>
#include <optional>
#include <string>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/helpers.h"
#include "runcontrol/passwords.h"
#include "runcontrol/run_context.h"
#include "upgrade/user/user_upgrade.h"

namespace zq::user {

namespace {

rc::KindDescription user_kind_base() {
  rc::KindDescription k;
  k.password = rc::DbKind::user;
  k.full_run_label = kUserLabel;
  k.backup = rc::BackupRule::interactive;
  k.backup_kind_text = "";
  k.backup_reminder = "ﾕｰｻﾞｰﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。";
  k.backup_done = "ﾕｰｻﾞｰﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。";
  k.file_text = "zqﾕｰｻﾞｰ.mdb";
  return k;
}

// The stored version of the database at `path` under `label`, read without
// holding the file; nullopt when it cannot be read (the stage that opens it
// then reports why) or is Null.
struct StoredVersion {
  bool readable = false;
  std::optional<int> version;
};

StoredVersion peek_version(rc::RunContext& ctx, const std::string& path, const std::string& label) {
  StoredVersion out;
  try {
    db::Database d = ctx.ws.open_database(path, false, false, rc::db_password(ctx, rc::DbKind::user));
    db::Recordset data = d.open_recordset("data");
    data.set_index("Key00");
    data.seek("=", {db::Value(label)});
    if (data.no_match()) return out;
    const db::Value v = data.get("I000");
    out.readable = true;
    if (!v.is_null()) out.version = static_cast<int>(v.to_int());
  } catch (const std::exception&) {
    out.readable = false;
  }
  return out;
}

rc::FrameArgs frame_args(const std::string& path, const std::string& name, const std::string& label,
                         const std::string& work_path, const std::string& standard_path) {
  rc::FrameArgs args;
  args.path = path;
  args.name = name;
  args.label = label;
  args.work_path = work_path;
  args.standard_path = standard_path;
  return args;
}

}  // namespace

const rc::KindDescription& first_stage_kind() {
  static const rc::KindDescription kind = [] {
    rc::KindDescription k = user_kind_base();
    k.target_version = kFirstStageVersion;
    k.closing = rc::ClosingRecord::empty_a012;
    k.compacts = false;
    return k;
  }();
  return kind;
}

const rc::KindDescription& second_stage_kind() {
  static const rc::KindDescription kind = [] {
    rc::KindDescription k = user_kind_base();
    k.target_version = kSecondStageVersion;
    k.closing = rc::ClosingRecord::version;
    k.compacts = true;
    k.compact_caption = "ユーザー 最適化中 ";
    return k;
  }();
  return kind;
}

bool data_update_c_v10(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path) {
  return rc::run_upgrade_frame(ctx, first_stage_kind(), frame_args(path, name, label, work_path, ""),
                               first_stage_blocks());
}

bool run_second_stage(rc::RunContext& ctx, const std::string& path, const std::string& name,
                      const std::string& label, const std::string& work_path,
                      const std::string& standard_path) {
  return rc::run_upgrade_frame(ctx, second_stage_kind(),
                               frame_args(path, name, label, work_path, standard_path),
                               second_stage_blocks());
}

bool data_update_c_sub(rc::RunContext& ctx, const std::string& path, const std::string& name,
                       const std::string& label, const std::string& work_path,
                       const std::string& standard_path) {
  if (!path.empty() && rc::file_exists(ctx, path) == -1) {
    const StoredVersion stored = peek_version(ctx, path, label);
    // Below 10 the first stage's changes come first; an unreadable file goes
    // there too, and the stage records why it cannot be opened.
    if (!stored.readable || (stored.version && *stored.version < kFirstStageVersion)) {
      data_update_c_v10(ctx, path, name, label, work_path);
      return false;
    }
  }
  return run_second_stage(ctx, path, name, label, work_path, standard_path);
}

}  // namespace zq::user
