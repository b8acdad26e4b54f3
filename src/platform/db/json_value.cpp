/*
 * Converts single column values between the database's Value type and JSON, guided by the column's
 * DataType. value_from_json checks each JSON value against its type and throws
 * std::invalid_argument with a short reason, which its callers wrap with a location. value_to_json
 * writes values back so that reading them again gives the same value. Currency becomes an integer,
 * a number or a decimal text, Single becomes its shortest decimal, dates become "yyyy/mm/dd
 * hh:mm:ss", and binary becomes lowercase hex. The type name table serves both type_name and
 * parse_type_name.
 */
#include "platform/db/json_value.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace zq::db {
namespace {

// One entry per type name; type_name and parse_type_name both search it in order.
constexpr std::array<std::pair<DataType, const char*>, 12> kTypeNames = {{
    {DataType::Boolean, "Boolean"},
    {DataType::Byte, "Byte"},
    {DataType::Integer, "Integer"},
    {DataType::Long, "Long"},
    {DataType::Currency, "Currency"},
    {DataType::Single, "Single"},
    {DataType::Double, "Double"},
    {DataType::Date, "Date"},
    {DataType::Binary, "Binary"},
    {DataType::Text, "Text"},
    {DataType::LongBinary, "LongBinary"},
    {DataType::Memo, "Memo"},
}};

// Currency is held as an integer count of 1/10000 units.
constexpr std::int64_t kCurrencyScale = 10000;

// Reads exactly `width` digits at `pos`.
bool read_digits(std::string_view text, size_t& pos, size_t width, int& out) {
  // No sign is accepted, so every value read is 0 or more.
  if (pos + width > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += width;
  return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// A decimal text with at most four decimals, in units of 1/10000, within
// Currency's range (-922337203685477.5808 to 922337203685477.5807).
std::optional<std::int64_t> parse_currency_text(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  // A leading "-" or "+" is taken once; "+5" and "5" give the same value.
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  // The magnitude in 1/10000, limited to 2^63 (the lowest value's).
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  size_t digits = 0;
  int decimals = -1;  // -1 before the point
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    // Only the first "." counts as the point; a second one is rejected as a non-digit.
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    // A fifth decimal digit is rejected rather than rounded.
    if (decimals >= 4) return std::nullopt;
    if (decimals >= 0) ++decimals;
    // Checks that magnitude * 10 + digit stays within kLimit before computing it.
    if (magnitude > (kLimit - (c - '0')) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  // Scales up to four decimals. For example, "12.5" reads as 125 with one decimal and becomes
  // 125000; "7" becomes 70000.
  for (int d = std::max(decimals, 0); d < 4; ++d) {
    if (magnitude > kLimit / 10) return std::nullopt;
    magnitude *= 10;
  }
  // 2^63 is accepted only for a negative sign; "-." and "" fail earlier, when no digit was read.
  if (magnitude > kLimit || (!negative && magnitude == kLimit)) return std::nullopt;
  // Two's-complement negation in unsigned arithmetic, so 2^63 becomes INT64_MIN without signed
  // overflow.
  if (negative) return static_cast<std::int64_t>(~magnitude + 1);
  return static_cast<std::int64_t>(magnitude);
}

std::string currency_text(std::int64_t scaled) {
  // Written through unsigned arithmetic so that the lowest value has a text.
  bool negative = scaled < 0;
  // The same unsigned negation gives the magnitude, which also works for INT64_MIN.
  std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(scaled) + 1
                                     : static_cast<std::uint64_t>(scaled);
  std::string out = (negative ? "-" : "") + std::to_string(magnitude / kCurrencyScale);
  std::uint64_t fraction = magnitude % kCurrencyScale;
  if (fraction != 0) {
    char buf[8];
    // The fraction is below 10000, so ".%04u" always fits in buf.
    std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(fraction));
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out;
}

// The shortest decimal that reads back as the same float, as a double, so
// that a Single's 0.1 is dumped as 0.1 and not as 0.10000000149011612.
double shortest_single(double d) {
  float f = static_cast<float>(d);
  // Infinity and NaN are returned unchanged.
  if (!std::isfinite(f)) return d;
  char buf[32];
  // Tries 1 to 9 significant digits and keeps the first text that reads back as the same float;
  // nine digits are always enough for a float.
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) return std::strtod(buf, nullptr);
  }
  return static_cast<double>(f);
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    // Two lowercase digits per byte, high nibble first.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::vector<std::uint8_t> from_hex(std::string_view text) {
  // Accepts upper and lower case digits; empty text gives no bytes.
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) throw std::invalid_argument("hexadecimal text of odd length");
  std::vector<std::uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = digit(text[i]);
    int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) throw std::invalid_argument("not a hexadecimal text");
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

const std::string& expect_string(const nlohmann::json& j, const char* what) {
  if (!j.is_string()) throw std::invalid_argument(std::string("expected ") + what);
  // Returns a reference into j, so it is valid only as long as j is.
  return j.get_ref<const std::string&>();
}

}  // namespace

std::pair<std::int64_t, std::int64_t> integer_range(DataType t) {
  switch (t) {
    case DataType::Byte: return {0, 255};
    case DataType::Integer: return {-32768, 32767};
    // Long and every other type get the 32-bit range.
    default: return {-2147483648LL, 2147483647LL};
  }
}

std::string type_name(DataType t) {
  for (const auto& [type, name] : kTypeNames) {
    if (type == t) return name;
  }
  // A type missing from kTypeNames is written as its number, which parse_type_name then does not
  // accept.
  return std::to_string(static_cast<int>(t));
}

std::optional<DataType> parse_type_name(std::string_view name) {
  for (const auto& [type, type_text] : kTypeNames) {
    if (name == type_text) return type;
  }
  return std::nullopt;
}

std::string format_date(double serial) {
  int y, mo, d, h, mi, s;
  date_parts(serial, y, mo, d, h, mi, s);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

std::optional<double> parse_date(std::string_view text) {
  size_t pos = 0;
  int y, mo, d, h = 0, mi = 0, s = 0;
  // A date alone must be exactly "yyyy/mm/dd"; the time part is optional and gives midnight when
  // left out.
  if (!read_digits(text, pos, 4, y) || !expect(text, pos, '/') || !read_digits(text, pos, 2, mo) ||
      !expect(text, pos, '/') || !read_digits(text, pos, 2, d)) {
    return std::nullopt;
  }
  if (pos != text.size()) {
    // A time must be " hh:mm:ss" with two digits each and nothing after it.
    if (!expect(text, pos, ' ') || !read_digits(text, pos, 2, h) || !expect(text, pos, ':') ||
        !read_digits(text, pos, 2, mi) || !expect(text, pos, ':') ||
        !read_digits(text, pos, 2, s) || pos != text.size()) {
      return std::nullopt;
    }
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February 29 is allowed only in leap years, so a year divisible by 100 but not by 400 rejects
  // it. Years below 100 are rejected too.
  if (y < 100 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) ||
      h > 23 || mi > 59 || s > 59) {
    return std::nullopt;
  }
  return date_serial(y, mo, d, h, mi, s);
}

Value value_from_json(const nlohmann::json& j, DataType t) {
  // JSON null gives a null value for every type.
  if (j.is_null()) return Value::null();
  switch (t) {
    case DataType::Boolean:
      if (!j.is_boolean()) throw std::invalid_argument("expected true or false");
      return Value(j.get<bool>());
    case DataType::Byte:
    case DataType::Integer:
    case DataType::Long: {
      if (!j.is_number_integer()) throw std::invalid_argument("expected an integer");
      const auto [lo, hi] = integer_range(t);
      // An unsigned JSON integer may lie beyond every signed one.
      if (j.is_number_unsigned() ? j.get<std::uint64_t>() > static_cast<std::uint64_t>(hi)
                                 : (j.get<std::int64_t>() < lo || j.get<std::int64_t>() > hi)) {
        throw std::invalid_argument("out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
      }
      return Value(static_cast<long long>(j.get<std::int64_t>()));
    }
    case DataType::Currency: {
      // This check runs before get<long long>, which would wrap such values.
      if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(
                                                                 std::numeric_limits<std::int64_t>::max())) {
        throw std::invalid_argument("currency out of range");
      }
      if (j.is_number_integer()) {
        long long i = j.get<long long>();
        // The bounds are checked before multiplying so the scaling cannot overflow, e.g. 3 becomes
        // 30000.
        if (i > std::numeric_limits<std::int64_t>::max() / kCurrencyScale ||
            i < std::numeric_limits<std::int64_t>::min() / kCurrencyScale) {
          throw std::invalid_argument("currency out of range");
        }
        return Value::currency_scaled(i * kCurrencyScale);
      }
      if (j.is_number_float()) {
        // Rounded to the nearest 1/10000. The 9.2e18 bound stays below 2^63, and !(…) also rejects
        // NaN.
        double scaled = std::round(j.get<double>() * kCurrencyScale);
        if (!(std::fabs(scaled) < 9.2e18)) {
          throw std::invalid_argument("currency out of range (write it as a decimal text)");
        }
        return Value::currency_scaled(static_cast<std::int64_t>(scaled));
      }
      if (j.is_string()) {
        auto scaled = parse_currency_text(j.get_ref<const std::string&>());
        if (!scaled) throw std::invalid_argument("expected a decimal with at most four decimals");
        return Value::currency_scaled(*scaled);
      }
      throw std::invalid_argument("expected a decimal number");
    }
    case DataType::Single:
    case DataType::Double: {
      if (!j.is_number()) throw std::invalid_argument("expected a number");
      const double d = j.get<double>();
      // Single values outside the float range fail; values inside it are stored as double without
      // rounding to float.
      if (t == DataType::Single && std::fabs(d) > std::numeric_limits<float>::max()) {
        throw std::invalid_argument("out of range");
      }
      return Value(d);
    }
    case DataType::Date: {
      auto serial = parse_date(expect_string(j, "a date \"yyyy/mm/dd hh:mm:ss\""));
      if (!serial) throw std::invalid_argument("expected a date \"yyyy/mm/dd hh:mm:ss\"");
      return Value::date(*serial);
    }
    case DataType::Text:
    case DataType::Memo:
      return Value(expect_string(j, "a text"));
    case DataType::Binary:
    case DataType::LongBinary:
      return Value::binary(from_hex(expect_string(j, "hexadecimal text")));
  }
  throw std::invalid_argument("unknown field type");
}

nlohmann::ordered_json value_to_json(const Value& v, DataType t) {
  if (v.is_null()) return nullptr;
  switch (t) {
    case DataType::Boolean:
      return v.to_bool();
    case DataType::Byte:
    case DataType::Integer:
    case DataType::Long:
      return v.to_int();
    case DataType::Currency: {
      std::int64_t scaled = v.currency_scaled();
      // Whole amounts are written as integers, e.g. 30000 becomes 3.
      if (scaled % kCurrencyScale == 0) return scaled / kCurrencyScale;
      // A double shows up to 15 significant digits exactly; longer values
      // are written as text so that no digit is lost or invented.
      std::string text = currency_text(scaled);
      size_t significant = 0;
      bool leading = true;
      for (char c : text) {
        // Counts digits without the sign, the point or leading zeros. For example, "1.5" has 2 and
        // "922337203685477.5807" has 19, so only the first is written as a number.
        if (c < '0' || c > '9' || (leading && c == '0')) continue;
        leading = false;
        ++significant;
      }
      if (significant <= 15) return std::strtod(text.c_str(), nullptr);
      return text;
    }
    case DataType::Single:
      // Dumped as the shortest decimal that reads back as the same float.
      return shortest_single(v.to_double());
    case DataType::Double:
      return v.to_double();
    case DataType::Date:
      return format_date(v.date_serial());
    case DataType::Text:
    case DataType::Memo:
      return v.to_text();
    case DataType::Binary:
    case DataType::LongBinary:
      return to_hex(v.bytes());
  }
  return nullptr;
}

}  // namespace zq::db
