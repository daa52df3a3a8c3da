// The world's and the areas' links answering for SCRIPT_ZONE.
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

bool SCRIPT_ENTITY_WORLD_LINK::IsZone(const COM_INSTANCE& entity) { return WORLD_ENTITY_LINK::IsZone(entity); }
void SCRIPT_ENTITY_WORLD_LINK::SetWorld(const COM_INSTANCE& zone, WORLD* world) {}
bool SCRIPT_ENTITY_WORLD_LINK::IsActive(const COM_INSTANCE& zone) { return false; }
int32_t SCRIPT_ENTITY_WORLD_LINK::UpdateObjectState(const COM_INSTANCE& zone, const COM_INSTANCE& entity,
                                                    const COM_INSTANCE& node, const KCORE::AABB& box,
                                                    float heading) {
  return 0;
}
void SCRIPT_ENTITY_WORLD_LINK::RemoveEntityState(const COM_INSTANCE& zone, const COM_INSTANCE& entity) {}
int32_t SCRIPT_ENTITY_WORLD_LINK::UpdateEntityState(const COM_INSTANCE& zone, const COM_INSTANCE& entity) {
  return 0;
}
void SCRIPT_ENTITY_WORLD_LINK::OnZoneOccupied(const COM_INSTANCE& zone, const ZONE_EVENT& event) {}
void SCRIPT_ENTITY_WORLD_LINK::OnEntityEnter(const COM_INSTANCE& zone, const ZONE_EVENT& event) {}
void SCRIPT_ENTITY_WORLD_LINK::OnEntityExit(const COM_INSTANCE& zone, const ZONE_EVENT& event) {}
void SCRIPT_ENTITY_WORLD_LINK::OnZoneEmptied(const COM_INSTANCE& zone, const ZONE_EVENT& event) {}

GUID SCRIPT_ENTITY_AREA_LINK::GetZoneGuid(const COM_INSTANCE& zone) { return AREA_ENTITY_LINK::GetZoneGuid(zone); }

}  // namespace VYN::SINT
