/*
 * Holds the out-of-line half of the spring: setting limits, loading, sliding, re-measuring and
 * debug drawing. The limit setters store a ratio and derive a length from the current rest length,
 * so a later change of rest length needs Reset to bring the lengths back in step.
 */
#include "KernelServ/Sources/Physic/Spring.h"

#include <cmath>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "KernelServ/Sources/Physic/Particle.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"

namespace VYN::KSERV {

void SPRING::SetStretchLimit(float percent) {
  m_stretchRatio = percent / 100.0f;
  m_stretchLength = m_stretchRatio * m_restLength;
}

void SPRING::SetCompressLimit(float percent) {
  m_compressEnabled = true;
  m_compressRatio = percent / 100.0f;
  m_compressLength = m_compressRatio * m_restLength;
  if (m_compressRatio == 0.0f) m_compressEnabled = false;
}

// Fills lengths only: the ratios and the compress flag keep their earlier values.
void SPRING::Read(KCORE::IO_STREAM& stream, const LATTICE& lattice) {
  int32_t first = -1, second = -1;
  stream.GetFloat(m_restLength);
  stream.GetFloat(m_stretchLength);
  stream.GetFloat(m_compressLength);
  stream.GetFloat(m_strength);
  stream.GetFloat(m_secondValue);
  stream.GetLong(first);
  stream.GetLong(second);
  m_first = lattice.GetParticle(first);
  m_second = lattice.GetParticle(second);
}

void SPRING::SlideAlongAxis(PHYSIC_PARTICLE& particle) const {
  if (m_owner == nullptr) return;
  const VECTOR& axis = m_owner->GetSlideAxis();
  // Projects this step's move onto the axis, which must have unit length. Moves under 0.1 count as
  // none: t = 0.05 puts the particle back at its previous position.
  const VECTOR moved = *particle.position - particle.previousPosition;
  float t = axis.Dot(moved);
  if (std::fabs(t) < 0.1f) t = 0.0f;
  *particle.position = particle.previousPosition + axis * t;
}

// Both ends must be set.
void SPRING::Reset() {
  m_restLength = (*m_first->position - *m_second->position).GetLength();
  m_stretchLength = m_restLength * m_stretchRatio;
  m_compressLength = m_restLength * m_compressRatio;
}

void SPRING::DrawDebug(const COLOR_FLOAT& colour) const {
  RENDER_CONTEXT* context = RENDER_MANAGER::IsCreated() ? RENDER_MANAGER::Instance()->GetRenderContext() : nullptr;
  if (context == nullptr || m_first == nullptr || m_second == nullptr) return;
  const VECTOR segment[2] = {*m_first->position, *m_second->position};
  context->DrawLine(segment, colour);
}

}  // namespace VYN::KSERV
