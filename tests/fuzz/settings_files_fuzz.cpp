// The settings files beside the program (ZQSYS.ini and ZQ.ini): any content
// reads without a crash, or fails as documented (std::runtime_error: a file
// that cannot be read as text); the input is split at its first NUL byte into
// the two files (ZQ.ini absent when there is none).
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "platform/env/fake_env.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/run_context.h"
#include "runcontrol/run/settings_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zq;
  const std::string folder = fuzz::scratch_folder();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  env::FakeEnv e;
  e.set_program_folder(folder);
  fuzz::require(e.write_file(folder + "ZQSYS.ini", input.substr(0, split), 0644).ok(), "cannot write ZQSYS.ini");
  std::error_code ec;
  std::filesystem::remove(folder + "ZQ.ini", ec);
  if (split != std::string::npos) {
    fuzz::require(e.write_file(folder + "ZQ.ini", input.substr(split + 1), 0644).ok(), "cannot write ZQ.ini");
  }
  ui::ScriptedUi u;
  rc::RunContext ctx(e, u);
  ctx.gstrapp = folder;
  ctx.gstrsys = folder;
  try {
    rc::read_settings_files(ctx);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
