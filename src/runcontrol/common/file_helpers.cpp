// File helpers: the existence test, file operations by mode name, the wait
// for a database's lock file and the wait for a lock of this program's.
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/env/env.h"
#include "platform/env/path.h"
#include "platform/env/status.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::rc {
namespace {

// The most times the lock file is waited for, one second each.
constexpr int kLdbWaits = 60;

// Fails unless `path` names a regular file: the name and folder modes
// describe a file, so they need one. Nothing there fails with ENOENT, a
// folder or anything else with its own reason (Presence::as_file), a path
// that cannot be looked at with the reason of the look.
env::Status need_file(env::Env& env, const std::string& path) { return env.presence(path).as_file(); }

}  // namespace

int file_exists(RunContext& ctx, std::string_view path) {
  env::Env& env = ctx.env;
  const std::string whole(path);
  const std::string name = env::file_name(whole);
  if (name.empty() || name.front() == '.') return 0;
  if (env::has_wildcards(name)) {
    const std::string folder = env::parent_folder(whole);
    env::Listing found;
    const env::Status s = env.list_dir(folder.empty() ? "." : folder, name, &found, env::ListKind::kFiles);
    if (!s.ok()) throw PathFault(s);
    if (!found.names.empty()) return -1;
    // A matching entry that could not be looked at may be the file sought.
    if (!found.unreadable.empty()) throw PathFault(found.unreadable.front().status);
    return 0;
  }
  const env::Presence at = env.presence(whole);
  if (at.unknown()) throw PathFault(at.status());
  return at.file() ? -1 : 0;
}

bool regular_file_there(RunContext& ctx, const std::string& path) {
  const env::Presence at = ctx.env.presence(path);
  if (at.absent()) return false;
  if (const env::Status s = at.as_file(); !s.ok()) throw PathFault(s);
  return true;
}

int filesystemobject(RunContext& ctx, std::string_view mode, std::string& text, std::string& text2) {
  env::Env& env = ctx.env;
  env::Status st;
  try {
    if (mode == "CopyFile") {
      st = env.copy_file(text, text2, /*overwrite=*/true);
    } else if (mode == "CreateFolder") {
      st = env.create_folder(text);
    } else if (mode == "DeleteFile") {
      st = env.delete_file(text);
    } else if (mode == "FileExists") {
      // file_exists's answer; a path that cannot be looked at is a failure.
      try {
        return file_exists(ctx, text);
      } catch (const PathFault& e) {
        st = env::Status(e.code(), e.what());
      }
    } else if (mode == "FolderExists") {
      const env::Presence at = env.presence(text);
      if (!at.unknown()) return at.folder() ? -1 : 0;
      st = at.status();
    } else if (mode == "MoveFile") {
      // A move never replaces an existing target.
      st = env.move_file(text, text2, /*replace=*/false);
    } else if (mode == "Name") {
      st = need_file(env, text);
      if (st.ok()) text2 = env::file_name(text);
    } else if (mode == "ParentFolder") {
      const std::string whole = absolute_path(ctx, text);
      st = need_file(env, whole);
      if (st.ok()) text2 = env::parent_folder(whole);
    } else if (mode == "Path") {
      const std::string whole = absolute_path(ctx, text);
      st = need_file(env, whole);
      if (st.ok()) {
        text2 = env::file_name(whole);
        text = env::parent_folder(whole);
      }
    } else {
      unexpected_select(ctx, kModuleRun, 51, "filesystemobject", "strmode", mode);
      return 0;
    }
  } catch (const std::exception& e) {
    st = env::Status(EIO, e.what());
  }
  if (st.ok()) return 0;
  critical_box(ctx, st.message());
  return st.code() != 0 ? st.code() : EIO;
}

std::string absolute_path(RunContext& ctx, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string folder = ctx.env.current_folder();
  if (folder.empty()) return std::string(path);
  return env::join_path(folder, path);
}

int ldb_wait(RunContext& ctx, std::string_view db_path) {
  try {
    std::string lock(db_path.substr(0, db_path.size() >= 4 ? db_path.size() - 4 : 0));
    lock += ".ldb";
    for (int waits = 0; yes(file_exists(ctx, lock)); ++waits) {
      if (waits >= kLdbWaits) return -1;
      ctx.env.sleep_one_second();
    }
    return 0;
  } catch (...) {
    // Also a lock file that cannot be looked at: waiting would not tell.
    return -1;
  }
}

env::Status wait_for_lock(RunContext& ctx, const std::string& path, int waits,
                          const std::function<void()>& waiting,
                          std::unique_ptr<env::FileLock>* lock) {
  for (int waited = 0;; ++waited) {
    const env::Status s = ctx.env.try_lock_file(path, lock);
    if (s.code() != EWOULDBLOCK || waited >= waits) return s;
    if (waited == 0 && waiting) waiting();
    ctx.env.sleep_one_second();
    process_messages(ctx);
  }
}

}  // namespace zq::rc
