/*
 * Converts LocalTime to and from the C library's broken-down time for formatting, second
 * arithmetic and reading the machine clock.
 */
#include "platform/env/local_time.h"

#include <cstdio>
#include <ctime>

namespace zq::env {

namespace {

// tm counts years from 1900 and months from 0. tm_isdst stays 0 from the value-initialisation.
std::tm to_tm(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return tm;
}

LocalTime from_tm(const std::tm& tm) {
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

std::string format_date(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.year, t.month, t.day);
  return buf;
}

std::string format_stamp(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

LocalTime add_seconds(const LocalTime& t, long long seconds) {
  // Calendar arithmetic through UTC, which has no daylight-saving jumps.
  std::tm tm = to_tm(t);
  // timegm treats the fields as UTC and normalises any overflow, so 2024/12/31 23:59:59 plus 1
  // comes back as 2025/01/01 00:00:00.
  std::time_t base = timegm(&tm);
  std::time_t moved = base + static_cast<std::time_t>(seconds);
  std::tm out{};
  gmtime_r(&moved, &out);
  return from_tm(out);
}

LocalTime local_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return from_tm(tm);
}

}  // namespace zq::env
