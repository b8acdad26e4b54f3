// JSON descriptions of database files: whatever the text, building a file
// from it either fails with a FixtureError or a Jet error, or makes a file
// whose dump builds an equal file (create -> dump -> create -> dump gives the
// same dump). The password is left out: its digest costs a tenth of a second
// per input and has no part in the round trip.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/json_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string first = fuzz::scratch_folder() + "first.mdb";
  const std::string second = fuzz::scratch_folder() + "second.mdb";
  std::error_code ec;
  std::filesystem::remove(first, ec);
  std::filesystem::remove(second, ec);
  nlohmann::json description;
  try {
    description = db::parse_description_text(text);
    if (description.is_object()) description.erase("password");
    db::Workspace ws;
    db::create_database_from_json(ws, first, description);
  } catch (const db::FixtureError&) {
    return 0;
  } catch (const db::Error&) {
    return 0;
  }
  // A file that was made must dump and build again without error.
  db::Workspace ws;
  const nlohmann::ordered_json dump = db::dump_database_json(ws, first);
  db::create_database_from_json(ws, second, nlohmann::json::parse(dump.dump()));
  const nlohmann::ordered_json again = db::dump_database_json(ws, second);
  fuzz::require(dump == again, "create -> dump -> create changes the description");
  return 0;
}
