#include "3DEngine/Sources/Behavior/Skeleton.h"

#include <new>

#include "3DEngine/Sources/Behavior/LodHier.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitSkeletonClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_skeletonDescriptor(VYN_STRING(""), SKELETON::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(SKELETON)), &InitSkeletonClass,
                                                   VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());

int32_t ConstructSkeleton(void* self, void*, void* arguments) {
  new (self) SKELETON(&s_skeletonDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructSkeleton(void* self, void*, void*) {
  static_cast<SKELETON*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SKELETON();
  return 0;
}

void InitSkeletonClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSkeleton, &DestructSkeleton);
  descriptor->AddChunkReader("SKELETON", 1, &SKELETON::ReadChunkV1);
}

bool IsSpecialSlot(int32_t slot) { return slot >= 0 && slot < SKELETON::SPECIAL_SLOTS; }

}  // namespace

SKELETON::SKELETON(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_SKELETON) {}

SKELETON::~SKELETON() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* SKELETON::GetClassDescriptor() { return &s_skeletonDescriptor; }

void SKELETON::ReleaseReferences() {
  for (COM_INSTANCE& instance : m_specialInstances) instance.Clear();
  for (SKL_CHILD*& bone : m_specialBones) bone = nullptr;
  std::vector<COM_INSTANCE>().swap(m_contactJoints);
  std::vector<float>().swap(m_contactHeights);
  std::vector<MATRIX>().swap(m_palette);
  std::vector<BONE>().swap(m_bones);
}

SKL_CHILD* SKELETON::GetSpecialBone(int32_t slot) const {
  return IsSpecialSlot(slot) ? m_specialBones[slot] : nullptr;
}

COM_INSTANCE* SKELETON::GetSpecialBoneInstance(int32_t slot) {
  return IsSpecialSlot(slot) ? &m_specialInstances[slot] : nullptr;
}

bool SKELETON::SetSpecialBoneInstance(const COM_INSTANCE& instance, int32_t slot) {
  if (!IsSpecialSlot(slot)) return false;
  m_specialInstances[slot] = instance;
  return true;
}

bool SKELETON::RegisterSpecialBone(SKL_CHILD& bone) {
  if (!IsSpecialSlot(bone.specialSlot)) return false;
  m_specialBones[bone.specialSlot] = &bone;
  return true;
}

void SKELETON::AppendContactJoint(const COM_INSTANCE& joint, float height) {
  m_contactJoints.push_back(joint);
  m_contactHeights.push_back(height);
}

void SKELETON::ReadChunkV1(KCORE::IO_STREAM*, void*) {}

}  // namespace VYN::M3D
