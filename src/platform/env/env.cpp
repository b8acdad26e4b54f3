#include "platform/env/env.h"

#include "platform/env/path.h"

namespace zq::env {

Status Env::file_exists(const std::string& path, bool* exists) {
  *exists = false;
  const std::string name = file_name(path);
  if (name.empty() || name.front() == '.') return Status();
  if (has_wildcards(name)) {
    const std::string folder = parent_folder(path);
    Listing found;
    Status s = list_dir(folder.empty() ? "." : folder, name, &found, ListKind::kFiles);
    if (!s.ok()) return s;
    *exists = !found.names.empty();
    // A matching entry that could not be looked at may be the file sought.
    if (!*exists && !found.unreadable.empty()) return found.unreadable.front().status;
    return Status();
  }
  PathKind kind = PathKind::kNothing;
  Status s = look(path, &kind);
  *exists = kind == PathKind::kFile;
  return s;
}

Status Env::folder_exists(const std::string& path, bool* exists) {
  PathKind kind = PathKind::kNothing;
  Status s = look(path, &kind);
  *exists = kind == PathKind::kFolder;
  return s;
}

}  // namespace zq::env
