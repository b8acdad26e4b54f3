// archive_holds: whether an LZH archive holds exactly one file, as
// add_to_archive (lzh.h) wrote it. A backup made as an archive stands whole
// when it does: after a failure that came once the archive had its name
// (the flush of its folder), and when a later run settles the record of a
// backup that a kill cut off from its usual text.
//
// The archive holds the file when it is one member in a level-2 header
// whose own CRC holds, under the file's bare name (CP932), of the file's
// length, whose data (-lh5-, or -lh0- stored) unpacks to exactly the
// file's bytes with the CRC-16 that the header gives, followed by the end
// of the archive and nothing more. Anything else holds not the file: no
// archive there, an archive of another file or of another state of it, a
// damaged or cut-off one, or a file of another kind.
#pragma once

#include <string>

#include "platform/env/open_file.h"
#include "platform/env/status.h"

namespace zq::archive {

// Sets `holds` to whether the archive `archive_path` holds `file`, read
// through the handle that holds it (no descriptor of the file is opened or
// closed: env/open_file.h). A failure to read the archive or the file is
// returned, naming it, with `holds` false; no archive at the path is none
// (holds false, OK).
env::Status archive_holds(const std::string& archive_path, env::OpenFile& file, bool* holds);

// The same for a file that no other part of the program holds open, read
// through a descriptor of its own.
env::Status archive_holds(const std::string& archive_path, const std::string& file_path, bool* holds);

}  // namespace zq::archive
