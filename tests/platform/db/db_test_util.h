// Helpers for the database layer's tests: a fresh folder per test, and
// small builders of table definitions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"

namespace zq::db::testing {

class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info ? info->test_suite_name() : "db") + "_" + (info ? info->name() : "t");
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / ("zqdb_test_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline Field text_field(const std::string& name, int size, bool allow_zero_length = true) {
  Field f;
  f.name = name;
  f.type = DataType::Text;
  f.size = size;
  f.allow_zero_length = allow_zero_length;
  return f;
}

inline Field typed_field(const std::string& name, DataType t, const std::string& default_value = "") {
  Field f;
  f.name = name;
  f.type = t;
  f.default_value = default_value;
  return f;
}

inline Index index_on(const std::string& name, std::vector<std::string> fields, bool primary = false,
                      bool unique = false) {
  Index i;
  i.name = name;
  for (auto& f : fields) {
    IndexField x;
    x.name = f;
    if (!x.name.empty() && x.name[0] == '-') {
      x.name.erase(0, 1);
      x.descending = true;
    }
    i.fields.push_back(x);
  }
  i.primary = primary;
  i.unique = unique;
  return i;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs f and returns the Jet number it raised (0 when none).
template <typename F>
int error_number(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

}  // namespace zq::db::testing
