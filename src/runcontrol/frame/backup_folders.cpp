// disk_free and folder_make: the two folder helpers of the backup.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "platform/env/env.h"
#include "runcontrol/frame/backup.h"
#include "runcontrol/common/helpers.h"

namespace zq::rc {

std::int64_t disk_free(RunContext& ctx, const std::string& path, env::Status* why) {
  std::uint64_t bytes = 0;
  // The whole path is asked (the Env climbs to its nearest existing folder):
  // on Linux the file system, not a drive letter, decides the free space.
  if (env::Status s = ctx.env.free_space(path.empty() ? std::string("/") : path, &bytes); !s.ok()) {
    if (why != nullptr) *why = std::move(s);
    return 0;
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(bytes > kMax ? kMax : bytes);
}

int folder_make(RunContext& ctx, const std::string& path, env::Status* why) {
  if (path.empty()) return 0;
  std::string none;
  // Every level from the left; a level that fails (or cannot be looked at)
  // shows its box and the walk goes on, so that the final test below
  // decides the result.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (prefix.empty() || prefix.back() == '/') continue;  // "//" in the path
    if (filesystemobject(ctx, "FolderExists", prefix, none) == 0) {
      filesystemobject(ctx, "CreateFolder", prefix, none);
    }
  }
  std::string whole = path;
  while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
  const int there = filesystemobject(ctx, "FolderExists", whole, none);
  if (there == -1) return 0;
  // A folder that cannot be looked at is no folder to write into.
  int error = there;
  if (error == 0) error = filesystemobject(ctx, "CreateFolder", whole, none);
  if (error == 0) return 0;
  if (why != nullptr) *why = env::Status::from_errno(error, whole);
  return -1;
}

}  // namespace zq::rc
