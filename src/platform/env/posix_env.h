// PosixEnv: the Env of a Linux process, on real files, the real clock and
// a registry file.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/env/env.h"

namespace zq::env {

class PosixEnv : public Env {
 public:
  // Uses `registry`; when null, the file registry at default_registry_path().
  explicit PosixEnv(std::unique_ptr<Registry> registry = nullptr);
  ~PosixEnv() override;

  Status look(const std::string& path, PathKind* kind) override;
  Status list_dir(const std::string& folder, std::string_view pattern, Listing* out,
                  ListKind kind = ListKind::kFiles) override;
  Status copy_file(const std::string& from, const std::string& to, bool overwrite) override;
  Status copy_open_file(OpenFile& from, const std::string& to, bool overwrite) override;
  Status move_file(const std::string& from, const std::string& to, bool replace = false) override;
  Status delete_file(const std::string& path) override;
  Status create_folder(const std::string& path) override;
  Status write_file(const std::string& path, std::string_view contents,
                    unsigned mode = 0644) override;
  void remove_stale_copies(const std::string& folder) override;
  Status try_lock_file(const std::string& path, std::unique_ptr<FileLock>* lock) override;
  Status read_file(const std::string& path, std::string* contents) override;
  Status same_contents(const std::string& a, const std::string& b, bool* same) override;
  Status compare_open_file(OpenFile& a, const std::string& b, bool* same) override;
  Status file_length(const std::string& path, std::uint64_t* bytes) override;
  Status file_mode(const std::string& path, unsigned* mode) override;
  Status free_space(const std::string& path, std::uint64_t* bytes) override;
  std::string program_folder() override;
  std::string current_folder() override;
  LocalTime now() override;
  void sleep_one_second() override;
  Status start_program(const Command& cmd) override;
  // Defined in posix_process.cpp.
  Status run_program(const Command& cmd, std::string_view input, std::chrono::milliseconds limit,
                     ProgramOutput* out) override;
  Registry& registry() override;
  Status sync_folder(const std::string& folder) override;

 protected:
  // Flushes the open file `fd` (the file `path`) to disk: copy_file syncs
  // its copy before the rename (and the folder after it, as move_file,
  // delete_file and create_folder do). The test Env fails both at will.
  virtual Status sync_file(int fd, const std::string& path);

 private:
  // Writes the copy `to` of the regular file `from`, whose look found `st`:
  // `fill` writes the contents into the open temporary file beside `to`,
  // which is then synced, renamed into place and its folder synced.
  Status write_copy(const struct stat& st, const std::string& from, const std::string& to, bool overwrite,
                    const std::function<Status(int out)>& fill);

  std::unique_ptr<Registry> registry_;
};

}  // namespace zq::env
