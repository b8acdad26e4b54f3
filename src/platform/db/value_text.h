// Text forms of numbers and dates as the program's VB original produced them
// (CStr under a Japanese locale), and the parsing of texts into numbers and
// dates on assignment. Internal to the database layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zq::db::detail {

struct ParsedNumber {
  bool is_integer = false;  // no decimal point or exponent, fits in 64 bits
  std::int64_t i = 0;
  double d = 0;
};

// A number written in decimal, with optional sign, decimal point and
// exponent, surrounded by optional blanks; nothing else.
std::optional<ParsedNumber> parse_number(std::string_view text);

// A decimal text (as parse_number reads it) as Currency, exactly: the value
// in units of 1/10000, rounded half to even at the fifth decimal. `overflow`
// tells a number outside Currency's range from a text that is no number
// (both give nullopt).
std::optional<std::int64_t> parse_currency(std::string_view text, bool& overflow);

// Dates "yyyy/mm/dd" or "yyyy-mm-dd", optionally followed by a time
// "h:mm[:ss]", or a time alone. Returns the serial.
std::optional<double> parse_date(std::string_view text);

// Up to 15 significant digits; scientific form ("1E+20", "1.5E-07") for very
// large and very small values, as CStr does.
std::string format_double(double d);
std::string format_currency(std::int64_t scaled);
// "2024/01/05", "2024/01/05 9:04:05", or "9:04:05" for a time alone.
std::string format_date(double serial);

// Rounds half to even, as CLng does; nullopt when out of 64-bit range.
std::optional<std::int64_t> round_to_int(double d);

}  // namespace zq::db::detail
