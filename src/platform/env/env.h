// Env: the one interface through which the program reaches the operating
// system -- files and folders, free space, the clock, starting programs, the
// program's own folder and the registry. The run uses default_env(); tests
// use FakeEnv (fake_env.h), whose clock and process starter cost nothing.
//
// Paths are native POSIX paths and are never case-folded. Failures come back
// as a Status holding errno and a description naming the path.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env/local_time.h"
#include "platform/env/open_file.h"
#include "platform/env/registry.h"
#include "platform/env/status.h"

namespace zq::env {

// A program to start directly (no shell): an executable path and its
// arguments, each passed to the program as one argument, unexpanded.
struct Command {
  std::string program;
  std::vector<std::string> args;

  bool empty() const { return program.empty(); }
  friend bool operator==(const Command&, const Command&) = default;
};

// What run_program hands back from a program that ran to its end.
struct ProgramOutput {
  int exit_code = 0;   // its exit status; 128 + the signal's number when a signal ended it
  std::string output;  // what it wrote to its standard output
  std::string errors;  // what it wrote to its standard error
};

// The most a program started by run_program may write to each of its
// standard output and standard error.
inline constexpr std::size_t kMaxProgramOutput = 1 << 20;

// What list_dir returns.
enum class ListKind { kFiles, kFolders, kBoth };

// What stands at a path.
enum class PathKind { kNothing, kFile, kFolder, kOther };

// What one look at a path found: the one answer to "is it there?", given
// by Env::presence. Exactly one of there(), absent() and unknown() holds.
// Each caller spells what it does with each answer; as_file() gives the
// reason for a caller that needs a regular file.
class Presence {
 public:
  Presence(std::string path, PathKind kind, Status status)
      : path_(std::move(path)), kind_(status.ok() ? kind : PathKind::kNothing), status_(std::move(status)) {}

  const std::string& path() const noexcept { return path_; }
  // Something stands at the path; kind() says what.
  bool there() const noexcept { return status_.ok() && kind_ != PathKind::kNothing; }
  // Nothing stands there: the system found no such name (see nothing_there),
  // or the path is empty.
  bool absent() const noexcept { return status_.ok() && kind_ == PathKind::kNothing; }
  // The look failed (no access to a folder on the way, a failing disk, a
  // loop of links): anything may stand there; status() says why, naming the
  // path.
  bool unknown() const noexcept { return !status_.ok(); }

  // What stands there: kFile (a regular file), kFolder or kOther (a FIFO,
  // a socket, a device); kNothing unless there().
  PathKind kind() const noexcept { return kind_; }
  bool file() const noexcept { return there() && kind_ == PathKind::kFile; }
  bool folder() const noexcept { return there() && kind_ == PathKind::kFolder; }
  // OK unless unknown().
  const Status& status() const noexcept { return status_; }

  // OK for a regular file; otherwise why the path holds none, naming it:
  // the failed look's status, ENOENT for nothing there, EISDIR for a folder
  // and, for anything else, kNotAFile.
  Status as_file() const;

 private:
  std::string path_;
  PathKind kind_;
  Status status_;
};

// The error number of a Status that says a path holds something that is
// neither a regular file nor a folder (Presence::as_file): the system has
// no number of its own for it.
inline constexpr int kNotAFile = EINVAL;

// An entry of a folder that list_dir could not look at, with the failure.
struct UnreadableEntry {
  std::string name;
  Status status;
};

// What list_dir found.
struct Listing {
  // The names (not paths) of the matching entries of the kind asked for,
  // sorted by name.
  std::vector<std::string> names;
  // The matching entries that could not be looked at, so of no known kind,
  // sorted by name.
  std::vector<UnreadableEntry> unreadable;
  // The matching entries of another kind than asked for (a folder when
  // files were asked for, a FIFO, a socket, a device), sorted by name.
  std::vector<std::string> other_kinds;
};

// An exclusive lock taken by try_lock_file, held until the object goes (or
// the process ends, also when it is killed).
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class Env {
 public:
  virtual ~Env() = default;

  // ---- Tests ------------------------------------------------------------
  // Looks at `path`, links followed, and sets *kind to what stands there.
  // Nothing there (see nothing_there; an empty path too) is OK with
  // kNothing. Any other failure of the look is returned, naming the path,
  // with *kind kNothing: the path may hold anything.
  virtual Status look(const std::string& path, PathKind* kind) = 0;
  // The answer of look() as one value: there (and what), absent, or cannot
  // tell (with the reason). Built on look(), so every Env answers alike.
  Presence presence(const std::string& path);

  // ---- Listing -----------------------------------------------------------
  // The entries of `folder` that match `pattern` ("*" and "?", ASCII case
  // ignored, so "*.mdb" also finds "A.MDB"), hidden ones left out. A folder
  // that is not there (see nothing_there) gives nothing; one that cannot be
  // read fails, naming it. An entry that goes while the folder is read is
  // not listed; one of another kind is listed apart (Listing::other_kinds).
  virtual Status list_dir(const std::string& folder, std::string_view pattern, Listing* out,
                          ListKind kind = ListKind::kFiles) = 0;

  // ---- Changes -------------------------------------------------------------
  // Copies a file's contents and permission bits. With `overwrite` false an
  // existing target gives EEXIST. The target appears complete or not at all
  // (written beside it under a temporary name, synced, then renamed, and the
  // folder synced so that the name lasts as well). The
  // partial copies that killed copies left in the target's folder are
  // deleted first (see remove_stale_copies).
  virtual Status copy_file(const std::string& from, const std::string& to, bool overwrite) = 0;
  // copy_file from a file another part of the program holds open (a
  // database its connection holds: open_file.h), read through that handle:
  // no descriptor of `from` is opened or closed. The copy takes the
  // permission bits of the file at from.path(); the rest is as copy_file.
  virtual Status copy_open_file(OpenFile& from, const std::string& to, bool overwrite) = 0;
  // Deletes the partial copies in `folder` whose copying process is gone:
  // the temporary files of copy_file (hidden, named after their target, the
  // copying process and a count), each held locked by its writer while it
  // lives. Any other file stays, and so does one that cannot be deleted.
  virtual void remove_stale_copies(const std::string& folder) = 0;
  // Renames a file. With `replace` false an existing target gives EEXIST;
  // with `replace` true the target is replaced atomically. Across file
  // systems the file is copied beside the target, renamed into place and the
  // source deleted afterwards. The target's folder is flushed to disk after
  // the rename, so the new name survives a power cut.
  virtual Status move_file(const std::string& from, const std::string& to, bool replace = false) = 0;
  // Deletes a file, read-only ones too; a folder gives EISDIR. The folder
  // is flushed after, so that a power cut cannot bring the file back; a
  // flush that fails is the call's failure, the file gone all the same.
  virtual Status delete_file(const std::string& path) = 0;
  // Creates one folder; its parent must exist; an existing one gives EEXIST.
  // The parent is flushed after, as for a deletion.
  virtual Status create_folder(const std::string& path) = 0;
  // Flushes the folder to disk ("" the current one), so that the changes of
  // names in it survive a power cut.
  virtual Status sync_folder(const std::string& folder) = 0;
  // Writes `contents` as the whole file: a temporary file beside it with the
  // permission bits `mode`, synced, then renamed over `path`. Temporary files
  // of `path` that killed writers left are deleted first.
  virtual Status write_file(const std::string& path, std::string_view contents,
                            unsigned mode = 0644) = 0;

  // Takes the exclusive lock of the lock file `path` (created with mode 0644
  // when missing; never deleted; another user's is opened for reading)
  // without waiting. OK with *lock set when taken; EWOULDBLOCK when another
  // holder has it, in this process or another.
  virtual Status try_lock_file(const std::string& path, std::unique_ptr<FileLock>* lock) = 0;

  // ---- Reading -----------------------------------------------------------
  virtual Status read_file(const std::string& path, std::string* contents) = 0;
  // Whether the files `a` and `b` hold the same bytes, read a piece at a
  // time (a database may be larger than the memory a run should take).
  virtual Status same_contents(const std::string& a, const std::string& b, bool* same) = 0;
  // same_contents of a file held open elsewhere (read through its handle,
  // as copy_open_file reads it) and the file `b`.
  virtual Status compare_open_file(OpenFile& a, const std::string& b, bool* same) = 0;
  virtual Status file_length(const std::string& path, std::uint64_t* bytes) = 0;
  // The permission bits (st_mode & 07777) of `path`.
  virtual Status file_mode(const std::string& path, unsigned* mode) = 0;
  // Bytes free for this user on the file system that holds `path` (or its
  // nearest existing parent folder, for a path not yet created).
  virtual Status free_space(const std::string& path, std::uint64_t* bytes) = 0;

  // ---- Process and clock ---------------------------------------------------
  // The folder of the running executable, ending with "/".
  virtual std::string program_folder() = 0;
  // The current working folder (absolute, without a closing "/" but for
  // the root); empty when it cannot be read.
  virtual std::string current_folder() = 0;
  virtual LocalTime now() = 0;
  // Blocks for one second (a fake clock only moves on).
  virtual void sleep_one_second() = 0;
  // Starts `cmd` without a shell and without waiting for it; the started
  // program outlives this one. Fails when the program cannot be executed.
  virtual Status start_program(const Command& cmd) = 0;
  // Starts `cmd` without a shell in a process group of its own, writes
  // `input` to its standard input (then closes it), collects its standard
  // output and standard error and waits until it ends, at most `limit`.
  // OK when the program ran to its end, whatever its exit status (*out
  // tells it). Fails when the program cannot be executed (the error of
  // exec), when it has not ended within `limit` (ETIMEDOUT) or when it
  // writes more than kMaxProgramOutput to either stream (EFBIG); in the last
  // two cases its process group is killed first.
  virtual Status run_program(const Command& cmd, std::string_view input,
                             std::chrono::milliseconds limit, ProgramOutput* out) = 0;

  // ---- Registry ------------------------------------------------------------
  virtual Registry& registry() = 0;

  // Shorthands for registry().
  std::string get_setting(std::string_view app, std::string_view section, std::string_view key,
                          std::string_view def = {}) {
    return registry().get_setting(app, section, key, def);
  }
  Status save_setting(std::string_view app, std::string_view section, std::string_view key,
                      std::string_view value) {
    return registry().save_setting(app, section, key, value);
  }
  SettingPairs get_all_settings(std::string_view app, std::string_view section) {
    return registry().get_all_settings(app, section);
  }
  Status delete_setting(std::string_view app, std::string_view section,
                        std::string_view key = {}) {
    return registry().delete_setting(app, section, key);
  }
  std::optional<std::string> get_machine_value(std::string_view key_path, std::string_view name) {
    return registry().get_machine_value(key_path, name);
  }
  Status set_machine_value(std::string_view key_path, std::string_view name,
                           std::string_view value) {
    return registry().set_machine_value(key_path, name, value);
  }
};

// The real environment of this process (registry at default_registry_path()).
Env& default_env();

}  // namespace zq::env
