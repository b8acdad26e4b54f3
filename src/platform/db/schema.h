// DAO-style definitions of tables, fields, indexes and properties. These are
// plain values: read them from a Database, or fill them in and hand them to
// Database::create_table / append_field / append_index.
#pragma once

#include <string>
#include <vector>

#include "platform/db/value.h"

namespace zq::db {

struct Property {
  std::string name;
  DataType type = DataType::Text;
  Value value;
};

// Field attribute bits as DAO numbers them.
namespace field_attr {
inline constexpr long kFixedField = 0x1;
inline constexpr long kVariableField = 0x2;
inline constexpr long kAutoIncrField = 0x10;
}  // namespace field_attr

struct Field {
  std::string name;
  DataType type = DataType::Text;
  int size = 0;  // Text: maximum length in CP932 bytes (0 = 255); others: ignored
  bool allow_zero_length = false;
  bool required = false;
  std::string default_value;  // Jet expression text: 0, "abc", True, Date(), Now()
  int ordinal_position = 0;   // read back as stored; 0..n-1 in table order
  long attributes = 0;
  std::vector<Property> properties;  // "Description" and the like
};

struct IndexField {
  std::string name;
  bool descending = false;
};

struct Index {
  std::string name;
  std::vector<IndexField> fields;
  bool primary = false;
  bool unique = false;
  bool ignore_nulls = false;
  bool required = false;
};

struct TableDef {
  std::string name;
  std::vector<Field> fields;     // in ordinal order
  std::vector<Index> indexes;
  std::vector<Property> properties;

  const Field* find_field(std::string_view field_name) const;
  const Index* find_index(std::string_view index_name) const;
};

}  // namespace zq::db
