/*
 * Tests the time helpers: zero-padded date and stamp formatting, adding seconds with carries
 * across day, month, year and leap-day boundaries, the clock's reading, and the version text.
 */
#include "platform/env/local_time.h"

#include <gtest/gtest.h>

#include "platform/env/version.h"

namespace zq::env {
namespace {

TEST(LocalTime, Formats) {
  LocalTime t{2024, 6, 4, 9, 5, 2};
  EXPECT_EQ(format_date(t), "2024/06/04");
  EXPECT_EQ(format_stamp(t), "20240604090502");
}

TEST(LocalTime, AddSecondsCarries) {
  EXPECT_EQ(add_seconds({2023, 12, 31, 23, 59, 59}, 1), (LocalTime{2024, 1, 1, 0, 0, 0}));
  // 2024 is a leap year, so the carry from 28 February lands on the 29th, and a negative step from
  // 1 March borrows back to it.
  EXPECT_EQ(add_seconds({2024, 2, 28, 23, 59, 59}, 1), (LocalTime{2024, 2, 29, 0, 0, 0}));
  EXPECT_EQ(add_seconds({2024, 3, 1, 0, 0, 0}, -1), (LocalTime{2024, 2, 29, 23, 59, 59}));
}

TEST(LocalTime, NowIsPlausible) {
  LocalTime t = local_now();
  EXPECT_GE(t.year, 2020);
  // Fourteen characters: the year's four digits, then two each for month, day, hour, minute and
  // second, as in the Formats case.
  EXPECT_EQ(format_stamp(t).size(), 14u);
}

TEST(Version, ComesFromTheBuild) {
  EXPECT_EQ(version_text(), std::to_string(ZQ_VERSION_MAJOR) + "." +
                                std::to_string(ZQ_VERSION_MINOR) + "." +
                                std::to_string(ZQ_VERSION_PATCH));
  EXPECT_EQ(version_text({12, 3, 40}), "12.3.40");
}

}  // namespace
}  // namespace zq::env
