// add_to_archive: writes an LZH archive that holds one file.
//
// The archive holds the file under its bare name (converted to CP932), with
// the file's modification time, in a level-2 header. The data is compressed
// with method -lh5-; an empty file, or one that -lh5- would not make smaller,
// is stored as it is (-lh0-), as LHA archivers do.
//
// The archive is written to a temporary file beside it and renamed into
// place, so an existing archive of that name is replaced whole or not at all.
// Names are never handed to a shell or another program.
#pragma once

#include <string>

#include "platform/env/open_file.h"
#include "platform/env/status.h"

namespace zq::archive {

// Results of add_to_archive: 0 on success, as the archiver's "A" command
// answered; anything else is a failure.
namespace lzh_result {
inline constexpr int kOk = 0;
inline constexpr int kCannotReadFile = 1;     // missing, not a regular file, unreadable
inline constexpr int kNameNotCp932 = 2;       // the name has no CP932 form
inline constexpr int kCannotWriteArchive = 3; // folder missing, no space, no rights
inline constexpr int kFileTooLarge = 4;       // 4 GiB or more
inline constexpr int kSameFile = 5;           // the archive path is the file itself
inline constexpr int kFileChanged = 6;        // the file changed while it was read
}  // namespace lzh_result

// Archives `file_path` into `archive_path`. On a failure `why`, when given,
// receives its reason, naming its file or folder: the system's error met
// on the file or the archive (the texts of env::Status), or what else kept
// the file from the archive. The archive's folder is synced after the
// rename; a failure of that sync fails the archive, whose name a power cut
// could then take away.
int add_to_archive(const std::string& archive_path, const std::string& file_path,
                   env::Status* why = nullptr);
// The same for a file another part of the program holds open (a database
// its connection holds), read through that handle: no descriptor of the
// file is opened or closed (env/open_file.h). Its kind, size and time are
// looked at by its path.
int add_to_archive(const std::string& archive_path, env::OpenFile& file, env::Status* why = nullptr);

}  // namespace zq::archive
