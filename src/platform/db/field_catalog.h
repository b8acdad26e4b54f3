// The catalog's side of appending a field, and the openings a schema change
// starts from, for the schema changes of the layer that make the SQLite
// columns themselves. Internal to the database layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/schema.h"

namespace zq::db {
class DatabaseImpl;
}  // namespace zq::db

namespace zq::db::detail {

// The connection of an open database that may be changed (3420 when it is
// closed, 3027 when it is read-only).
Connection& writable_conn(const std::shared_ptr<DatabaseImpl>& impl);

// The catalog's table `name` (3265 when it is missing).
std::shared_ptr<const TableInfo> existing_table(Connection& c, const std::string& name);

// Raises what append_field raises for a definition it refuses (name, type,
// size).
void check_new_field(const Field& f);

// Records field `f` of table `table_id` as its last field, with its
// properties; returns the field's id.
std::int64_t catalog_add_field(Connection& c, std::int64_t table_id, const Field& f);

// Makes the SQL functions of the layer's row checks known to the connection
// (zq_row_breaks and those of the set-based writes), once.
void ensure_guard_functions(Connection& c);

}  // namespace zq::db::detail
