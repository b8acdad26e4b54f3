// The installation settings file: any content either loads or fails with an
// InstallSettingsError; settings that loaded save and load back equal.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/env/fake_env.h"
#include "platform/env/install_settings.h"

namespace {

bool same(const zq::env::InstallSettings& a, const zq::env::InstallSettings& b) {
  return a.workgroup_password == b.workgroup_password && a.system_password == b.system_password &&
         a.design_password == b.design_password && a.standard_password == b.standard_password &&
         a.user_password == b.user_password && a.learning_password == b.learning_password &&
         a.other_password == b.other_password && a.work_password == b.work_password &&
         a.update_password == b.update_password && a.category == b.category &&
         a.zq_command == b.zq_command && a.pavisto_command == b.pavisto_command;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zq;
  // The scratch folder is shared by every input of this process, so each input overwrites the same
  // settings file rather than making its own.
  const std::string folder = fuzz::scratch_folder();
  env::FakeEnv e;
  e.set_program_folder(folder + "prog/");
  const std::string text(reinterpret_cast<const char*>(data), size);
  // If this write failed, the load below would read the previous input's file, so the run stops
  // instead.
  fuzz::require(e.write_file(env::install_settings_path(folder), text, 0600).ok(), "cannot write the settings");
  env::InstallSettings loaded;
  try {
    // Content that does not parse is an allowed outcome, so a rejection ends this input without
    // further checks.
    loaded = env::load_install_settings(e, folder);
  } catch (const env::InstallSettingsError&) {
    return 0;
  }
  fuzz::require(env::save_install_settings(e, folder, loaded).ok(), "loaded settings do not save");
  env::InstallSettings again;
  try {
    again = env::load_install_settings(e, folder);
  } catch (const env::InstallSettingsError&) {
    // Once settings have loaded and saved, a load that throws is a failed property and aborts the
    // run.
    fuzz::require(false, "saved settings do not load");
  }
  // This only catches changes to the twelve fields that same compares.
  fuzz::require(same(loaded, again), "save -> load changes the settings");
  return 0;
}
