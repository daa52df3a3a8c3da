/*
 * Stores a light's attenuation and cone angles in a usable range and computes its brightness at a
 * point. The setters correct bad values on entry, so the readers return the stored numbers
 * unchecked.
 */
#include "KernelCore/Sources/Display/LightSource.h"

#include <algorithm>
#include <cmath>

namespace VYN::KCORE {

LIGHT_SOURCE::LIGHT_SOURCE() = default;

void LIGHT_SOURCE::SetAttenuation(float constant, float linear, float quadratic) {
  if (constant == 0.0f && linear == 0.0f && quadratic == 0.0f) constant = 1.0f;
  m_attenuation[0] = constant;
  m_attenuation[1] = linear;
  m_attenuation[2] = quadratic;
}

void LIGHT_SOURCE::GetAttenuation(float& constant, float& linear, float& quadratic) const {
  constant = m_attenuation[0];
  linear = m_attenuation[1];
  quadratic = m_attenuation[2];
}

namespace {
// NaN counts as 0.
float ClampConeAngle(float angle) { return angle > 0.0f ? std::min(angle, LIGHT_SOURCE::MAX_ANGLE) : 0.0f; }
}  // namespace

// The limit is the outer angle at this moment: to widen a cone set the outer angle first, to
// narrow it the inner one.
void LIGHT_SOURCE::SetInnerAngle(float angle) {
  angle = ClampConeAngle(angle);
  m_innerAngle = std::min(angle, m_outerAngle);
}

void LIGHT_SOURCE::SetOuterAngle(float angle) {
  angle = ClampConeAngle(angle);
  m_outerAngle = std::max(angle, m_innerAngle);
}

// Range and cone play no part. Attenuation (1, 0.5, 0.25) at distance 2 divides by 3, so a
// brightest channel of 0.6 gives 0.2.
float LIGHT_SOURCE::GetIntensityAt(const VECTOR& point) const {
  const float dx = point.x - m_position.x, dy = point.y - m_position.y, dz = point.z - m_position.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float brightest = std::max(m_diffuse.r, std::max(m_diffuse.g, m_diffuse.b));
  return brightest / (m_attenuation[0] + m_attenuation[1] * d + m_attenuation[2] * d * d);
}

}  // namespace VYN::KCORE
