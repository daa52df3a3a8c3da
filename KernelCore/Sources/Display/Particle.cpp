/*
 * Copies life span and mass from the shape into a particle, with mass and inverse mass set
 * together so neither goes stale.
 */
#include "KernelCore/Sources/Display/Particle.h"

#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"

namespace VYN::KCORE {

void PARTICLE::SetMass(float m) {
  m_mass = m;
  m_inverseMass = m != 0.0f ? 1.0f / m : 0.0f;
}

void PARTICLE::InitFromShape() {
  if (m_shape != nullptr) {
    remainingLife = m_shape->GetLifeSpan();
    SetMass(m_shape->GetMass());
  }
  spare = 0.0f;
  singleStep = true;
  // Only the next link is cleared; the previous one keeps its value.
  m_next = nullptr;
  acceleration = VECTOR(0, 0, 0);
}

void PARTICLE::ResetLife() {
  if (m_shape != nullptr) remainingLife = m_shape->GetLifeSpan();
}

}  // namespace VYN::KCORE
