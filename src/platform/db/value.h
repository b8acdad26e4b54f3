// Values of the database layer: Null and the Jet types, with the conversions
// Jet and VB apply on assignment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zq::db {

// DAO's type numbers (dbBoolean = 1 ... dbMemo = 12).
enum class DataType : int {
  Boolean = 1,
  Byte = 2,
  Integer = 3,   // 16-bit
  Long = 4,      // 32-bit
  Currency = 5,  // fixed point, 4 decimals
  Single = 6,
  Double = 7,
  Date = 8,
  Binary = 9,
  Text = 10,
  LongBinary = 11,
  Memo = 12,
};

const char* data_type_name(DataType t);

// Byte, Integer, Long, Currency, Single and Double: the types that hold a
// number and compare by value.
constexpr bool is_number_type(DataType t) {
  switch (t) {
    case DataType::Byte:
    case DataType::Integer:
    case DataType::Long:
    case DataType::Currency:
    case DataType::Single:
    case DataType::Double:
      return true;
    default:
      return false;
  }
}

// Jet's date: days since 1899-12-30 with the time of day as fraction.
double date_serial(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// Splits a serial back into its parts (local, no time zone).
void date_parts(double serial, int& year, int& month, int& day, int& hour, int& minute, int& second);

class Value {
 public:
  enum class Kind { Null, Boolean, Integer, Double, Currency, Date, Text, Binary };

  Value() = default;  // Null
  Value(bool b) : kind_(Kind::Boolean), i_(b ? -1 : 0) {}
  Value(int i) : kind_(Kind::Integer), i_(i) {}
  Value(long i) : kind_(Kind::Integer), i_(i) {}
  Value(long long i) : kind_(Kind::Integer), i_(i) {}
  Value(double d) : kind_(Kind::Double), d_(d) {}
  Value(std::string s) : kind_(Kind::Text), s_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::Text), s_(s) {}
  Value(const char* s) : kind_(Kind::Text), s_(s) {}

  static Value null() { return Value(); }
  // A Currency value given in units of 1/10000.
  static Value currency_scaled(std::int64_t scaled);
  static Value date(double serial);
  static Value binary(std::vector<std::uint8_t> bytes);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }

  // Conversions as VB's CBool/CLng/CDbl/CStr do: an unconvertible text
  // raises Error(kTypeMismatch); Null raises Error(kInvalidUseOfNull).
  bool to_bool() const;
  std::int64_t to_int() const;  // rounds half to even, as CLng
  double to_double() const;
  std::int64_t currency_scaled() const;
  double date_serial() const;
  std::string to_text() const;  // numbers as VB's Str without the leading blank
  const std::vector<std::uint8_t>& bytes() const { return b_; }
  // The stored text of a Text value without a copy (empty for other kinds).
  const std::string& text() const { return s_; }
  // Makes this a Text value, reusing its text buffer (for row reads).
  void assign_text(std::string_view s) {
    kind_ = Kind::Text;
    s_.assign(s.data(), s.size());
    b_.clear();
  }

  // Exact equality of kind and payload (Null == Null).
  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::Null;
  std::int64_t i_ = 0;  // Boolean (-1/0), Integer, Currency (scaled)
  double d_ = 0;        // Double, Date
  std::string s_;
  std::vector<std::uint8_t> b_;
};

// Converts `v` for storage in a field of type `t` (size for Text), as Jet does
// on assignment: raises kDataTypeConversion when impossible, kOverflow when a
// number does not fit, kFieldTooSmall when a text is longer than `size`
// (counted in CP932 bytes).
Value convert_for_field(const Value& v, DataType t, int size);

}  // namespace zq::db
