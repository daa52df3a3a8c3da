#pragma once
// KSERV::PHYSICAL_PARTICLE_SOLVER: animates one soft mesh (cloth, hair) as
// the particles and springs of its LATTICE. The particles stand on the
// mesh's points (the point array, not owned), so a step moves the drawn
// vertices directly; the solver only borrows the lattice, the point array,
// the mesh's soft-body box and the matrices. The mesh owns the solver.
//
// Particle kinds (truncated; any other value counts as 1):
//   0 anchored: placed each step from its rest position by the reference
//     matrix (world space, not bone driven);
//   1 free: integrated (damped Verlet, forces as accelerations);
//   2 axis: integrated, then its displacement kept along the slide axis;
//   3, 4, 5: as 0, 1, 2 while no driver is set; with a driver they follow
//     it, pinned, each with its own box registered as an always-tested
//     collider while the driver is active.
// Build sorts them once into the anchored, free, axis and driven lists,
// pure kinds first, so a step runs over flat arrays; it also notes each
// face's corner positions and whether any spring has a sliding end.
//
// Step: a reference that jumped more than 25 units is followed rigidly
// (teleport); an unseen cloth that is not frozen does not simulate; a
// frozen one follows its reference rigidly (world space, not bone driven);
// otherwise forces, Verlet, spring limits, and on the frame's last step
// collisions, planes and the box; normals while someone uses them.
//
// Colliders are records of volumes of kinds 2 to 5 (another kind, or a null
// volume, is refused with null); plane constraints take ids from one
// process-wide counter. The friction is kept as set; below 50 it damps as
// 50 does, so the damping never exceeds 1. Main thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Plane.h"
#include "KernelServ/Sources/Physic/PhysicalEntity.h"

namespace VYN {
struct COLOR_FLOAT;
namespace KCORE {
class AABB;
class BOUNDING_VOLUME;
class PARTICLE_EXCHANGER;
}  // namespace KCORE
namespace KSERV {

struct LATTICE_FACE;
class LATTICE;
class PHYSIC_PARTICLE;
class SPRING;

class PHYSICAL_PARTICLE_SOLVER : public PHYSICAL_ENTITY {
 public:
  static constexpr int32_t DEFAULT_FRICTION = 1500;
  // Squared distance beyond which a reference move is a teleport.
  static constexpr float TELEPORT_SQUARED = 625.0f;

  PHYSICAL_PARTICLE_SOLVER();
  // Frees the tables, the planes and every collider record; the forces go
  // with the base. Nothing borrowed is touched.
  ~PHYSICAL_PARTICLE_SOLVER() override;

  // ---- the steps
  bool Step(float dt, bool lastStepOfFrame) override;
  void ResetToBindPose() override;
  void ClearVelocities() override;
  // False (and empty) without a lattice.
  virtual bool Build(int32_t springGroupCount, bool boneDriven, bool worldSpace);

  // ---- binding and settings
  void SetLattice(LATTICE* lattice) { m_lattice = lattice; }
  LATTICE* GetLattice() const { return m_lattice; }
  void SetBoundingBox(KCORE::AABB* box) { m_box = box; }
  KCORE::AABB* GetBoundingBox() const { return m_box; }
  void SetPointArray(KCORE::PARTICLE_EXCHANGER* points) { m_points = points; }
  KCORE::PARTICLE_EXCHANGER* GetPointArray() const { return m_points; }
  void SetWorldSpace(bool on);
  bool IsWorldSpace() const { return m_worldSpace; }
  bool IsBoneDriven() const { return m_boneDriven; }
  // Stores n; damping = (100000 - min(n, 100000) + 50) / 100000, at most 1
  // (n below 50 damps as 50).
  void SetFriction(int32_t n);
  int32_t GetFriction() const { return m_friction; }
  float GetDamping() const { return m_damping; }
  void SetFrozen(bool on) { m_frozen = on; }
  bool IsFrozen() const { return m_frozen; }
  void SetNotSeen(bool on) { m_notSeen = on; }
  bool IsNotSeen() const { return m_notSeen; }
  void SetShowColliders(bool on) { m_showColliders = on; }
  void SetReleaseWithAnimation(bool on) { m_releaseWithAnimation = on; }
  bool GetReleaseWithAnimation() const { return m_releaseWithAnimation; }
  // -x, +x, -y, +y, -z, +z half-extents of a driven particle's own box.
  void SetDrivenBox(const float extents[6]);
  const float* GetDrivenBox() const { return m_drivenBox; }
  void SetSlideAxis(const VECTOR& axis) { m_slideAxis = axis; }
  const VECTOR& GetSlideAxis() const { return m_slideAxis; }
  VECTOR* GetSlideAxisPointer() { return &m_slideAxis; }

  // ---- driver: the matrix that drags kinds 3 to 5 (null releases them)
  void SetDriver(const MATRIX* driver, bool active);
  const MATRIX* GetDriver() const { return m_driver; }

  // ---- colliders
  COLLISION_VOLUME_INFOS* AddCollider(const KCORE::BOUNDING_VOLUME* source, const MATRIX* transform,
                                      bool useTransform, float a, float b, bool alwaysTest);
  void RemoveCollider(const KCORE::BOUNDING_VOLUME* source);
  void DeleteAllColliders();
  int32_t GetColliderCount() const { return int32_t(m_colliders.size()); }
  COLLISION_VOLUME_INFOS* GetCollider(int32_t i) const {
    return i >= 0 && i < GetColliderCount() ? m_colliders[size_t(i)] : nullptr;
  }

  // ---- plane constraints
  int32_t AddPlaneConstraint(const PLANE& plane);
  void RemovePlaneConstraint(int32_t id);
  void ClearPlaneConstraints();
  int32_t GetPlaneConstraintCount() const { return int32_t(m_planes.size()); }
  bool HasPlaneConstraint(int32_t id) const;

  // ---- other
  void CaptureRestPositions();
  void PlaceAnchors();
  void ComputeNormals();
  // The box emptied and grown by every point of the point array.
  void UpdateBoundingBox();
  void DrawColliders() const;
  void DrawNormals(const COLOR_FLOAT& colour) const;

  // ---- the tables Build made
  int32_t GetParticleCount() const { return int32_t(m_particles.size()); }
  int32_t GetSpringCount() const { return int32_t(m_springs.size()); }
  int32_t GetFaceCount() const { return int32_t(m_faces.size()); }
  const std::vector<PHYSIC_PARTICLE*>& GetAnchored() const { return m_anchored; }
  const std::vector<PHYSIC_PARTICLE*>& GetFree() const { return m_free; }
  const std::vector<PHYSIC_PARTICLE*>& GetAxis() const { return m_axis; }
  const std::vector<PHYSIC_PARTICLE*>& GetDriven() const { return m_driven; }
  int32_t GetPureCount(int32_t kind) const { return kind >= 0 && kind < 3 ? m_pureCounts[kind] : 0; }

 private:
  struct PLANE_CONSTRAINT {
    PLANE plane;
    int32_t id;
  };

  void ClearTables();
  const MATRIX& Reference() const;
  void Teleport(const VECTOR& delta);
  void UpdateColliders();
  void UpdateForceFields();
  void AccumulateForces(PHYSIC_PARTICLE& particle) const;
  void Integrate(float dt);
  static void VerletStep(PHYSIC_PARTICLE& particle, float dt, float damping);
  void HandleCollisions();

  LATTICE* m_lattice = nullptr;
  float m_damping = 0.9855f;
  int32_t m_friction = DEFAULT_FRICTION;
  const MATRIX* m_driver = nullptr;
  VECTOR m_lastDriverPosition{0.0f, 0.0f, 0.0f};
  bool m_releaseWithAnimation = true;
  VECTOR m_slideAxis{0.0f, 0.0f, 0.0f};
  KCORE::AABB* m_box = nullptr;
  KCORE::PARTICLE_EXCHANGER* m_points = nullptr;
  bool m_notSeen = true;
  bool m_frozen = true;
  bool m_showColliders = false;
  bool m_boneDriven = false;
  bool m_worldSpace = false;
  std::vector<SPRING*> m_springs;
  // The springs with their particles and those particles' positions, taken
  // at Build, for the spring passes.
  struct SPRING_ENDS {
    SPRING* spring;
    PHYSIC_PARTICLE* a;
    PHYSIC_PARTICLE* b;
    VECTOR* first;
    VECTOR* second;
  };
  std::vector<SPRING_ENDS> m_springEnds;
  std::vector<PHYSIC_PARTICLE*> m_particles;
  std::vector<PHYSIC_PARTICLE*> m_free;
  std::vector<PHYSIC_PARTICLE*> m_anchored;
  std::vector<PHYSIC_PARTICLE*> m_axis;
  std::vector<PHYSIC_PARTICLE*> m_driven;
  int32_t m_pureCounts[3] = {0, 0, 0};
  std::vector<LATTICE_FACE*> m_faces;
  // The position of each face's corners, taken at Build.
  std::vector<std::array<const VECTOR*, 3>> m_faceCorners;
  // Whether a spring has an end of a sliding kind (2 or 5), decided at
  // Build: without one the limit pass leaves out the slide rule.
  bool m_springsSlide = false;
  float m_drivenBox[6] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
  std::vector<PLANE_CONSTRAINT> m_planes;
  std::vector<COLLISION_VOLUME_INFOS*> m_colliders;
};

}  // namespace KSERV
}  // namespace VYN
