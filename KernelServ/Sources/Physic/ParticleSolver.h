#pragma once
// KSERV::PHYSICAL_PARTICLE_SOLVER and KSERV::LATTICE: what the cloth of a
// mesh (its soft body) touches of the particle solver and of the spring
// lattice of the physics code: the solver's switches and parameters as
// plain members, its colliders, planes, driver, mode, output step and
// forces as operations. The physics code derives the working classes;
// tests use fakes. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
struct MATRIX;
struct PLANE;
namespace KCORE {
class AABB;
class BOUNDING_VOLUME;
class PARTICLE_EXCHANGER;
}  // namespace KCORE

namespace KSERV {

class PHYSICAL_PARTICLE_SOLVER {
 public:
  // At most this many gravities, and this many winds.
  static constexpr int32_t MAX_FORCES = 5;

  virtual ~PHYSICAL_PARTICLE_SOLVER() = default;

  // An existing entry for the same volume is kept.
  virtual void AddCollider(KCORE::BOUNDING_VOLUME* volume, const MATRIX* matrix, uint8_t flag, float weight) = 0;
  virtual void RemoveCollider(KCORE::BOUNDING_VOLUME* volume) = 0;
  virtual void AddPlane(const PLANE& plane, int32_t id) = 0;
  virtual void RemovePlane(int32_t id) = 0;
  virtual void ClearPlanes() = 0;
  // Null releases the particles from their driver.
  virtual void SetDriver(const MATRIX* matrix, bool follow) = 0;
  virtual void SetMode(uint8_t mode) = 0;
  // The particles into the exchanger, their box into the box target.
  virtual void Output() = 0;
  // Forces: the new force's id, or -1 when five of that kind exist.
  virtual int32_t AddGravity() = 0;
  virtual int32_t AddWind() = 0;
  virtual void RemoveForce(int32_t id) = 0;
  virtual void SetGravityStrength(int32_t id, float strength) = 0;
  virtual void SetWind(int32_t id, const VECTOR& direction, float minimum, float maximum) = 0;
  virtual void RemoveAllForces() = 0;
  virtual void RemoveAllWinds() = 0;

  // No simulation while the wait or the freeze byte is set.
  uint8_t waitByte = 0;
  uint8_t holdByte = 0;
  uint8_t freezeByte = 0;
  // Above 0: triangle and particle normals are computed each step.
  int32_t normalCounter = 0;
  float anchorParameters[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  VECTOR slideAxis{0.0f, 0.0f, 0.0f};
  int32_t setting = 0;
  float settingFactor = 1.0f;
  KCORE::PARTICLE_EXCHANGER* exchanger = nullptr;
  KCORE::AABB* boxTarget = nullptr;
};

class LATTICE {
 public:
  virtual ~LATTICE() = default;
  // Group 0's springs take the strength, the stretch limit or the
  // compression limit (percent).
  virtual void ApplyGroupSpringStrength(float strength) = 0;
  virtual void ApplyGroupStretchLimit(float percent) = 0;
  virtual void ApplyGroupCompressLimit(float percent) = 0;
};

}  // namespace KSERV
}  // namespace VYN
