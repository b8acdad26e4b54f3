// The installation settings: secrets and choices that belong to one
// installation, never to the code -- the workgroup user's password, the
// password of each database kind, the installation category and the
// commands that restart the estimation programs.
//
// They live in the file "zqvup.conf" of the system folder, readable by its
// owner only (docs/install-settings.md gives the format). Nothing here ever
// prints a password: error texts name the file, the line number and the key.
#pragma once

#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "platform/env/env.h"

namespace zq::env {

inline constexpr const char* kInstallSettingsFile = "zqvup.conf";

struct InstallSettings {
  std::string workgroup_password;  // of the workgroup user "ZQﾕｰｻﾞｰ"
  std::string system_password;     // system database; also opens the update log
  std::string design_password;
  std::string standard_password;
  std::string user_password;
  std::string learning_password;
  std::string other_password;      // other-settings databases
  std::string work_password;
  std::string update_password;     // update-data database
  int category = 0;                // installation category, 0..19
  Command zq_command;              // stands for ZQ.EXE
  Command pavisto_command;         // stands for RM.Pavisto.EXE (categories 6 and 19)
  // The parameter component of the estimation system, an outside program
  // that the learning upgrade asks to re-initialise a setting (optional:
  // empty when the installation names none).
  Command parameter_command;

  // Things the run should tell the user, e.g. that others can read the file.
  // Never holds a password.
  std::vector<std::string> warnings;
};

// Raised by load_install_settings: the file and, where one is at fault, the
// key (empty when the file itself is missing or unreadable).
class InstallSettingsError : public std::runtime_error {
 public:
  InstallSettingsError(std::string file, std::string key, const std::string& what)
      : std::runtime_error(what), file_(std::move(file)), key_(std::move(key)) {}
  const std::string& file() const noexcept { return file_; }
  const std::string& key() const noexcept { return key_; }

 private:
  std::string file_;
  std::string key_;
};

// The path of the settings file in `system_folder`.
std::string install_settings_path(const std::string& system_folder);

// Reads the settings of `system_folder`. Raises InstallSettingsError for a
// missing or unreadable file, a malformed line, an unknown, repeated or
// missing key, or a category outside 0..19 ("parameter.command" may be left
// out). A file that users other than its
// owner may read gives a warning, not an error.
InstallSettings load_install_settings(Env& env, const std::string& system_folder);

// Writes the settings file of `system_folder` (mode 0600, replaced
// atomically); for the tools that set up an installation.
Status save_install_settings(Env& env, const std::string& system_folder,
                             const InstallSettings& settings);

}  // namespace zq::env
