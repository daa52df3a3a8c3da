#pragma once
// An entity as one pass of zone tests reads it (WORLD_ENTITY_LINK::
// GetZoneTestSubject), looked up once for all its tests: its node
// reference (where the entity keeps it, or the link's copy in `heldNode`)
// and the loaded node, its test box, its trigger channel, and where its
// node's heading is kept from pass to pass (null: read anew). Not copied:
// `node` may name its own `heldNode`.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Aabb.h"

namespace VYN {
namespace M3D {
class NODE;
struct NODE_HEADING_MEMO;
}  // namespace M3D
namespace SINT {

struct ZONE_TEST_SUBJECT {
  ZONE_TEST_SUBJECT() = default;
  ZONE_TEST_SUBJECT(const ZONE_TEST_SUBJECT&) = delete;
  ZONE_TEST_SUBJECT& operator=(const ZONE_TEST_SUBJECT&) = delete;
  const COM_INSTANCE& Node() const { return *node; }

  const COM_INSTANCE* node = nullptr;
  COM_INSTANCE heldNode;
  M3D::NODE* loadedNode = nullptr;
  KCORE::AABB box;
  uint32_t channel = 0;
  M3D::NODE_HEADING_MEMO* heading = nullptr;
};

}  // namespace SINT
}  // namespace VYN
