#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Time/FixedStepTime.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Time/TimePc.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN {
namespace {

using KCORE::TIME;

class TimeSource : public testing::Test {
 protected:
  void SetUp() override { m_time = FAKE_TIME::Install(0); }
  void TearDown() override {
    RENDER_MANAGER::Release();
    RENDER_CONTEXT::SetAlwaysActive(false);
    RENDER_CONTEXT::SetApplicationActiveFlag(false);
    TIME::Release();
  }
  // Creates the render manager with an active context.
  RENDER_CONTEXT* CreateDisplay() {
    RENDER_MANAGER* manager = RENDER_MANAGER::Create();
    RENDER_CONTEXT* context = manager->GetRenderContext();
    RENDER_CONTEXT::SetAlwaysActive(true);
    return context;
  }

  FAKE_TIME* m_time = nullptr;
};

TEST_F(TimeSource, InstanceAnswersTheInstalledSource) {
  EXPECT_EQ(TIME::Instance(), m_time);
  EXPECT_FLOAT_EQ(m_time->GetFrameRate(), 30.0f);
  EXPECT_FLOAT_EQ(m_time->GetFrameDurationHint(), -1.0f);
  EXPECT_FLOAT_EQ(m_time->GetFramesPerSecond(), 0.0f);
}

TEST_F(TimeSource, UpdateDrivesMainAndRegisteredClocksFromOneInstant) {
  m_time->UpdateAt(10);
  int32_t first = m_time->RegisterClock();
  int32_t second = m_time->RegisterClock();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(m_time->GetRegisteredClock(2), nullptr);
  EXPECT_EQ(m_time->GetRegisteredClock(-1), nullptr);

  CLOCK* clock = m_time->GetRegisteredClock(first);
  for (int i = 0; i < 50; ++i) m_time->RegisterClock();
  // Registered clocks never move.
  EXPECT_EQ(m_time->GetRegisteredClock(first), clock);

  m_time->UpdateAt(26);
  m_time->UpdateAt(60);
  EXPECT_FLOAT_EQ(m_time->GetCurrentTime(), 60);
  EXPECT_NEAR(m_time->GetMainClock().GetDeltaMs(), 34, 1e-4);
  EXPECT_NEAR(m_time->GetMainClock().GetDeltaFrames(), 1.02f, 1e-5);
  EXPECT_NEAR(clock->GetDeltaMs(), 34, 1e-4);
  EXPECT_NEAR(m_time->GetRegisteredClock(51)->GetDeltaMs(), 34, 1e-4);
}

TEST_F(TimeSource, FramesPerSecondSettlesAtTheFrameRate) {
  for (int t = 10; t <= 3000; t += 10) m_time->UpdateAt(static_cast<float>(t));
  EXPECT_FLOAT_EQ(m_time->GetFramesPerSecond(), 100.0f);
  for (int t = 3025; t <= 6000; t += 25) m_time->UpdateAt(static_cast<float>(t));
  EXPECT_FLOAT_EQ(m_time->GetFramesPerSecond(), 40.0f);
}

TEST_F(TimeSource, FramesPerSecondRecoversAtOnceAfterAStall) {
  for (int t = 10; t <= 2000; t += 10) m_time->UpdateAt(static_cast<float>(t));
  m_time->UpdateAt(12000);  // ten seconds without a frame
  for (int t = 12010; t <= 12500; t += 10) {
    m_time->UpdateAt(static_cast<float>(t));
    ASSERT_FLOAT_EQ(m_time->GetFramesPerSecond(), 100.0f) << "at " << t;
  }
  for (int t = 12510; t <= 14010; t += 10) m_time->UpdateAt(static_cast<float>(t));
  EXPECT_NEAR(m_time->GetFramesPerSecond(), 100.0f, 1.0f);
}

TEST_F(TimeSource, NoDisplayMeansNoPause) {
  RENDER_CONTEXT::SetAlwaysActive(false);
  RENDER_CONTEXT::SetApplicationActiveFlag(false);
  m_time->UpdateAt(10);
  m_time->UpdateAt(20);
  EXPECT_TRUE(m_time->AreClocksRunning());
  EXPECT_FALSE(m_time->GetMainClock().IsPaused());
  EXPECT_FLOAT_EQ(m_time->GetMainClock().GetDeltaMs(), 10);
}

TEST_F(TimeSource, InactiveApplicationPausesRunningClocksOnly) {
  RENDER_CONTEXT* context = CreateDisplay();
  int32_t running = m_time->RegisterClock();
  int32_t ownerPaused = m_time->RegisterClock();
  m_time->UpdateAt(10);
  m_time->UpdateAt(20);
  m_time->GetRegisteredClock(ownerPaused)->Pause();

  context->SetMinimized(true);
  for (float t = 30; t <= 1000; t += 10) {
    m_time->UpdateAt(t);
    ASSERT_FALSE(m_time->AreClocksRunning());
    ASSERT_FLOAT_EQ(m_time->GetMainClock().GetDeltaMs(), 0);
    ASSERT_FLOAT_EQ(m_time->GetMainClock().GetDeltaFrames(), 0);
    ASSERT_FLOAT_EQ(m_time->GetRegisteredClock(running)->GetDeltaMs(), 0);
  }
  EXPECT_TRUE(m_time->GetMainClock().IsPaused());
  // Paused at the time of the last active frame.
  EXPECT_FLOAT_EQ(m_time->GetMainClock().GetElapsedTime(), 20);

  context->SetMinimized(false);
  m_time->UpdateAt(1010);
  EXPECT_TRUE(m_time->AreClocksRunning());
  EXPECT_FALSE(m_time->GetMainClock().IsPaused());
  EXPECT_FALSE(m_time->GetRegisteredClock(running)->IsPaused());
  // A clock its owner paused stays paused.
  EXPECT_TRUE(m_time->GetRegisteredClock(ownerPaused)->IsPaused());
  // The first active frame measures one frame, not the inactive time.
  EXPECT_NEAR(m_time->GetMainClock().GetDeltaMs(), 10, 1e-3);
  EXPECT_NEAR(m_time->GetMainClock().GetElapsedTime(), 30, 1e-3);
}

TEST_F(TimeSource, ActivityFollowsTheContextFlags) {
  RENDER_CONTEXT* context = CreateDisplay();
  RENDER_CONTEXT::SetAlwaysActive(false);
  RENDER_CONTEXT::SetApplicationActiveFlag(true);
  m_time->UpdateAt(10);
  EXPECT_TRUE(m_time->AreClocksRunning());
  RENDER_CONTEXT::SetApplicationActiveFlag(false);
  m_time->UpdateAt(20);
  EXPECT_FALSE(m_time->AreClocksRunning());
  RENDER_CONTEXT::SetAlwaysActive(true);
  m_time->UpdateAt(30);
  EXPECT_TRUE(m_time->AreClocksRunning());
  context->SetDeviceLost(true);  // even when always active
  m_time->UpdateAt(40);
  EXPECT_FALSE(m_time->AreClocksRunning());
}

TEST_F(TimeSource, ClocksGoOnWhenTheDisplayGoesAwayWhileInactive) {
  RENDER_CONTEXT* context = CreateDisplay();
  m_time->UpdateAt(10);
  context->SetMinimized(true);
  m_time->UpdateAt(20);
  ASSERT_TRUE(m_time->GetMainClock().IsPaused());
  RENDER_MANAGER::Release();
  m_time->UpdateAt(30);
  EXPECT_TRUE(m_time->AreClocksRunning());
  EXPECT_FALSE(m_time->GetMainClock().IsPaused());
}

// A wait on the wall clock sleeps through what it asks for (it never comes
// back early); the fixed-step source, whose time moves by its reads, does
// not sleep at all: its waits end by reading on, as they always did.
TEST(TimePc, WaitsSleepOnTheWallClockOnlyAndNeverComeBackEarly) {
  KCORE::TIME_PC wall;
  const float before = wall.GetTime();
  wall.SleepFor(20.0f);
  EXPECT_GE(wall.GetTime() - before, 19.9f);
  wall.SleepFor(0.0f);
  wall.SleepFor(-5.0f);

  KCORE::FIXED_STEP_TIME fixed(40.0f);
  fixed.UpdateCurrentTime();
  const float frame = fixed.GetTime();
  fixed.SleepFor(1000.0f);
  EXPECT_LT(fixed.GetTime() - frame, 1.0f);
}

TEST(TimePc, ReleaseAndInstanceCreateACounterSource) {
  TIME::Release();
  TIME* time = TIME::Instance();
  ASSERT_NE(time, nullptr);
  EXPECT_NE(dynamic_cast<KCORE::TIME_PC*>(time), nullptr);
  EXPECT_EQ(TIME::Instance(), time);

  float before = time->GetTime();
  EXPECT_GE(before, 0.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  float after = time->GetTime();
  EXPECT_GE(after - before, 4.9f);

  time->UpdateCurrentTime();
  EXPECT_GE(time->GetCurrentTime(), after);
  TIME::Release();
}

// Frames of a fixed-step source lie exactly a step apart, however long the
// frames take in wall time, so the main clock's deltas are the step. Reads
// before the first frame move on from 0 by a read step each, not by the
// wall: a start-up of 60 ms reads what a quick one reads, and the first
// frame comes at one step, after them (reads never go back). Reads within
// a frame start at the frame's time and move on by a read step each: a
// wait ends, and a frame that takes long reads the same times as a quick
// one.
TEST(FixedStepTime, FramesAreAStepApartWhateverTheWallTime) {
  auto* time = new KCORE::FIXED_STEP_TIME(25.0f);
  TIME::SetInstance(time);
  KCORE::FIXED_STEP_TIME quick(25.0f);
  const std::vector<float> quickStart = {quick.GetTime(), quick.GetTime()};
  // A start-up of 60 ms: it reads the same times, and the first frame is
  // at 25 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const std::vector<float> slowStart = {time->GetTime(), time->GetTime()};
  EXPECT_EQ(slowStart, quickStart) << "the start-up's reads follow the wall";
  EXPECT_GT(slowStart[1], slowStart[0]);
  time->Update();
  const float first = time->GetCurrentTime();
  EXPECT_FLOAT_EQ(first, 25.0f);
  EXPECT_GE(first, slowStart[1]);
  std::vector<float> reads;
  for (int32_t frame = 1; frame <= 3; ++frame) {
    // Uneven frames: 12 ms, 1 ms, 30 ms of work.
    const int32_t work[] = {12, 1, 30};
    std::this_thread::sleep_for(std::chrono::milliseconds(work[frame - 1]));
    time->Update();
    EXPECT_FLOAT_EQ(time->GetCurrentTime(), first + 25.0f * static_cast<float>(frame)) << frame;
    EXPECT_FLOAT_EQ(time->GetMainClock().GetDeltaMs(), 25.0f) << frame;
    reads.push_back(time->GetTime() - time->GetCurrentTime());
  }
  EXPECT_EQ(reads[0], reads[2]) << "the first read of a frame, whatever the frame took";
  EXPECT_GT(reads[0], 0.0f);
  EXPECT_LT(reads[0], 0.01f);
  // A wait for 5 ms within a frame ends.
  const float end = time->GetTime() + 5.0f;
  int64_t spins = 0;
  while (time->GetTime() < end && spins < 100000000) ++spins;
  EXPECT_LT(spins, 100000000);
  // A thousand frames later, no error has built up.
  for (int32_t frame = 0; frame < 1000; ++frame) time->UpdateCurrentTime();
  EXPECT_FLOAT_EQ(time->GetCurrentTime(), first + 25.0f * 1003.0f);
  TIME::Release();
}

}  // namespace
}  // namespace VYN
