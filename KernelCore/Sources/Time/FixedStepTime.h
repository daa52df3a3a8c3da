#pragma once
// A time source whose frames lie a fixed step apart: each frame's time (the
// one the clocks take) is the previous frame's plus the step, whatever the
// wall time, so that everything the clocks drive (the engine's update,
// animations, timers) takes the same steps on every run. The wall never
// enters it, start-up included: a read taken before the first frame and
// carried into the frames (the loading screen's last redraw, a sleep begun
// by a static constructor) then lies as far from every frame on every run,
// however long the machine took to start.
//
// Reads of the time (waits, time budgets, script sleeps) answer the frame's
// time plus READ_STEP_MS for every read made since the frame began: time
// moves on, so a wait ends, yet by the reads rather than by the wall, so
// that a script that sleeps wakes in the same frame however loaded the
// machine is. Before the first frame the same holds from 0 (the start-up
// reads on from the source's creation). The first frame's time is the
// first whole number of steps not before the last read (reads never go
// back), so every frame's time is a whole number of steps: one step, for a
// start-up that reads the time fewer than step / READ_STEP_MS times. The
// program installs it on request, for tests and benchmarks. Reads may come
// from any thread (and count wherever they come from).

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
  // whole number of steps not before the last read).
  void UpdateCurrentTime() override;

  float GetStep() const { return m_step; }
  // Steps from the source's creation to the current frame.
  int64_t GetStepCount() const { return m_steps.load(); }

 private:
  double FrameTime() const;

  float m_step;
  // 0 until the first frame.
  std::atomic<int64_t> m_steps{0};
  bool m_started = false;
  // Reads since the current frame began (or the source was made).
  mutable std::atomic<int64_t> m_reads{0};
};

}  // namespace VYN::KCORE
