// Local calendar time as the program reads and prints it: whole seconds, no
// zone (times are local), with the two text forms the run uses.
#pragma once

#include <string>

namespace zq::env {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// "yyyy/mm/dd", e.g. "2024/06/04".
std::string format_date(const LocalTime& t);
// "yyyymmddhhmmss" (14 digits), e.g. "20240604091502".
std::string format_stamp(const LocalTime& t);
// `t` moved by `seconds` (may be negative), carrying into minutes, days,
// months and years on the plain calendar (no daylight-saving jumps).
LocalTime add_seconds(const LocalTime& t, long long seconds);
// The current local time of the machine.
LocalTime local_now();

}  // namespace zq::env
