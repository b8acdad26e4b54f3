// Conversion of assigned values to a field's type, as Jet converts on
// assignment: an impossible conversion is 3421, a number out of the field's
// range is Overflow, a text longer than its field (in CP932 bytes) is 3163.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/db/cp932.h"
#include "platform/db/error.h"
#include "platform/db/value.h"
#include "platform/db/value_text.h"

namespace zq::db {

namespace {

[[noreturn]] void conversion_error() { throw jet_error(err::kDataTypeConversion); }

// Runs a VB conversion and reports a failed conversion as Jet's 3421;
// Overflow stays Overflow.
template <typename F>
auto jet_convert(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Error& e) {
    if (e.number() == err::kOverflow) throw;
    conversion_error();
  }
}

std::int64_t checked_int(const Value& v, std::int64_t lo, std::int64_t hi) {
  if (v.kind() == Value::Kind::Binary) conversion_error();
  const std::int64_t i = jet_convert([&] { return v.to_int(); });
  if (i < lo || i > hi) throw jet_error(err::kOverflow);
  return i;
}

// A Single keeps the decimal value of its nearest float with 7 significant
// digits, so that 0.1 reads back as 0.1 and not as the float's binary value.
double to_single(double d) {
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) throw jet_error(err::kOverflow);
  const auto f = static_cast<float>(d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(f));
  return std::strtod(buf, nullptr);
}

}  // namespace

Value convert_for_field(const Value& v, DataType t, int size) {
  if (v.is_null()) return v;
  switch (t) {
    case DataType::Boolean:
      if (v.kind() == Value::Kind::Binary) conversion_error();
      return Value(jet_convert([&] { return v.to_bool(); }));
    case DataType::Byte: return Value(static_cast<long long>(checked_int(v, 0, 255)));
    case DataType::Integer: return Value(static_cast<long long>(checked_int(v, -32768, 32767)));
    case DataType::Long:
      return Value(static_cast<long long>(checked_int(v, -2147483648LL, 2147483647LL)));
    case DataType::Currency:
      if (v.kind() == Value::Kind::Binary) conversion_error();
      return Value::currency_scaled(jet_convert([&] { return v.currency_scaled(); }));
    case DataType::Single:
      if (v.kind() == Value::Kind::Binary) conversion_error();
      return Value(to_single(jet_convert([&] { return v.to_double(); })));
    case DataType::Double: {
      if (v.kind() == Value::Kind::Binary) conversion_error();
      const double d = jet_convert([&] { return v.to_double(); });
      if (!std::isfinite(d)) throw jet_error(err::kOverflow);
      return Value(d);
    }
    case DataType::Date: {
      if (v.kind() == Value::Kind::Binary || v.kind() == Value::Kind::Boolean) conversion_error();
      const double d = jet_convert([&] { return v.date_serial(); });
      // Jet's dates run from the year 100 to 9999.
      if (!(d >= -657434.0 && d < 2958466.0)) throw jet_error(err::kOverflow);
      return Value::date(d);
    }
    case DataType::Text:
    case DataType::Memo: {
      std::string s;
      // Jet stores a Boolean assigned to a text as its number.
      if (v.kind() == Value::Kind::Boolean) {
        s = v.to_bool() ? "-1" : "0";
      } else {
        s = v.to_text();
      }
      if (t == DataType::Text) {
        const auto limit = static_cast<std::size_t>(size > 0 ? size : 255);
        if (cp932_length(s) > limit) throw jet_error(err::kFieldTooSmall);
      }
      return Value(std::move(s));
    }
    case DataType::Binary:
    case DataType::LongBinary:
      if (v.kind() == Value::Kind::Binary) return v;
      if (v.kind() == Value::Kind::Text) {
        const std::string& s = v.to_text();
        return Value::binary(std::vector<std::uint8_t>(s.begin(), s.end()));
      }
      conversion_error();
  }
  conversion_error();
}

}  // namespace zq::db
