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

void SPRING::ApplyForce() {
  VECTOR d = *m_second->position - *m_first->position;
  const float length = d.Normalize(1.0f);
  float f = (length - m_restLength) * m_strength;
  if (f < 0.01f) f = 0.0f;
  m_first->forceSum.AddScaled(d, f);
  m_second->forceSum.AddScaled(d, -f);
}

void SPRING::Satisfy(bool driverPresent) {
  VECTOR d = *m_first->position - *m_second->position;
  const float length = d.Normalize(1.0f);
  float c = 0.0f;
  bool correct = false;
  if (length > m_stretchLength) {
    c = length - m_stretchLength;
    correct = true;
  } else if (m_compressEnabled && length < m_compressLength) {
    c = length - m_compressLength;
    correct = true;
  }
  if (correct) {
    if (!m_first->pinned && !m_second->pinned) c *= 0.5f;
    if (!m_first->pinned) m_first->position->AddScaled(d, -c);
    if (!m_second->pinned) m_second->position->AddScaled(d, c);
  }
  SlideAlongAxis(*m_first, driverPresent);
  SlideAlongAxis(*m_second, driverPresent);
}

void SPRING::SlideAlongAxis(PHYSIC_PARTICLE& particle, bool driverPresent) const {
  const int32_t kind = ParticleKind(particle.kind);
  if (!(kind == 2 || (kind == 5 && !driverPresent)) || m_owner == nullptr) return;
  const VECTOR& axis = m_owner->GetSlideAxis();
  const VECTOR moved = *particle.position - particle.previousPosition;
  float t = axis.Dot(moved);
  if (std::fabs(t) < 0.1f) t = 0.0f;
  *particle.position = particle.previousPosition + axis * t;
}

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
