#pragma once
// M3D::SKELETON (class 2013, entity kind 6): the entity of a skeleton node,
// or of a plain node under which joint nodes were copied into a bone tree.
// This form holds what building a skeleton fills in: the owner node, the
// contact (reference) joints with their heights, the matrix palette, the 23
// special slots (node instances and bone records), the bones of a skeleton
// on a plain node and the links between them. Its chunk ("SKELETON" v1)
// carries nothing. Slot numbers outside 0 to 22 store nothing and answer
// null or false. Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Skeleton/Bone.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
namespace M3D {

struct SKL_CHILD;

class SKELETON : public ENTITY_ABC, public SKELETON_ENTITY {
 public:
  static constexpr int32_t CLASS_ID = 2013;
  static constexpr int32_t SPECIAL_SLOTS = 23;
  static constexpr int32_t NO_SPECIAL_SLOT = 24;

  SKELETON(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SKELETON() override;

  void ReleaseReferences() override;

  // ---- SKELETON_ENTITY ----
  bool IsDynamic() const override { return m_dynamic != 0; }
  void* FindBlendShape(int32_t) override { return nullptr; }

  NODE* GetOwnerNode() const { return m_owner; }
  void SetOwnerNode(NODE* node) { m_owner = node; }

  // Special slots.
  SKL_CHILD* GetSpecialBone(int32_t slot) const;
  // Null for a slot outside 0 to 22.
  COM_INSTANCE* GetSpecialBoneInstance(int32_t slot);
  bool SetSpecialBoneInstance(const COM_INSTANCE& instance, int32_t slot);
  // Stores the record under its special slot; false for 24 and other slots
  // outside 0 to 22.
  bool RegisterSpecialBone(SKL_CHILD& bone);

  // The matrix palette.
  void AppendMatrix(const MATRIX& m) { m_palette.push_back(m); }
  const std::vector<MATRIX>& GetPalette() const { return m_palette; }
  // Bones of a skeleton on a plain node: the bone node stored under its
  // special slot; the debug shapes of the links between bone nodes.
  void AddBone(const COM_INSTANCE& node, int32_t specialSlot) { SetSpecialBoneInstance(node, specialSlot); }
  void AppendBone(const BONE& bone) { m_bones.push_back(bone); }
  const std::vector<BONE>& GetBones() const { return m_bones; }
  // Debug drawing of those links (the engine's display does not call it).
  void DrawBoneShapes(RENDER_CONTEXT& context) {
    for (BONE& bone : m_bones) bone.Draw(context);
  }
  // The contact (reference) joints and their heights, index-aligned.
  void AppendContactJoint(const COM_INSTANCE& joint, float height);
  int32_t GetContactJointCount() const { return static_cast<int32_t>(m_contactJoints.size()); }
  const COM_INSTANCE& GetContactJoint(int32_t i) const { return m_contactJoints[static_cast<size_t>(i)]; }
  float GetContactHeight(int32_t i) const { return m_contactHeights[static_cast<size_t>(i)]; }

  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  NODE* m_owner = nullptr;
  std::vector<BONE> m_bones;
  std::vector<MATRIX> m_palette;
  COM_INSTANCE m_specialInstances[SPECIAL_SLOTS];
  SKL_CHILD* m_specialBones[SPECIAL_SLOTS] = {};
  std::vector<COM_INSTANCE> m_contactJoints;
  std::vector<float> m_contactHeights;
  uint8_t m_dynamic = 0;
};

}  // namespace M3D
}  // namespace VYN
