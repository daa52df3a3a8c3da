#pragma once
// M3D::SKL_NODE (class 2105): the node that carries a character's skeleton.
// Its entity is a SKELETON built from a tree of JOINT nodes; it owns the
// flat bone array of that tree (a LOD_HIER, bone set 0, fathers first) and
// recomputes every bone's world matrix on each refresh path (update of the
// hierarchy, global-to-local step, forced refresh) while the set's enabled
// byte is 1, and on every animated frame whatever the byte. Children may
// hang from bones. It carries up to five keyed entity controllers (a sixth
// is refused, logged) and an optional auxiliary node whose particle emitter
// it places beside a reference bone.
//
// Bone indices and reference slots from scripts and callers are checked:
// an index outside the bone array reads as the node's global matrix (or
// identity values for the bone-relative matrices) and writes nothing; a
// slot outside the reference count places nothing. Script methods 46 to 54
// follow the node's 16 to 45. The node holds the joints whose volume lists
// its bones point at for as long as it keeps those bones. Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"

namespace VYN {
namespace KCORE {
class AABB;
class IMAGE_LAYOUT;
}  // namespace KCORE
namespace M3D {

class SKL_NODE : public NODE {
 public:
  static constexpr int32_t CLASS_ID = 2105;
  static constexpr int32_t MAX_CONTROLLERS = 5;
  static constexpr int32_t MAX_REFERENCES = LOD_HIER::MAX_CONTACTS;
  static constexpr int32_t FIRST_METHOD = 46;
  static constexpr int32_t LAST_METHOD = 54;

  SKL_NODE();
  SKL_NODE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SKL_NODE() override;

  void ReleaseReferences() override;
  void UpdateAnimationContainer(float dt) override;
  void UpdateHierarchy(float dt) override;
  const POINT3D* GetReferencePoints(int32_t& count) override;
  int32_t GetMatrixCount() override { return m_bones.boneCount + 1; }
  void UpdateEntityController(float dt) override;
  ENTITY_CONTROLLER* GetEntityController(int32_t key) override;
  bool HasEntityController() override { return m_controllerCount > 0; }
  // The world matrix of a bone; the node's global matrix for a negative or
  // unknown bone.
  MATRIX* GetGlobalMatrixPtr(int32_t bone) override;
  void UpdateLocalFromGlobal() override;
  void PlaceAuxiliaryNode(int32_t slot, float height) override;
  void ForceRefresh() override;

  // ---- bones ----
  bool IsBone(int32_t bone) const { return bone >= 0 && bone < m_bones.boneCount && m_bones.bones != nullptr; }
  VECTOR GetBonePosition(int32_t bone) const;
  VECTOR GetBoneAnimPosition(int32_t bone) const;
  VECTOR GetBoneOffsetPosition(int32_t bone) const;
  QUATERNION GetBoneRotation(int32_t bone) const;
  QUATERNION GetBoneAnimRotation(int32_t bone) const;
  QUATERNION GetBoneOffsetRotation(int32_t bone) const;
  void SetBoneAnimPosition(int32_t bone, const VECTOR& v);
  void SetBoneOffsetPosition(int32_t bone, const VECTOR& v);
  void SetBoneAnimMatrix(int32_t bone, const QUATERNION& q);
  void SetBoneOffsetMatrix(int32_t bone, const QUATERNION& q);
  void ResetBoneOffsets();
  MATRIX* GetBoneOffsetMatrixPtr(int32_t bone);
  void RecomputeBones();
  // Empties the box, adds every bone position, grows it by margin.
  void ComputeBonesBoundingVolume(KCORE::AABB& volume, float margin) const;
  int32_t GetBoneCount(int32_t set) const { return set == 0 ? m_bones.boneCount : 0; }
  SKL_CHILD* GetBones(int32_t set) const { return set == 0 ? m_bones.bones : nullptr; }
  const LOD_HIER& GetBoneSet() const { return m_bones; }
  void SetBoneSetEnabled(int32_t set, uint8_t enabled);
  uint8_t GetBoneSetEnabled() const { return m_boneSetEnabled; }
  void ClearBones();
  // The node itself or the first node below (depth first) whose entity is a
  // joint of that bone index; null when none.
  static NODE* FindJointNode(NODE* node, int32_t boneIndex);

  // ---- attachment to bones ----
  void AttachChildToBone(const COM_INSTANCE& child, int32_t bone);
  void AttachChildToBoneRaw(const COM_INSTANCE& child, int32_t bone);

  // ---- controllers ----
  // The first call registers the node with the behaviour manager even for a
  // null controller (then ignored). A sixth controller is refused (false,
  // logged; the controller is deleted, as the node would own it).
  bool AddBoneController(int32_t key, ENTITY_CONTROLLER* controller);
  void RemoveBoneControllers();
  int32_t GetBoneControllerCount() const { return m_controllerCount; }

  // ---- skeleton building ----
  void BuildFromJoints(NODE& root);

  // ---- auxiliary emitter ----
  void AttachToAuxiliaryNode(const COM_INSTANCE& emitter);
  void SetEmitterEnabled(uint8_t enabled);
  uint8_t GetEmitterEnabled() const { return m_emitterEnabled; }
  void SetEmitterHeight(float height) { m_emitterHeight = height; }
  float GetEmitterHeight() const { return m_emitterHeight; }
  const COM_INSTANCE& GetAuxiliaryNode() const { return m_auxiliary; }

  // ---- script methods 46 to 54 ----
  bool CallSkeletonMethod(int32_t n, const uint32_t* args, void* result);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  void UpdateBonesFrom(const MATRIX& root) { m_bones.Update(root); }
  void RefreshGlobal() {
    if (!HasFlag(FLAG_GLOBAL_VALID)) UpdateGlobalMatrix();
  }

  LOD_HIER m_bones;
  uint8_t m_boneSetEnabled = 1;
  uint8_t m_emitterEnabled = 0;
  float m_emitterHeight = 1.0f;
  COM_INSTANCE m_auxiliary;
  int32_t m_controllerCount = 0;
  ENTITY_CONTROLLER* m_controllers[MAX_CONTROLLERS] = {};
  int32_t m_controllerKeys[MAX_CONTROLLERS] = {};
  uint8_t m_controllerNodeListed = 0;
  // The joints whose volume lists the bones point at, held while the bones
  // are.
  std::vector<COM_INSTANCE> m_joints;
};

}  // namespace M3D
}  // namespace VYN
