#pragma once
// A time source whose milliseconds the test sets, so that clocks, timers and
// the profiler can be tested without depending on wall time.

#include <atomic>

#include "KernelCore/Sources/Time/Time.h"

namespace VYN {

class FAKE_TIME : public KCORE::TIME {
 public:
  explicit FAKE_TIME(float ms = 0.0f);

  // Creates a fake at the given time and makes it the process-wide source
  // (KCORE::TIME::Instance answers it until KCORE::TIME::Release).
  static FAKE_TIME* Install(float ms = 0.0f);

  void SetTime(float ms) { m_now.store(ms); }
  void Advance(float ms) { m_now.store(m_now.load() + ms); }

  float GetTime() const override { return m_now.load(); }
  void UpdateCurrentTime() override { SetCurrentTime(m_now.load()); }

  // Sets the time, then runs the time source's frame step.
  void UpdateAt(float ms) {
    SetTime(ms);
    Update();
  }

 private:
  std::atomic<float> m_now;
};

}  // namespace VYN
