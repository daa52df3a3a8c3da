#pragma once
// The time source over the system's monotonic high-resolution counter.

#include <cstdint>

#include "KernelCore/Sources/Time/Time.h"

namespace VYN::KCORE {

class TIME_PC : public TIME {
 public:
  TIME_PC();
  ~TIME_PC() override;

  float GetTime() const override;
  void UpdateCurrentTime() override;
  void SleepFor(float ms) const override;

  // The counter (ticks) and its frequency (ticks per second).
  static int64_t ReadCounter();
  static int64_t CounterFrequency();

 private:
  int64_t m_counterAtCreation = 0;
  int64_t m_frequency = 1;
};

}  // namespace VYN::KCORE
