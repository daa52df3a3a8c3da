/*
 * Registers the notifier interface as an abstract class with the communicator system and ties the
 * end of each instance to the collision entities. The descriptor is built on the first
 * GetDescriptor call and shared by later ones, and both constructors hand a descriptor to the
 * communicator base.
 */
#include "3DEngine/Sources/Collision/CollisionNotifier.h"

#include "3DEngine/Sources/Collision/CollisionEntity.h"

#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::M3D {

namespace {

int32_t CollisionNotifierNothing(void*, void*, void*) { return 0; }

void InitCollisionNotifierClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // Only the game layer's notifier is ever made: the base builds nothing.
  descriptor->SetConstructDestruct(&CollisionNotifierNothing, &CollisionNotifierNothing);
  descriptor->SetAbstract();
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* COLLISION_NOTIFIER::GetDescriptor() {
  static KCOM::COMMUNICATOR_DESCRIPTOR s_descriptor(VYN_STRING(""), CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(COLLISION_NOTIFIER)),
                                                    &InitCollisionNotifierClass, VYN_STRING(""), nullptr);
  return &s_descriptor;
}

COLLISION_NOTIFIER::COLLISION_NOTIFIER() : KCOM::COMMUNICATOR(GetDescriptor(), nullptr) {}

COLLISION_NOTIFIER::COLLISION_NOTIFIER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : KCOM::COMMUNICATOR(descriptor, handle) {}

// Entities hold the notifier without owning it, so they must drop it here or they would call a
// destroyed object.
COLLISION_NOTIFIER::~COLLISION_NOTIFIER() { COLLISION_ENTITY::ForgetNotifier(this); }

}  // namespace VYN::M3D
