#pragma once
// An entity whose collision volume the test sets (class 6451, derived from
// the engine's entity): the collision manager sizes a node carrying one
// from that volume, as it does a mesh's or a skeleton's. Not owned: the
// volume outlives the entity.

#include <new>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"

namespace VYN::TEST {

class BODY_ENTITY_FAKE : public M3D::ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6451;
  BODY_ENTITY_FAKE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, 2) {}
  KCORE::BOUNDING_VOLUME* GetBoundingVolume() override { return volume; }
  KCORE::BOUNDING_VOLUME* volume = nullptr;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
      auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(
          VYN_STRING("TEST_BODY"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(BODY_ENTITY_FAKE)),
          [](KCOM::CLASS_DESCRIPTOR* c) {
            c->SetConstructDestruct(
                [](void* self, void*, void* arguments) -> int32_t {
                  new (self) BODY_ENTITY_FAKE(GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
                  return 0;
                },
                [](void* self, void*, void*) -> int32_t {
                  static_cast<BODY_ENTITY_FAKE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BODY_ENTITY_FAKE();
                  return 0;
                });
          },
          VYN_STRING(""), M3D::ENTITY_ABC::GetClassDescriptor());
      d->Init();
      return d;
    }();
    return descriptor;
  }
};

}  // namespace VYN::TEST
