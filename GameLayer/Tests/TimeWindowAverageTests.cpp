// The time-window average: which samples a window keeps for a steady step,
// a step longer than the window, clearing, and the weighted mean.
#include <gtest/gtest.h>

#include "GameLayer/Sources/Shot/TimeWindowAverage.h"

namespace VYN::TEST {
namespace {

using SINT::TIME_WINDOW_AVERAGE;

// A sample's age is the sum of the steps added after it, so kept is floor(window / step) + 1: 100
// in 900 gives the ages 0 to 900, ten samples. At 33.333328 the 28th newest is 27 steps old, just
// under 900, and a 29th would be past it.
struct WINDOW_CASE {
  const char* name;
  float window;
  float step;
  int32_t kept;
  float oldestAge;
};

TEST(TimeWindowAverage, ASteadyStepKeepsTheNewestSamplesWithinTheWindow) {
  const WINDOW_CASE cases[] = {
      {"a frame of 1/30 s in 900 ms", 900.0f, 33.333328f, 28, 899.9996f},
      {"steps of 100 in 900 ms (an age equal to the window stays)", 900.0f, 100.0f, 10, 900.0f},
      {"the default window of 200", TIME_WINDOW_AVERAGE::DEFAULT_WINDOW, 50.0f, 5, 200.0f},
  };
  for (const WINDOW_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TIME_WINDOW_AVERAGE average;
    average.SetWindow(c.window);
    for (int32_t i = 0; i < 200; ++i) {
      // The value is the index, so the mean tells which samples stayed: ten kept are 190 to 199,
      // with a mean of 194.5.
      const float value = static_cast<float>(i);
      average.AddSample(value, c.step, 1.0f);
      ASSERT_LE(average.GetCount(), c.kept);
    }
    EXPECT_EQ(average.GetCount(), c.kept);
    EXPECT_EQ(static_cast<int32_t>(average.GetSamples().size()), c.kept);
    EXPECT_NEAR(average.GetSamples().front().age, c.oldestAge, 0.01f);
    EXPECT_EQ(average.GetSamples().back().age, 0.0f);
    // Equal weights: the mean of the kept values 200 - kept ... 199.
    EXPECT_NEAR(average.GetAverage(), 199.0f - (c.kept - 1) / 2.0f, 1e-3f);
  }
}

TEST(TimeWindowAverage, AStepLongerThanTheWindowLeavesTheNewestSampleAlone) {
  TIME_WINDOW_AVERAGE average;
  average.SetWindow(500.0f);
  for (float v : {1.0f, 2.0f, 3.0f}) average.AddSample(v, 10.0f, 1.0f);
  EXPECT_EQ(average.GetCount(), 3);
  // The step ages the earlier samples to 620, 610 and 600, all past 500, while the new one has age
  // 0. Its weight cancels out: 42 x 2 / 2.
  average.AddSample(42.0f, 600.0f, 2.0f);
  EXPECT_EQ(average.GetCount(), 1);
  EXPECT_EQ(average.GetAverage(), 42.0f);
}

TEST(TimeWindowAverage, ClearingLeavesZeroUntilTheNextSample) {
  TIME_WINDOW_AVERAGE average;
  EXPECT_EQ(average.GetAverage(), 0.0f);
  average.AddSample(5.0f, 10.0f, 1.0f);
  average.Clear();
  EXPECT_EQ(average.GetCount(), 0);
  EXPECT_EQ(average.GetAverage(), 0.0f);
  // Had the 5 survived the clearing, the mean would be 6.
  average.AddSample(7.0f, 10.0f, 1.0f);
  EXPECT_EQ(average.GetAverage(), 7.0f);
}

TEST(TimeWindowAverage, WeightsScaleTheSamples) {
  TIME_WINDOW_AVERAGE average;
  // Both samples must fit the window, or the 10 would drop out of the mean.
  average.SetWindow(1000.0f);
  average.AddSample(10.0f, 10.0f, 1.0f);
  average.AddSample(40.0f, 10.0f, 3.0f);
  // (10 x 1 + 40 x 3) / 4
  EXPECT_EQ(average.GetAverage(), 32.5f);
}

}  // namespace
}  // namespace VYN::TEST
