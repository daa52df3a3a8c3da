/*
 * Keeps the forces that act on a body and the working copies behind a collider record. Gravities
 * and winds sit in two fixed tables whose live entries are packed at the front, so lookups by id
 * are short scans up to the count and a removal closes the gap. Both kinds draw ids from one
 * counter, which lets RemoveForce search the two tables with the same id. A collider record is
 * usable only after Init has returned true.
 */
#include "KernelServ/Sources/Physic/PhysicalEntity.h"

#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Physic/Gravity.h"
#include "KernelServ/Sources/Physic/Wind.h"

namespace VYN::KSERV {

namespace {

// Shared by the winds and gravities of every entity.
int32_t s_nextForceId = 0;

// Deletes entry i of a force table and closes the gap.
template <typename FORCE>
void RemoveForceAt(FORCE** table, int32_t& count, int32_t i) {
  delete table[i];
  // Order is kept: removing entry 1 of 4 moves entries 2 and 3 down to 1 and 2, then slot 3 is
  // cleared.
  for (int32_t k = i; k + 1 < count; ++k) table[k] = table[k + 1];
  table[count - 1] = nullptr;
  --count;
}

}  // namespace

// ---------------------------------------------------------------- collider record

COLLISION_VOLUME_INFOS::~COLLISION_VOLUME_INFOS() {
  delete current;
  delete previous;
}

bool COLLISION_VOLUME_INFOS::Init(const KCORE::BOUNDING_VOLUME* volume) {
  source = volume;
  if (volume == nullptr || !KCORE::BOUNDING_VOLUME::IsValidKind(volume->GetKind())) return false;
  current = KCORE::BV_FACTORY::GetInstance().Create(volume->GetKind());
  previous = KCORE::BV_FACTORY::GetInstance().Create(volume->GetKind());
  // If only one copy could be made the result is false, and that copy stays in the record until
  // the destructor deletes it.
  return current != nullptr && previous != nullptr;
}

// ---------------------------------------------------------------- entity

PHYSICAL_ENTITY::PHYSICAL_ENTITY() = default;

PHYSICAL_ENTITY::~PHYSICAL_ENTITY() { RemoveAllForces(); }

void PHYSICAL_ENTITY::SetReferenceMatrix(const MATRIX* reference) {
  m_reference = reference;
  // Taking the translation now makes the next step measure its movement from this placement, not
  // from the previous matrix.
  if (reference != nullptr) reference->GetTranslation(m_lastReferencePosition);
}

GRAVITY* PHYSICAL_ENTITY::AddGravity() {
  if (m_gravityCount >= MAX_FORCES) {
    LogWarning("PHYSICAL_ENTITY : a sixth gravity is refused");
    return nullptr;
  }
  // The force receives the address of the entity's matrix, so the matrix must stay in place while
  // the force lives.
  auto* gravity = new GRAVITY(s_nextForceId++, &m_simulationSpace);
  m_gravities[m_gravityCount++] = gravity;
  return gravity;
}

WIND* PHYSICAL_ENTITY::AddWind() {
  if (m_windCount >= MAX_FORCES) {
    LogWarning("PHYSICAL_ENTITY : a sixth wind is refused");
    return nullptr;
  }
  auto* wind = new WIND(s_nextForceId++, &m_simulationSpace);
  m_winds[m_windCount++] = wind;
  ++m_normalsUsers;
  return wind;
}

void PHYSICAL_ENTITY::SetGravityStrength(int32_t id, float g) {
  for (int32_t i = 0; i < m_gravityCount; ++i)
    if (m_gravities[i]->id == id) {
      m_gravities[i]->vector.y = -g;
      return;
    }
}

void PHYSICAL_ENTITY::SetWind(int32_t id, const VECTOR& direction, float minimum, float maximum) {
  for (int32_t i = 0; i < m_windCount; ++i)
    if (m_winds[i]->id == id) {
      m_winds[i]->direction = direction;
      m_winds[i]->minimum = minimum;
      // A minimum of 2 and a maximum of 5 are held as minimum 2 and range 3.
      m_winds[i]->range = maximum - minimum;
      return;
    }
}

void PHYSICAL_ENTITY::RemoveForce(int32_t id) {
  for (int32_t i = 0; i < m_gravityCount; ++i)
    if (m_gravities[i]->id == id) return RemoveForceAt(m_gravities, m_gravityCount, i);
  for (int32_t i = 0; i < m_windCount; ++i)
    if (m_winds[i]->id == id) return RemoveForceAt(m_winds, m_windCount, i);
}

void PHYSICAL_ENTITY::RemoveAllForces() {
  RemoveAllWinds();
  for (int32_t i = 0; i < m_gravityCount; ++i) {
    delete m_gravities[i];
    m_gravities[i] = nullptr;
  }
  m_gravityCount = 0;
}

void PHYSICAL_ENTITY::RemoveAllWinds() {
  for (int32_t i = 0; i < m_windCount; ++i) {
    delete m_winds[i];
    m_winds[i] = nullptr;
  }
  m_windCount = 0;
}

}  // namespace VYN::KSERV
