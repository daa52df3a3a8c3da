/*
 * Allocates the bone records and turns their pose and rest matrices into global ones.
 * AllocateBones takes its size from boneCount, ApplyPose then writes the pose matrices, and Update
 * must follow before the globals and contact points reflect them. A failed allocation also zeroes
 * boneCount, so count and array agree.
 */
#include "3DEngine/Sources/Behavior/LodHier.h"

#include <new>

#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

void SKL_CHILD::UpdateInArray(const SKL_CHILD* array, int32_t position) {
  MATRIX local;
  local.SetMul(pose, rest);
  if (parent >= 0 && parent < position && array != nullptr)
    global.SetMul(local, array[parent].global);
  else
    global = local;
}

void SKL_CHILD::UpdateWithParent(const MATRIX& father) {
  MATRIX local;
  local.SetMul(pose, rest);
  global.SetMul(local, father);
}

void LOD_HIER::Clear() {
  FreeBones();
  boneCount = 0;
  contactCount = 0;
}

void LOD_HIER::FreeBones() {
  delete[] bones;
  bones = nullptr;
}

// A count of 0 succeeds with no array, while -3 logs a warning, becomes 0 and answers false.
bool LOD_HIER::AllocateBones() {
  FreeBones();
  if (boneCount <= 0 || boneCount > MAX_BONES) {
    const bool none = boneCount == 0;
    if (!none) LogWarning("LOD_HIER : %d bones cannot be allocated", boneCount);
    boneCount = 0;
    return none;
  }
  bones = new (std::nothrow) SKL_CHILD[static_cast<size_t>(boneCount)];
  if (bones == nullptr) {
    boneCount = 0;
    return false;
  }
  return true;
}

void LOD_HIER::ApplyPose(const BONE_POSE* pose, int32_t count) {
  if (pose == nullptr || bones == nullptr) return;
  // With 40 entries for 30 bones the last 10 are ignored; with fewer entries the remaining bones
  // keep their old pose.
  const int32_t n = count < boneCount ? count : boneCount;
  for (int32_t i = 0; i < n; ++i) {
    MATRIX& m = bones[i].pose;
    MATRIX rotation;
    rotation.SetRotation(pose[i].rotation);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.m[r][c] = rotation.m[r][c];
    m.m[3][0] = pose[i].translation.x;
    m.m[3][1] = pose[i].translation.y;
    m.m[3][2] = pose[i].translation.z;
  }
}

void LOD_HIER::Update(const MATRIX& root) {
  SKL_CHILD* const array = bones;
  const int32_t n = array != nullptr ? boneCount : 0;
  for (int32_t i = 0; i < n; ++i) {
    SKL_CHILD& bone = array[i];
    MATRIX local;
    local.SetMul(bone.pose, bone.rest);
    const int32_t parent = bone.parent;
    // A father at a smaller index already has this pass's global matrix, which is why one pass is
    // enough.
    bone.global.SetMul(local, parent >= 0 && parent < i ? array[parent].global : root);
  }
  const int32_t contacts = contactCount < MAX_CONTACTS ? contactCount : MAX_CONTACTS;
  for (int32_t i = 0; i < contacts; ++i) {
    const int32_t b = contactBones[i];
    if (b < 0 || b >= n) continue;
    const MATRIX& g = array[b].global;
    // The height is taken off y: a bone at y 12 with height 10 gives a point at y 2.
    contactPositions[i] = POINT3D(g.m[3][0], g.m[3][1] - contactHeights[i], g.m[3][2]);
  }
}

}  // namespace VYN::M3D
