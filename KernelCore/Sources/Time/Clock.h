#pragma once
// A pausable clock over the time source. Each frame it turns the time source's
// frame time into three deltas: milliseconds, seconds and reference frames
// (the elapsed time counted in frames of the time source's reference rate,
// clamped to [0, 3]). In fixed-step mode every frame counts as one reference
// frame.

#include <cstdint>

namespace VYN {

class CLOCK {
 public:
  // Frames of the reference rate beyond which a frame is clamped.
  static constexpr float MAX_DELTA_FRAMES = 3.0f;

  CLOCK() = default;
  // A copy keeps the paused flag, the frozen elapsed time, the start and the
  // deltas in milliseconds and seconds; everything else starts as new.
  CLOCK(const CLOCK& other);
  CLOCK& operator=(const CLOCK& other);

  // The per-frame step, at the time source's current time.
  void Update();
  // Freezes / restores the timeline; a second pause or resume does nothing.
  void Pause();
  void Resume();
  // Paused: the elapsed time at the pause; running: current time - start.
  float GetElapsedTime() const;

  // The same operations at an explicit source time (and reference rate):
  // the time source drives its clocks through these.
  void Update(float currentTime, float referenceFrameRate);
  void Pause(float currentTime);
  void Resume(float currentTime);
  float GetElapsedTime(float currentTime) const;

  // Overrides the reference-frame delta until the next update, when the clock
  // runs and 0 < speed < 3; otherwise nothing.
  void SetSpeed(float speed);

  void SetFixedStep(bool fixedStep) { m_fixedStep = fixedStep; }
  bool IsFixedStep() const { return m_fixedStep; }
  bool IsPaused() const { return m_paused; }

  float GetDeltaMs() const { return m_deltaMs; }
  float GetDeltaSeconds() const { return m_deltaSeconds; }
  float GetDeltaFrames() const { return m_deltaFrames; }
  float GetStart() const { return m_start; }

 private:
  bool m_paused = false;
  float m_frozenElapsed = 0.0f;
  float m_lastElapsed = 0.0f;
  float m_start = 0.0f;
  float m_deltaMs = 0.0f;
  float m_deltaSeconds = 0.0f;
  float m_deltaFrames = 0.0f;
  // The running state as it was when the clock was paused.
  float m_savedLastElapsed = 0.0f;
  float m_savedStart = 0.0f;
  float m_savedDeltaMs = 0.0f;
  float m_savedDeltaSeconds = 0.0f;
  float m_savedDeltaFrames = 0.0f;
  bool m_fixedStep = false;
};

}  // namespace VYN
