// CHARACTER's collision entity: switching collision on, the floor height,
// the switches, the notifier and the sub-entity.
#include "GameLayer/Sources/Character/Character.h"

namespace VYN::SINT {

void CHARACTER::EnableCollision() {}
float CHARACTER::GetFloorHeight() { return 0.0f; }
bool CHARACTER::IsRegisteredForCollision() { return false; }
void CHARACTER::SetCollisionActive(uint8_t active) {}
void CHARACTER::ScriptSetCollisionActive(bool active) {}
void CHARACTER::SetCollisionEntityActive(bool active) {}
void CHARACTER::SetMeshCollision(bool on) {}
bool CHARACTER::HasMeshCollision() { return false; }
void CHARACTER::SetCollisionParam(int32_t value) {}
void CHARACTER::SetCollisionFlag(bool on) {}
bool CHARACTER::GetCollisionFlag() { return false; }
void CHARACTER::SetCollisionMode(int32_t mode) {}
void CHARACTER::SetCollisionNotifier(M3D::COLLISION_NOTIFIER* notifier) {}
void CHARACTER::ClearCollisionNotifier() {}
void CHARACTER::SetCollisionSubEntityNode(const COM_INSTANCE& node) {}

}  // namespace VYN::SINT
