#pragma once
// KSERV::PHYSICAL_ENTITY: the base of the soft-body solver. It ties the
// simulation to a scene node (the reference matrix, not owned, and its
// translation at the previous step), keeps the simulation-space matrix
// (identity in world space) and the forces acting on the body: at most five
// gravities and five winds, owned, found by the id their adder gave. Force
// ids come from one process-wide counter shared by winds and gravities of
// every entity. A sixth force of a kind is refused: a warning, and null.
//
// COLLISION_VOLUME_INFOS: the solver's record of one volume its particles
// are pushed out of: the source volume (not owned), two working copies of
// the source's kind (owned, current and previous step, in simulation
// space), an optional transform, whether it is tested without overlapping
// the soft body's box, and the two values of the push-out test (for a
// sphere the second is a margin on its radius). A source of a kind outside
// 2 to 5 gets no working copies. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class BOUNDING_VOLUME;
}
namespace KSERV {

class GRAVITY;
class WIND;

class COLLISION_VOLUME_INFOS {
 public:
  COLLISION_VOLUME_INFOS() = default;
  ~COLLISION_VOLUME_INFOS();
  COLLISION_VOLUME_INFOS(const COLLISION_VOLUME_INFOS&) = delete;
  COLLISION_VOLUME_INFOS& operator=(const COLLISION_VOLUME_INFOS&) = delete;

  // Stores the source and makes the two empty working volumes of its kind;
  // false (none made) for a null source or another kind.
  bool Init(const KCORE::BOUNDING_VOLUME* source);

  const KCORE::BOUNDING_VOLUME* source = nullptr;
  KCORE::BOUNDING_VOLUME* current = nullptr;
  KCORE::BOUNDING_VOLUME* previous = nullptr;
  const MATRIX* transform = nullptr;
  bool useTransform = false;
  bool alwaysTested = false;
  float valueA = 0.0f;
  float valueB = 0.0f;
};

class PHYSICAL_ENTITY {
 public:
  static constexpr int32_t MAX_FORCES = 5;

  PHYSICAL_ENTITY();
  // Deletes every force.
  virtual ~PHYSICAL_ENTITY();
  PHYSICAL_ENTITY(const PHYSICAL_ENTITY&) = delete;
  PHYSICAL_ENTITY& operator=(const PHYSICAL_ENTITY&) = delete;

  // ---- the steps a derived body gives; here they do nothing
  virtual bool Step(float dt, bool lastStepOfFrame) { return true; }
  virtual void ResetToBindPose() {}
  virtual void ClearVelocities() {}

  // Stores the matrix (not owned) and its translation as the last
  // reference position.
  void SetReferenceMatrix(const MATRIX* reference);
  const MATRIX* GetReferenceMatrix() const { return m_reference; }
  const VECTOR& GetLastReferencePosition() const { return m_lastReferencePosition; }
  const MATRIX& GetSimulationSpace() const { return m_simulationSpace; }

  // ---- forces
  // Null (warned) when five of the kind exist. A wind adds a normals user.
  GRAVITY* AddGravity();
  WIND* AddWind();
  // The first gravity of the id pulls with vector.y = -g.
  void SetGravityStrength(int32_t id, float g);
  // The first wind of the id: direction copied, strength within [minimum,
  // maximum].
  void SetWind(int32_t id, const VECTOR& direction, float minimum, float maximum);
  // Gravities first, then winds; the entries after it move down.
  void RemoveForce(int32_t id);
  void RemoveAllForces();
  void RemoveAllWinds();
  int32_t GetGravityCount() const { return m_gravityCount; }
  int32_t GetWindCount() const { return m_windCount; }
  GRAVITY* GetGravity(int32_t i) const { return i >= 0 && i < m_gravityCount ? m_gravities[i] : nullptr; }
  WIND* GetWind(int32_t i) const { return i >= 0 && i < m_windCount ? m_winds[i] : nullptr; }

  // While above 0 the vertex normals are recomputed every step.
  void AddNormalsUser(bool add) { m_normalsUsers += add ? 1 : -1; }
  int32_t GetNormalsUsers() const { return m_normalsUsers; }

 protected:
  int32_t m_windCount = 0;
  WIND* m_winds[MAX_FORCES] = {};
  int32_t m_gravityCount = 0;
  GRAVITY* m_gravities[MAX_FORCES] = {};
  int32_t m_normalsUsers = 0;
  const MATRIX* m_reference = nullptr;
  VECTOR m_lastReferencePosition{0.0f, 0.0f, 0.0f};
  MATRIX m_simulationSpace = MATRIX::IDENTITY;
};

}  // namespace KSERV
}  // namespace VYN
