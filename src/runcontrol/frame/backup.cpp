// backup: chooses the file and the folder, runs the automatic copy of modes 0
// and 1, and hands over to the file dialog (backup_dialog.cpp) for mode -1
// and whenever an automatic copy cannot be made.
#include "runcontrol/frame/upgrade_state.h"
#include "runcontrol/frame/backup.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/database.h"
#include "platform/db/database_bytes.h"
#include "platform/env/env.h"
#include "platform/env/path.h"
#include "platform/ui/ui.h"
#include "runcontrol/frame/backup_internal.h"
#include "runcontrol/frame/records_under_way.h"
#include "runcontrol/frame/update_log.h"
#include "runcontrol/frame/zqw_dat.h"

namespace zq::rc {

using namespace backup_detail;

const char* backup_outcome_name(BackupOutcome o) {
  switch (o) {
    case BackupOutcome::kCopied: return "copied";
    case BackupOutcome::kDeclined: return "declined";
    case BackupOutcome::kCancelled: return "cancelled";
    case BackupOutcome::kFailed: return "failed";
    case BackupOutcome::kUnconfirmed: return "unconfirmed";
  }
  return "?";
}

namespace backup_detail {

void notice(RunContext& ctx, std::string_view text, bool information) {
  ctx.ui.beep();
  ctx.ui.message_box(text, kTitle, information ? ui::Icon::Information : ui::Icon::Exclamation,
                     ui::Buttons::Ok);
}

std::uint64_t source_length(RunContext& ctx, const std::string& path) {
  std::uint64_t bytes = 0;
  if (!ctx.env.file_length(path, &bytes).ok()) return 0;
  return bytes;
}

env::Status copy_verified(RunContext& ctx, const std::string& from, const std::string& to) {
  std::uint64_t want = 0;
  std::uint64_t got = 0;
  if (env::Status s = ctx.env.file_length(from, &want); !s.ok()) return s;
  // The Env writes the copy under a temporary name, syncs it and renames it
  // into place, so a copy that fails before the rename leaves an earlier
  // file of that name untouched. Its folder is synced after the rename: a
  // failure there is a failure too, since a power cut may lose the name.
  // A database a connection of the run holds is read through it: a
  // descriptor of its own, closed after the copy, would drop the engine's
  // locks on the file (env/open_file.h). So the copy is the file as the
  // upgrade's transaction holds it.
  const std::unique_ptr<db::DatabaseBytes> held = db::DatabaseBytes::held(ctx.ws, from);
  const env::Status copied =
      held ? ctx.env.copy_open_file(*held, to, /*overwrite=*/true) : ctx.env.copy_file(from, to, /*overwrite=*/true);
  if (!copied.ok()) return copied;
  if (env::Status s = ctx.env.file_length(to, &got); !s.ok()) return s;
  if (got == want) return env::Status();
  // A short copy must not pass for a backup.
  (void)ctx.env.delete_file(to);
  return env::Status(EIO, "コピー先 '" + to + "' の大きさがコピー元と異なります。");
}

void backup_refused(RunContext& ctx, std::string_view head, const env::Status& why, bool information,
                    std::string& failure) {
  failure = why.message();
  std::string text(head);
  if (!failure.empty()) text.append("\r\r").append(failure);
  notice(ctx, text, information);
}

void copy_failed(RunContext& ctx, const env::Status& why, std::string& failure) {
  backup_refused(ctx, kCopyFailed, why, /*information=*/true, failure);
}

BackupOutcome copy_unconfirmed(RunContext& ctx, const env::Status& why, std::string& failure) {
  failure = why.message();
  notice(ctx, failure, /*information=*/false);
  return BackupOutcome::kUnconfirmed;
}

env::Status room_for(RunContext& ctx, const std::string& path, const std::string& folder, std::string_view* head) {
  const std::uint64_t length = source_length(ctx, path);
  env::Status why;
  const std::int64_t free = disk_free(ctx, folder, &why);
  if (!why.ok()) {
    *head = kRoomUnknown;
    return why;
  }
  if (static_cast<std::uint64_t>(free) > length) return env::Status();
  *head = kNoSpace;
  return env::Status(ENOSPC, "バックアップ先 '" + folder + "' の空き容量は " + std::to_string(free) +
                                 " バイトです。コピーには " + std::to_string(length) +
                                 " バイトを超える空きが必要です。");
}

namespace {

// A backup made outside a frame (a test of the backup alone) goes through
// the same states as the frame's, from backing_up, and leaves none behind.
class BackupOnItsOwn {
 public:
  explicit BackupOnItsOwn(RunContext& ctx) : ctx_(ctx), own_(ctx.upgrade_state == UpgradeState::none) {
    if (own_) ctx_.upgrade_state = UpgradeState::backing_up;
  }
  ~BackupOnItsOwn() {
    if (own_) ctx_.upgrade_state = UpgradeState::none;
  }
  BackupOnItsOwn(const BackupOnItsOwn&) = delete;
  BackupOnItsOwn& operator=(const BackupOnItsOwn&) = delete;

 private:
  RunContext& ctx_;
  bool own_;
};

}  // namespace

// The backup's record `key` takes its usual text: the copy stands. A log
// that refuses leaves it under way for the run to try again.
void record_copy_made(RunContext& ctx, const LogKey& key, const std::string& path, const std::string& target) {
  expect_upgrade_state(ctx, {UpgradeState::backup_copied});
  std::string reason;
  if (!rewrite_log_record(ctx, key, kRecordText, "", &reason)) {
    keep_unsettled_record(ctx, key, UnsettledRecord::Aim::usual_text, path, target, "", kPendingRecordText,
                          kRecordText, reason);
  }
}

// The backup's record `key`, whose copy stands while the disk did not
// confirm it, keeps its text under way until the warning that says so
// stands in the log (the frame's error record of the database): a record
// of a backup made without its warning would outlast a power cut that took
// the copy's name away.
void record_copy_unconfirmed(RunContext& ctx, const LogKey& key, const std::string& path,
                             const std::string& target) {
  expect_upgrade_state(ctx, {UpgradeState::backup_copied});
  keep_until_warned(ctx, key, path, target, kPendingRecordText, kRecordText);
}

namespace {

// The backup's record `key`, whose copy was not made, goes. One the log
// refuses to delete names a file that is not there (or an earlier one of
// that name): the run tries again later, and its end names one that stays.
void take_back_record(RunContext& ctx, const LogKey& key, const std::string& path, const std::string& target) {
  std::string reason;
  if (!retract_log_record(ctx, key, &reason)) {
    keep_unsettled_record(ctx, key, UnsettledRecord::Aim::not_made, path, target, "", kPendingRecordText, "",
                          reason);
  }
}

}  // namespace

std::string unconfirmed_copy_text(std::string_view target, std::string_view reason) {
  std::string text(kUnconfirmedCopyHead);
  text.append(target).append(kUnconfirmedCopyTail).append(reason);
  return text;
}

env::Status recorded_backup(RunContext& ctx, const std::string& path, const std::string& target,
                            const std::function<env::Status()>& make, bool* copy_stands) {
  const BackupOnItsOwn on_its_own(ctx);
  expect_upgrade_state(ctx, {UpgradeState::backing_up});
  if (copy_stands != nullptr) *copy_stands = false;
  std::string reason;
  std::string unconfirmed;
  const std::optional<LogKey> key =
      log_write_now(ctx, path, target, "", kLogInfo, kPendingRecordText, "", &reason, true, &unconfirmed);
  if (!key) return env::Status(EIO, log_not_written(reason));
  if (!unconfirmed.empty()) {
    // The record stands, but the disk did not confirm it: a power cut may
    // take it back, and a copy made now would be left unnamed. No copy is
    // made, and the record goes.
    take_back_record(ctx, *key, path, target);
    return env::Status(EIO, log_not_confirmed(unconfirmed));
  }
  const env::Status made = make();
  if (made.ok()) advance_upgrade(ctx, UpgradeState::backup_copied);
  if (!made.ok() && !target.empty() && backup_is_whole(ctx, target, path)) {
    // The whole copy or archive stands under its name though the make
    // failed after it (the flush of its folder after the rename): it is a
    // backup, named by its record, that the disk did not confirm.
    advance_upgrade(ctx, UpgradeState::backup_copied);
    record_copy_unconfirmed(ctx, *key, path, target);
    if (copy_stands != nullptr) *copy_stands = true;
    return env::Status(made.code(), unconfirmed_copy_text(target, made.message()));
  }
  if (!made.ok()) {
    // Nothing was made: the record goes.
    take_back_record(ctx, *key, path, target);
    return made;
  }
  record_copy_made(ctx, *key, path, target);
  return made;
}

}  // namespace backup_detail

namespace {

// The root folder's "backup" folder: the system folder ("<root>/sys/")
// without "sys/", then "backup".
std::string default_backup_folder(const RunContext& ctx) {
  const std::string& sys = ctx.gstrsys;
  std::string root = sys.size() >= 4 ? sys.substr(0, sys.size() - 4) : std::string();
  return root + "backup";
}

std::string app_name(const RunContext& ctx) { return "ZQ" + ctx.gstrreg; }

// Deletes the partial copies that killed backups left in the time-stamped
// folders of `base`: each backup of this mode writes into a folder of its
// own, which no later backup uses again.
void remove_stale_stamped_copies(RunContext& ctx, const std::string& base) {
  env::Listing stamped;
  (void)ctx.env.list_dir(base, "??????????????", &stamped, env::ListKind::kFolders);
  for (const std::string& name : stamped.names) {
    if (name.find_first_not_of("0123456789") == std::string::npos) {
      ctx.env.remove_stale_copies(env::join_path(base, name));
    }
  }
}

BackupOutcome run_backup(RunContext& ctx, std::string path, int mode, std::string_view kind,
                         std::string& failure) {
  std::string file_name;

  // ZQW.DAT may name the file to back up. It is followed only when it names
  // the database being upgraded: backing up any other file would leave the
  // upgraded one without a copy.
  const std::string dat = ctx.env.program_folder() + std::string(kZqwDatName);
  // One that cannot be looked at is passed over: followed, it would only
  // name `path` again.
  if (ctx.env.presence(dat).file()) {
    std::string contents;
    if (ctx.env.read_file(dat, &contents).ok()) {
      if (auto items = parse_zqw_dat(contents); items && same_file_path(items->path, path)) {
        path = items->path;
        file_name = items->file_name;
      }
    }
  }
  if (yes(file_exists(ctx, path))) file_name = env::file_name(path);

  std::string folder;
  if (mode == kBackupAutomatic) {
    folder = ctx.env.get_setting(app_name(ctx), "Mainte.Shosai", "SysUpd.BackDir");
  } else {
    folder = ctx.env.get_setting(app_name(ctx), "Mainte", "Data.BackDir");
  }
  if (mode == kBackupTimeStamped) {
    if (folder.empty()) folder = default_backup_folder(ctx);
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    remove_stale_stamped_copies(ctx, folder);
    folder += "/" + env::format_stamp(ctx.env.now());
  }
  if (folder.empty()) folder = default_backup_folder(ctx);

  // A folder that cannot be looked at is made as a missing one is: that
  // fails with its reason in a box.
  env::PathKind at_folder = env::PathKind::kNothing;
  (void)ctx.env.look(folder, &at_folder);
  if (at_folder != env::PathKind::kFolder && at_folder != env::PathKind::kFile) {
    env::Status why;
    if (folder_make(ctx, folder, &why) != 0) {
      // The dialog is asked next; a run that no one answers records why
      // the folder would not do.
      backup_refused(ctx, kBadFolder, why, /*information=*/false, failure);
      mode = kBackupInteractive;
    }
  }

  if (mode == kBackupAutomatic || mode == kBackupTimeStamped) {
    std::string_view head;
    if (const env::Status room = room_for(ctx, path, folder, &head); !room.ok()) {
      backup_refused(ctx, head, room, /*information=*/true, failure);
    } else {
      const std::string target = env::join_path(folder, file_name);
      bool stands = false;
      const env::Status copied =
          file_name.empty() ? env::Status::from_errno(ENOENT, path)
                            : recorded_backup(ctx, path, target, [&] { return copy_verified(ctx, path, target); },
                                              &stands);
      if (copied.ok()) return BackupOutcome::kCopied;
      if (stands) return copy_unconfirmed(ctx, copied, failure);
      copy_failed(ctx, copied, failure);
    }
    mode = kBackupInteractive;
  }

  return interactive_backup(ctx, DialogStart{path, file_name, folder, std::string(kind)}, failure);
}

}  // namespace

BackupOutcome backup(RunContext& ctx, const std::string& path, int mode, std::string_view kind,
                     std::string* reason) {
  std::string failure;
  BackupOutcome outcome = BackupOutcome::kFailed;
  try {
    outcome = run_backup(ctx, path, mode, kind, failure);
  } catch (const std::exception& e) {
    // The frame must learn that the file is not protected; it logs the
    // failure with its own record.
    failure = e.what();
  } catch (...) {
  }
  if (reason != nullptr) {
    const bool told = outcome == BackupOutcome::kFailed || outcome == BackupOutcome::kUnconfirmed;
    *reason = told ? failure : std::string();
  }
  return outcome;
}

}  // namespace zq::rc
