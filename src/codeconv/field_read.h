// Reading the fields a conversion walk depends on. A walk carries some
// fields into its next seek or rewrites them; those must hold a value, and a
// Null there ends the conversion as an error naming the table and field.
// Fields that are only compared treat Null as "not equal".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/recordset.h"
#include "platform/db/value.h"

namespace zq::codeconv {

// The run-time error number for a Null used where a value is needed.
inline constexpr int kInvalidUseOfNull = 94;

// The field's value; raises db::Error(kInvalidUseOfNull) when it is Null.
db::Value required(const db::Recordset& rs, std::string_view field);
std::string required_text(const db::Recordset& rs, std::string_view field);
std::vector<db::Value> required_all(const db::Recordset& rs, const std::vector<std::string>& fields);
// The fields' values as they are, Null included.
std::vector<db::Value> read_all(const db::Recordset& rs, const std::vector<std::string>& fields);

// Equality as the walks compare: false when either side is Null; numbers by
// value whatever their kind; texts exactly (case-sensitive).
bool values_equal(const db::Value& a, const db::Value& b);
bool all_equal(const std::vector<db::Value>& a, const std::vector<db::Value>& b);

}  // namespace zq::codeconv
