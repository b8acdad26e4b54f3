// Values of the database layer in JSON, by field type: Boolean as true/false;
// Byte, Integer and Long as integers; Currency as a decimal number (or a
// decimal text where a double cannot hold it exactly); Single and Double as
// numbers; Date as "yyyy/mm/dd hh:mm:ss" text (the time may be left out on
// input); Text and Memo as text; Binary and LongBinary as hexadecimal text;
// Null as null.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/db/value.h"

namespace zq::db {

// The type's name in JSON ("Text", "Long", ...); parse_type_name gives
// nullopt for an unknown name.
std::string type_name(DataType t);
std::optional<DataType> parse_type_name(std::string_view name);

// The range of an integer type (Byte, Integer; Long for any other).
std::pair<std::int64_t, std::int64_t> integer_range(DataType t);

// The value that JSON `j` stands for in a field of type `t`. Throws
// std::invalid_argument with a short reason when `j` does not fit the type.
Value value_from_json(const nlohmann::json& j, DataType t);

// The JSON form of `v` read from a field of type `t`.
nlohmann::ordered_json value_to_json(const Value& v, DataType t);

// "yyyy/mm/dd hh:mm:ss" and back (the time part optional on parsing).
std::string format_date(double serial);
std::optional<double> parse_date(std::string_view text);

}  // namespace zq::db
