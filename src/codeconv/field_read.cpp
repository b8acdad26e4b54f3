/*
 * Reads recordset fields for the conversion walks, raising error 94 with the table and field named
 * when a needed field is Null. It also compares values as the walks do.
 */
#include "codeconv/field_read.h"

#include "platform/db/error.h"

namespace zq::codeconv {

namespace {

// Booleans and currency count as numbers here, so values_equal compares them with integers and
// doubles by their double value.
bool is_number(const db::Value& v) {
  switch (v.kind()) {
    case db::Value::Kind::Boolean:
    case db::Value::Kind::Integer:
    case db::Value::Kind::Double:
    case db::Value::Kind::Currency:
      return true;
    default:
      return false;
  }
}

}  // namespace

db::Value required(const db::Recordset& rs, std::string_view field) {
  db::Value v = rs.get(field);
  // The message ends in "(table.field)", naming the field that failed.
  if (v.is_null()) {
    throw db::Error(kInvalidUseOfNull, "Null の使い方が不正です。 (" + rs.table_name() + "." +
                                           std::string(field) + ")");
  }
  return v;
}

std::string required_text(const db::Recordset& rs, std::string_view field) {
  return required(rs, field).to_text();
}

std::vector<db::Value> required_all(const db::Recordset& rs, const std::vector<std::string>& fields) {
  std::vector<db::Value> out;
  out.reserve(fields.size());
  for (const auto& f : fields) out.push_back(required(rs, f));
  return out;
}

std::vector<db::Value> read_all(const db::Recordset& rs, const std::vector<std::string>& fields) {
  std::vector<db::Value> out;
  out.reserve(fields.size());
  for (const auto& f : fields) out.push_back(rs.get(f));
  return out;
}

// Null never equals anything, not even Null. Integer 1 equals Double 1.0. Mixed kinds other than
// number/number and text/text fall to Value's own ==.
bool values_equal(const db::Value& a, const db::Value& b) {
  if (a.is_null() || b.is_null()) return false;
  if (is_number(a) && is_number(b)) return a.to_double() == b.to_double();
  if (a.kind() == db::Value::Kind::Text && b.kind() == db::Value::Kind::Text) {
    return a.to_text() == b.to_text();
  }
  return a == b;
}

bool all_equal(const std::vector<db::Value>& a, const std::vector<db::Value>& b) {
  // Vectors of different lengths are unequal. Two empty vectors are equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!values_equal(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace zq::codeconv
