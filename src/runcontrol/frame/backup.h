// Backup of a database file before its upgrade changes it.
//
// `backup` copies the file (or archives it into an LZH archive) in one of
// three modes: a silent copy into the folder of "Mainte.Shosai"/
// "SysUpd.BackDir" (the continuous run), a copy into a new time-stamped
// folder under "Mainte"/"Data.BackDir" (design documents with "K"), or an
// interactive backup where the user picks the target in the file dialog.
// The automatic modes fall back to the dialog when their folder cannot be
// made, their drive lacks space or their copy fails.
//
// A backup is named in the update log before its target is touched: a
// record "…バックアップしています。" is committed first and becomes
// "…バックアップしました。" once the copy or archive stands (it goes again
// when the copy fails), so that a kill at any moment leaves no backup file
// that the log does not name and no record of a backup that is not there.
// One that stands while the disk did not confirm it (the flush of its
// folder failed) takes that text only once the error record that warns of
// it stands in the log, so that the two stand or fall together.
// Run and sequence numbers come from the run context; the run number itself
// is never changed here. An interactive backup then saves the chosen folder
// as "Data.BackDir".
// The result tells the caller whether the file is protected: only kCopied
// means a complete copy or archive of the database exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env/status.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

// Modes of `backup`, numbered as the frames pass them.
inline constexpr int kBackupInteractive = -1;
inline constexpr int kBackupAutomatic = 0;    // "SysUpd.BackDir", no box on success
inline constexpr int kBackupTimeStamped = 1;  // "Data.BackDir"/yyyymmddhhmmss

enum class BackupOutcome {
  kCopied,     // a complete copy or archive exists and was logged
  kDeclined,   // the user answered No to overwriting an existing target
  kCancelled,  // the user cancelled the file dialog
  kFailed,     // no backup could be made (e.g. no answer for the dialog
               // in a run without a terminal)
  kUnconfirmed,  // a complete copy stands, named in the log, but the disk
                 // failed to flush its folder after it: a power cut may
                 // lose it, so the database is not to be changed on it
};

// Short English name of an outcome, for test output and diagnostics.
const char* backup_outcome_name(BackupOutcome o);

// Backs up the database file `path`. `kind` is "data" for design documents
// (adds the ".mdc" type to the dialog and its messages), otherwise empty.
// A copy or archive that fails shows "ﾊﾞｯｸｱｯﾌﾟできませんでした。" with its
// reason (the file or folder named) and asks for the target again; a
// folder that cannot be made and a file system without room show their
// boxes with theirs (the folder and the system's reason; the folder, its
// free bytes and the bytes needed). With the outcome kFailed, `reason`
// (when given) receives the reason of the last of these failures, else
// that no one answers the file dialog; with kUnconfirmed, the copy and
// the failure of its folder's flush; else it is emptied.
// Never throws.
BackupOutcome backup(RunContext& ctx, const std::string& path, int mode,
                     std::string_view kind, std::string* reason = nullptr);

// Free bytes (for everyone, not just this user's quota) of the file system
// that holds `path`; 0 when it cannot be asked, with `why` (when given)
// set to the reason. A path that does not exist
// yet is asked through its nearest existing parent folder.
std::int64_t disk_free(RunContext& ctx, const std::string& path, env::Status* why = nullptr);

// Creates every missing folder along `path`. 0 when the folder exists
// afterwards (an empty path also gives 0), -1 when it cannot be made, with
// `why` (when given) set to the failure of the folder itself: its path and
// the system's reason.
int folder_make(RunContext& ctx, const std::string& path, env::Status* why = nullptr);

}  // namespace zq::rc
