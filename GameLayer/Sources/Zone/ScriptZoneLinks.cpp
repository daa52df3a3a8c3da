// The world's and the areas' links answering for SCRIPT_ZONE: an object of
// another class answers the links' defaults.
#include <optional>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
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

// One zone of a pass of zone tests as its first test found it: its trigger,
// its node's placement and where its volumes' shapes begin in the pass's
// copy (no trigger: every test answers SZE_NONE).
struct PASS_ZONE {
  bool found = false;
  M3D::TRIGGER* trigger = nullptr;
  std::optional<M3D::TRIGGER::PLACEMENT> placement;
  size_t firstShape = 0;
};

// The zones of the pass, and their shapes side by side in the order the
// zones were found: the tests read them in a row.
struct ZONE_PASS_STATE {
  std::vector<PASS_ZONE> zones;
  std::vector<HEXAHEDRON> shapes;
};

ZONE_PASS_STATE& ZonePass() {
  static ZONE_PASS_STATE state;
  return state;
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

void SCRIPT_ENTITY_WORLD_LINK::BeginZoneTests(size_t count) {
  ZONE_PASS_STATE& state = ZonePass();
  state.zones.assign(count, PASS_ZONE());
  state.shapes.clear();
}

void SCRIPT_ENTITY_WORLD_LINK::UpdateObjectStates(COM_HANDLE* const* zones, const uint8_t* tested, size_t count,
                                                  const COM_INSTANCE& entity, const COM_INSTANCE& node,
                                                  const KCORE::AABB& box, float heading, int32_t* codes) {
  ZONE_PASS_STATE& state = ZonePass();
  std::vector<PASS_ZONE>& pass = state.zones;
  if (count > pass.size()) {
    WORLD_ENTITY_LINK::UpdateObjectStates(zones, tested, count, entity, node, box, heading, codes);
    return;
  }
  const uint32_t key = node.IsNull() ? 0 : node.GetWord();
  for (size_t i = 0; i < count; ++i) {
    codes[i] = SZE_NONE;
    if (tested[i] == 0) continue;
    PASS_ZONE& zone = pass[i];
    if (!zone.found) {
      // What SCRIPT_ZONE::UpdateObjectState looks up at every test.
      zone.found = true;
      if (SCRIPT_ZONE* object = LinkedZone(BORROWED_INSTANCE(zones[i]))) {
        M3D::TRIGGER* trigger = object->GetTrigger();
        const COM_INSTANCE& zoneNode = object->GetNodeHandle();
        M3D::NODE* placed = zoneNode.IsNull() ? nullptr : M3D::NODE::From(zoneNode);
        if (trigger != nullptr && placed != nullptr) {
          zone.trigger = trigger;
          zone.placement.emplace(*placed);
          zone.firstShape = state.shapes.size();
          trigger->AppendVolumeShapes(state.shapes);
          zone.placement->shapeCount = state.shapes.size() - zone.firstShape;
        }
      }
    }
    if (zone.trigger != nullptr && !node.IsNull()) {
      zone.placement->shapes = state.shapes.data() + zone.firstShape;
      codes[i] = zone.trigger->UpdateObjectState(key, *zone.placement, box, heading);
    }
  }
}

void SCRIPT_ENTITY_WORLD_LINK::EndZoneTests() {
  ZonePass().zones.clear();
  ZonePass().shapes.clear();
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
