#pragma once
// A time source that moves on by itself: every read of the time advances it
// by a fixed step, so that a loop waiting on the time ends after a known
// number of reads, and a test can measure waits without wall time. The test
// can also move it on by hand (the work of a frame). A wait's sleeps are
// recorded, not slept: the time moves by the reads alone.

#include <atomic>
#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Time/Time.h"

namespace VYN::TEST {

class STEPPING_TIME : public KCORE::TIME {
 public:
  explicit STEPPING_TIME(float stepMs, float startMs = 0.0f) : m_now(startMs), m_step(stepMs) {}

  // Creates one and makes it the process-wide time source.
  static STEPPING_TIME* Install(float stepMs, float startMs = 0.0f);

  // Answers the time, then moves it on by the step.
  float GetTime() const override {
    ++m_reads;
    float now = m_now.load();
    while (!m_now.compare_exchange_weak(now, now + m_step)) {
    }
    return now;
  }
  void UpdateCurrentTime() override { SetCurrentTime(m_now.load()); }
  // Keeps what a wait asked for (main thread only).
  void SleepFor(float ms) const override { m_sleeps.push_back(ms); }
  const std::vector<float>& GetSleeps() const { return m_sleeps; }
  void ClearSleeps() { m_sleeps.clear(); }

  // Moves the time on without a read.
  void Advance(float ms) { m_now.store(m_now.load() + ms); }
  // The time the next read answers.
  float Peek() const { return m_now.load(); }
  int64_t GetReadCount() const { return m_reads.load(); }
  void ResetReadCount() { m_reads.store(0); }

 private:
  mutable std::atomic<float> m_now;
  float m_step;
  mutable std::atomic<int64_t> m_reads{0};
  mutable std::vector<float> m_sleeps;
};

}  // namespace VYN::TEST
