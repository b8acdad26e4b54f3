// RegistryStore: the registry's contents as plain data, with the lookups by
// case-blind name and the text form the file registry keeps on disk. Both
// registries (memory and file) are built on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env/registry.h"

namespace zq::env::internal {

struct RegistryStore {
  struct Section {
    std::string app;
    std::string name;
    SettingPairs pairs;
  };
  struct MachineKey {
    std::string path;
    SettingPairs values;
  };
  std::vector<Section> sections;
  std::vector<MachineKey> machine;

  const std::string* find_setting(std::string_view app, std::string_view section,
                                  std::string_view key) const;
  void save_setting(std::string_view app, std::string_view section, std::string_view key,
                    std::string_view value);
  SettingPairs all_settings(std::string_view app, std::string_view section) const;
  // False when there was nothing to delete.
  bool delete_setting(std::string_view app, std::string_view section, std::string_view key);
  const std::string* find_machine(std::string_view path, std::string_view name) const;
  void set_machine(std::string_view path, std::string_view name, std::string_view value);

  // One record a line, fields separated by tabs, with "\\", "\t", "\n" and
  // "\r" escaped:  S <app> <section> <key> <value>  /  M <key path> <name> <value>.
  std::string serialize() const;
  // nullopt when a line is malformed.
  static std::optional<RegistryStore> parse(std::string_view text);
};

}  // namespace zq::env::internal
