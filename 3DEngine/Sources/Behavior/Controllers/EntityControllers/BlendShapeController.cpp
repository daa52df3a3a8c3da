/*
 * Recomputes a mesh's morph weights on each Update from the listed behaviours, then blends them
 * with the start weights captured by StartFade while a fade runs. The behaviours write through
 * AddToWeight and SetWeight, whose range checks keep a wrong target from touching memory. The Find
 * methods let callers reuse a running behaviour for a target.
 */
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"

#include <algorithm>

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorAbc.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

// m_weights is sized from m_targetCount, so that member must stay declared first.
BLEND_SHAPE_CONTROLLER::BLEND_SHAPE_CONTROLLER(int32_t targetCount)
    : m_targetCount(targetCount > 0 ? targetCount : 0), m_weights(static_cast<size_t>(m_targetCount), 0.0f) {}

float BLEND_SHAPE_CONTROLLER::GetWeight(int32_t index) const {
  return index >= 0 && index < m_targetCount ? m_weights[static_cast<size_t>(index)] : 0.0f;
}

bool BLEND_SHAPE_CONTROLLER::AddToWeight(int32_t target, float value) {
  if (target < 0 || target >= m_targetCount) return false;
  m_weights[static_cast<size_t>(target)] += value;
  return true;
}

bool BLEND_SHAPE_CONTROLLER::SetWeight(int32_t target, float value) {
  if (target < 0 || target >= m_targetCount) return false;
  m_weights[static_cast<size_t>(target)] = value;
  return true;
}

int32_t BLEND_SHAPE_CONTROLLER::CopyWeights(float* out, int32_t count) const {
  if (out == nullptr || count <= 0) return 0;
  const int32_t n = std::min(count, m_targetCount);
  std::copy_n(m_weights.begin(), n, out);
  return n;
}

void BLEND_SHAPE_CONTROLLER::StartFade(bool active, float duration, const float* from, int32_t fromCount) {
  m_fadeActive = active;
  if (!active) return;
  m_fadeRemaining = duration;
  m_fadeLength = duration + 1.0f;
  // The start weights are copied, so from may be this controller's own GetWeights(), which the
  // next Update clears.
  m_fadeStart.assign(static_cast<size_t>(m_targetCount), 0.0f);
  if (from != nullptr && fromCount > 0) std::copy_n(from, std::min(fromCount, m_targetCount), m_fadeStart.begin());
}

void BLEND_SHAPE_CONTROLLER::Update(float dt) {
  // Without this reset, a behaviour adding 0.3 each frame would reach 0.6 on the second one.
  std::fill(m_weights.begin(), m_weights.end(), 0.0f);
  for (ENTITY_BEHAVIOR_ABC* behaviour : m_behaviours) {
    if (behaviour == nullptr) continue;
    behaviour->Step(dt);
    behaviour->Apply(this);
  }
  if (!m_fadeActive) return;
  if (m_fadeRemaining > 0.0f) {
    // A length of 0 or less cannot come with a positive remaining time, so
    // the division is safe.
    const float d = (m_fadeLength - m_fadeRemaining) / m_fadeLength;
    const size_t n = std::min(m_fadeStart.size(), m_weights.size());
    for (size_t i = 0; i < n; ++i) {
      const float start = m_fadeStart[i];
      // Targets that started at 0 or below take their live weight at once.
      if (start > 0.0f) m_weights[i] = start * (1.0f - d) + m_weights[i] * d;
    }
    m_fadeRemaining -= dt;
  }
  if (m_fadeRemaining <= 0.0f) m_fadeActive = false;
}

// Kind and target must both match, since behaviours of different kinds may drive the same target.
ENTITY_BEHAVIOR_ABC* BLEND_SHAPE_CONTROLLER::FindOfKind(bool (ENTITY_BEHAVIOR_ABC::*test)() const,
                                                        int32_t target) const {
  for (ENTITY_BEHAVIOR_ABC* behaviour : m_behaviours)
    if (behaviour != nullptr && (behaviour->*test)() && behaviour->GetTarget() == target) return behaviour;
  return nullptr;
}

ENTITY_BEHAVIOR_ABC* BLEND_SHAPE_CONTROLLER::FindInterpolation(int32_t target) const {
  return FindOfKind(&ENTITY_BEHAVIOR_ABC::IsInterpolation, target);
}

ENTITY_BEHAVIOR_ABC* BLEND_SHAPE_CONTROLLER::FindBlink(int32_t target) const {
  return FindOfKind(&ENTITY_BEHAVIOR_ABC::IsBlink, target);
}

ENTITY_BEHAVIOR_ABC* BLEND_SHAPE_CONTROLLER::FindPeriodicBlink(int32_t target) const {
  return FindOfKind(&ENTITY_BEHAVIOR_ABC::IsPeriodicBlink, target);
}

}  // namespace VYN::M3D
