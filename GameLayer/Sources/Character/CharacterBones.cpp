// CHARACTER's bones, slots, attachments, bone cameras, auxiliary node,
// materials and skeleton options.
#include "GameLayer/Sources/Character/Character.h"

namespace VYN::SINT {

int32_t CHARACTER::GetSlotBone(int32_t slot) { return 0; }
bool CHARACTER::IsValidBone(int32_t bone) { return false; }
POINT3D CHARACTER::GetSlotBoneAnimPosition(int32_t slot) { return POINT3D(); }
POINT3D CHARACTER::GetSlotBonePosition(int32_t slot) { return POINT3D(); }
POINT3D CHARACTER::GetSlotBoneOffsetPosition(int32_t slot) { return POINT3D(); }
QUATERNION CHARACTER::GetSlotBoneAnimRotation(int32_t slot) { return QUATERNION(); }
QUATERNION CHARACTER::GetBoneRotation(int32_t slot) { return QUATERNION(); }
QUATERNION CHARACTER::GetSlotBoneOffsetRotation(int32_t slot) { return QUATERNION(); }
void CHARACTER::SetSlotBoneAnimPosition(const POINT3D& position, int32_t slot) {}
void CHARACTER::SetSlotBoneOffsetPosition(const POINT3D& position, int32_t slot) {}
void CHARACTER::SetSlotBoneAnimRotation(const QUATERNION& rotation, int32_t slot) {}
void CHARACTER::SetSlotBoneOffsetRotation(const QUATERNION& rotation, int32_t slot) {}
void CHARACTER::SetBoneAnimRotation(const QUATERNION& rotation, int32_t bone) {}
void CHARACTER::SetBoneOffsetRotation(const QUATERNION& rotation, int32_t bone) {}
POINT3D CHARACTER::GetNodeBonePosition(int32_t bone) { return POINT3D(); }
QUATERNION CHARACTER::GetNodeBoneRotation(int32_t bone) { return QUATERNION(); }
COM_INSTANCE CHARACTER::GetSkeletonSlotNode(int32_t slot) { return COM_INSTANCE(); }
void CHARACTER::AttachToBone(int32_t bone, const COM_INSTANCE& entity) {}
void CHARACTER::AttachToBoneRaw(int32_t bone, const COM_INSTANCE& entity) {}
void CHARACTER::AttachEntityToBoneMeshes(const COM_INSTANCE& entity, int32_t bone) {}
void CHARACTER::DetachEntity(const COM_INSTANCE& entity) {}

void CHARACTER::CreateBoneCameras() {}

void CHARACTER::SetAuxiliaryNodeEnabled(bool enabled) {}
bool CHARACTER::IsAuxiliaryNodeEnabled() { return false; }
void CHARACTER::SetAuxiliaryEntity(const COM_INSTANCE& emitter) {}
void CHARACTER::CreateAuxiliaryNode() {}
void CHARACTER::SetAuxiliaryNodeHeight(float height) {}
float CHARACTER::GetAuxiliaryNodeHeight() { return 0.0f; }

int32_t CHARACTER::GetMaterialCount() { return 0; }
COM_INSTANCE CHARACTER::GetMaterial(int32_t index) { return COM_INSTANCE(); }
void CHARACTER::SetMaterial(const COM_INSTANCE& material, int32_t index) {}
void CHARACTER::ReplaceMaterial(const COM_INSTANCE& old, const COM_INSTANCE& replacement) {}
void CHARACTER::SetSkeletonFlag(bool on) {}
bool CHARACTER::GetSkeletonFlag() { return false; }
void CHARACTER::SetSkeletonValue(int32_t value) {}
int32_t CHARACTER::GetSkeletonValue() { return 0; }
void CHARACTER::SetLightSizeFade(bool on) {}
bool CHARACTER::IsLightSizeFade() { return false; }
void CHARACTER::SetLightSizeThreshold(float threshold) {}
float CHARACTER::GetLightSizeThreshold() { return 0.0f; }

}  // namespace VYN::SINT
