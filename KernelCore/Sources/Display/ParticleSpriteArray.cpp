/*
 * Keeps sprite particles as parallel float arrays, one per component, so that the motion loops run
 * over plain contiguous data. The capacity is set at construction and the live particles fill
 * indices 0 to m_count - 1. Adding takes the next index and removing moves the last particle into
 * the gap, so an index is not a lasting handle. Mass and rotation speed are single values for the
 * whole array.
 */
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"

#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"

namespace VYN::KCORE {

// A negative capacity counts as 0. The axis arrays get memory only when the shape is oriented.
PARTICLE_SPRITE_ARRAY::PARTICLE_SPRITE_ARRAY(int32_t capacity, const PARTICLE_SHAPE_SPRITE_DATA* shape)
    : m_capacity(capacity > 0 ? capacity : 0), m_shape(shape) {
  const bool axes = shape != nullptr && shape->IsOriented();
  int32_t n = 0;
  ForEachArray([&](std::vector<float>& a) {
    // The six axis arrays come last.
    if (n++ < 12 || axes) a.assign(size_t(m_capacity), 0.0f);
  });
}

// Axes already kept are left alone, even when the new shape is not oriented. Newly made ones start
// as zero vectors, so SetAxes has to fill them.
void PARTICLE_SPRITE_ARRAY::SetShape(const PARTICLE_SHAPE_SPRITE_DATA* shape) {
  m_shape = shape;
  if (shape == nullptr || !shape->IsOriented() || HasAxes()) return;
  int32_t n = 0;
  ForEachArray([&](std::vector<float>& a) {
    if (n++ >= 12) a.assign(size_t(m_capacity), 0.0f);
  });
}

int32_t PARTICLE_SPRITE_ARRAY::AddParticle() {
  // A full array refuses the particle with -1 and does not grow.
  if (m_count >= m_capacity) return -1;
  const int32_t index = m_count++;
  InitParticle(index);
  return index;
}

// Position, velocity, angle and axes are not reset, so a reused index still holds the former
// particle's values until the caller writes them.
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

// With 5 particles, removing index 1 copies particle 4 into it and leaves 4. A loop that removes
// while counting up must therefore look at the same index again. Removing the last particle copies
// it onto itself, which is harmless.
bool PARTICLE_SPRITE_ARRAY::RemoveParticle(int32_t index) {
  if (index < 0 || index >= m_count) return false;
  --m_count;
  const size_t from = size_t(m_count), to = size_t(index);
  // The twelve arrays of every particle, then the axes when kept.
  for (std::vector<float>* a : {&m_posX, &m_posY, &m_posZ, &m_velX, &m_velY, &m_velZ, &m_accX, &m_accY, &m_accZ,
                                &m_angle, &m_life, &m_spare})
    (*a)[to] = (*a)[from];
  if (HasAxes())
    for (std::vector<float>* a : {&m_rightX, &m_rightY, &m_rightZ, &m_upX, &m_upY, &m_upZ}) (*a)[to] = (*a)[from];
  return true;
}

namespace {

// The loops take their arrays as parameters: the compiler trusts __restrict
// on parameters (not on local pointers), and separate arrays never overlap,
// so the loops vectorise without run-time overlap checks.
void AccelerateAndMove(size_t count, float step, float* __restrict px, float* __restrict py, float* __restrict pz,
                       float* __restrict vx, float* __restrict vy, float* __restrict vz, const float* __restrict ax,
                       const float* __restrict ay, const float* __restrict az) {
  for (size_t i = 0; i < count; ++i) {
    // Velocity is updated before position, so the move uses the new speed: from rest, with
    // acceleration 10 and step 0.5, the speed becomes 5 and the particle moves 2.5.
    vx[i] += ax[i] * step;
    vy[i] += ay[i] * step;
    vz[i] += az[i] * step;
    px[i] += vx[i] * step;
    py[i] += vy[i] * step;
    pz[i] += vz[i] * step;
  }
}

void Move(size_t count, float step, float* __restrict px, float* __restrict py, float* __restrict pz,
          const float* __restrict vx, const float* __restrict vy, const float* __restrict vz) {
  for (size_t i = 0; i < count; ++i) {
    px[i] += vx[i] * step;
    py[i] += vy[i] * step;
    pz[i] += vz[i] * step;
  }
}

}  // namespace

void PARTICLE_SPRITE_ARRAY::Integrate(float step, bool withAcceleration) {
  const size_t count = size_t(m_count);
  if (withAcceleration) {
    AccelerateAndMove(count, step, m_posX.data(), m_posY.data(), m_posZ.data(), m_velX.data(), m_velY.data(),
                      m_velZ.data(), m_accX.data(), m_accY.data(), m_accZ.data());
    return;
  }
  Move(count, step, m_posX.data(), m_posY.data(), m_posZ.data(), m_velX.data(), m_velY.data(), m_velZ.data());
}

void PARTICLE_SPRITE_ARRAY::IntegrateAndTurn(float step) {
  Integrate(step, true);
  // One turn serves all particles because they share the rotation speed; angles are not wrapped.
  const float turn = m_rotationSpeed * step;
  float* const angles = m_angle.data();
  for (int32_t i = 0; i < m_count; ++i) angles[i] = angles[i] + turn;
}

void PARTICLE_SPRITE_ARRAY::Rotate(float step) {
  if (m_rotationSpeed == 0.0f) return;
  const float turn = step * m_rotationSpeed;
  for (int32_t i = 0; i < m_count; ++i) m_angle[size_t(i)] += turn;
}

// On failure both outputs keep their values. The bound is the capacity, not the live count.
bool PARTICLE_SPRITE_ARRAY::GetAxes(int32_t i, VECTOR& right, VECTOR& up) const {
  if (!HasAxes() || i < 0 || i >= m_capacity) return false;
  right = Get(m_rightX, m_rightY, m_rightZ, i);
  up = Get(m_upX, m_upY, m_upZ, i);
  return true;
}

bool PARTICLE_SPRITE_ARRAY::SetAxes(int32_t i, const VECTOR& right, const VECTOR& up) {
  if (!HasAxes() || i < 0 || i >= m_capacity) return false;
  Put(m_rightX, m_rightY, m_rightZ, i, right);
  Put(m_upX, m_upY, m_upZ, i, up);
  return true;
}

}  // namespace VYN::KCORE
