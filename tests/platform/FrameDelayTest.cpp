// The frame delay and the rates that follow from it.
#include <gtest/gtest.h>

#include "platform/FrameDelay.h"

namespace qx {
namespace {

TEST(FrameDelay, RateOfADelayIsHundredthsOverItInLowestTerms) {
  struct Case {
    int delay, num, den;
  } cases[] = {{30, 10, 3}, {25, 4, 1}, {7, 100, 7}, {100, 1, 1}, {250, 2, 5}, {1, 100, 1}};
  for (const Case& c : cases) {
    const DelayRate rate = RateOfDelay(c.delay);
    EXPECT_EQ(rate.num, c.num) << c.delay;
    EXPECT_EQ(rate.den, c.den) << c.delay;
  }
  static_assert(kFrameDelay == 30 && RateOfDelay(kFrameDelay).num == 10 && RateOfDelay(kFrameDelay).den == 3);
}

}  // namespace
}  // namespace qx
