#include <gtest/gtest.h>

#include "KernelCore/Sources/Time/Clock.h"
#include "KernelCore/Sources/Time/Time.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN {
namespace {

constexpr float RATE = 30.0f;

struct FrameCase {
  float time;
  float deltaMs;
  float deltaSeconds;
  float deltaFrames;
};

void ExpectDeltas(const CLOCK& clock, const FrameCase& expected) {
  SCOPED_TRACE(testing::Message() << "frame at " << expected.time << " ms");
  EXPECT_FLOAT_EQ(clock.GetDeltaMs(), expected.deltaMs);
  EXPECT_FLOAT_EQ(clock.GetDeltaSeconds(), expected.deltaSeconds);
  EXPECT_FLOAT_EQ(clock.GetDeltaFrames(), expected.deltaFrames);
}

TEST(Clock, NewClockIsRunningWithZeroDeltas) {
  CLOCK clock;
  EXPECT_FALSE(clock.IsPaused());
  EXPECT_FALSE(clock.IsFixedStep());
  ExpectDeltas(clock, {0, 0, 0, 0});
}

TEST(Clock, DeltasOfSuccessiveFrames) {
  // The first update of a new clock measures nothing; then every frame's
  // delta is counted in milliseconds, seconds and 30 Hz frames.
  const FrameCase frames[] = {
      {10, 0, 0, 0},
      {26, 16, 0.016f, 0.48f},
      {60, 34, 0.034f, 1.02f},
      {310, 100, 0.1f, 3},  // 250 ms clamps to three reference frames
      {343.333f, 33.333f, 0.033333f, 1.0f},
  };
  CLOCK clock;
  for (const FrameCase& frame : frames) {
    clock.Update(frame.time, RATE);
    SCOPED_TRACE(testing::Message() << "frame at " << frame.time);
    EXPECT_NEAR(clock.GetDeltaMs(), frame.deltaMs, 1e-3);
    EXPECT_NEAR(clock.GetDeltaSeconds(), frame.deltaSeconds, 1e-6);
    EXPECT_NEAR(clock.GetDeltaFrames(), frame.deltaFrames, 1e-4);
  }
}

TEST(Clock, FixedStepCountsEveryFrameAsOneReferenceFrame) {
  CLOCK clock;
  clock.SetFixedStep(true);
  clock.Update(10, RATE);
  EXPECT_FLOAT_EQ(clock.GetDeltaFrames(), 1.0f);  // even the first frame
  clock.Update(260, RATE);
  ExpectDeltas(clock, {260, 250, 0.25f, 1});
  clock.Update(265, RATE);
  ExpectDeltas(clock, {265, 5, 0.005f, 1});
}

TEST(Clock, TimeGoingBackwardsGivesZeroDeltas) {
  CLOCK clock;
  clock.Update(100, RATE);
  clock.Update(200, RATE);
  clock.Update(150, RATE);
  ExpectDeltas(clock, {150, 0, 0, 0});
}

TEST(Clock, PauseFreezesTheTimelineAndResumeContinuesIt) {
  CLOCK clock;
  clock.Update(500, RATE);
  clock.Update(1000, RATE);
  ASSERT_FLOAT_EQ(clock.GetElapsedTime(1000), 1000);

  clock.Pause(1000);
  EXPECT_TRUE(clock.IsPaused());
  ExpectDeltas(clock, {1000, 0, 0, 0});
  EXPECT_FLOAT_EQ(clock.GetElapsedTime(3000), 1000);
  clock.Update(3000, RATE);  // nothing while paused
  ExpectDeltas(clock, {3000, 0, 0, 0});

  clock.Pause(4000);  // a second pause does nothing
  EXPECT_FLOAT_EQ(clock.GetElapsedTime(4000), 1000);

  clock.Resume(6000);
  EXPECT_FALSE(clock.IsPaused());
  EXPECT_FLOAT_EQ(clock.GetElapsedTime(6000), 1000);
  // The deltas of the frame before the pause (500 ms, clamped) come back.
  ExpectDeltas(clock, {6000, 100, 0.1f, 3});

  // The first frame after resuming measures an ordinary frame, not the pause.
  clock.Update(6016, RATE);
  EXPECT_NEAR(clock.GetDeltaMs(), 16, 1e-3);
  EXPECT_FLOAT_EQ(clock.GetElapsedTime(6016), 1016);

  clock.Resume(7000);  // resuming a running clock does nothing
  EXPECT_FLOAT_EQ(clock.GetElapsedTime(7000), 1000 + 1000);
}

TEST(Clock, SetSpeedOnlyForRunningClocksStrictlyBetweenZeroAndThree) {
  struct Case {
    float speed;
    bool paused;
    float expected;
  };
  const Case cases[] = {
      {2.0f, false, 2.0f}, {0.5f, false, 0.5f}, {3.0f, false, 0.48f},
      {0.0f, false, 0.48f}, {-1.0f, false, 0.48f}, {2.0f, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << (c.paused ? " paused" : ""));
    CLOCK clock;
    clock.Update(10, RATE);
    clock.Update(26, RATE);
    if (c.paused) clock.Pause(26);
    clock.SetSpeed(c.speed);
    EXPECT_FLOAT_EQ(clock.GetDeltaFrames(), c.expected);
  }
}

TEST(Clock, CopyKeepsTimelineButStartsItsOwnMeasure) {
  CLOCK clock;
  clock.Update(10, RATE);
  clock.Update(40, RATE);
  clock.SetFixedStep(true);

  CLOCK copy(clock);
  EXPECT_FALSE(copy.IsPaused());
  EXPECT_FALSE(copy.IsFixedStep());
  EXPECT_FLOAT_EQ(copy.GetDeltaMs(), 30);
  EXPECT_FLOAT_EQ(copy.GetDeltaSeconds(), 0.03f);
  EXPECT_FLOAT_EQ(copy.GetDeltaFrames(), 0);
  EXPECT_FLOAT_EQ(copy.GetElapsedTime(100), 100);
  // No previous frame: its first update measures nothing.
  copy.Update(50, RATE);
  EXPECT_FLOAT_EQ(copy.GetDeltaMs(), 0);

  clock.Pause(40);
  CLOCK pausedCopy;
  pausedCopy = clock;
  EXPECT_TRUE(pausedCopy.IsPaused());
  EXPECT_FLOAT_EQ(pausedCopy.GetElapsedTime(5000), 40);
  pausedCopy.Resume(5000);
  EXPECT_FLOAT_EQ(pausedCopy.GetElapsedTime(5000), 40);
}

// The operations without a time read the process-wide source's frame time.
class ClockOnTimeSource : public testing::Test {
 protected:
  void SetUp() override { m_time = FAKE_TIME::Install(0); }
  void TearDown() override { KCORE::TIME::Release(); }
  void Frame(float ms) {
    m_time->SetTime(ms);
    m_time->UpdateCurrentTime();
  }
  FAKE_TIME* m_time = nullptr;
};

TEST_F(ClockOnTimeSource, UsesTheFrameTimeNotAFreshReading) {
  CLOCK clock;
  Frame(10);
  clock.Update();
  Frame(26);
  m_time->SetTime(999);  // a fresh reading that the clock must not see
  clock.Update();
  EXPECT_NEAR(clock.GetDeltaMs(), 16, 1e-4);
  EXPECT_NEAR(clock.GetDeltaFrames(), 0.48f, 1e-5);

  clock.Pause();
  EXPECT_FLOAT_EQ(clock.GetElapsedTime(), 26);
  Frame(5026);
  EXPECT_FLOAT_EQ(clock.GetElapsedTime(), 26);
  clock.Resume();
  Frame(5036);
  clock.Update();
  EXPECT_NEAR(clock.GetDeltaMs(), 10, 1e-3);
}

}  // namespace
}  // namespace VYN
