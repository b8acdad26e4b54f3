/*
 * Finds a table definition's field or index by name with detail::name_equals, returning the first
 * match or null when none matches.
 */
#include "platform/db/schema.h"

#include "platform/db/connection.h"

namespace zq::db {

const Field* TableDef::find_field(std::string_view field_name) const {
  for (const Field& f : fields)
    if (detail::name_equals(f.name, field_name)) return &f;
  return nullptr;
}

const Index* TableDef::find_index(std::string_view index_name) const {
  for (const Index& i : indexes)
    if (detail::name_equals(i.name, index_name)) return &i;
  return nullptr;
}

}  // namespace zq::db
