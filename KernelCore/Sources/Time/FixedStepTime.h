#pragma once
// A time source whose frames lie a fixed step apart: each frame's time (the
// one the clocks take) is the previous frame's plus the step, whatever the
// wall time, so that everything the clocks drive (the engine's update,
// animations, timers) takes the same steps on every run. The first frame's
// time is the first whole number of steps not before the wall time since
// the source was made (start-up is not squeezed into a step), so every
// frame's time is a whole number of steps. Reads of the time (waits, time
// budgets, script sleeps) answer the frame's time plus the wall time since
// the frame began, so that a wait of a few milliseconds still ends; before
// the first frame they answer the wall time since the source was made. The
// program installs it on request, for tests and benchmarks.

#include <cstdint>

#include "KernelCore/Sources/Time/TimePc.h"

namespace VYN::KCORE {

class FIXED_STEP_TIME : public TIME_PC {
 public:
  // A step in milliseconds, above 0 (1 otherwise).
  explicit FIXED_STEP_TIME(float stepMs);

  float GetTime() const override;
  // Moves the frame's time on by one step (the first time, to the first
  // whole number of steps not before the time read now).
  void UpdateCurrentTime() override;

  float GetStep() const { return m_step; }
  // Steps from the source's creation to the current frame.
  int64_t GetStepCount() const { return m_steps; }

 private:
  float FrameTime() const;

  float m_step;
  int64_t m_steps = 0;
  bool m_started = false;
  // The counter when the current frame began (or the source was made).
  int64_t m_frameCounter = 0;
};

}  // namespace VYN::KCORE
