/*
 * Converts a Value of any kind to the type each accessor asks for: a switch on the kind reads the
 * integer, double, text or byte payload and returns the converted result, or throws one of three
 * Jet errors. Texts are parsed by the value_text functions, and the words True and False count as
 * -1 and 0 in to_bool, to_int, to_double and currency_scaled. Null raises the invalid-use-of-Null
 * error in every conversion, and Binary raises a type mismatch in every one except to_text.
 */
#include "platform/db/value.h"

#include <cmath>
#include <limits>
#include <optional>

#include "platform/db/ascii.h"
#include "platform/db/error.h"
#include "platform/db/value_text.h"

namespace zq::db {

namespace {

// Each helper throws and never returns, so a case that calls one needs no break or return after
// it.
[[noreturn]] void null_use() { throw jet_error(err::kInvalidUseOfNull); }
[[noreturn]] void mismatch() { throw jet_error(err::kTypeMismatch); }
[[noreturn]] void overflow() { throw jet_error(err::kOverflow); }

// The value of a text that reads "True" (-1) or "False" (0) in any case.
std::optional<int> truth_word(std::string_view t) {
  if (detail::ascii_iequals(t, "True")) return -1;
  if (detail::ascii_iequals(t, "False")) return 0;
  return std::nullopt;
}

}  // namespace

const char* data_type_name(DataType t) {
  switch (t) {
    case DataType::Boolean: return "Boolean";
    case DataType::Byte: return "Byte";
    case DataType::Integer: return "Integer";
    case DataType::Long: return "Long";
    case DataType::Currency: return "Currency";
    case DataType::Single: return "Single";
    case DataType::Double: return "Double";
    case DataType::Date: return "Date";
    case DataType::Binary: return "Binary";
    case DataType::Text: return "Text";
    case DataType::LongBinary: return "LongBinary";
    case DataType::Memo: return "Memo";
  }
  return "Unknown";
}

Value Value::currency_scaled(std::int64_t scaled) {
  Value v;
  v.kind_ = Kind::Currency;
  v.i_ = scaled;
  return v;
}

Value Value::date(double serial) {
  Value v;
  v.kind_ = Kind::Date;
  v.d_ = serial;
  return v;
}

Value Value::binary(std::vector<std::uint8_t> bytes) {
  Value v;
  v.kind_ = Kind::Binary;
  v.b_ = std::move(bytes);
  return v;
}

// Booleans hold -1 or 0, so any nonzero integer, scaled currency or double is true; a text is true
// when it reads as a nonzero number, so " 2 " gives true and "0.0" gives false.
bool Value::to_bool() const {
  switch (kind_) {
    case Kind::Null: null_use();
    case Kind::Boolean:
    case Kind::Integer:
    case Kind::Currency: return i_ != 0;
    case Kind::Double:
    case Kind::Date: return d_ != 0;
    case Kind::Text: {
      const std::string_view t = detail::trim(s_, " ");
      if (auto w = truth_word(t)) return *w != 0;
      if (auto n = detail::parse_number(t)) return n->d != 0;
      mismatch();
    }
    case Kind::Binary: mismatch();
  }
  mismatch();
}

std::int64_t Value::to_int() const {
  switch (kind_) {
    case Kind::Null: null_use();
    case Kind::Boolean:
    case Kind::Integer: return i_;
    case Kind::Currency: {
      // Half to even on the scaled value.
      std::int64_t q = i_ / 10000;
      std::int64_t r = i_ % 10000;
      // Example: 35000 (3.5) gives q 3 and r 5000, and q is odd, so 4; 25000 stays 2. Division
      // truncates toward zero, so -35000 gives r -5000 and the next line steps q from -3 to -4.
      if (r > 5000 || (r == 5000 && (q & 1))) ++q;
      if (r < -5000 || (r == -5000 && (q & 1))) --q;
      return q;
    }
    case Kind::Double:
    case Kind::Date: {
      auto r = detail::round_to_int(d_);
      if (!r) overflow();
      return *r;
    }
    case Kind::Text: {
      const std::string_view t = detail::trim(s_, " ");
      if (auto w = truth_word(t)) return *w;
      auto n = detail::parse_number(t);
      if (!n) mismatch();
      // Integer texts that fit int64 come back exactly; others, such as "1e3" or "2.5", are
      // rounded half to even from the double.
      if (n->is_integer) return n->i;
      auto r = detail::round_to_int(n->d);
      if (!r) overflow();
      return *r;
    }
    case Kind::Binary: mismatch();
  }
  mismatch();
}

double Value::to_double() const {
  switch (kind_) {
    case Kind::Null: null_use();
    case Kind::Boolean:
    case Kind::Integer: return static_cast<double>(i_);
    case Kind::Currency: return static_cast<double>(i_) / 10000.0;
    case Kind::Double:
    case Kind::Date: return d_;
    case Kind::Text: {
      const std::string_view t = detail::trim(s_, " ");
      if (auto w = truth_word(t)) return *w;
      auto n = detail::parse_number(t);
      if (!n) mismatch();
      return n->d;
    }
    case Kind::Binary: mismatch();
  }
  mismatch();
}

std::int64_t Value::currency_scaled() const {
  switch (kind_) {
    case Kind::Null: null_use();
    case Kind::Currency: return i_;
    case Kind::Boolean:
    case Kind::Integer:
      // Boolean True (-1) becomes -10000; larger magnitudes would overflow int64 in the multiply,
      // so they raise kOverflow first.
      if (i_ > std::numeric_limits<std::int64_t>::max() / 10000 ||
          i_ < std::numeric_limits<std::int64_t>::min() / 10000)
        overflow();
      return i_ * 10000;
    case Kind::Text: {
      // Decimal text goes straight to the scaled integer, never through a
      // double; other texts (True, False) convert as numbers do.
      bool out_of_range = false;
      if (auto c = detail::parse_currency(detail::trim(s_, " "), out_of_range)) return *c;
      if (out_of_range) overflow();
      // A text that is not a decimal number, such as "True", continues to the double path, where
      // to_double raises a mismatch if it cannot read it either.
      [[fallthrough]];
    }
    default: {
      auto r = detail::round_to_int(to_double() * 10000.0);
      if (!r) overflow();
      return *r;
    }
  }
}

double Value::date_serial() const {
  switch (kind_) {
    case Kind::Null: null_use();
    case Kind::Date:
    case Kind::Double: return d_;
    case Kind::Text: {
      // A date or time is tried first; a number text such as "45000.5" fails there and becomes the
      // serial itself.
      if (auto d = detail::parse_date(s_)) return *d;
      if (auto n = detail::parse_number(s_)) return n->d;
      mismatch();
    }
    case Kind::Binary: mismatch();
    default: return to_double();
  }
}

std::string Value::to_text() const {
  switch (kind_) {
    case Kind::Null: null_use();
    case Kind::Boolean: return i_ ? "True" : "False";
    case Kind::Integer: return std::to_string(i_);
    case Kind::Currency: return detail::format_currency(i_);
    case Kind::Double: return detail::format_double(d_);
    case Kind::Date: return detail::format_date(d_);
    case Kind::Text: return s_;
    case Kind::Binary: return std::string(b_.begin(), b_.end());
  }
  return {};
}

bool operator==(const Value& a, const Value& b) {
  // No equality across kinds: Integer 1 differs from Double 1.0 and from Text "1".
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Null: return true;
    case Value::Kind::Boolean:
    case Value::Kind::Integer:
    case Value::Kind::Currency: return a.i_ == b.i_;
    case Value::Kind::Double:
    case Value::Kind::Date: return a.d_ == b.d_;
    case Value::Kind::Text: return a.s_ == b.s_;
    case Value::Kind::Binary: return a.b_ == b.b_;
  }
  return false;
}

}  // namespace zq::db
