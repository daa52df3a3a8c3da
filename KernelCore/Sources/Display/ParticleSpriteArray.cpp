#include "KernelCore/Sources/Display/ParticleSpriteArray.h"

#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"

namespace VYN::KCORE {

PARTICLE_SPRITE_ARRAY::PARTICLE_SPRITE_ARRAY(int32_t capacity, const PARTICLE_SHAPE_SPRITE_DATA* shape)
    : m_capacity(capacity > 0 ? capacity : 0), m_shape(shape) {
  const bool axes = shape != nullptr && shape->IsOriented();
  int32_t n = 0;
  ForEachArray([&](std::vector<float>& a) {
    // The six axis arrays come last.
    if (n++ < 12 || axes) a.assign(size_t(m_capacity), 0.0f);
  });
}

int32_t PARTICLE_SPRITE_ARRAY::AddParticle() {
  if (m_count >= m_capacity) return -1;
  const int32_t index = m_count++;
  InitParticle(index);
  return index;
}

void PARTICLE_SPRITE_ARRAY::InitParticle(int32_t index) {
  if (index < 0 || index >= m_capacity) return;
  const size_t i = size_t(index);
  if (m_shape != nullptr) {
    m_life[i] = m_shape->GetLifeSpan();
    m_mass = m_shape->GetMass();
    m_inverseMass = m_mass != 0.0f ? 1.0f / m_mass : 0.0f;
  }
  m_spare[i] = 0.0f;
  m_accX[i] = m_accY[i] = m_accZ[i] = 0.0f;
}

bool PARTICLE_SPRITE_ARRAY::RemoveParticle(int32_t index) {
  if (index < 0 || index >= m_count) return false;
  --m_count;
  const size_t from = size_t(m_count), to = size_t(index);
  ForEachArray([&](std::vector<float>& a) {
    if (!a.empty()) a[to] = a[from];
  });
  return true;
}

void PARTICLE_SPRITE_ARRAY::Integrate(float step, bool withAcceleration) {
  const size_t count = size_t(m_count);
  float* px = m_posX.data();
  float* py = m_posY.data();
  float* pz = m_posZ.data();
  float* vx = m_velX.data();
  float* vy = m_velY.data();
  float* vz = m_velZ.data();
  if (withAcceleration) {
    const float* ax = m_accX.data();
    const float* ay = m_accY.data();
    const float* az = m_accZ.data();
    for (size_t i = 0; i < count; ++i) {
      vx[i] += ax[i] * step;
      vy[i] += ay[i] * step;
      vz[i] += az[i] * step;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    px[i] += vx[i] * step;
    py[i] += vy[i] * step;
    pz[i] += vz[i] * step;
  }
}

void PARTICLE_SPRITE_ARRAY::Rotate(float step) {
  if (m_rotationSpeed == 0.0f) return;
  const float turn = step * m_rotationSpeed;
  for (int32_t i = 0; i < m_count; ++i) m_angle[size_t(i)] += turn;
}

void PARTICLE_SPRITE_ARRAY::SetPosition(int32_t i, const VECTOR& p) {
  m_posX[size_t(i)] = p.x;
  m_posY[size_t(i)] = p.y;
  m_posZ[size_t(i)] = p.z;
}

VECTOR PARTICLE_SPRITE_ARRAY::GetPosition(int32_t i) const {
  return VECTOR(m_posX[size_t(i)], m_posY[size_t(i)], m_posZ[size_t(i)]);
}

void PARTICLE_SPRITE_ARRAY::SetVelocity(int32_t i, const VECTOR& v) {
  m_velX[size_t(i)] = v.x;
  m_velY[size_t(i)] = v.y;
  m_velZ[size_t(i)] = v.z;
}

VECTOR PARTICLE_SPRITE_ARRAY::GetVelocity(int32_t i) const {
  return VECTOR(m_velX[size_t(i)], m_velY[size_t(i)], m_velZ[size_t(i)]);
}

void PARTICLE_SPRITE_ARRAY::SetAcceleration(int32_t i, const VECTOR& a) {
  m_accX[size_t(i)] = a.x;
  m_accY[size_t(i)] = a.y;
  m_accZ[size_t(i)] = a.z;
}

VECTOR PARTICLE_SPRITE_ARRAY::GetAcceleration(int32_t i) const {
  return VECTOR(m_accX[size_t(i)], m_accY[size_t(i)], m_accZ[size_t(i)]);
}

bool PARTICLE_SPRITE_ARRAY::GetAxes(int32_t i, VECTOR& right, VECTOR& up) const {
  if (!HasAxes() || i < 0 || i >= m_capacity) return false;
  const size_t k = size_t(i);
  right = VECTOR(m_rightX[k], m_rightY[k], m_rightZ[k]);
  up = VECTOR(m_upX[k], m_upY[k], m_upZ[k]);
  return true;
}

bool PARTICLE_SPRITE_ARRAY::SetAxes(int32_t i, const VECTOR& right, const VECTOR& up) {
  if (!HasAxes() || i < 0 || i >= m_capacity) return false;
  const size_t k = size_t(i);
  m_rightX[k] = right.x;
  m_rightY[k] = right.y;
  m_rightZ[k] = right.z;
  m_upX[k] = up.x;
  m_upY[k] = up.y;
  m_upZ[k] = up.z;
  return true;
}

}  // namespace VYN::KCORE
