// Pieces shared by the automatic and the interactive backup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/env/status.h"
#include "runcontrol/frame/backup.h"

namespace zq::rc {
struct LogKey;
}  // namespace zq::rc

namespace zq::rc::backup_detail {

inline constexpr std::string_view kTitle = "確認";
inline constexpr std::string_view kBadFolder =
    "ﾊﾞｯｸｱｯﾌﾟ先が不正です、ﾊﾞｯｸｱｯﾌﾟ先を指定してください。";
inline constexpr std::string_view kNoSpace =
    "ﾊﾞｯｸｱｯﾌﾟ先のﾃﾞｨｽｸの空き容量が足りません、ﾊﾞｯｸｱｯﾌﾟ先を指定してください。";
// The heading when the free space of the backup folder could not be asked
// at all: no claim that it is too little.
inline constexpr std::string_view kRoomUnknown =
    "ﾊﾞｯｸｱｯﾌﾟ先のﾃﾞｨｽｸの空き容量を確認できません、ﾊﾞｯｸｱｯﾌﾟ先を指定してください。";
inline constexpr std::string_view kCopyFailed = "ﾊﾞｯｸｱｯﾌﾟできませんでした。";
inline constexpr std::string_view kRecordText = "バージョンアップのためファイルをバックアップしました。";
// The backup's record while its copy or archive is being made: it goes into
// the log before the target is touched and takes kRecordText once the
// backup stands, so that the log names every backup file a run made (also
// one a kill cut off from its usual record) and claims none that is not
// there.
inline constexpr std::string_view kPendingRecordText =
    "バージョンアップのためファイルをバックアップしています。";

// The last four characters of a file's name, ASCII letters lower-cased: its
// type (".mdb", ".lzh").
std::string file_type(std::string_view name);

// Whether the backup `target` of the database `database` is an LZH archive
// of it (the dialog's ".lzh" for a database of another type), not a copy.
bool is_archive_target(std::string_view database, std::string_view target);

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

// A backup given up for `why` (a folder that cannot be made, too little
// room, a copy or archive that failed): the box `head` with the reason
// (`information`: the information icon, else the exclamation), which
// `failure` keeps for the outcome kFailed.
void backup_refused(RunContext& ctx, std::string_view head, const env::Status& why, bool information,
                    std::string& failure);

// What a backup says of a copy that stands whole under its name while the
// disk failed to confirm it (the flush of its folder after its rename):
// kUnconfirmedCopyHead, the copy, kUnconfirmedCopyTail, then the reason.
inline constexpr std::string_view kUnconfirmedCopyHead = "バックアップ「";
inline constexpr std::string_view kUnconfirmedCopyTail = "」を作りましたが、ディスクへの書き込みを確かめられませんでした。";
std::string unconfirmed_copy_text(std::string_view target, std::string_view reason);

// A copy that stands unconfirmed (`why`, from recorded_backup): the box
// with its text, which `failure` keeps; returns kUnconfirmed. No other
// target is asked for: the backup does not go on on a disk that fails.
BackupOutcome copy_unconfirmed(RunContext& ctx, const env::Status& why, std::string& failure);

// backup_refused for a copy or archive that failed: kCopyFailed.
void copy_failed(RunContext& ctx, const env::Status& why, std::string& failure);

// OK when the file system of `folder` has more bytes free than the database
// `path` holds; else the reason: the folder, its free bytes and the bytes
// needed (`head` kNoSpace), or why the free space could not be asked
// (`head` kRoomUnknown).
env::Status room_for(RunContext& ctx, const std::string& path, const std::string& folder, std::string_view* head);

// Makes the backup `target` of `path` through `make` (a copy or an
// archive), named in the log throughout: a record kPendingRecordText is
// committed first (a log that refuses it fails the backup before the target
// is touched), then `make` runs; once it succeeds the record takes
// kRecordText, and when it fails the record is taken back. A record the
// log refuses to settle either way is kept for the run to try again after
// the log's next write and at its end (records_under_way.h); the backup
// stands or fails as its copy did.
// A record whose commit the disk did not confirm (the flush of the log's
// folder failed) fails the backup before the target is touched: the record
// goes, and the failure says that the log's flush failed. When `make`
// fails but the target holds the database whole afterwards (its folder's
// flush failed after the rename; records_under_way.h: backup_is_whole),
// the copy or archive stands: `copy_stands` (when given) is set, the
// failure names it (unconfirmed_copy_text), and its record takes
// kRecordText once that failure stands in the log as the error record of
// the database, not before (records_under_way.h: keep_until_warned).
env::Status recorded_backup(RunContext& ctx, const std::string& path, const std::string& target,
                            const std::function<env::Status()>& make, bool* copy_stands = nullptr);

// The backup's record `key` of the copy `target` of `path` takes its usual
// text, kRecordText: only once the copy stands (the upgrade's state
// backup_copied). A log that refuses leaves it under way, kept for the run
// to try again (records_under_way.h).
void record_copy_made(RunContext& ctx, const LogKey& key, const std::string& path, const std::string& target);

// The same for a copy that stands while the disk did not confirm it: the
// record keeps its text under way until the warning that says so stands in
// the log (records_under_way.h), also only once the copy stands.
void record_copy_unconfirmed(RunContext& ctx, const LogKey& key, const std::string& path,
                             const std::string& target);

// The file dialog loop. `failure` holds the reason of the last copy or
// archive that failed (empty when none did), for the outcome kFailed; when
// none did, the dialog that no one answers is the reason.
BackupOutcome interactive_backup(RunContext& ctx, const DialogStart& start, std::string& failure);

}  // namespace zq::rc::backup_detail
