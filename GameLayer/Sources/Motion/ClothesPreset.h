#pragma once
// SINT::CLOTHES_PRESET (class id 4145, a communicator): a stored set of
// cloth settings for one soft-body mesh (a garment, a cape, hair). It keeps
// the colliders the cloth must not pass (boxes, spheres, cylinders, planes),
// the forces acting on it (scalar gravities and directional winds), the
// script entities whose bodies it collides with, a frozen set of particle
// positions, the solver and spring coefficients, the gravity vector, the
// soft-body mode and the bones of a skeleton node that drive it. The
// simulation belongs to the mesh (M3D::SOFT_BODY) and its solver; the
// preset only hands settings to them.
//
// Registry: every live preset, in order of construction (construction
// appends, destruction removes). AttachCharacter walks it: the first preset
// listing the character adds the character's node to its cloth, later ones
// are not visited.
//
// Script methods 16 Apply, 17 Suspend, 18 ApplyForcesOnce, 19 ResetForces,
// 20 ApplyColliders, 21 ClearColliders, without arguments or result. Each
// acts only on a cloth mesh of class 2009 with a soft body (otherwise it does
// nothing); 18 and 19 test the forces-applied flag before the mesh. Steps
// that need the solver or the lattice are skipped without them.
//
// Chunks (little-endian; a reference is class id then object id, either
// negative giving null): "CPS_BNDV" 1, "CPS_FRCS" 1, "CPS_MISC" 1 to 3,
// "CPS_FRZE" 1, "CPS_COEF" 1, "CPS_ACTC" 1, "CPS_ENTT" 1. The readers store
// values as read (the editors validate); a count that is negative or that
// the bytes left cannot hold, or a chunk cut short, refuses the whole chunk
// with a warning and the preset keeps what it had.
//
// At apply, driving bones that the skeleton has no bone for, and entity
// records that name no script entity, are left out (warned); the frozen
// points are applied only when their count is the cloth's particle count,
// and the solver then starts from them at rest.
//
// Stored image (32-bit layout): the communicator (20 bytes); vectors
// {begin, end, capacity} of boxes at 20 (AABB images), spheres at 32
// (SPHERE images), cylinders at 44 (CpsCylinder), planes at 56 (four
// floats), scalar forces at 68 (floats), directional forces at 80
// (CpsWind), entity records at 92 (reference, collider kind); the gravity
// vector at 112; the soft-body mode at 128 and forces applied at 129 (bytes);
// the frozen point count at 132 and its array (16-byte slots) at 136; the
// damping at 140, spring strength 144, compression limit 148, stretch limit
// 152; the cloth mesh reference at 156, the skeleton node reference at 160;
// the driving bone count at 164 and its array (int32) at 168; 176 bytes.
// Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Motion/ClothesPresetRecords.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace M3D {
class MESH;
}

namespace SINT {

class CLOTHES_PRESET : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4145;
  static constexpr int32_t MESH_CLASS_ID = 2009;
  static constexpr int32_t SKELETON_NODE_CLASS_ID = 2105;
  static constexpr int32_t CHARACTER_CLASS_ID = 4006;

  static constexpr float DEFAULT_DAMPING = 1500.0f;
  static constexpr float DEFAULT_COMPRESSION_LIMIT = 90.0f;
  static constexpr float DEFAULT_STRETCH_LIMIT = 110.0f;

  enum METHOD : int32_t {
    METHOD_APPLY = 16,
    METHOD_SUSPEND,
    METHOD_APPLY_FORCES_ONCE,
    METHOD_RESET_FORCES,
    METHOD_APPLY_COLLIDERS,
    METHOD_CLEAR_COLLIDERS,
  };

  // Collider kinds of an entity record.
  enum COLLIDER_KIND : int32_t { COLLIDER_FIRST_CYLINDER = 0, COLLIDER_SECOND_CYLINDER = 1, COLLIDER_BONE = 2 };

  struct ENTITY_RECORD {
    COM_INSTANCE entity;
    int32_t colliderKind = 0;
  };

  // Image offsets.
  static constexpr uint32_t BOXES_OFFSET = 20;
  static constexpr uint32_t SPHERES_OFFSET = 32;
  static constexpr uint32_t CYLINDERS_OFFSET = 44;
  static constexpr uint32_t PLANES_OFFSET = 56;
  static constexpr uint32_t SCALAR_FORCES_OFFSET = 68;
  static constexpr uint32_t DIRECTIONAL_FORCES_OFFSET = 80;
  static constexpr uint32_t ENTITIES_OFFSET = 92;
  static constexpr uint32_t GRAVITY_OFFSET = 112;
  static constexpr uint32_t MODE_OFFSET = 128;
  static constexpr uint32_t FORCES_APPLIED_OFFSET = 129;
  static constexpr uint32_t FROZEN_COUNT_OFFSET = 132;
  static constexpr uint32_t FROZEN_POINTS_OFFSET = 136;
  static constexpr uint32_t DAMPING_OFFSET = 140;
  static constexpr uint32_t SPRING_STRENGTH_OFFSET = 144;
  static constexpr uint32_t COMPRESSION_LIMIT_OFFSET = 148;
  static constexpr uint32_t STRETCH_LIMIT_OFFSET = 152;
  static constexpr uint32_t MESH_OFFSET = 156;
  static constexpr uint32_t SKELETON_NODE_OFFSET = 160;
  static constexpr uint32_t BONE_COUNT_OFFSET = 164;
  static constexpr uint32_t BONES_OFFSET = 168;
  static constexpr uint32_t IMAGE_SIZE = 176;
  // A frozen point's slot in the image.
  static constexpr uint32_t FROZEN_POINT_SLOT = 16;
  static constexpr uint32_t ENTITY_RECORD_SIZE = 8;

  CLOTHES_PRESET(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~CLOTHES_PRESET() override;
  CLOTHES_PRESET(const CLOTHES_PRESET&) = delete;
  CLOTHES_PRESET& operator=(const CLOTHES_PRESET&) = delete;

  // ---- communicator ----
  // The packed ids an image left become references: the entities, then the
  // skeleton node and the cloth mesh.
  void InstanciateReferences(int32_t value) override;
  // Every entity reference, the skeleton node and the cloth mesh become null.
  void ReleaseReferences() override;

  // ---- script methods ----
  void Apply();
  void Suspend();
  void ApplyForcesOnce();
  void ResetForces();
  void ApplyColliders();
  void ClearColliders();
  void CallMethod(int32_t number, const void* arguments, void* result);

  // ---- the steps of Apply, on a checked cloth mesh ----
  void ApplyColliderSet(M3D::MESH& mesh);
  void ApplyForces(M3D::MESH& mesh);
  void ApplyEntities(M3D::MESH& mesh);
  void ApplyFrozenPoints(M3D::MESH& mesh);
  void ApplyCoefficients(M3D::MESH& mesh);

  // The cloth mesh when it is of class 2009 and carries a soft body, else
  // null.
  M3D::MESH* GetClothMesh() const;

  // ---- validating editors ----
  // False, nothing added, when a minimum exceeds its maximum or a value is
  // not finite.
  bool AddBox(float minX, float maxX, float minY, float maxY, float minZ, float maxZ);
  // False for a negative (or not finite) radius or centre.
  bool AddSphere(const VECTOR& centre, float radius);
  // False for an axis null within 0.01, a negative radius or height, or a
  // value that is not finite; the axis is stored at unit length.
  bool AddCylinder(const VECTOR& axis, const VECTOR& base, float radius, float height);
  // False when |a| + |b| + |c| < 0.01 (or a value is not finite); stored
  // divided by the length of (a, b, c).
  bool AddPlane(float a, float b, float c, float d);
  // False when maximum < minimum (or either is not finite); the direction at
  // unit length (1, 0, 0 for one null within 0.01), 0 <= minimum <= maximum.
  bool AddDirectionalForce(const VECTOR& direction, float minimum, float maximum);
  void AddScalarForce(float value) { m_scalarForces.push_back(value); }
  void AddEntity(const COM_INSTANCE& entity, int32_t colliderKind);
  // Ignored while the count is negative, or positive without points.
  void AddFrozenPoint(const VECTOR& point);
  // Ignored for a vector null within 0.01; stored as given otherwise.
  void SetGravity(const VECTOR& gravity);
  // Ignored for a count below 1, no indices, or a reference that is not a
  // skeleton node (class 2105).
  void SetDrivingBones(int32_t count, const int32_t* bones, const COM_INSTANCE& skeletonNode);
  void SetDamping(float damping) { m_damping = damping; }
  // Negative values become 0.
  void SetSpringStrength(float strength);
  // Clamped to [0, 100].
  void SetCompressionLimit(float percent);
  // Values below 100 become 100.
  void SetStretchLimit(float percent);
  // Stored when null or a class 2009 mesh with a soft body; else ignored.
  void SetMesh(const COM_INSTANCE& mesh);
  void SetSoftBodyMode(bool on) { m_softBodyMode = on; }

  // ---- fields ----
  const std::vector<KCORE::AABB>& GetBoxes() const { return m_boxes; }
  const std::vector<KCORE::SPHERE>& GetSpheres() const { return m_spheres; }
  const std::vector<CpsCylinder>& GetCylinders() const { return m_cylinders; }
  const std::vector<PLANE>& GetPlanes() const { return m_planes; }
  const std::vector<float>& GetScalarForces() const { return m_scalarForces; }
  const std::vector<CpsWind>& GetDirectionalForces() const { return m_directionalForces; }
  const std::vector<ENTITY_RECORD>& GetEntities() const { return m_entities; }
  const VECTOR& GetGravity() const { return m_gravity; }
  bool GetSoftBodyMode() const { return m_softBodyMode; }
  bool AreForcesApplied() const { return m_forcesApplied; }
  int32_t GetFrozenPointCount() const { return m_frozenCount; }
  const std::vector<VECTOR>& GetFrozenPoints() const { return m_frozenPoints; }
  float GetDamping() const { return m_damping; }
  float GetSpringStrength() const { return m_springStrength; }
  float GetCompressionLimit() const { return m_compressionLimit; }
  float GetStretchLimit() const { return m_stretchLimit; }
  const COM_INSTANCE& GetMesh() const { return m_mesh; }
  const COM_INSTANCE& GetSkeletonNode() const { return m_skeletonNode; }
  int32_t GetDrivingBoneCount() const { return m_boneCount; }
  const std::vector<int32_t>& GetDrivingBones() const { return m_bones; }

  // ---- chunks ----
  void ReadBounds(KCORE::IO_STREAM& stream, int32_t version);
  void ReadForces(KCORE::IO_STREAM& stream, int32_t version);
  void ReadMisc(KCORE::IO_STREAM& stream, int32_t version);
  void ReadFrozen(KCORE::IO_STREAM& stream, int32_t version);
  void ReadCoefficients(KCORE::IO_STREAM& stream, int32_t version);
  void ReadActuators(KCORE::IO_STREAM& stream, int32_t version);
  void ReadEntities(KCORE::IO_STREAM& stream, int32_t version);

  // ---- registry ----
  // The first preset (in construction order) whose entity records name the
  // character (class 4006) adds the character's node to its cloth; nothing
  // for another class, a character no preset lists, or when the node, its
  // entity or the cloth mesh do not resolve.
  static void AttachCharacter(const COM_INSTANCE& character);
  static const std::vector<CLOTHES_PRESET*>& GetRegistry();

  static CLOTHES_PRESET* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  friend struct CLOTHES_PRESET_IMAGE;

  // Adds the entity's node to the cloth with the record's collider kind;
  // warns and adds nothing for an entity that is no script entity.
  void AddEntityCollider(M3D::MESH& mesh, const ENTITY_RECORD& record) const;

  std::vector<KCORE::AABB> m_boxes;
  std::vector<KCORE::SPHERE> m_spheres;
  std::vector<CpsCylinder> m_cylinders;
  std::vector<PLANE> m_planes;
  std::vector<float> m_scalarForces;
  std::vector<CpsWind> m_directionalForces;
  std::vector<ENTITY_RECORD> m_entities;
  VECTOR m_gravity{1.0f, 0.0f, 0.0f};
  bool m_softBodyMode = false;
  bool m_forcesApplied = false;
  int32_t m_frozenCount = 0;
  std::vector<VECTOR> m_frozenPoints;
  float m_damping = DEFAULT_DAMPING;
  float m_springStrength = 0.0f;
  float m_compressionLimit = DEFAULT_COMPRESSION_LIMIT;
  float m_stretchLimit = DEFAULT_STRETCH_LIMIT;
  COM_INSTANCE m_mesh;
  COM_INSTANCE m_skeletonNode;
  int32_t m_boneCount = 0;
  std::vector<int32_t> m_bones;
};

}  // namespace SINT
}  // namespace VYN
