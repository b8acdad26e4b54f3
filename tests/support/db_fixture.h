// Database fixtures for tests, stated in the JSON format of the zqdb tool.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "platform/db/database.h"

namespace zq::test {

// Makes a new database file at `path` from a JSON description.
void make_db_from_json(db::Workspace& ws, const std::string& path, std::string_view json_text);

// The canonical JSON description of the database at `path`.
nlohmann::json dump_db(db::Workspace& ws, const std::string& path, const std::string& password = "");

// A fixture file of tests/fixtures/ (by name), as text.
std::string fixture_text(const std::string& name);

}  // namespace zq::test
