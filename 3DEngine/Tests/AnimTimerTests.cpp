// Anim node timers and records: the base timer, the time line in both
// directions with loops, lead time, step, frozen and free-running modes,
// and the weight, scale and status records.
#include <gtest/gtest.h>

#include "3DEngine/Sources/Behavior/AnimTimer/AnimTimer.h"

namespace VYN::TEST {
namespace {

using M3D::ANIM_STATUS;
using M3D::BASE_TIMER_ATTR;
using M3D::TIME_ATTR_EX;
using M3D::WEIGHT_ATTR;

// A time line of [start, end] played once per loop, not free-running.
TIME_ATTR_EX Line(float start, float end, int32_t loops, float speed = 1.0f) {
  TIME_ATTR_EX line;
  line.SetFreeRunning(false);
  line.SetStart(start);
  line.SetEnd(end);
  line.SetLoops(loops);
  line.SetSpeed(speed);
  line.SetCurrent(start);
  line.SetPrevious(start);
  return line;
}

float Step(TIME_ATTR_EX& line, float dt) {
  bool blending = false;
  line.Update(&dt, &blending);
  return dt;
}

TEST(AnimTimerTest, BaseTimerAdvancesFinishesAndMirrors) {
  BASE_TIMER_ATTR timer;  // duration 10, speed 1
  float dt = 4.0f;
  EXPECT_FALSE(timer.Update(&dt));
  EXPECT_FLOAT_EQ(dt, 0.0f);
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 4.0f);
  EXPECT_FLOAT_EQ(timer.GetTimeToFinish(), 6.0f);
  dt = 9.0f;
  EXPECT_TRUE(timer.Update(&dt));
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 10.0f);
  EXPECT_FLOAT_EQ(dt, 3.0f);  // the part beyond the duration
  dt = 2.0f;
  EXPECT_TRUE(timer.Update(&dt));  // finished: the whole delta is handed back
  EXPECT_FLOAT_EQ(dt, 2.0f);

  // Mirror at 30 % gives 70 %.
  BASE_TIMER_ATTR fade;
  dt = 3.0f;
  fade.Update(&dt);
  fade.Mirror();
  EXPECT_FLOAT_EQ(fade.GetElapsed(), 7.0f);
  EXPECT_FALSE(fade.IsFinished());
  fade.Mirror();
  EXPECT_FLOAT_EQ(fade.GetElapsed(), 3.0f);

  // Paused: nothing moves and nothing is handed back.
  BASE_TIMER_ATTR paused;
  paused.SetPaused(true);
  dt = 5.0f;
  EXPECT_FALSE(paused.Update(&dt));
  EXPECT_FLOAT_EQ(dt, 0.0f);
  EXPECT_FLOAT_EQ(paused.GetElapsed(), 0.0f);

  // Copies leave the time to finish.
  BASE_TIMER_ATTR copy;
  copy = timer;
  EXPECT_TRUE(copy.IsFinished());
  EXPECT_FLOAT_EQ(copy.GetTimeToFinish(), 10.0f);
}

TEST(AnimTimerTest, ATimerFinishesOnlyWhenTheStepExceedsWhatIsLeft) {
  struct CASE {
    float duration, elapsed, dt;
    bool finished;
    float elapsedAfter, overflow;
  };
  const CASE cases[] = {
      {0.0f, 0.0f, 0.0f, false, 0.0f, 0.0f},     // no step: never over, even with no duration
      {-5.0f, 0.0f, 0.0f, true, -5.0f, 5.0f},    // left -5 < step 0
      {0.0f, 0.0f, 0.5f, true, 0.0f, 0.5f},      // any step ends a timer of no duration
      {10.0f, 6.0f, 4.0f, false, 10.0f, 0.0f},   // left 4 is not below 4
      {10.0f, 6.0f, 4.5f, true, 10.0f, 0.5f},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.duration << " " << c.elapsed << " " << c.dt);
    BASE_TIMER_ATTR timer;
    timer.SetDuration(c.duration);
    if (c.elapsed > 0.0f) {
      float first = c.elapsed;
      timer.Update(&first);
    }
    float dt = c.dt;
    EXPECT_EQ(timer.Update(&dt), c.finished);
    EXPECT_EQ(timer.IsFinished(), c.finished);
    EXPECT_FLOAT_EQ(timer.GetElapsed(), c.elapsedAfter);
    EXPECT_FLOAT_EQ(dt, c.overflow);
  }
}

TEST(AnimTimerTest, ForwardLoopsWrapThenEnd) {
  // 3 loops: two wraps, each counted in its own update, then the end.
  TIME_ATTR_EX line = Line(0.0f, 10.0f, 3);
  Step(line, 4.0f);
  EXPECT_FLOAT_EQ(line.GetRemaining(), 26.0f);
  Step(line, 8.0f);  // 12 -> wraps to 2
  EXPECT_EQ(line.GetWrapCount(), 1);
  EXPECT_TRUE(line.HasLooped());
  EXPECT_FLOAT_EQ(line.GetCurrent(), 2.0f);
  EXPECT_FLOAT_EQ(line.GetRemaining(), 18.0f);
  Step(line, 1.0f);
  EXPECT_EQ(line.GetWrapCount(), 0);
  EXPECT_FALSE(line.HasLooped());
  Step(line, 9.0f);  // 12 -> wraps to 2
  EXPECT_EQ(line.GetWrapCount(), 1);
  EXPECT_FALSE(line.IsEndReached());
  Step(line, 9.0f);  // 11: no play left
  EXPECT_EQ(line.GetWrapCount(), 0);
  EXPECT_TRUE(line.IsEndReached());
  EXPECT_FLOAT_EQ(line.GetCurrent(), 10.0f);
  EXPECT_FLOAT_EQ(line.GetRemaining(), 0.0f);
}

TEST(AnimTimerTest, OvershootBeyondACycleWrapsOnceAndStopsAtTheEnd) {
  TIME_ATTR_EX line = Line(0.0f, 10.0f, 5);
  Step(line, 35.0f);
  EXPECT_EQ(line.GetWrapCount(), 1);
  EXPECT_FLOAT_EQ(line.GetCurrent(), 10.0f);
  EXPECT_EQ(line.GetLoops(), 4);
}

TEST(AnimTimerTest, BackwardPlayMirrorsForward) {
  // Played backward the start lies above the end.
  TIME_ATTR_EX line = Line(20.0f, 10.0f, 2, -1.0f);
  Step(line, 4.0f);
  EXPECT_FLOAT_EQ(line.GetCurrent(), 16.0f);
  EXPECT_FLOAT_EQ(line.GetRemaining(), 16.0f);
  Step(line, 8.0f);  // 8 -> wraps to 18
  EXPECT_EQ(line.GetWrapCount(), 1);
  EXPECT_FLOAT_EQ(line.GetCurrent(), 18.0f);
  Step(line, 9.0f);
  EXPECT_TRUE(line.IsEndReached());
  EXPECT_FLOAT_EQ(line.GetCurrent(), 10.0f);
}

TEST(AnimTimerTest, LeadTimeRaisesTheTransitionOnTheTimeLeftByTheLastStep) {
  TIME_ATTR_EX line = Line(0.0f, 30.0f, 1);
  line.SetLeadTime(10.0f);
  Step(line, 15.0f);
  EXPECT_FALSE(line.HasTransition());
  Step(line, 6.0f);  // remaining 15 before, 9 after
  EXPECT_FALSE(line.HasTransition());
  Step(line, 1.0f);  // the test sees 9 < 10
  EXPECT_TRUE(line.HasTransition());

  // Looping forever keeps the time left endless: a lead time below the time
  // left at the start never raises the flag.
  TIME_ATTR_EX forever = Line(0.0f, 30.0f, 1);
  forever.SetLoopForever(true);
  forever.SetLeadTime(20.0f);
  for (int i = 0; i < 20; ++i) Step(forever, 7.0f);
  EXPECT_FALSE(forever.HasTransition());
  EXPECT_FALSE(forever.IsEndReached());
  EXPECT_EQ(forever.GetRemaining(), TIME_ATTR_EX::FOREVER);

  // Switched on after the time left fell below the lead time, the next
  // update still sees that time left and asks for the hand-over.
  TIME_ATTR_EX late = Line(0.0f, 30.0f, 1);
  late.SetLeadTime(10.0f);
  Step(late, 21.0f);  // remaining 9
  EXPECT_FALSE(late.HasTransition());
  late.SetLoopForever(true);
  Step(late, 1.0f);
  EXPECT_TRUE(late.HasTransition());
  EXPECT_EQ(late.GetRemaining(), TIME_ATTR_EX::FOREVER);
}

TEST(AnimTimerTest, StepModeFrozenAndFreeRunning) {
  TIME_ATTR_EX line = Line(0.0f, 30.0f, 1);
  Step(line, 3.0f);
  line.SetStepMode(true);
  // Without a factor the time stays where it is, frame after frame.
  for (int i = 0; i < 3; ++i) {
    Step(line, 1.0f);
    EXPECT_FLOAT_EQ(line.GetCurrent(), 3.0f);
  }
  // A factor serves one update.
  line.SetStepFactor(2.0f);
  Step(line, 1.5f);
  EXPECT_FLOAT_EQ(line.GetCurrent(), 6.0f);
  EXPECT_FLOAT_EQ(line.GetStepFactor(), 0.0f);

  TIME_ATTR_EX frozen = Line(0.0f, 30.0f, 1);
  frozen.SetFrozen(true);
  EXPECT_FLOAT_EQ(Step(frozen, 5.0f), 0.0f);
  EXPECT_FLOAT_EQ(frozen.GetCurrent(), 0.0f);

  TIME_ATTR_EX idle = Line(0.0f, 30.0f, 1, 1e-7f);
  Step(idle, 5.0f);
  EXPECT_FLOAT_EQ(idle.GetCurrent(), 0.0f);

  TIME_ATTR_EX free;  // free-running by default: no end, delta unchanged
  EXPECT_FLOAT_EQ(Step(free, 50.0f), 50.0f);
  EXPECT_FLOAT_EQ(free.GetCurrent(), 50.0f);
  EXPECT_FALSE(free.IsEndReached());
}

TEST(AnimTimerTest, BlendInTimerRunsWithTheTimeLine) {
  TIME_ATTR_EX line = Line(0.0f, 30.0f, 1);
  bool blending = true;
  float dt = 6.0f;
  line.Update(&dt, &blending);
  EXPECT_TRUE(blending);
  EXPECT_FLOAT_EQ(line.GetElapsed(), 6.0f);
  dt = 6.0f;
  line.Update(&dt, &blending);
  EXPECT_FALSE(blending);
  EXPECT_FLOAT_EQ(line.GetCurrent(), 12.0f);
}

TEST(AnimTimerTest, RecordsWeightsScaleAndStatus) {
  WEIGHT_ATTR w;
  w.first.Set(2.0f, 4.0f, 1.0f);
  w.second.Set(0.0f, 0.0f, 0.0f);
  w.InvertMaxima();
  EXPECT_FLOAT_EQ(w.first.x, 0.25f);
  EXPECT_FLOAT_EQ(w.first.z, 0.25f);
  EXPECT_FLOAT_EQ(w.second.y, 1.0f);
  WEIGHT_ATTR sum = WEIGHT_ATTR().Sum(WEIGHT_ATTR());
  EXPECT_FLOAT_EQ(sum.second.z, 2.0f);

  M3D::SCALE_ATTR scale;
  scale.scale.Set(2.0f, 3.0f, -1.0f);
  VECTOR v(1.0f, 1.0f, 4.0f);
  scale.Apply(&v);
  EXPECT_FLOAT_EQ(v.y, 3.0f);
  EXPECT_FLOAT_EQ(v.z, -4.0f);

  ANIM_STATUS status;
  EXPECT_EQ(status.flags, 0x300u);
  status.Set(ANIM_STATUS::ABSOLUTE_ROOT | ANIM_STATUS::INTERRUPT | ANIM_STATUS::CROSS_FADE, true);
  status.Set(ANIM_STATUS::POOLED, false);
  status.Reset();
  EXPECT_EQ(status.flags, 0x380u);
  status.SetRelativeRoot(false);
  EXPECT_TRUE(status.Has(ANIM_STATUS::ABSOLUTE_ROOT));
}

}  // namespace
}  // namespace VYN::TEST
