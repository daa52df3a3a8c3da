#pragma once
// M3D::SOFT_BODY: the cloth state of a mesh whose "MESHSOFT" chunk enables
// it, and the mesh's side of its binding to the physics code's particle
// solver (KSERV::PHYSICAL_PARTICLE_SOLVER over the mesh's KSERV::LATTICE,
// whose particles stand on the points of the exchanger): attachment, world
// space and lattice settings, the driving node and its animation, colliders
// (boxes, spheres, cylinders, on bones of skeletons, entity volumes), plane
// constraints and forces, and script methods 25 to 55 by number, which the
// mesh forwards here.
//
// Every operation that works on the solver does nothing, or answers -1
// (the adders), false or null, while none is attached; the lattice settings
// need the lattice. Collider ids come from a process-wide counter, plane ids
// from the solvers' own. A sixth force of a kind answers -1 (warned). A bone collider on a node whose entity is not a skeleton, or
// naming an empty special slot, answers -1 and creates nothing. The anchor
// slots are copied. Main thread only.
//
// A node that a script hands a collider operation (methods 38, 40, 42, 43,
// 45) is never kept by address: the soft body keeps the node's identity and
// owns the matrix and the volumes the solver reads, copied from the node, its
// bone or its entity when added and again before each frame's physics
// (RefreshNodeColliders). Once the node, its bone or its entity's volume is
// gone, its colliders leave the solver: nothing the solver reads is freed
// under it, and the soft body holds no count that would keep a character
// alive through its own cloth.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/KeptObject.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Plane.h"

namespace VYN {
class COM_HANDLE;
namespace KCORE {
class BOUNDING_VOLUME;
class PARTICLE_EXCHANGER;
}  // namespace KCORE
namespace KSERV {
class LATTICE;
class PHYSICAL_PARTICLE_SOLVER;
}  // namespace KSERV
namespace M3D {

class NODE;
class SKIN_MESH;

class SOFT_BODY {
 public:
  static constexpr int32_t FIRST_METHOD = 25;
  static constexpr int32_t LAST_METHOD = 55;

  SOFT_BODY();
  // Deletes the solver (unlisted from the physics first), the colliders,
  // the volumes, the lattice and the exchanger.
  ~SOFT_BODY();
  SOFT_BODY(const SOFT_BODY&) = delete;
  SOFT_BODY& operator=(const SOFT_BODY&) = delete;

  // ---- what "MESHSOFT" fills (taken over) ----
  void SetEnabled(bool on) { m_enabled = on; }
  bool IsEnabled() const { return m_enabled; }
  void SetLattice(KSERV::LATTICE* lattice);
  KSERV::LATTICE* GetLattice() const { return m_lattice.get(); }
  void SetExchanger(KCORE::PARTICLE_EXCHANGER* exchanger);
  KCORE::PARTICLE_EXCHANGER* GetExchanger() const { return m_exchanger; }
  void SetDrivingNode(const COM_INSTANCE& node) { m_drivingNode = node; }
  const COM_INSTANCE& GetDrivingNode() const { return m_drivingNode; }
  void AddColliderVolume(KCORE::BOUNDING_VOLUME* volume);
  void AddPlane(const PLANE& plane) { m_planes.push_back(plane); }
  const std::vector<KCORE::BOUNDING_VOLUME*>& GetColliderVolumes() const { return m_colliderVolumes; }

  // ---- binding ----
  // The physics code's registration: stores the solver (taken over; null
  // does nothing more), marks it not seen, gives it the exchanger as its
  // point array and the world box, and every kept volume (no transform,
  // not always tested) and plane.
  void Attach(KSERV::PHYSICAL_PARTICLE_SOLVER* solver);
  // Unlists the solver from the physics (PHYSICS_HOOKS::ForgetSolver), then
  // deletes it: the mesh is the only one that deletes its solver.
  void DeleteSolver();
  KSERV::PHYSICAL_PARTICLE_SOLVER* GetSolver() const { return m_solver; }
  // Set at registration: a soft body that no skeleton drives simulates in
  // world space (mode 1, kept).
  void SetBoneDriven(bool on);
  bool IsBoneDriven() const { return m_boneDriven; }
  // With a solver: one more normals user when a material is lit, then the
  // solver back to its bind pose.
  void Refresh(bool litMaterials);
  // Method 55: the world box grown anew around the simulated points.
  void UpdateGeometry();
  // With an exchanger: geometry i of the mesh takes the exchanger's group i
  // (selectively: vertices of weight 0 feed their particles instead); a
  // kind-3 geometry then refreshes its buffers. Groups without entries, or
  // beyond the mesh's geometries, change nothing.
  void ApplyToGeometries(const SKIN_MESH& mesh) const;
  const KCORE::AABB& GetWorldBox() const { return m_worldBox; }
  KCORE::AABB& GetWorldBox() { return m_worldBox; }

  // ---- mode and parameters ----
  void SetMode(uint8_t mode);
  uint8_t GetMode() const { return m_mode; }
  bool IsWorldSpace() const { return m_mode == 1; }
  // The solver's friction (damping from it).
  void SetFriction(int32_t n);
  void SetSpringStrength(float strength);
  void SetStretchLimit(float percent);
  void SetCompressLimit(float percent);
  // The solver's copy of the slide axis, null without a solver.
  VECTOR* SetAxis(const VECTOR& axis);
  // The half-extents of a driven particle's own box.
  void SetDrivenBox(const float extents[6]);
  void SetFrozen(bool on);
  // The gravity vector a clothes preset hands over; stored (zero at first).
  void SetGravity(const VECTOR& gravity) { m_gravity = gravity; }
  const VECTOR& GetGravity() const { return m_gravity; }

  // ---- driving node ----
  void PlayAnimation(const COM_INSTANCE& animation, float speed, bool loop, bool follow, bool hold);
  // The frame step of the driving node's container; the driver released
  // once the animation has ended. The node colliders are refreshed first.
  void UpdateDriver(float dt);
  // Releases the driver when the animation is not playing and the solver
  // releases with the animation.
  void SyncWithAnimation();
  void ReleaseDriver();
  bool IsDriven() const;
  // Copies the anchor slots; with a node, the skeleton of its entity
  // registers its soft meshes.
  void SetDriver(int32_t count, const int32_t* slots, NODE* node);
  const std::vector<int32_t>& GetAnchors() const { return m_anchors; }

  // ---- colliders ----
  int32_t AddBoxCollider(const VECTOR& minimum, const VECTOR& maximum);
  int32_t AddSphereCollider(const VECTOR& centre, float radius);
  int32_t AddCylinderCollider(const VECTOR& axis, const VECTOR& base, float radius, float height);
  int32_t AddBoneBoxCollider(NODE* node, int32_t slot, const VECTOR& minimum, const VECTOR& maximum);
  int32_t AddBoneSphereCollider(const VECTOR& centre, NODE* node, int32_t slot, float radius);
  int32_t AddBoneCylinderCollider(const VECTOR& axis, const VECTOR& base, NODE* node, int32_t slot, float radius,
                                  float height);
  void AddBoneColliders(NODE* node, int32_t slot);
  // The node's entity volume: kind 0 its sphere, 1 its box (not for a
  // skeleton), 2 a skeleton's bounding cylinder.
  void AddEntityCollider(NODE* node, int32_t kind, float weight);
  void RemoveEntityCollider(NODE* node, int32_t kind);
  void AddColliderVolumeAt(const MATRIX* matrix, KCORE::BOUNDING_VOLUME* volume);
  void RemoveColliderById(int32_t id);
  void ClearColliders();
  int32_t GetColliderCount() const { return int32_t(m_colliders.size()); }
  // Copies each node collider's matrix and volumes from its node while the
  // node is there (and its bone, or its entity's volume of the kind);
  // removes from the solver those whose node, bone or volume is gone.
  void RefreshNodeColliders();
  int32_t GetNodeColliderCount() const { return int32_t(m_nodeColliders.size()); }

  // ---- planes and forces ----
  int32_t AddPlaneConstraint(float a, float b, float c, float d);
  void RemovePlane(int32_t id);
  int32_t AddForce(int32_t kind);
  void SetGravityStrength(int32_t id, float strength);
  void SetWind(const VECTOR& direction, int32_t id, float minimum, float maximum);
  void RemoveForce(int32_t id);
  void RemoveAllForces();
  void RemoveAllWinds();

  // Script methods 25 to 55 by number.
  void CallMethod(int32_t number, const void* arguments, void* result);

 private:
  struct COLLIDER {
    KCORE::BOUNDING_VOLUME* volume;
    int32_t id;
  };
  // What a node collider follows: an entity volume of kind 0, 1 or 2 at the
  // node's global matrix, a listed volume at a special bone (38, 40, 42), or
  // every collision volume of a special bone at it (43).
  enum NODE_SOURCE : int32_t { ENTITY_VOLUME, BONE_LISTED, BONE_VOLUMES };
  struct NODE_COLLIDER {
    // The node by id and handle, found again while it lives.
    KCOM::KEPT_OBJECT node;
    NODE_SOURCE source = ENTITY_VOLUME;
    int32_t kindOrSlot = 0;
    // The listed collider (BONE_LISTED), -1 otherwise.
    int32_t listedId = -1;
    MATRIX matrix = MATRIX::IDENTITY;
    // Copies owned here (ENTITY_VOLUME, BONE_VOLUMES).
    std::vector<std::unique_ptr<KCORE::BOUNDING_VOLUME>> volumes;
  };
  int32_t ListCollider(KCORE::BOUNDING_VOLUME* volume, const MATRIX* matrix);
  KCORE::BOUNDING_VOLUME* EntityVolume(NODE* node, int32_t kind, bool adding);
  // A new node collider for the node (null without a handle).
  NODE_COLLIDER* AddNodeCollider(NODE* node, NODE_SOURCE source, int32_t kindOrSlot);
  // Copies the record's matrix and volumes from the node; false when the
  // node, its bone or its volume is gone or no longer fits the copies.
  bool CopyFromNode(NODE_COLLIDER& record) const;
  // The record's volumes out of the solver, its listed collider deleted.
  void DropNodeCollider(NODE_COLLIDER& record);
  // The index of the node's record of that source, -1 when none.
  int32_t FindNodeCollider(const NODE* node, NODE_SOURCE source, int32_t kindOrSlot) const;
  // A volume listed at the bone of the node's skeleton (38, 40, 42).
  int32_t ListBoneCollider(NODE* node, int32_t slot, std::unique_ptr<KCORE::BOUNDING_VOLUME> volume);
  // The listed collider of that id out of the solver and deleted; false
  // when none has it.
  bool RemoveListedCollider(int32_t id);

  bool m_enabled = false;
  bool m_boneDriven = true;
  uint8_t m_mode = 0;
  VECTOR m_gravity{0.0f, 0.0f, 0.0f};
  std::unique_ptr<KSERV::LATTICE> m_lattice;
  KSERV::PHYSICAL_PARTICLE_SOLVER* m_solver = nullptr;
  KCORE::PARTICLE_EXCHANGER* m_exchanger = nullptr;
  COM_INSTANCE m_drivingNode;
  COM_INSTANCE m_drivingAnimation;
  KCORE::AABB m_worldBox;
  std::vector<int32_t> m_anchors;
  std::vector<COLLIDER> m_colliders;
  std::vector<KCORE::BOUNDING_VOLUME*> m_colliderVolumes;
  std::vector<PLANE> m_planes;
  std::vector<std::unique_ptr<NODE_COLLIDER>> m_nodeColliders;
};

}  // namespace M3D
}  // namespace VYN
