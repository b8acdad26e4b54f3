// The registry file that the learning upgrade's registry import reads: any
// content either imports into T330 or fails with a Jet error (a value too
// long for its field, say); nothing else escapes. The import touches the
// user's level only and leaves no E200 window-size item there. Each input
// runs in a transaction that is rolled back, so every input meets the same
// table.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/json_fixture.h"
#include "platform/env/posix_env.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/run_context.h"
#include "upgrade/learning/registry_import.h"
#include "upgrade/learning/settings_table.h"

namespace {

struct Fixture {
  std::string registry_file = zq::fuzz::scratch_folder() + "registry";
  zq::env::PosixEnv env{zq::env::new_file_registry(registry_file)};
  zq::ui::ScriptedUi ui;
  zq::rc::RunContext ctx{env, ui};

  Fixture() {
    const std::string path = zq::fuzz::scratch_folder() + "zq学習.mdb";
    std::error_code ec;
    std::filesystem::remove(path, ec);
    zq::db::create_database_from_json_text(ctx.ws, path, R"({"tables": [{"name": "T330",
      "fields": [{"name": "L000", "type": "Long"}, {"name": "A000", "type": "Text", "size": 50},
                 {"name": "I000", "type": "Integer"}, {"name": "A001", "type": "Text", "size": 50},
                 {"name": "M010", "type": "Text", "size": 255, "allow_zero_length": true},
                 {"name": "M900", "type": "Text", "size": 100, "allow_zero_length": true},
                 {"name": "B000", "type": "Boolean"}],
      "indexes": [{"name": "Key00", "fields": ["L000", "A000", "I000", "A001"], "primary": true, "unique": true}],
      "rows": [[0, "INI", -1, "FontName", "P", "", false], [1, "E200", -1, "VSIT.100.Width", "1", "", false],
               [2, "INI", -1, "FontName", "kept", "", false], [2, "E200", -1, "VSIT.100.Height", "3", "", false]]}]})");
    ctx.db[2] = ctx.ws.open_database(path);
  }
};

// Rows of T330 at `level` (in a walk of the whole table).
int rows_at(zq::db::Recordset& rs, int level) {
  int n = 0;
  for (rs.move_first(); !rs.eof(); rs.move_next()) n += rs.get("L000").to_int() == level ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zq;
  static Fixture f;
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::require(f.env.write_file(f.registry_file, text, 0600).ok(), "cannot write the registry file");

  rc::RunContext& ctx = f.ctx;
  ctx.db[2].begin();
  ctx.rs[2] = ctx.db[2].open_recordset("T330");
  ctx.rs[2].set_index("Key00");
  bool imported = false;
  try {
    learning::SettingsTable table(ctx, ctx.rs[2]);
    learning::registry_import(table);
    imported = true;
  } catch (const db::Error&) {
  }
  if (imported) {
    db::Recordset& rs = ctx.rs[2];
    fuzz::require(rows_at(rs, 0) == 1 && rows_at(rs, 1) == 1, "the import changed a level other than the user's");
    for (const char* item : {"VSIT.100.Width", "VSIT.100.Height"}) {
      rs.seek("=", {db::Value(learning::kUserLevel), db::Value("E200"), db::Value(-1), db::Value(item)});
      fuzz::require(rs.no_match(), "an E200 window-size item stays at the user's level");
    }
  }
  ctx.rs[2].close();
  ctx.db[2].rollback();
  return 0;
}
