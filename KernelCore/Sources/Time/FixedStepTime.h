#pragma once
// A time source whose frames lie a fixed step apart: each frame's time (the
// one the clocks take) is the previous frame's plus the step, whatever the
// wall time, so that everything the clocks drive (the engine's update,
// animations, timers) takes the same steps on every run. The first frame's
// time is the first whole number of steps not before the wall time since
// the source was made (start-up is not squeezed into a step), so every
// frame's time is a whole number of steps.
//
// Reads of the time within a frame (waits, time budgets, script sleeps)
// answer the frame's time plus READ_STEP_MS for every read made since the
// frame began: time moves on, so a wait ends, yet by the reads rather than
// by the wall, so that a script that sleeps wakes in the same frame however
// loaded the machine is. Before the first frame they answer the wall time
// since the source was made. The program installs it on request, for tests
// and benchmarks. Reads may come from any thread.

#include <atomic>
#include <cstdint>

#include "KernelCore/Sources/Time/TimePc.h"

namespace VYN::KCORE {

class FIXED_STEP_TIME : public TIME_PC {
 public:
  static constexpr double READ_STEP_MS = 0.001;

  // A step in milliseconds, above 0 (1 otherwise).
  explicit FIXED_STEP_TIME(float stepMs);

  float GetTime() const override;
  // Reads move this source's time within a frame: a wait reads on rather
  // than sleeping on the wall clock.
  void SleepFor(float) const override {}
  // Moves the frame's time on by one step (the first time, to the first
  // whole number of steps not before the time read now).
  void UpdateCurrentTime() override;

  float GetStep() const { return m_step; }
  // Steps from the source's creation to the current frame.
  int64_t GetStepCount() const { return m_steps; }

 private:
  double FrameTime() const;

  float m_step;
  int64_t m_steps = 0;
  std::atomic<bool> m_started{false};
  // Reads since the current frame began.
  mutable std::atomic<int64_t> m_reads{0};
};

}  // namespace VYN::KCORE
