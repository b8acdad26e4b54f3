// Database fixtures for tests, stated in the JSON format of the zqdb tool.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database.h"

namespace zq::test {

// Makes a new database file at `path` from a JSON description.
void make_db_from_json(db::Workspace& ws, const std::string& path, std::string_view json_text);

// The canonical JSON description of the database at `path`.
nlohmann::json dump_db(db::Workspace& ws, const std::string& path, const std::string& password = "");

// A fixture file of tests/fixtures/ (by name), as text.
std::string fixture_text(const std::string& name);

// The description of a table turned into what a retype through "W" fields
// leaves when its run stops after deleting the old fields and before the
// renames: each of `fields` named with "W" appended, holding its values
// (rows given as objects or as arrays), and no index on it any more.
inline void leave_half_retyped(nlohmann::json& table, const std::vector<std::string>& fields) {
  for (const std::string& f : fields) {
    for (nlohmann::json& field : table["fields"]) {
      if (field["name"] == f) field["name"] = f + "W";
    }
    for (nlohmann::json& row : table["rows"]) {
      if (row.is_object() && row.contains(f)) {
        row[f + "W"] = row[f];
        row.erase(f);
      }
    }
    if (!table.contains("indexes")) continue;
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json& ix : table["indexes"]) {
      bool uses = false;
      for (const nlohmann::json& name : ix["fields"]) {
        const std::string n = name.is_object() ? name["field"].get<std::string>() : name.get<std::string>();
        uses = uses || n == f || n == "-" + f || n == "+" + f;
      }
      if (!uses) kept.push_back(ix);
    }
    table["indexes"] = kept;
  }
}

// A value as tests compare it: "<null>" for Null, else its text.
inline std::string text_of(const db::Value& v) { return v.is_null() ? "<null>" : v.to_text(); }

// The named fields of every row of `table` in the file at `path` (opened
// without a password), in `index` order, as texts.
inline std::vector<std::vector<std::string>> read_rows(const std::string& path, const std::string& table,
                                                       const std::vector<std::string>& fields,
                                                       const std::string& index = "Key00") {
  db::Workspace ws;
  db::Database d = ws.open_database(path);
  db::Recordset rs = d.open_recordset(table);
  rs.set_index(index);
  std::vector<std::vector<std::string>> out;
  if (rs.record_count() == 0) return out;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    std::vector<std::string> row;
    for (const std::string& f : fields) row.push_back(text_of(rs.get(f)));
    out.push_back(row);
  }
  return out;
}

// The names of the fields of `table` in the file at `path`, in their order.
inline std::vector<std::string> field_names(const std::string& path, const std::string& table) {
  db::Workspace ws;
  std::vector<std::string> out;
  for (const db::Field& f : ws.open_database(path).table_def(table).fields) out.push_back(f.name);
  return out;
}

}  // namespace zq::test
