#include "support/db_fixture.h"

#include <filesystem>
#include <stdexcept>

#include "platform/db/json_fixture.h"
#include "support/temp_dir.h"

namespace zq::test {

void make_db_from_json(db::Workspace& ws, const std::string& path, std::string_view json_text) {
  db::create_database_from_json_text(ws, path, json_text);
}

nlohmann::json dump_db(db::Workspace& ws, const std::string& path, const std::string& password) {
  db::DumpOptions options;
  options.password = password;
  // Through text, so that the result compares with a parsed description.
  return nlohmann::json::parse(db::dump_database_json(ws, path, options).dump());
}

std::string fixture_text(const std::string& name) {
  // The fixtures lie in tests/fixtures/, beside this file's folder.
  std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
  std::string path = (here.parent_path() / "fixtures" / name).string();
  std::string text = read_file(path);
  if (text.empty()) throw std::runtime_error("missing test fixture " + path);
  return text;
}

}  // namespace zq::test
