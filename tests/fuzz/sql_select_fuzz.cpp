// The SQL the layer accepts: any text either opens a recordset (which is then
// walked) or fails with a Jet error; nothing else may escape, and no text
// reaches SQLite as SQL.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/json_fixture.h"

namespace {

// One file for the whole run: a table of every type with a few rows.
zq::db::Database& fixture_database() {
  static zq::db::Workspace ws;
  static zq::db::Database db = [] {
    const std::string path = zq::fuzz::scratch_folder() + "sql.mdb";
    std::error_code ec;
    std::filesystem::remove(path, ec);
    zq::db::create_database_from_json_text(ws, path, R"({"tables": [{"name": "T153", "fields": [
      {"name": "L000", "type": "Long"}, {"name": "A000", "type": "Text", "size": 10},
      {"name": "I000", "type": "Integer"}, {"name": "C000", "type": "Currency"},
      {"name": "D000", "type": "Double"}, {"name": "F000", "type": "Single"},
      {"name": "T000", "type": "Date"}, {"name": "B000", "type": "Boolean"},
      {"name": "Y000", "type": "Byte"}, {"name": "M000", "type": "Memo"},
      {"name": "X000", "type": "LongBinary"}],
      "indexes": [{"name": "Key00", "fields": ["L000", "A000"], "primary": true}],
      "rows": [[1, "K01", 10, 1.5, 0.25, 2.5, "2024/01/05 09:04:05", true, 7, "memo", "00ff"],
               [2, "k02", -3, "922337203685477.5807", -1e300, 0.1, "1899/12/30", false, 255, null, null],
               [3, "K03", null, null, null, null, null, null, null, null, null]]}]})");
    return ws.open_database(path);
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zq::db::Database& db = fixture_database();
  const std::string sql(reinterpret_cast<const char*>(data), size);
  try {
    zq::db::Recordset rs = db.open_recordset(sql);
    int rows = 0;
    for (; !rs.eof(); rs.move_next()) {
      for (int i = 0; i < 11; ++i) (void)rs.get(i);
      ++rows;
    }
    zq::fuzz::require(rows <= 3, "a selection gives more rows than the table holds");
  } catch (const zq::db::Error&) {
  }
  return 0;
}
