/*
 * Advances timers and time lines by a frame step passed by pointer, which comes back holding
 * whatever was not consumed. On a time line, Update deals with the frozen, free-running and step
 * modes, then Step runs the inherited blend-in timer, and AdvanceTime picks forward or backward
 * play, where wrapping and the end are decided. The blend-in timer and the time line share one
 * object but keep separate elapsed and current times. The weight helpers at the end are
 * independent arithmetic.
 */
#include "3DEngine/Sources/Behavior/AnimTimer/AnimTimer.h"

#include <algorithm>
#include <cmath>

namespace VYN::M3D {

namespace {
constexpr float TIMER_EPSILON = 1e-6f;
}

// ---- base timer ----

void BASE_TIMER_ATTR::CopyFrom(const BASE_TIMER_ATTR& other) {
  m_dt = other.m_dt;
  m_overflow = other.m_overflow;
  m_elapsed = other.m_elapsed;
  m_duration = other.m_duration;
  m_speed = other.m_speed;
  m_finished = other.m_finished;
  m_paused = other.m_paused;
}

// At speed 1 with duration 10 and elapsed 9.5, a step of 1 finishes the timer and leaves 0.5 in
// *dt for the caller to spend elsewhere.
bool BASE_TIMER_ATTR::Update(float* dt) {
  m_dt = *dt;
  if (m_paused) {
    *dt = 0.0f;
    m_overflow = 0.0f;
    return false;
  }
  if (m_finished) {
    m_overflow = *dt;
    return true;
  }
  Advance();
  *dt = m_overflow;
  return m_finished;
}

// Duration and speed are kept, so the same timer can run again.
bool BASE_TIMER_ATTR::Reset() {
  m_dt = 0.0f;
  m_overflow = 0.0f;
  m_elapsed = 0.0f;
  m_finished = false;
  m_paused = false;
  return false;
}

bool BASE_TIMER_ATTR::Advance() {
  const float step = m_dt * m_speed;
  // Finished once what is left is below the step: a step of 0 never ends
  // a timer, whatever its duration.
  if (m_duration - m_elapsed < step) {
    m_finished = true;
    // Must come before m_elapsed is overwritten, since it needs the old time left. A step that
    // lands exactly on the duration does not get here: the timer finishes on the next positive
    // step.
    m_overflow = step - (m_duration - m_elapsed);
    m_elapsed = m_duration;
    m_timeToFinish = 0.0f;
    return true;
  }
  m_elapsed += step;
  m_overflow = 0.0f;
  // Division needs a non-zero speed; a negative speed leaves the earlier estimate in place.
  if (m_speed > 0.0f)
    m_timeToFinish = (m_duration - m_elapsed) / m_speed;
  else if (m_speed == 0.0f)
    m_timeToFinish = FLT_MAX;
  return false;
}

// With duration 10, elapsed 3 becomes 7. Elapsed 0 becomes 10 and is finished at once, as there is
// nothing to fade back from.
void BASE_TIMER_ATTR::Mirror() {
  m_finished = false;
  m_elapsed = m_duration - m_elapsed;
  m_finished = m_duration <= m_elapsed;
}

// ---- time line ----

void TIME_ATTR_EX::ResetTimeLine() {
  BASE_TIMER_ATTR::Reset();
  m_start = 0.0f;
  m_end = 30.0f;
  m_playSpeed = 1.0f;
  m_current = 0.0f;
  m_previous = 0.0f;
  m_remaining = 30.0f;
  m_leadTime = 0.0f;
  m_loops = 1;
  m_wrapCount = 0;
  m_looped = false;
  m_stepMode = false;
  // In this default mode the start, end and loop count do not limit the time;
  // SetFreeRunning(false) brings them into play.
  m_freeRunning = true;
  m_loopForever = false;
  m_endReached = false;
  m_frozen = false;
  m_lastOutputDt = 0.0f;
  m_transition = false;
  m_stepFactor = 0.0f;
  m_lastInputDt = 0.0f;
}

bool TIME_ATTR_EX::Update(float* dt, bool* blendingIn) {
  m_lastInputDt = *dt;
  // The speed test also protects the division by m_playSpeed in step mode below.
  if (m_frozen || std::fabs(m_playSpeed) <= TIMER_EPSILON) {
    *dt = 0.0f;
    m_lastInputDt = 0.0f;
    return m_endReached;
  }
  // Returns before Step, so the blend-in timer does not advance and *blendingIn is left alone.
  if (m_freeRunning) {
    m_previous = m_current;
    m_current += m_playSpeed * *dt;
    m_wrapCount = 0;
    m_looped = false;
    m_remaining = FOREVER;
    m_lastOutputDt = *dt;
    return m_endReached;
  }
  if (m_stepMode) {
    // With current 12, previous 10 and speed 2, a factor of 0 gives a step of 1 and puts the time
    // back to 10, so this update lands on 12 again.
    if (m_stepFactor > 0.0f) {
      *dt = m_stepFactor * *dt;
    } else {
      // Repeat the last step from where it started: the time stays.
      *dt = (m_current - m_previous) / m_playSpeed;
      m_current = m_previous;
    }
  }
  m_looped = false;
  m_wrapCount = 0;
  Step(dt, blendingIn);
  if (m_stepMode) {
    if (std::fabs(m_stepFactor) > TIMER_EPSILON) *dt = *dt / m_stepFactor;
    // A factor serves one update. Unless a new one is set, the next update repeats the last step.
    m_stepFactor = 0.0f;
  }
  m_lastOutputDt = *dt;
  return m_endReached;
}

void TIME_ATTR_EX::Step(float* dt, bool* blendingIn) {
  m_previous = m_current;
  if (*blendingIn) {
    if (IsFinished()) {
      *blendingIn = false;
    } else {
      // The timer writes its overflow into its argument, so it gets a copy and the time line still
      // receives the whole step.
      float copy = *dt;
      BASE_TIMER_ATTR::Update(&copy);
      if (IsFinished()) *blendingIn = false;
    }
  }
  AdvanceTime(dt);
}

void TIME_ATTR_EX::AdvanceTime(float* dt) {
  // The test sees the time left after the last step, so looping forever
  // switched on once it fell below the lead time still asks for the
  // hand-over; from then on the time left is endless.
  if (m_leadTime > m_remaining) m_transition = true;
  if (std::fabs(*dt) < TIMER_EPSILON) return;
  // The sign of the product decides, so a negative step at a negative speed plays forward.
  if (*dt * m_playSpeed >= 0.0f)
    PlayForward(dt);
  else
    PlayBackward(dt);
}

// m_loops includes the pass being played: from 0 to 30 with 3 loops, at time 20, the time left is
// 30 * 2 + 10 = 70.
float TIME_ATTR_EX::RemainingAfter(float left) const {
  if (m_loopForever) return FOREVER;
  return std::max(0.0f, std::fabs(m_end - m_start) * static_cast<float>(m_loops - 1) + left);
}

void TIME_ATTR_EX::PlayForward(float* dt) {
  if (m_current < m_start) m_current = m_start;
  m_current += *dt * m_playSpeed;
  *dt = 0.0f;
  if (m_current <= m_end) {
    m_remaining = RemainingAfter(m_end - m_current);
    return;
  }
  // Looping forever uses up no loops and holds the count at 1 or more, so a pass remains if it is
  // switched off later.
  if (!m_loopForever)
    --m_loops;
  else if (m_loops < 1)
    m_loops = 1;
  if (m_loopForever || m_loops >= 1) {
    ++m_wrapCount;
    m_looped = true;
    // The excess carries into the next pass: on 0 to 30, 29 + 3 = 32 becomes 2. A step longer than
    // a pass is cut at the end, so 29 + 40 = 69 becomes 30.
    m_current = std::min(m_current - m_end + m_start, m_end);
    m_remaining = RemainingAfter(m_end - m_current);
    return;
  }
  m_current = m_end;
  // Stays raised through later updates until ResetTimeLine clears it.
  m_endReached = true;
  m_remaining = 0.0f;
}

// Mirror of PlayForward for a line whose m_end lies below m_start. From 30 down to 0, 1 - 3 = -2
// wraps to 28.
void TIME_ATTR_EX::PlayBackward(float* dt) {
  if (m_current > m_start) m_current = m_start;
  m_current += *dt * m_playSpeed;
  *dt = 0.0f;
  if (m_current >= m_end) {
    m_remaining = RemainingAfter(m_current - m_end);
    return;
  }
  if (!m_loopForever)
    --m_loops;
  else if (m_loops < 1)
    m_loops = 1;
  if (m_loopForever || m_loops >= 1) {
    ++m_wrapCount;
    m_looped = true;
    m_current = std::max(m_current - m_end + m_start, m_end);
    m_remaining = RemainingAfter(m_current - m_end);
    return;
  }
  m_current = m_end;
  m_endReached = true;
  m_remaining = 0.0f;
}

// ---- weights ----

WEIGHT_ATTR WEIGHT_ATTR::Sum(const WEIGHT_ATTR& other) const {
  WEIGHT_ATTR out;
  out.first = VECTOR(first.x + other.first.x, first.y + other.first.y, first.z + other.first.z);
  out.second = VECTOR(second.x + other.second.x, second.y + other.second.y, second.z + other.second.z);
  out.flag = false;
  return out;
}

void WEIGHT_ATTR::InvertMaxima() {
  for (VECTOR* v : {&second, &first}) {
    const float largest = std::max(v->x, std::max(v->y, v->z));
    // Multiplying by r brings the largest component to 1: (2, 4, 1) gives 0.25. The threshold
    // avoids dividing by zero when all weights are 0.
    const float r = largest <= TIMER_EPSILON ? 1.0f : 1.0f / largest;
    v->Set(r, r, r);
  }
}

}  // namespace VYN::M3D
