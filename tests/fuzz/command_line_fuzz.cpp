// The single-database command line: its fixed columns cut any text (columns
// count characters, never splitting one), and the set code in columns 6 to 8
// gives a label or nothing, never a crash.
#include <cstdint>
#include <string>

#include "codeconv/code_key.h"
#include "fuzz_support.h"
#include "platform/env/fake_env.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/run_context.h"
#include "runcontrol/run/single_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zq;
  const std::string line(reinterpret_cast<const char*>(data), size);
  const rc::SingleCommand c = rc::parse_single_command(line);
  for (const std::string* piece : {&c.selector, &c.kind, &c.set_code, &c.path}) {
    fuzz::require(piece->size() <= line.size(), "a column longer than the line");
    fuzz::require(rc::trim_blanks(*piece) == *piece, "a column keeps blanks");
  }
  env::FakeEnv e;
  ui::ScriptedUi u;
  rc::RunContext ctx(e, u);
  (void)codeconv::code_key(ctx, c.set_code);
  (void)codeconv::code_key(ctx, line);
  return 0;
}
