// FakeEnv: an Env for tests of every layer. Files are real (tests work in a
// temporary folder, so the database layer sees the same files); the rest is
// under the test's control:
//  - an in-memory registry;
//  - a clock that stands still until set or moved; sleep_one_second() costs
//    nothing, moves the clock on by one second and calls on_sleep;
//  - start_program() records the command and returns start_result;
//  - run_program() records the command and its input and answers through
//    run_handler (the real program runs when none is set);
//  - free space per folder prefix, and an injectable failure per operation;
//  - a settable program folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/env/posix_env.h"

namespace zq::env {

class FakeEnv : public PosixEnv {
 public:
  FakeEnv();

  // ---- Knobs ----------------------------------------------------------------
  void set_now(const LocalTime& t) { now_ = t; }
  void set_program_folder(std::string folder) { program_folder_ = std::move(folder); }
  // The current folder the program sees; empty: the process's real one.
  void set_current_folder(std::string folder) { current_folder_ = std::move(folder); }
  // Free space of every path below `folder` (the longest matching prefix
  // wins); other paths report the real file system's.
  void set_free_space(const std::string& folder, std::uint64_t bytes) {
    free_space_[folder] = bytes;
  }
  // Called with (operation, first path) before look ("look", also for each
  // entry list_dir looks at), list_dir ("list", with the folder), copy_file
  // and copy_open_file ("copy", with the source's path), move_file
  // ("move"), delete_file ("delete"), create_folder ("create_folder"),
  // write_file ("write"), free_space ("free_space"), the registry's writes
  // ("save_setting", "delete_setting" with the path app\section\key;
  // "set_machine_value" with key path\name), the sync of a copy before its
  // rename ("sync", with the copy's path) and that of the folder after the
  // rename of a copy or a move, a deletion or a folder made ("sync_folder",
  // with the folder); a failed
  // Status is returned in place of doing the operation.
  std::function<Status(const std::string& op, const std::string& path)> fail_hook;
  // Called after each fake sleep with the number of sleeps so far.
  std::function<void(int)> on_sleep;
  Status start_result;
  // Answers run_program in place of a real program: the command, its input
  // and the output to fill.
  std::function<Status(const Command& cmd, std::string_view input, ProgramOutput* out)>
      run_handler;

  // ---- Transcript -------------------------------------------------------------
  int sleeps() const { return sleeps_; }
  const std::vector<Command>& started() const { return started_; }
  struct ProgramRun {
    Command cmd;
    std::string input;
  };
  const std::vector<ProgramRun>& runs() const { return runs_; }

  // ---- Env ------------------------------------------------------------------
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
  Status free_space(const std::string& path, std::uint64_t* bytes) override;
  std::string program_folder() override;
  std::string current_folder() override;
  LocalTime now() override { return now_; }
  void sleep_one_second() override;
  Status start_program(const Command& cmd) override;
  Status run_program(const Command& cmd, std::string_view input, std::chrono::milliseconds limit,
                     ProgramOutput* out) override;
  Status sync_folder(const std::string& folder) override;

 protected:
  Status sync_file(int fd, const std::string& path) override;

 private:
  Status hook(const char* op, const std::string& path);

  LocalTime now_{2024, 6, 4, 9, 15, 0};
  std::string program_folder_;
  std::string current_folder_;
  std::map<std::string, std::uint64_t> free_space_;
  int sleeps_ = 0;
  std::vector<Command> started_;
  std::vector<ProgramRun> runs_;
};

}  // namespace zq::env
