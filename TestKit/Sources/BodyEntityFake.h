#pragma once
// An entity whose collision volume the test sets (class 6451, derived from
// the engine's entity): the collision manager sizes a node carrying one
// from that volume, as it does a mesh's or a skeleton's. Not owned: the
// volume outlives the entity.

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {

class BODY_ENTITY_FAKE : public M3D::ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6451;
  BODY_ENTITY_FAKE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, 2) {}
  KCORE::BOUNDING_VOLUME* GetBoundingVolume() override { return volume; }
  KCORE::BOUNDING_VOLUME* volume = nullptr;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    return TEST_CLASS<BODY_ENTITY_FAKE>::Descriptor(CLASS_ID, nullptr, M3D::ENTITY_ABC::GetClassDescriptor(),
                                                    "TEST_BODY");
  }
};

}  // namespace VYN::TEST
