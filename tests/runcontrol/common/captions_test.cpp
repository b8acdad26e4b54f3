// A walk's captions are paced: the first row's at once, then one at most
// every pause.
#include <gtest/gtest.h>

#include <thread>

#include "runcontrol/common/captions.h"

namespace zq::rc {
namespace {

TEST(RowPace, TheFirstRowIsDueAndThenOneAfterEachPause) {
  RowPace pace;
  EXPECT_TRUE(pace.due());
  int due = 0;
  for (int i = 0; i < 1000; ++i) due += pace.due() ? 1 : 0;
  EXPECT_LE(due, 1);  // a thousand rows within a pause or two
  std::this_thread::sleep_for(RowPace::kPause + std::chrono::milliseconds(20));
  EXPECT_TRUE(pace.due());
  EXPECT_FALSE(pace.due());
}

}  // namespace
}  // namespace zq::rc
