/*
 * Wraps Env::look in a Presence and turns a Presence into the Status a caller reports when it
 * needs a regular file.
 */
#include "platform/env/env.h"

namespace zq::env {

Status Presence::as_file() const {
  if (unknown()) return status_;
  switch (kind_) {
    case PathKind::kFile:
      return Status();
    case PathKind::kNothing:
      return Status::from_errno(ENOENT, path_);
    case PathKind::kFolder:
      return Status::from_errno(EISDIR, path_);
    case PathKind::kOther:
      break;
  }
  // Reached only for kOther, which falls out of the switch; kNotAFile stands in for the missing
  // errno.
  return Status(kNotAFile, "'" + path_ + "' はファイルでもフォルダでもありません。");
}

Presence Env::presence(const std::string& path) {
  PathKind kind = PathKind::kNothing;
  Status s = look(path, &kind);
  return Presence(path, kind, std::move(s));
}

}  // namespace zq::env
