#pragma once
// The small value records a run-time anim node is built from.
//
// BASE_TIMER_ATTR: a timer that counts elapsed frames up to a duration at a
// speed; it serves as a node's blend-in timer, its fade timer and the
// look-at's blend timer. A duration of 0 or less counts as finished at once,
// so the progress it reports is never 0/0.
//
// TIME_ATTR_EX: a node's time line (start, end, speed, loops, lead time,
// step mode, frozen and free-running modes). Its base part is the node's
// blend-in timer. Each Update moves the current time by speed x delta in
// either direction, wraps at most once per update, counts the wraps, and
// raises the hand-over request once the time left falls below the lead time
// (never while looping forever or free-running).
//
// WEIGHT_ATTR, SCALE_ATTR, ANIM_STATUS: two weight vectors, a per-axis scale
// and the node's flag word.
//
// All times are animation frames (30 a second). No error is reported; all
// of it runs on the main thread.

#include <cfloat>
#include <cstdint>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace M3D {

class BASE_TIMER_ATTR {
 public:
  BASE_TIMER_ATTR() = default;
  // Every field but the time to finish.
  BASE_TIMER_ATTR(const BASE_TIMER_ATTR& other) { CopyFrom(other); }
  BASE_TIMER_ATTR& operator=(const BASE_TIMER_ATTR& other) {
    CopyFrom(other);
    return *this;
  }
  virtual ~BASE_TIMER_ATTR() = default;

  // Advances by *dt (unless paused or finished) and hands the step beyond
  // the duration back in *dt; answers finished.
  virtual bool Update(float* dt);
  // dt, overflow and elapsed to 0, finished and paused cleared; answers false.
  virtual bool Reset();
  virtual bool Advance();
  // elapsed := duration - elapsed: a fade-in part way becomes the matching
  // fade-out.
  void Mirror();

  bool IsPaused() const { return m_paused; }
  void SetPaused(bool paused) { m_paused = paused; }
  bool IsFinished() const { return m_finished; }
  float GetElapsed() const { return m_elapsed; }
  void SetElapsed(float elapsed) { m_elapsed = elapsed; }
  float GetDuration() const { return m_duration; }
  void SetDuration(float duration) { m_duration = duration; }
  float GetTimerSpeed() const { return m_speed; }
  void SetTimerSpeed(float speed) { m_speed = speed; }
  float GetTimeToFinish() const { return m_timeToFinish; }
  float GetOverflow() const { return m_overflow; }
  // elapsed / duration, 1 for a duration of 0 or less.
  float GetProgress() const { return m_duration > 0.0f ? m_elapsed / m_duration : 1.0f; }

 private:
  void CopyFrom(const BASE_TIMER_ATTR& other);

  float m_dt = 0.0f;
  float m_overflow = 0.0f;
  float m_elapsed = 0.0f;
  float m_duration = 10.0f;
  float m_timeToFinish = 10.0f;
  float m_speed = 1.0f;
  bool m_finished = false;
  bool m_paused = false;
};

class TIME_ATTR_EX : public BASE_TIMER_ATTR {
 public:
  static constexpr float FOREVER = FLT_MAX;

  TIME_ATTR_EX() = default;
  TIME_ATTR_EX(const TIME_ATTR_EX&) = default;
  TIME_ATTR_EX& operator=(const TIME_ATTR_EX&) = default;

  // The blend-in part's own step.
  using BASE_TIMER_ATTR::Update;
  // One frame: *dt comes back 0 except free-running (unchanged) and step
  // mode (divided back by the factor). *blendingIn is cleared when the
  // blend-in timer (the base part) finishes. Answers the end-reached flag.
  bool Update(float* dt, bool* blendingIn);
  // The time line's defaults; the base part is reset too.
  void ResetTimeLine();

  float GetCurrent() const { return m_current; }
  void SetCurrent(float t) { m_current = t; }
  float GetPrevious() const { return m_previous; }
  void SetPrevious(float t) { m_previous = t; }
  float GetStart() const { return m_start; }
  void SetStart(float t) { m_start = t; }
  float GetEnd() const { return m_end; }
  void SetEnd(float t) { m_end = t; }
  float GetSpeed() const { return m_playSpeed; }
  void SetSpeed(float s) { m_playSpeed = s; }
  int32_t GetLoops() const { return m_loops; }
  void SetLoops(int32_t n) { m_loops = n; }
  bool HasLooped() const { return m_looped; }
  bool IsEndReached() const { return m_endReached; }
  int32_t GetWrapCount() const { return m_wrapCount; }
  // The wraps of the last update, for a time line driven from outside.
  void SetWrapCount(int32_t count) {
    m_wrapCount = count;
    m_looped = count > 0;
  }
  float GetRemaining() const { return m_remaining; }
  bool IsFrozen() const { return m_frozen; }
  void SetFrozen(bool on) { m_frozen = on; }
  float GetLeadTime() const { return m_leadTime; }
  void SetLeadTime(float t) { m_leadTime = t; }
  bool IsLoopForever() const { return m_loopForever; }
  void SetLoopForever(bool on) { m_loopForever = on; }
  void RaiseTransition() { m_transition = true; }
  bool HasTransition() const { return m_transition; }
  bool IsFreeRunning() const { return m_freeRunning; }
  void SetFreeRunning(bool on) { m_freeRunning = on; }
  bool IsStepMode() const { return m_stepMode; }
  void SetStepMode(bool on) { m_stepMode = on; }
  float GetStepFactor() const { return m_stepFactor; }
  void SetStepFactor(float f) { m_stepFactor = f; }
  float GetLastInputDt() const { return m_lastInputDt; }
  float GetLastOutputDt() const { return m_lastOutputDt; }

 private:
  void Step(float* dt, bool* blendingIn);
  void AdvanceTime(float* dt);
  void PlayForward(float* dt);
  void PlayBackward(float* dt);
  // Time left over the loops still to play from the current time.
  float RemainingAfter(float left) const;

  float m_start = 0.0f;
  float m_end = 30.0f;
  float m_playSpeed = 1.0f;
  float m_current = 0.0f;
  float m_previous = 0.0f;
  float m_remaining = 30.0f;
  float m_leadTime = 0.0f;
  int32_t m_loops = 1;
  int32_t m_wrapCount = 0;
  bool m_looped = false;
  bool m_stepMode = false;
  bool m_freeRunning = true;
  bool m_loopForever = false;
  bool m_endReached = false;
  bool m_frozen = false;
  float m_lastOutputDt = 0.0f;
  bool m_transition = false;
  float m_stepFactor = 0.0f;
  float m_lastInputDt = 0.0f;
};

class WEIGHT_ATTR {
 public:
  virtual ~WEIGHT_ATTR() = default;
  // Component sums of both; the flag cleared.
  WEIGHT_ATTR Sum(const WEIGHT_ATTR& other) const;
  // Each vector becomes (r, r, r), r = 1 / its largest component (1 when
  // that component is 1e-6 or less).
  void InvertMaxima();

  VECTOR first{1.0f, 1.0f, 1.0f};
  VECTOR second{1.0f, 1.0f, 1.0f};
  bool flag = false;
};

class SCALE_ATTR {
 public:
  virtual ~SCALE_ATTR() = default;
  VECTOR* Apply(VECTOR* v) const {
    v->x *= scale.x;
    v->y *= scale.y;
    v->z *= scale.z;
    return v;
  }
  VECTOR scale{1.0f, 1.0f, 1.0f};
};

class ANIM_STATUS {
 public:
  static constexpr uint32_t ABSOLUTE_ROOT = 0x1;
  static constexpr uint32_t EXTRACT_ROOT_MOTION = 0x2;
  static constexpr uint32_t LOOP = 0x4;
  static constexpr uint32_t ALTERNATE = 0x8;
  static constexpr uint32_t INTERRUPT = 0x10;
  static constexpr uint32_t PARTNER = 0x20;
  static constexpr uint32_t CROSS_FADE = 0x80;
  static constexpr uint32_t RESERVED_100 = 0x100;
  static constexpr uint32_t POOLED = 0x200;
  static constexpr uint32_t SCRIPT_400 = 0x400;
  static constexpr uint32_t INITIAL = 0x300;

  virtual ~ANIM_STATUS() = default;
  // Bits 0x1 to 0x20 cleared, 0x300 set.
  void Reset() { flags = (flags & ~0x3Fu) | INITIAL; }
  void Set(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
  bool Has(uint32_t bit) const { return (flags & bit) != 0; }
  // Clears 0x1 for true, sets it for false.
  void SetRelativeRoot(bool on) { Set(ABSOLUTE_ROOT, !on); }

  uint32_t flags = INITIAL;
};

}  // namespace M3D
}  // namespace VYN
