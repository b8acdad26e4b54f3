// Pieces shared by the automatic and the interactive backup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env/status.h"
#include "runcontrol/backup.h"

namespace zq::rc::backup_detail {

inline constexpr std::string_view kTitle = "確認";
inline constexpr std::string_view kBadFolder =
    "ﾊﾞｯｸｱｯﾌﾟ先が不正です、ﾊﾞｯｸｱｯﾌﾟ先を指定してください。";
inline constexpr std::string_view kNoSpace =
    "ﾊﾞｯｸｱｯﾌﾟ先のﾃﾞｨｽｸの空き容量が足りません、ﾊﾞｯｸｱｯﾌﾟ先を指定してください。";
inline constexpr std::string_view kCopyFailed = "ﾊﾞｯｸｱｯﾌﾟできませんでした。";
inline constexpr std::string_view kRecordText = "バージョンアップのためファイルをバックアップしました。";

// What the interactive backup starts from.
struct DialogStart {
  std::string path;       // database file to back up
  std::string file_name;  // proposed target name
  std::string folder;     // initial folder of the dialog
  std::string kind;       // "data" for design documents
};

// Beep, then an OK box with `icon` and the title "確認".
void notice(RunContext& ctx, std::string_view text, bool information);

// Length of the database file; 0 when it cannot be read.
std::uint64_t source_length(RunContext& ctx, const std::string& path);

// Copies `from` over `to` and checks that `to` now has the length of `from`.
// A copy that fails before its rename leaves an earlier target as it was; a
// short one is removed. The failure names its file or folder (a failed
// sync of the copy, or of its folder after the rename).
env::Status copy_verified(RunContext& ctx, const std::string& from, const std::string& to);

// A copy or archive that failed for `why`: the box kCopyFailed with the
// reason, which `failure` keeps for the outcome kFailed.
void copy_failed(RunContext& ctx, const env::Status& why, std::string& failure);

// The update-log record of a finished backup.
void write_backup_record(RunContext& ctx, const std::string& path, const std::string& target);

// The file dialog loop. `failure` holds the reason of the last copy or
// archive that failed (empty when none did), for the outcome kFailed; when
// none did, the dialog that no one answers is the reason.
BackupOutcome interactive_backup(RunContext& ctx, const DialogStart& start, std::string& failure);

}  // namespace zq::rc::backup_detail
