#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/BlendShapeBehaviors.h"

#include <algorithm>

#include "3DEngine/Sources/Behavior/AnimWrapper/AnimWrapper.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Random.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Moves value towards goal by the share of the distance that this frame (dt)
// takes of the time left until the goal is due (dt + remaining). With no
// time left the value is the goal: 0/0 would give NaN.
float ApproachBehaviourGoal(float value, float goal, float dt, float remaining) {
  const float span = dt + remaining;
  if (!(span > 0.0f) || dt >= span) return goal;
  return value + (goal - value) * dt / span;
}

}  // namespace

void BLEND_SHAPE_ADDITIVE_BEHAVIOR::Apply(BLEND_SHAPE_CONTROLLER* controller) {
  if (controller != nullptr) controller->AddToWeight(m_target, m_value);
}

// ---- blink ----

BLEND_SHAPE_BLINK::BLEND_SHAPE_BLINK(int32_t target, float peak, float duration)
    : BLEND_SHAPE_ADDITIVE_BEHAVIOR(target), m_halfDuration(duration * 0.5f), m_peak(peak) {}

void BLEND_SHAPE_BLINK::Set(int32_t target, float peak, float duration) {
  m_target = target;
  m_peak = peak;
  m_halfDuration = duration * 0.5f;
}

void BLEND_SHAPE_BLINK::Update(float dt) {
  const float t = m_time;
  const float h = m_halfDuration;
  if (t > 2.0f * h)
    m_value = 0.0f;
  else if (t > h)
    m_value = ApproachBehaviourGoal(m_value, 0.0f, dt, 2.0f * h - t);
  else
    m_value = ApproachBehaviourGoal(m_value, m_peak, dt, h - t);
}

// ---- periodic blink ----

BLEND_SHAPE_PERIODIC_BLINK::BLEND_SHAPE_PERIODIC_BLINK(int32_t target, float peak, float duration, float minInterval,
                                                       float randomInterval)
    : BLEND_SHAPE_ADDITIVE_BEHAVIOR(target),
      m_halfDuration(duration * 0.5f),
      m_peak(peak),
      m_minInterval(minInterval),
      m_randomInterval(randomInterval) {}

void BLEND_SHAPE_PERIODIC_BLINK::Set(int32_t target, float peak, float duration, float minInterval,
                                     float randomInterval) {
  m_target = target;
  m_peak = peak;
  m_halfDuration = duration * 0.5f;
  m_minInterval = minInterval;
  m_randomInterval = randomInterval;
}

void BLEND_SHAPE_PERIODIC_BLINK::Update(float dt) {
  const float t = m_time;
  const float h = m_halfDuration;
  // One rescheduling at most per update.
  if (m_nextBlink + h < t)
    m_nextBlink += m_minInterval + m_randomInterval * (static_cast<float>(VYN::rand()) / 32767.0f);
  const float n = m_nextBlink;
  if (t > n + h || t < n - h)
    m_value = 0.0f;
  else if (t > n)
    m_value = ApproachBehaviourGoal(m_value, 0.0f, dt, n + h - t);
  else
    m_value = ApproachBehaviourGoal(m_value, m_peak, dt, n - t);
}

// ---- interpolation ----

BLEND_SHAPE_INTERPOLATION::BLEND_SHAPE_INTERPOLATION(int32_t target, float weight, float duration)
    : BLEND_SHAPE_ADDITIVE_BEHAVIOR(target), m_targetValue(weight) {
  m_endTime = duration;
}

void BLEND_SHAPE_INTERPOLATION::Update(float dt) {
  if (m_endTime <= m_time)
    m_value = m_targetValue;
  else
    m_value = ApproachBehaviourGoal(m_value, m_targetValue, dt, m_endTime - m_time);
}

// ---- animation ----

BLEND_SHAPE_ANIMATION::BLEND_SHAPE_ANIMATION(int32_t targetCount, const COM_INSTANCE& animation)
    : m_wrapper(CreateBlendShapeAnimWrapper(animation)),
      m_targetCount(std::max(targetCount, 0)),
      m_weights(static_cast<size_t>(m_targetCount), 0.0f) {
  if (m_wrapper == nullptr) {
    const COM_HANDLE* handle = animation.GetHandle();
    LogWarning("BLEND_SHAPE_ANIMATION : animation %d of class %d is no blend-shape animation; nothing plays",
               handle != nullptr ? handle->GetObjectId() : -1, handle != nullptr ? handle->GetClassId() : -1);
  } else {
    m_frameCount = std::max(m_wrapper->GetNbFrames(), 0);
  }
  m_endTime = static_cast<float>(m_frameCount);
}

BLEND_SHAPE_ANIMATION::~BLEND_SHAPE_ANIMATION() = default;

void BLEND_SHAPE_ANIMATION::SetFade(bool fade, float duration, const float* from) {
  // A fade of no length would divide by 0 (and blend nothing anyway).
  const bool on = fade && duration > 0.0f && from != nullptr;
  m_fadeIn = on;
  m_savedFade = on;
  m_fadeDuration = duration;
  if (!on) return;
  m_fadeStart.assign(static_cast<size_t>(m_targetCount), 0.0f);
  std::copy_n(from, m_targetCount, m_fadeStart.begin());
}

void BLEND_SHAPE_ANIMATION::SetStartTime(float t) {
  m_startTime = t > 0.0f && t <= static_cast<float>(m_frameCount) ? t : 0.0f;
  m_time = m_startTime;
}

void BLEND_SHAPE_ANIMATION::SetEndTime(float t) {
  m_endTime = t > 0.0f && t <= static_cast<float>(m_frameCount) ? t : static_cast<float>(m_frameCount);
}

STREAM_HANDLE_BLEND_SHAPE_ANIM* BLEND_SHAPE_ANIMATION::GetStreamHandle() const {
  return m_wrapper != nullptr ? m_wrapper->GetStreamHandle() : nullptr;
}

void BLEND_SHAPE_ANIMATION::Update(float dt) {
  const float t = m_time;
  if (!m_unbounded && t > m_endTime - 1.0f) {
    // Past the last frame to play: no sampling in this update.
    if (m_repeat < 0) {
      Restart();
      m_fadeIn = false;
    } else if (m_repeat > 0) {
      // The fade flag set for the play stays saved for the end, however many
      // plays come between (copying the cleared flag at the second restart
      // would lose the final fade of three plays or more).
      Restart();
      m_savedFade = m_savedFade || m_fadeIn;
      --m_repeat;
      m_fadeIn = false;
    } else {
      m_finished = true;
      m_fadeIn = m_savedFade;
    }
    return;
  }
  if (m_wrapper != nullptr && m_targetCount > 0)
    m_wrapper->Evaluate(t, m_weights.data(), static_cast<uint32_t>(m_targetCount), m_interpolate);
  if (m_fadeIn && t < m_fadeDuration && m_fadeDuration > 0.0f) {
    const float f = (m_fadeDuration - t) / m_fadeDuration;
    const size_t n = std::min(m_fadeStart.size(), m_weights.size());
    for (size_t i = 0; i < n; ++i)
      if (m_weights[i] > 0.0f) m_weights[i] = m_fadeStart[i] * f + m_weights[i] * (1.0f - f);
  }
}

void BLEND_SHAPE_ANIMATION::Apply(BLEND_SHAPE_CONTROLLER* controller) {
  if (controller == nullptr) return;
  if (m_finished) {
    // The face eases from the last pose into what the other behaviours give.
    controller->StartFade(m_fadeIn, m_fadeDuration, m_weights.data(), m_targetCount);
    return;
  }
  const int32_t n = std::min(m_targetCount, controller->GetTargetCount());
  for (int32_t i = 0; i < n; ++i)
    if (m_weights[static_cast<size_t>(i)] > 0.0f) controller->SetWeight(i, m_weights[static_cast<size_t>(i)]);
}

}  // namespace VYN::M3D
