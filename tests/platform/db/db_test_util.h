// Helpers for the database layer's tests: a fresh database per test, small
// builders of table definitions, and the Jet number of a raised error.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "support/temp_dir.h"

namespace zq::db::testing {

using test::TempDir;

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

inline TableDef table_def(const std::string& name, std::vector<Field> fields, std::vector<Index> indexes = {}) {
  TableDef t;
  t.name = name;
  t.fields = std::move(fields);
  t.indexes = std::move(indexes);
  return t;
}

// A test on a fresh database file `file` in a temporary folder of its own,
// open as db_.
class DbTest : public ::testing::Test {
 protected:
  explicit DbTest(const std::string& file) : path_(dir_.file(file)) {}
  void SetUp() override { db_ = ws_.create_database(path_); }

  TempDir dir_;
  std::string path_;
  Workspace ws_;
  Database db_;
};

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
