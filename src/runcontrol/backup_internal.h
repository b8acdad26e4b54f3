// Pieces shared by the automatic and the interactive backup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
// A failed copy leaves an earlier target as it was; a short one is removed.
bool copy_verified(RunContext& ctx, const std::string& from, const std::string& to);

// The update-log record of a finished backup.
void write_backup_record(RunContext& ctx, const std::string& path, const std::string& target);

// The file dialog loop.
BackupOutcome interactive_backup(RunContext& ctx, const DialogStart& start);

}  // namespace zq::rc::backup_detail
