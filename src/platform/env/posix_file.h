// Low-level POSIX helpers shared by the real Env and the file registry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/env/env.h"
#include "platform/env/status.h"
#include "platform/env/system_calls.h"

namespace zq::env::internal {

// Reads the whole file.
Status read_whole_file(const std::string& path, std::string* contents);
// Whether the files `a` and `b` hold the same bytes, compared 64 KB at a
// time.
Status same_contents(const std::string& a, const std::string& b, bool* same);
// The same for a file held open elsewhere, read through its handle, and
// the file `b`.
Status same_contents(OpenFile& a, const std::string& b, bool* same);
// Replaces `path` atomically by `contents`: a temporary file in the same
// folder with permission bits `mode` (a TempFile tagged kWriteTag; those of
// `path` that dead writers left are deleted first), written, fsynced, renamed
// over `path`, and the folder fsynced (sync_parent_folder). A folder that
// cannot be flushed fails the write, though the new content is in place: a
// power cut could still bring the old file back.
Status atomic_write(const std::string& path, std::string_view contents, unsigned mode);
// Flushes the folder that holds `path` to disk, so that a rename into it
// survives a power cut. Errors name the folder; a file system that cannot
// flush a folder at all (EINVAL) passes.
Status sync_parent_folder(const std::string& path);
// Flushes the folder `folder` itself to disk ("" is the current folder),
// as sync_parent_folder does, through the system calls `calls` (the
// database layer passes its table, system_calls.h).
Status sync_folder(const std::string& folder, const SystemCalls& calls = real_system_calls());
// Creates `path` and its missing parents with permission bits `mode`.
Status make_folders(const std::string& path, unsigned mode);
// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes the descriptor held (unchecked) and holds `fd` instead.
  void reset(int fd = -1);
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// The tags of the temporary files that stand in for a file while it is
// written: ".<name>.<tag><process>.<count>" beside the file <name>.
inline constexpr std::string_view kCopyTag = "part";   // copy_file
inline constexpr std::string_view kWriteTag = "tmp";   // atomic_write

// A temporary file beside its target, written and then renamed into place.
// Its writer holds an exclusive flock on it from the moment it is created
// until it is renamed or deleted; the system drops the lock when the writer
// dies, also by SIGKILL. So a temporary file that can be locked is a
// leftover of a writer that is gone (remove_stale_temps), whatever became of
// the process number in its name. Where the file system has no locks the
// file stays unlocked, and no one can lock it to take it for a leftover.
class TempFile {
 public:
  TempFile() = default;
  // Deletes the file unless it was renamed into place.
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates a new temporary file for `target` with permission bits `mode`
  // (exactly, whatever the umask), exclusively, and locks it. Errors name
  // `target`.
  Status create(const std::string& target, std::string_view tag, unsigned mode);
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Renames the file over `target` (rename_file's `replace`: with false an
  // existing target gives EEXIST). The lock is held until the object goes.
  Status rename_to(const std::string& target, bool replace);

 private:
  Fd fd_;
  std::string path_;
  bool renamed_ = false;
};

// Deletes the temporary files tagged `tag` in `folder` whose writer is gone
// (see TempFile): only those of the file `target_name` when it is given,
// else those of any file. Nothing else is touched: a name must have the
// exact form, and a file that another process holds locked, or that cannot
// be locked at all, stays. A file that cannot be examined or deleted is
// left for the next time.
void remove_stale_temps(const std::string& folder, std::string_view tag,
                        std::string_view target_name = {});

// Renames `from` to `to`; without `replace`, refuses an existing target
// without a window between test and rename. 0 or the error number.
int rename_file(const std::string& from, const std::string& to, bool replace);

// A command's program and arguments as exec and posix_spawn take them: the
// texts, and pointers to them ending in a null pointer. Neither copied nor
// moved, so that the pointers stay valid.
class ArgVector {
 public:
  explicit ArgVector(const Command& cmd) : texts_{cmd.program} {
    texts_.insert(texts_.end(), cmd.args.begin(), cmd.args.end());
    for (auto& t : texts_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
  }
  ArgVector(const ArgVector&) = delete;
  ArgVector& operator=(const ArgVector&) = delete;
  const char* program() const { return texts_.front().c_str(); }
  char* const* data() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace zq::env::internal
