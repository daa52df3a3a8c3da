#pragma once
// The bone hierarchy of a skeleton node: a flat array of bone records
// (SKL_CHILD), fathers before children, and up to eight contact points that
// follow chosen bones. One forward pass over the array computes every
// bone's global matrix: global = pose x rest x (father's global, or the root
// matrix for a root bone). A record's father is a position in the same
// array; one that does not come before the record (damaged or hand-made
// data) is taken as the root matrix instead of being read. Contact bones
// outside the array leave their contact position as it was. Main thread
// only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class BOUNDING_VOLUME;
}
namespace M3D {

// One bone. A fresh record has three identity matrices, index and parent -1
// and no special slot (24).
struct SKL_CHILD {
  static constexpr int32_t NO_SPECIAL_SLOT = 24;

  MATRIX global = MATRIX::IDENTITY;
  MATRIX rest = MATRIX::IDENTITY;
  MATRIX pose = MATRIX::IDENTITY;
  int32_t index = -1;
  int32_t parent = -1;
  int32_t specialSlot = NO_SPECIAL_SLOT;
  // The joint's collider volumes (not owned), or null.
  const std::vector<KCORE::BOUNDING_VOLUME*>* colliders = nullptr;

  // This bone alone: pose x rest x the father's global from the array (a
  // root, or a father not before this record in it, without one).
  void UpdateInArray(const SKL_CHILD* bones, int32_t position);
  // This bone alone: pose x rest x the given matrix.
  void UpdateWithParent(const MATRIX& parent);
};
using BONE_RECORD = SKL_CHILD;

// One bone's pose from an animation: a rotation and a translation.
struct BONE_POSE {
  QUATERNION rotation;
  VECTOR translation;
};

class LOD_HIER {
 public:
  static constexpr int32_t MAX_CONTACTS = 8;
  // More bones than a 32-bit allocation holds are refused.
  static constexpr int32_t MAX_BONES = static_cast<int32_t>(0x7FFFFFFFu / sizeof(SKL_CHILD));

  LOD_HIER() = default;
  ~LOD_HIER() { FreeBones(); }
  LOD_HIER(const LOD_HIER&) = delete;
  LOD_HIER& operator=(const LOD_HIER&) = delete;

  // Bone count 0, bones freed, contact count 0.
  void Clear();
  // Frees the bones, then allocates bone count fresh records; a count that
  // is negative or too large leaves no bones (count 0), answering false.
  bool AllocateBones();
  void FreeBones();
  // Entry i of the pose sets bone i's pose matrix: its 3x3 part from the
  // rotation, its translation row from the translation.
  void ApplyPose(const BONE_POSE* pose, int32_t count);
  // The forward pass from the root matrix, then the contact points.
  void Update(const MATRIX& root);

  // Reference (contact) points, read by NODE::GetReferencePoints.
  POINT3D contactPositions[MAX_CONTACTS] = {};
  int32_t contactBones[MAX_CONTACTS] = {-1, -1, -1, -1, -1, -1, -1, -1};
  float contactHeights[MAX_CONTACTS] = {};
  int32_t boneCount = 0;
  SKL_CHILD* bones = nullptr;
  int32_t contactCount = 0;
};

}  // namespace M3D
}  // namespace VYN
