/*
 * Reads and writes the text forms of numbers, currency and dates used by Value's conversions.
 * parse_number checks the whole text against a sign, digits, fraction and exponent grammar before
 * strtod and strtoll see it; parse_currency works on the decimal digits themselves so that the
 * scaled integer is exact; parse_date builds a serial from read_uint, valid_date and parse_time.
 * The format functions go the other way and drop trailing zeros.
 */
#include "platform/db/value_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/db/ascii.h"
#include "platform/db/value.h"

namespace zq::db::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads an unsigned decimal number of 1..max_digits digits at s[i].
bool read_uint(std::string_view s, std::size_t& i, int max_digits, int& out) {
  int n = 0;
  int v = 0;
  // At most max_digits digits are read, so "12345" with 4 yields 1234 and leaves i on the 5; with
  // no digit, neither i nor out changes.
  while (i < s.size() && is_digit(s[i]) && n < max_digits) {
    v = v * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  if (n == 0) return false;
  out = v;
  return true;
}

bool valid_date(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  // Years run from 100 to 9999 only, and a year divisible by 100 but not by 400 gets no leap day.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int max = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= max;
}

// Parses "h:mm[:ss]" from s[i] to the end.
bool parse_time(std::string_view s, std::size_t i, int& h, int& mi, int& sec) {
  sec = 0;
  // Hour and minute take one or two digits, so "9:5" reads as 9:05; seconds are optional, and
  // anything left after them, or a value such as 24 or 60, fails the parse.
  if (!read_uint(s, i, 2, h) || i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!read_uint(s, i, 2, mi)) return false;
  if (i < s.size()) {
    if (s[i] != ':') return false;
    ++i;
    if (!read_uint(s, i, 2, sec)) return false;
  }
  return i == s.size() && h < 24 && mi < 60 && sec < 60;
}

}  // namespace

std::optional<ParsedNumber> parse_number(std::string_view text) {
  const std::string_view s = trim(text);
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0;
  bool integral = true;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    integral = false;
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // A lone sign or "." has no digits and is rejected; "5." and ".5" both pass.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    integral = false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const std::string buf(s);
  ParsedNumber r;
  errno = 0;
  r.d = std::strtod(buf.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(r.d)) return std::nullopt;
  // strtoll runs only on texts without fraction or exponent, and is_integer is set only when the
  // value fits int64, so a twenty-digit integer keeps just its double.
  if (integral) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(buf.c_str(), &end, 10);
    if (errno == 0) {
      r.is_integer = true;
      r.i = v;
    }
  }
  return r;
}

std::optional<std::int64_t> parse_currency(std::string_view text, bool& overflow) {
  // overflow is set only for a valid decimal number too large for Currency; nullopt with overflow
  // false means the text is no decimal number at all.
  overflow = false;
  const std::string_view s = trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The significant digits, and the power of ten of the last one.
  std::string digits;
  long long exp10 = 0;
  std::size_t count = 0;
  for (; i < s.size() && is_digit(s[i]); ++i, ++count)
    if (!digits.empty() || s[i] != '0') digits += s[i];
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && is_digit(s[i]); ++i, ++count) {
      if (!digits.empty() || s[i] != '0') digits += s[i];
      // Every fraction digit lowers exp10, skipped leading zeros too, so "0.05" keeps digits "5"
      // with exp10 -2.
      --exp10;
    }
  }
  if (count == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    std::size_t exp_digits = 0;
    long long e = 0;
    for (; i < s.size() && is_digit(s[i]); ++i, ++exp_digits) {
      if (e < 1000000000LL) e = e * 10 + (s[i] - '0');  // far beyond any digit count
    }
    if (exp_digits == 0) return std::nullopt;
    exp10 += exp_negative ? -e : e;
  }
  if (i != s.size()) return std::nullopt;
  // Zero in any form, even "0e999", is 0 before any range check.
  if (digits.empty()) return 0;
  // The value is digits * 10^exp10; in units of 1/10000 the last digit sits
  // at 10^(exp10 + 4).
  const long long shift = exp10 + 4;
  // The magnitude may reach 2^63 (the lowest value's).
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t mag = 0;
  auto push = [&](int d) {
    if (mag > (kLimit - static_cast<std::uint64_t>(d)) / 10) return false;
    mag = mag * 10 + static_cast<std::uint64_t>(d);
    return true;
  };
  const long long total = static_cast<long long>(digits.size());
  // Digits that stay whole units of 1/10000; the rest decide the rounding.
  const long long kept = shift >= 0 ? total : total + shift;
  // 10^19 already exceeds 2^63, so this many whole digits or places cannot fit; push catches the
  // closer cases.
  if (shift > 19 || kept > 19) {
    overflow = true;
    return std::nullopt;
  }
  for (long long k = 0; k < kept; ++k) {
    if (!push(digits[static_cast<std::size_t>(k)] - '0')) {
      overflow = true;
      return std::nullopt;
    }
  }
  for (long long k = 0; k < shift; ++k) {
    if (!push(0)) {
      overflow = true;
      return std::nullopt;
    }
  }
  if (kept < total) {
    // Half to even on the dropped digits.
    const std::size_t first = static_cast<std::size_t>(kept < 0 ? 0 : kept);
    int cmp;  // dropped part against one half
    if (kept < 0) {
      cmp = -1;  // below 10^-5 of the unit: less than a half
    } else {
      const char lead = digits[first];
      bool rest = false;
      for (std::size_t k = first + 1; k < digits.size(); ++k) rest = rest || digits[k] != '0';
      cmp = lead > '5' || (lead == '5' && rest) ? 1 : (lead == '5' ? 0 : -1);
    }
    // For "0.00015", mag is 1 and the dropped 5 with nothing after it is exactly a half, so odd
    // mag rounds up to 2; "0.00025" stays at 2.
    if (cmp > 0 || (cmp == 0 && (mag & 1))) {
      if (mag == kLimit) {
        overflow = true;
        return std::nullopt;
      }
      ++mag;
    }
  }
  // The magnitude 2^63 is allowed only for a negative value; ~mag + 1 negates in unsigned
  // arithmetic, which turns it into INT64_MIN.
  if (mag > kLimit || (!negative && mag == kLimit)) {
    overflow = true;
    return std::nullopt;
  }
  return negative ? static_cast<std::int64_t>(~mag + 1) : static_cast<std::int64_t>(mag);
}

std::optional<double> parse_date(std::string_view text) {
  const std::string_view s = trim(text);
  std::size_t i = 0;
  int y = 0, m = 0, d = 0, h = 0, mi = 0, sec = 0;
  // A time alone.
  if (s.find('/') == std::string_view::npos && s.find('-') == std::string_view::npos) {
    // Without '/' or '-' the text must be a time alone, e.g. "13:45" gives (13*3600 + 45*60) /
    // 86400; a plain number such as "45000" fails here.
    if (!parse_time(s, 0, h, mi, sec)) return std::nullopt;
    return (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
  }
  if (!read_uint(s, i, 4, y) || i >= s.size() || (s[i] != '/' && s[i] != '-')) return std::nullopt;
  const char sep = s[i++];
  if (!read_uint(s, i, 2, m) || i >= s.size() || s[i] != sep) return std::nullopt;
  ++i;
  if (!read_uint(s, i, 2, d)) return std::nullopt;
  if (!valid_date(y, m, d)) return std::nullopt;
  if (i < s.size()) {
    // Date and time may be split by any run of spaces and T's.
    if (s[i] != ' ' && s[i] != 'T') return std::nullopt;
    while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
    if (!parse_time(s, i, h, mi, sec)) return std::nullopt;
  }
  return date_serial(y, m, d, h, mi, sec);
}

std::string format_double(double d) {
  // Both zeros print as "0".
  if (d == 0) return "0";
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d < 0 ? "-Inf" : "Inf");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14E", d);  // 15 significant digits
  // Split mantissa and exponent, drop trailing zeros of the mantissa.
  std::string s(buf);
  const auto epos = s.find('E');
  std::string mant = s.substr(0, epos);
  const int exp = std::atoi(s.c_str() + epos + 1);
  const bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  // Exponents of 15 and above or below -5 use E form, such as 1.5E+20 or 1E-07; otherwise 0.00123
  // gets two zeros after the point, and 1200 is padded out from digits "12".
  if (exp >= 15 || exp < -5) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += e;
  } else if (exp < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  } else {
    const auto int_len = static_cast<std::size_t>(exp + 1);
    if (digits.size() <= int_len) {
      out += digits + std::string(int_len - digits.size(), '0');
    } else {
      out += digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  }
  return out;
}

std::string format_currency(std::int64_t scaled) {
  const bool neg = scaled < 0;
  // Work in unsigned to keep INT64_MIN well defined.
  const std::uint64_t mag = neg ? std::uint64_t(0) - static_cast<std::uint64_t>(scaled)
                                : static_cast<std::uint64_t>(scaled);
  std::string out = neg ? "-" : "";
  out += std::to_string(mag / 10000);
  std::uint64_t frac = mag % 10000;
  // The fraction is padded to four places before its trailing zeros go: -12345 prints as
  // "-1.2345", 15000 as "1.5" and 20000 as "2".
  if (frac != 0) {
    std::string f = std::to_string(frac);
    f = std::string(4 - f.size(), '0') + f;
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out;
}

std::string format_date(double serial) {
  int y, m, d, h, mi, s;
  date_parts(serial, y, m, d, h, mi, s);
  char buf[64];
  const bool has_time = h != 0 || mi != 0 || s != 0;
  // A serial with no whole days but with a time prints the time alone; one at midnight prints the
  // date alone.
  if (std::trunc(serial) == 0 && has_time) {
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", h, mi, s);
  } else if (has_time) {
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %d:%02d:%02d", y, m, d, h, mi, s);
  } else {
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", y, m, d);
  }
  return buf;
}

std::optional<std::int64_t> round_to_int(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  const double r = std::nearbyint(d);  // the default rounding mode is to nearest, ties to even
  // 2^63 is exact as a double, so this half-open range lets -2^63 through and keeps every accepted
  // value inside int64.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

}  // namespace zq::db::detail
