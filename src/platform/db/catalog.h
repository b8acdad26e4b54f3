// The catalog kept inside every database file: internal tables (named with
// the prefix "__zq_", never listed as user tables) that hold the DAO
// definitions of tables, fields and indexes, properties, document permissions
// and owners, and the password verifier. Internal to the database layer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace zq::db::detail {

inline constexpr const char* kFormatTag = "zq-jet-catalog 1";
inline constexpr std::string_view kInternalPrefix = "__zq_";

// Creates the catalog's tables in a new, empty file.
void create_catalog(sqlite3* db, const std::string& owner);

// Raises 3343 when the file is not a database of ours.
void check_catalog(sqlite3* db);

std::shared_ptr<TableInfo> load_table(Connection& c, std::string_view name);  // nullptr when missing
std::vector<std::string> load_table_names(Connection& c);

// The column declaration of a field's type, with the Jet collation on texts.
std::string column_decl(DataType t);

// Raises 3125 for a name Jet would refuse or one reserved for the catalog.
void check_name(std::string_view name);

// Removes field `field_id` of table `table_id` from the catalog: its
// definition and its properties (the column is the caller's).
void forget_field(Connection& c, std::int64_t table_id, std::int64_t field_id);

// A meta value of the catalog (empty when missing) and its writer.
std::string meta_text(Connection& c, const std::string& key);
void set_meta(Connection& c, const std::string& key, const Value& v);
std::vector<std::uint8_t> meta_blob(Connection& c, const std::string& key);

}  // namespace zq::db::detail
