// Registry: the settings store that stands in for the Windows registry.
//
// Two kinds of value, both texts:
//  - per-application settings by application, section and key (what VB's
//    GetSetting / SaveSetting / GetAllSettings / DeleteSetting reach);
//  - machine-wide values by key path and value name (what the original wrote
//    under HKEY_LOCAL_MACHINE). They must be representable in CP932, since the
//    original stored them in that code page; other texts are refused.
//
// Names (application, section, key, key path, value name) are compared
// without regard to ASCII case; the first spelling written is kept. A
// section's pairs come back in the order their keys were first saved.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env/status.h"

namespace zq::env {

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

class Registry {
 public:
  virtual ~Registry() = default;

  // The value of the setting, or `def` when it is absent (or the store
  // cannot be read).
  virtual std::string get_setting(std::string_view app, std::string_view section,
                                  std::string_view key, std::string_view def = {}) = 0;
  virtual Status save_setting(std::string_view app, std::string_view section,
                              std::string_view key, std::string_view value) = 0;
  // Every (key, value) of the section in store order; empty when the section
  // does not exist.
  virtual SettingPairs get_all_settings(std::string_view app, std::string_view section) = 0;
  // Deletes one key, or the whole section when `key` is empty. ENOENT when
  // there was nothing to delete.
  virtual Status delete_setting(std::string_view app, std::string_view section,
                                std::string_view key = {}) = 0;

  virtual std::optional<std::string> get_machine_value(std::string_view key_path,
                                                       std::string_view name) = 0;
  // EILSEQ when `value` has a character outside CP932.
  virtual Status set_machine_value(std::string_view key_path, std::string_view name,
                                   std::string_view value) = 0;
};

// An in-memory registry for tests.
std::unique_ptr<Registry> new_memory_registry();

// A registry kept in the text file `path`. Every call reads the file; every
// write replaces it atomically (temporary file, fsync, rename), mode 0600,
// creating its folder when missing. A file that cannot be parsed is never
// overwritten: writes fail with EBADMSG and reads give their defaults.
std::unique_ptr<Registry> new_file_registry(std::string path);

// Where the user's registry file lives: $ZQ_REGISTRY when set and not empty,
// else $XDG_CONFIG_HOME/zq/registry, else $HOME/.config/zq/registry.
std::string default_registry_path();

}  // namespace zq::env
