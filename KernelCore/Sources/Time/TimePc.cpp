/*
 * Reads a monotonic nanosecond counter and reports milliseconds since construction, so setting the
 * system's clock does not make time jump.
 */
#include "KernelCore/Sources/Time/TimePc.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace VYN::KCORE {

int64_t TIME_PC::ReadCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t TIME_PC::CounterFrequency() { return 1000000000; }

TIME_PC::TIME_PC() {
  m_frequency = CounterFrequency();
  m_counterAtCreation = ReadCounter();
  // Needs the two fields above, because it calls GetTime, which resolves to this class's version
  // during construction.
  StartFpsSampling();
}

TIME_PC::~TIME_PC() = default;

float TIME_PC::GetTime() const {
  long double ticks = static_cast<long double>(ReadCounter() - m_counterAtCreation);
  return static_cast<float>(ticks * 1000.0L / static_cast<long double>(m_frequency));
}

void TIME_PC::UpdateCurrentTime() { SetCurrentTime(GetTime()); }

void TIME_PC::SleepFor(float ms) const {
  // Truncates to whole microseconds, so 1.5 ms becomes 1500.
  if (ms > 0.0f) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0f)));
}

}  // namespace VYN::KCORE
