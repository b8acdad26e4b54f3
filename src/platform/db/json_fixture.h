// JSON descriptions of database and workgroup files: the fixtures of tests
// and the format of the zqdb tool. The format is described in
// docs/database-files.md.
//
// A description builds a whole file: password, tables with their fields,
// indexes, properties and rows, and document permissions and owners. A dump
// describes a file in canonical form (tables in name order, fields in their
// order, rows in primary-key order), so creating a file from a dump and
// dumping it again gives the same text. A dump never holds the password.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database.h"

namespace zq::db {

// A description that does not follow the format. Errors of the database
// layer while building the file keep their own type and number; both name
// the place in the description ("tables[1].rows[3]: ...").
class FixtureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// JSON text as a description; FixtureError naming the line and column where
// it is no JSON (or holds a number no double can hold, such as 1e999).
nlohmann::json parse_description_text(std::string_view text);

// Makes a new database file at `path` from `description`; on any failure the
// partly made file is removed again.
void create_database_from_json(Workspace& ws, const std::string& path,
                               const nlohmann::json& description);
// Same, from JSON text (FixtureError when it is no JSON).
void create_database_from_json_text(Workspace& ws, const std::string& path,
                                    std::string_view json_text);

struct DumpOptions {
  std::string password;
};

// The canonical description of the database at `path`.
nlohmann::ordered_json dump_database_json(Workspace& ws, const std::string& path,
                                          const DumpOptions& options = {});

// Makes a new workgroup file from {"groups": [...], "users": [{"name",
// "password", "groups": [...]}]}.
void create_workgroup_from_json(const std::string& path, const nlohmann::json& description);

// The accounts of a workgroup file (never a password): {"groups": [...],
// "users": [{"name", "groups"}]}.
nlohmann::ordered_json dump_workgroup_json(const std::string& path);

}  // namespace zq::db
