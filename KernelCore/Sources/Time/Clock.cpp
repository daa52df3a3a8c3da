/*
 * Measures time from a movable start point and turns the gap between two updates into frame
 * deltas. The overloads without a time argument fetch time and rate from the time source and
 * forward to the explicit ones, which hold the logic. Update needs the elapsed time left by the
 * previous update; Pause puts that state aside and zeroes it, and Resume puts it back with a
 * shifted start.
 */
#include "KernelCore/Sources/Time/Clock.h"

#include "KernelCore/Sources/Time/Time.h"

namespace VYN {

CLOCK::CLOCK(const CLOCK& other)
    : m_paused(other.m_paused),
      m_frozenElapsed(other.m_frozenElapsed),
      m_start(other.m_start),
      m_deltaMs(other.m_deltaMs),
      m_deltaSeconds(other.m_deltaSeconds) {}

CLOCK& CLOCK::operator=(const CLOCK& other) {
  if (this == &other) return *this;
  // Going through the copy constructor resets the fields it leaves out, so the target loses its
  // last elapsed time, frame delta, saved state and fixed-step flag.
  CLOCK copy(other);
  m_paused = copy.m_paused;
  m_frozenElapsed = copy.m_frozenElapsed;
  m_lastElapsed = copy.m_lastElapsed;
  m_start = copy.m_start;
  m_deltaMs = copy.m_deltaMs;
  m_deltaSeconds = copy.m_deltaSeconds;
  m_deltaFrames = copy.m_deltaFrames;
  m_savedLastElapsed = copy.m_savedLastElapsed;
  m_savedStart = copy.m_savedStart;
  m_savedDeltaMs = copy.m_savedDeltaMs;
  m_savedDeltaSeconds = copy.m_savedDeltaSeconds;
  m_savedDeltaFrames = copy.m_savedDeltaFrames;
  m_fixedStep = copy.m_fixedStep;
  return *this;
}

namespace {
float SourceTime() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? time->GetCurrentTime() : 0.0f;
}
float SourceRate() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? time->GetFrameRate() : KCORE::TIME::REFERENCE_FRAME_RATE;
}
}  // namespace

void CLOCK::Update() { Update(SourceTime(), SourceRate()); }
void CLOCK::Pause() { Pause(SourceTime()); }
void CLOCK::Resume() { Resume(SourceTime()); }
float CLOCK::GetElapsedTime() const { return GetElapsedTime(SourceTime()); }

void CLOCK::Update(float currentTime, float referenceFrameRate) {
  if (m_paused) return;
  float elapsed = currentTime - m_start;
  // The first update of a new clock has no previous frame to measure from.
  m_deltaMs = m_lastElapsed == 0.0f ? 0.0f : elapsed - m_lastElapsed;
  m_lastElapsed = elapsed;
  m_deltaSeconds = m_deltaMs * 0.001f;
  m_deltaFrames = m_fixedStep ? 1.0f : m_deltaSeconds * referenceFrameRate;
  if (m_deltaFrames > MAX_DELTA_FRAMES) {
    // A long frame advances the clock's users by at most three reference
    // frames; the rest of the time is dropped.
    m_deltaFrames = MAX_DELTA_FRAMES;
    // At a rate of 30, a 200 ms gap gives 0.2 * 30 = 6 frames, cut to 3, and the other deltas
    // follow as 0.1 s and 100 ms.
    m_deltaSeconds = MAX_DELTA_FRAMES / referenceFrameRate;
    m_deltaMs = m_deltaSeconds * 1000.0f;
  } else if (m_deltaFrames < 0.0f) {
    m_deltaFrames = 0.0f;
    m_deltaSeconds = 0.0f;
    m_deltaMs = 0.0f;
  }
}

void CLOCK::Pause(float currentTime) {
  if (m_paused) return;
  m_savedLastElapsed = m_lastElapsed;
  m_savedStart = m_start;
  m_savedDeltaMs = m_deltaMs;
  m_savedDeltaSeconds = m_deltaSeconds;
  m_savedDeltaFrames = m_deltaFrames;
  m_paused = true;
  // Taken before m_start is zeroed below, since it needs the running start.
  m_frozenElapsed = currentTime - m_start;
  m_lastElapsed = 0.0f;
  m_start = 0.0f;
  m_deltaMs = 0.0f;
  m_deltaSeconds = 0.0f;
  m_deltaFrames = 0.0f;
}

void CLOCK::Resume(float currentTime) {
  if (!m_paused) return;
  // With start 100, a pause at 500 freezes 400; a resume at 900 moves the start to 500, so the
  // elapsed time is 400 again. Restoring the last elapsed time keeps the pause out of the next
  // delta.
  m_lastElapsed = m_savedLastElapsed;
  m_deltaMs = m_savedDeltaMs;
  m_deltaSeconds = m_savedDeltaSeconds;
  m_deltaFrames = m_savedDeltaFrames;
  // The timeline goes on from where it stopped.
  m_start = currentTime - m_frozenElapsed;
  m_paused = false;
  m_savedLastElapsed = 0.0f;
  m_savedStart = 0.0f;
  m_savedDeltaMs = 0.0f;
  m_savedDeltaSeconds = 0.0f;
  m_savedDeltaFrames = 0.0f;
  m_frozenElapsed = 0.0f;
}

float CLOCK::GetElapsedTime(float currentTime) const {
  return m_paused ? m_frozenElapsed : currentTime - m_start;
}

void CLOCK::SetSpeed(float speed) {
  if (!m_paused && speed > 0.0f && speed < MAX_DELTA_FRAMES) m_deltaFrames = speed;
}

}  // namespace VYN
