#pragma once
// The process-wide time source: milliseconds since its creation, the time of
// the current frame, the engine's main clock and the registered clocks, the
// frames-per-second count, and the pause of every clock while the
// application is inactive.
//
// TIME is abstract: TIME_PC reads the performance counter. Another source
// (tests use one whose time they set) can be installed with SetInstance.
//
// Two departures from the plain per-window count and pause:
// - Frames per second after a stall: windows follow one another from the
//   previous window's end, but when a frame comes more than a whole window
//   late the next window starts from that frame. Otherwise every frame after
//   a long stall would close one near-empty window and the count would read
//   a frame or two per second for as many frames as the stall lasted windows.
// - Clocks paused because the application went inactive resume when the
//   render manager goes away meanwhile: without a render context nothing
//   could report the application active again, and every clock of the game
//   would stay frozen for good.

#include <cstdint>
#include <deque>
#include <vector>

#include "KernelCore/Sources/Time/Clock.h"

namespace VYN::KCORE {

class TIME {
 public:
  static constexpr float REFERENCE_FRAME_RATE = 30.0f;
  static constexpr float SAMPLING_PERIOD = 1000.0f;

  // The process-wide source; the first call creates a TIME_PC. Null when it
  // cannot be allocated.
  static TIME* Instance();
  // Destroys the source; the next Instance creates a new one.
  static void Release();
  // Replaces the process-wide source by the given one (owned from now on);
  // the previous source is destroyed. Null just releases.
  static void SetInstance(TIME* source);

  // Milliseconds since the source was created, read afresh. Safe from any
  // thread.
  virtual float GetTime() const = 0;
  // Takes the frame's current time from the source.
  virtual void UpdateCurrentTime() = 0;
  // Gives the processor up for about ms milliseconds, for a wait that loops
  // on GetTime until its moment. The base does nothing: the time of a source
  // that tests step or set moves as it is read, so such a wait keeps reading
  // it as before. The wall-clock source sleeps, so that no wait keeps a core
  // busy.
  virtual void SleepFor(float ms) const;
  virtual ~TIME();

  TIME(const TIME&) = delete;
  TIME& operator=(const TIME&) = delete;

  // The per-frame step: pause or resume on application activity, the
  // frame's time, every clock, the frames per second.
  void Update();

  float GetCurrentTime() const { return m_currentTime; }
  // The frames stepped so far: each Update counts one, the first is 1.
  uint32_t GetFrameNumber() const { return m_frameNumber; }
  float GetFrameRate() const { return m_referenceFrameRate; }
  CLOCK& GetMainClock() { return m_mainClock; }
  float GetFramesPerSecond() const { return m_framesPerSecond; }
  void StartFpsSampling();
  // The frames-per-second step of Update on its own.
  void UpdateFps();

  // Appends a copy of the main clock to the registered clocks and returns its
  // index. Registered clocks never move, so references to them stay valid.
  int32_t RegisterClock();
  CLOCK* GetRegisteredClock(int32_t index);
  int32_t GetRegisteredClockCount() const { return static_cast<int32_t>(m_clocks.size()); }

  // Frame-duration hint set by the display options (33.333 or -1); the time
  // source itself does not use it.
  float GetFrameDurationHint() const { return m_frameDurationHint; }
  void SetFrameDurationHint(float ms) { m_frameDurationHint = ms; }

  // True unless the clocks are paused because the application is inactive.
  bool AreClocksRunning() const { return m_clocksRunning; }

 protected:
  TIME() = default;
  void SetCurrentTime(float ms) { m_currentTime = ms; }

 private:
  void PauseForInactivity();
  void ResumeAfterInactivity();

  CLOCK m_mainClock;
  std::deque<CLOCK> m_clocks;
  float m_referenceFrameRate = REFERENCE_FRAME_RATE;
  float m_samplingPeriod = SAMPLING_PERIOD;
  float m_nextSampleTime = 0.0f;
  uint32_t m_frameCount = 0;
  uint32_t m_frameNumber = 0;
  float m_framesPerSecond = 0.0f;
  float m_currentTime = 0.0f;
  float m_frameDurationHint = -1.0f;
  // Clocks paused because the application became inactive: -1 is the main
  // clock, other values index the registered clocks.
  std::vector<int32_t> m_pausedForInactivity;
  bool m_clocksRunning = true;
};

}  // namespace VYN::KCORE
