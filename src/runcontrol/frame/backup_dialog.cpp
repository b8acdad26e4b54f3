// The interactive backup: the file dialog asked until the user has chosen a
// target that can be written, declined to overwrite one, or cancelled.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/archive/lzh.h"
#include "platform/db/database.h"
#include "platform/db/database_bytes.h"
#include "platform/env/env.h"
#include "platform/env/path.h"
#include "platform/ui/ui.h"
#include "runcontrol/frame/backup_internal.h"

namespace zq::rc::backup_detail {
namespace {

constexpr std::string_view kDialogTitle = "ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ";
constexpr std::string_view kFilter =
    "データ ファイル (*.mdb)|*.mdb|テキスト ファイル (*.txt)|*.txt|圧縮 ファイル (*.lzh)|*.lzh";
constexpr std::string_view kFilterMdc = "|データ ファイル (*.mdc)|*.mdc";
// Hide the read-only box, extension-different, path must exist.
constexpr long kDialogFlags = 3076;

constexpr std::string_view kNoName = "ﾌｧｲﾙが指定されていません。";
// The reason of a backup given up because no one answers the dialog (no
// terminal, or no answer left in the answers file).
constexpr std::string_view kNoAnswer = "バックアップ先のファイルを指定する応答がありません。";
constexpr std::string_view kBadType = "このﾌｧｲﾙは指定できません。";
constexpr std::string_view kOtherType = "違う型のﾌｧｲﾙでﾊﾞｯｸｱｯﾌﾟできません。";
constexpr std::string_view kCompress = "ﾌｧｲﾙを圧縮してﾊﾞｯｸｱｯﾌﾟします。";
constexpr std::string_view kOverwrite =
    "既にﾌｧｲﾙが存在します。上書きしますか。\r\r"
    "注意 上書きする場合前回のﾊﾞｯｸｱｯﾌﾟより復旧できなくなります。よろしいですか。";
// The type lists differ in the blanks before "圧縮" (one or two) and in the
// ".mdc" entry for design documents.
constexpr std::string_view kTypes1 = "指定できるﾌｧｲﾙの種類はAccess(MDB) Text(TXT) 圧縮(LZH) ﾌｧｲﾙです。";
constexpr std::string_view kTypes1Mdc =
    "指定できるﾌｧｲﾙの種類はAccess(MDB) Text(TXT) 圧縮(LZH) Access(MDC) ﾌｧｲﾙです。";
constexpr std::string_view kTypes2 = "指定できるﾌｧｲﾙの種類はAccess(MDB) Text(TXT)  圧縮(LZH) ﾌｧｲﾙです。";
constexpr std::string_view kTypes2Mdc =
    "指定できるﾌｧｲﾙの種類はAccess(MDB) Text(TXT)  圧縮(LZH) Access(MDC) ﾌｧｲﾙです。";

void refuse(RunContext& ctx, std::string_view head, std::string_view types) {
  std::string text(head);
  text += "\r\r";
  text += types;
  notice(ctx, text, /*information=*/false);
}

// Makes the backup into `target`: a copy when it has the database's type, an
// LZH archive (holding the database alone) otherwise.
env::Status write_target(RunContext& ctx, const std::string& path, const std::string& target) {
  if (!is_archive_target(path, target)) return copy_verified(ctx, path, target);
  env::Status why;
  // Read through the connection that holds it, as a copy is (copy_verified).
  if (const std::unique_ptr<db::DatabaseBytes> held = db::DatabaseBytes::held(ctx.ws, path)) {
    archive::add_to_archive(target, *held, &why);
  } else {
    archive::add_to_archive(target, path, &why);
  }
  return why;
}

}  // namespace

std::string file_type(std::string_view name) {
  std::string t(name.size() >= 4 ? name.substr(name.size() - 4) : name);
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return t;
}

bool is_archive_target(std::string_view database, std::string_view target) {
  return file_type(target) == ".lzh" && file_type(database) != ".lzh";
}

BackupOutcome interactive_backup(RunContext& ctx, const DialogStart& start, std::string& failure) {
  const bool design = start.kind == "data";
  const std::string source_type = file_type(start.path);
  std::string name = start.file_name;
  std::string folder = start.folder;

  for (;;) {
    ui::FileDialogRequest req;
    req.title = kDialogTitle;
    req.default_ext = "MDB";
    req.file_name = name;
    req.filter = std::string(kFilter) + (design ? std::string(kFilterMdc) : std::string());
    req.initial_dir = folder;
    req.flags = kDialogFlags;
    const ui::FileDialogResult answer = ctx.ui.file_dialog(req);
    if (answer.status == ui::FileDialogResult::Status::kCancelled) return BackupOutcome::kCancelled;
    if (answer.status != ui::FileDialogResult::Status::kChosen) {
      // Nobody can answer: a copy that failed before is the reason to tell.
      if (failure.empty()) failure = kNoAnswer;
      return BackupOutcome::kFailed;
    }

    const std::string chosen = answer.path;
    name = chosen;
    if (chosen.empty()) {
      refuse(ctx, kNoName, design ? kTypes1Mdc : kTypes1);
      continue;
    }
    const std::string type = file_type(chosen);
    if (type != ".mdb" && type != ".txt" && type != ".lzh" && type != ".mdc") {
      refuse(ctx, kBadType, design ? kTypes2Mdc : kTypes2);
      continue;
    }
    const bool same_type = type == source_type;
    if (!same_type) {
      if (type != ".lzh") {
        refuse(ctx, kOtherType, kTypes1);
        continue;
      }
      notice(ctx, kCompress, /*information=*/true);
    }

    // Accepted. The folder keeps its spelling: Linux names are case-sensitive.
    folder = env::parent_folder(chosen);
    std::string_view head;
    if (const env::Status room = room_for(ctx, start.path, folder, &head); !room.ok()) {
      backup_refused(ctx, head, room, /*information=*/true, failure);
      continue;
    }

    const env::Presence target = ctx.env.presence(chosen);
    if (target.unknown()) {
      copy_failed(ctx, target.status(), failure);
      continue;
    }
    if (target.file()) {
      ctx.ui.beep();
      const int reply = ctx.ui.message_box(kOverwrite, kTitle, ui::Icon::None, ui::Buttons::YesNo,
                                           ui::kNo);
      if (reply != ui::kYes) return BackupOutcome::kDeclined;
      // Yes: the old file is not deleted first. Both the copy and the archive
      // replace it in one step once complete, so a failed attempt leaves the
      // earlier backup as it was.
    }

    bool stands = false;
    const env::Status written = recorded_backup(
        ctx, start.path, chosen, [&] { return write_target(ctx, start.path, chosen); }, &stands);
    if (stands) return copy_unconfirmed(ctx, written, failure);
    if (!written.ok()) {
      copy_failed(ctx, written, failure);
      continue;
    }
    ctx.env.save_setting("ZQ" + ctx.gstrreg, "Mainte", "Data.BackDir", folder);
    return BackupOutcome::kCopied;
  }
}

}  // namespace zq::rc::backup_detail
