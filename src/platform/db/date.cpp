// Jet's dates: days since 1899-12-30 with the time of day as the fraction.
// Before the base day the whole part counts back while the fraction still
// counts forward into the day (-1.25 is 1899-12-29 6:00), as Jet stores it.
#include <cmath>
#include <cstdint>

#include "platform/db/value.h"

namespace zq::db {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Computed at compile time, so that dates are right even when asked for
// during static initialisation, before this file's own initialisers run.
constexpr std::int64_t kBase = days_from_civil(1899, 12, 30);
static_assert(kBase == -25569);

}  // namespace

double date_serial(int year, int month, int day, int hour, int minute, int second) {
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kBase;
  const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

void date_parts(double serial, int& year, int& month, int& day, int& hour, int& minute, int& second) {
  double whole = std::trunc(serial);
  double frac = std::fabs(serial - whole);
  auto secs = static_cast<std::int64_t>(std::llround(frac * 86400.0));
  if (secs >= 86400) {  // rounding reached the next day
    secs -= 86400;
    whole += serial < 0 ? -1 : 1;
  }
  civil_from_days(static_cast<std::int64_t>(whole) + kBase, year, month, day);
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
}

}  // namespace zq::db
