// The catalog's side of appending a field, for the schema changes of the
// layer that make the SQLite columns themselves. Internal to the database
// layer.
#pragma once

#include <cstdint>

#include "platform/db/connection.h"
#include "platform/db/schema.h"

namespace zq::db::detail {

// Raises what append_field raises for a definition it refuses (name, type,
// size).
void check_new_field(const Field& f);

// Records field `f` of table `table_id` as its last field, with its
// properties; returns the field's id.
std::int64_t catalog_add_field(Connection& c, std::int64_t table_id, const Field& f);

}  // namespace zq::db::detail
