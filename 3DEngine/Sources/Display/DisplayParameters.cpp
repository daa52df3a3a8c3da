/*
 * Fills and copies the record of one view: both constructors start from the same frustum, the
 * copying one then goes through Assign, and the far distance changes together with its plane.
 */
#include "3DEngine/Sources/Display/DisplayParameters.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN {

// The frustum is given a plain unit view until the first assignment sets it.
DISPLAY_PARAMETERS::DISPLAY_PARAMETERS() : m_frustum(1.0f, 1.0f, 2.0f, 1.0f) {}

DISPLAY_PARAMETERS::DISPLAY_PARAMETERS(const DISPLAY_PARAMETERS& other) : m_frustum(1.0f, 1.0f, 2.0f, 1.0f) {
  Assign(other);
}

DISPLAY_PARAMETERS& DISPLAY_PARAMETERS::Assign(const DISPLAY_PARAMETERS& other) {
  if (&other == this) return *this;
  // Starts at 1, so the target keeps its own word 0.
  for (int32_t i = 1; i < HEADER_WORDS; ++i) m_header[i] = other.m_header[i];
  m_extra = other.m_extra;
  for (int32_t i = 0; i < 3; ++i) m_flags[i] = other.m_flags[i];
  m_frustum.Assign(other.m_frustum);
  return *this;
}

void DISPLAY_PARAMETERS::ResetCounters() {
  // Words 0 and 1, the current node and the zone, survive.
  for (int32_t i = 2; i < HEADER_WORDS; ++i) m_header[i] = 0;
  m_flags[1] = 0;
}

float DISPLAY_PARAMETERS::SetFarDistance(float distance) {
  const float previous = m_frustum.farDistance;
  if (distance != previous) {
    m_frustum.farDistance = distance;
    m_frustum.ComputeFarPlane();
  }
  return previous;
}

}  // namespace VYN
