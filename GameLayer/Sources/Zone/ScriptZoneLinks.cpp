// The world's and the areas' links answering for SCRIPT_ZONE: an object of
// another class answers the links' defaults.
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"

namespace VYN::SINT {

namespace {

// The loaded zone a reference names (a zone that is not loaded has no
// trigger to ask), or null.
SCRIPT_ZONE* LinkedZone(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  COM_HANDLE* handle = reference.GetHandle();
  // The zone pass asks at every test: an object of the zone's own class is
  // one without a search of its class.
  if (handle->GetClassId() == SCRIPT_ZONE::CLASS_ID && handle->IsLoaded())
    if (KCOM::COMMUNICATOR* object = handle->GetInstance())
      if (object->GetDescriptor(true) == SCRIPT_ZONE::GetClassDescriptor()) return static_cast<SCRIPT_ZONE*>(object);
  return SCRIPT_ZONE::From(reference);
}

}  // namespace

bool SCRIPT_ENTITY_WORLD_LINK::IsZone(const COM_INSTANCE& entity) { return WORLD_ENTITY_LINK::IsZone(entity); }

void SCRIPT_ENTITY_WORLD_LINK::SetWorld(const COM_INSTANCE& zone, WORLD* world) {
  if (SCRIPT_ZONE* object = LinkedZone(zone)) object->SetZoneWorld(world);
}

bool SCRIPT_ENTITY_WORLD_LINK::IsActive(const COM_INSTANCE& zone) {
  SCRIPT_ZONE* object = LinkedZone(zone);
  return object != nullptr && object->IsActive();
}

int32_t SCRIPT_ENTITY_WORLD_LINK::UpdateObjectState(const COM_INSTANCE& zone, const COM_INSTANCE& entity,
                                                    const COM_INSTANCE& node, const KCORE::AABB& box,
                                                    float heading) {
  SCRIPT_ZONE* object = LinkedZone(zone);
  if (object == nullptr) return SZE_NONE;
  return object->UpdateObjectState(node, object->GetNodeHandle(), box, heading);
}

void SCRIPT_ENTITY_WORLD_LINK::RemoveEntityState(const COM_INSTANCE& zone, const COM_INSTANCE& entity) {
  if (SCRIPT_ZONE* object = LinkedZone(zone)) object->RemoveEntityState(entity);
}

int32_t SCRIPT_ENTITY_WORLD_LINK::UpdateEntityState(const COM_INSTANCE& zone, const COM_INSTANCE& entity) {
  SCRIPT_ZONE* object = LinkedZone(zone);
  return object != nullptr ? object->UpdateEntityState(entity) : SZE_NONE;
}

void SCRIPT_ENTITY_WORLD_LINK::OnZoneOccupied(const COM_INSTANCE& zone, const ZONE_EVENT& event) {
  if (SCRIPT_ZONE* object = LinkedZone(zone)) object->OnZoneOccupied(event);
}

void SCRIPT_ENTITY_WORLD_LINK::OnEntityEnter(const COM_INSTANCE& zone, const ZONE_EVENT& event) {
  if (SCRIPT_ZONE* object = LinkedZone(zone)) object->OnEntityEnter(event);
}

void SCRIPT_ENTITY_WORLD_LINK::OnEntityExit(const COM_INSTANCE& zone, const ZONE_EVENT& event) {
  if (SCRIPT_ZONE* object = LinkedZone(zone)) object->OnEntityExit(event);
}

void SCRIPT_ENTITY_WORLD_LINK::OnZoneEmptied(const COM_INSTANCE& zone, const ZONE_EVENT& event) {
  if (SCRIPT_ZONE* object = LinkedZone(zone)) object->OnZoneEmptied(event);
}

GUID SCRIPT_ENTITY_AREA_LINK::GetZoneGuid(const COM_INSTANCE& zone) {
  if (SCRIPT_ZONE* object = LinkedZone(zone)) return object->GetGuid();
  return AREA_ENTITY_LINK::GetZoneGuid(zone);
}

}  // namespace VYN::SINT
