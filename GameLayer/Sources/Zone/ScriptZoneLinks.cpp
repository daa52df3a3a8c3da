// The world's and the areas' links answering for SCRIPT_ZONE: an object of
// another class answers the links' defaults.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/ZoneTestSubject.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "GameLayer/Sources/Zone/ZoneHolders.h"
#include "GameLayer/Sources/Zone/ZonePassGrid.h"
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

// One zone of a pass of zone tests as its first test found it: its trigger
// and its node's placement (no trigger: every test answers SZE_NONE), and
// the pass that found it (what an earlier pass found is never read). What
// the lookup found (the zone, its node, the node's entity reference) is
// kept for the passes after, and looked up again only once the handle at
// that place, some handle's instance, some entity's node reference or the
// node's entity reference has changed since.
struct PASS_ZONE {
  uint64_t pass = 0;
  M3D::TRIGGER* trigger = nullptr;
  std::optional<M3D::TRIGGER::PLACEMENT> placement;
  COM_HANDLE* handle = nullptr;
  SCRIPT_ZONE* object = nullptr;
  M3D::NODE* placed = nullptr;
  COM_HANDLE* placedEntity = nullptr;
  uint64_t instanceEpoch = 0;
  uint64_t bindingEpoch = 0;
  bool looked = false;
  // The script entity whose zone group is the channel (null: the link's
  // default), found again once the handle or some handle's instance changed.
  COM_HANDLE* groupHandle = nullptr;
  SCRIPT_ENTITY_ABC* grouped = nullptr;
  uint64_t groupEpoch = 0;
  bool groupLooked = false;
};

// The zones of the pass. With the broad phase on,
// every zone is looked up at the pass's first test, and an entity is tested
// only against the zones its box can meet (the grid) and those that
// remember its key (`holders`: each zone's keys when the pass began, and
// every zone the entity entered since), in list order: the others would
// answer SZE_NONE and change nothing. The grid outlives the pass: the next
// pass keeps it while its zones, their positions and shapes are the same
// (`gridZones`, `gridShapes` and `gridStamps`, what it was built from: the
// shapes of the zones side by side, in list order, and the triggers' volume
// stamps).
struct ZONE_PASS_STATE {
  std::vector<PASS_ZONE> zones;
  uint64_t pass = 0;
  bool allFound = false;
  ZONE_PASS_GRID grid;
  std::vector<ZONE_PASS_GRID::ZONE> gridZones;
  std::vector<HEXAHEDRON> gridShapes;
  std::vector<uint64_t> gridStamps;
  // The largest box size, per axis, the broad phase met in this pass and in
  // the one before (0: none).
  VECTOR largest = VECTOR(0.0f, 0.0f, 0.0f);
  VECTOR largestBefore = VECTOR(0.0f, 0.0f, 0.0f);
  ZONE_HOLDERS holders;
  std::vector<uint32_t> candidates;
  // Per zone: the entity whose candidates list it (`mark` at that time).
  std::vector<uint32_t> marks;
  uint32_t mark = 0;
};

ZONE_PASS_STATE& ZonePass() {
  static ZONE_PASS_STATE state;
  return state;
}

// What SCRIPT_ZONE::UpdateObjectState looks up at every test, looked up once.
void FindPassZone(COM_HANDLE* handle, PASS_ZONE& zone, uint64_t pass) {
  if (zone.pass == pass) return;
  zone.pass = pass;
  zone.placement.reset();
  const bool kept = zone.looked && zone.handle == handle &&
                    zone.instanceEpoch == COM_HANDLE::GetInstanceEpoch() &&
                    zone.bindingEpoch == SCRIPT_ENTITY_ABC::GetNodeBindingEpoch() &&
                    (zone.placed == nullptr || zone.placed->GetEntityReference().GetHandle() == zone.placedEntity);
  if (!kept) {
    zone.looked = false;
    zone.trigger = nullptr;
    zone.object = nullptr;
    zone.placed = nullptr;
    zone.placedEntity = nullptr;
    SCRIPT_ZONE* object = LinkedZone(BORROWED_INSTANCE(handle));
    if (object != nullptr) {
      M3D::TRIGGER* trigger = object->GetTrigger();
      const COM_INSTANCE& zoneNode = object->GetNodeHandle();
      M3D::NODE* placed = zoneNode.IsNull() ? nullptr : M3D::NODE::From(zoneNode);
      zone.placed = placed;
      if (placed != nullptr) zone.placedEntity = placed->GetEntityReference().GetHandle();
      if (trigger != nullptr && placed != nullptr) {
        zone.trigger = trigger;
        zone.object = object;
      }
    }
    // Taken after the lookup: what it loaded or bound is part of what it found.
    zone.handle = handle;
    zone.instanceEpoch = COM_HANDLE::GetInstanceEpoch();
    zone.bindingEpoch = SCRIPT_ENTITY_ABC::GetNodeBindingEpoch();
    zone.looked = true;
  }
  if (zone.trigger == nullptr) return;
  zone.placement.emplace(*zone.placed);
  zone.placement->headingMemo = &zone.object->GetZoneHeadingMemo();
}

// Every zone looked up and the keys each remembers listed.
void FindAllPassZones(ZONE_PASS_STATE& state, COM_HANDLE* const* zones, size_t count) {
  state.allFound = true;
  state.holders.Clear();
  for (size_t i = 0; i < count; ++i) {
    PASS_ZONE& zone = state.zones[i];
    FindPassZone(zones[i], zone, state.pass);
    if (zone.trigger == nullptr) continue;
    for (const M3D::TRIGGER::OBJECT_STATE& held : zone.trigger->GetObjectStates())
      state.holders.Add(held.key, static_cast<uint32_t>(i), false);
  }
}

// The grid kept from an earlier pass still files these zones: the same
// triggers, their volumes unchanged since, at the same positions (bit for
// bit). It is made again, smaller, once the boxes of the pass before were
// all less than half its reach on an axis.
bool GridStillHolds(const ZONE_PASS_STATE& state) {
  if (!state.grid.IsBuilt() || state.gridZones.size() != state.zones.size()) return false;
  const VECTOR& reach = state.grid.GetReach();
  const VECTOR& before = state.largestBefore;
  if (std::max(2.0f * before.x, 1.0f) < reach.x || std::max(2.0f * before.y, 1.0f) < reach.y ||
      std::max(2.0f * before.z, 1.0f) < reach.z)
    return false;
  for (size_t i = 0; i < state.zones.size(); ++i) {
    const PASS_ZONE& zone = state.zones[i];
    const ZONE_PASS_GRID::ZONE& built = state.gridZones[i];
    if ((zone.trigger != nullptr) != built.present) return false;
    if (zone.trigger == nullptr) continue;
    if (built.identity != zone.trigger || state.gridStamps[i] != zone.trigger->GetVolumeStamp() ||
        std::memcmp(&built.position.x, &zone.placement->position.x, 3 * sizeof(float)) != 0)
      return false;
  }
  return true;
}

// The grid for boxes up to the largest of this pass and the one before (at
// least 1 on each axis), and, while it holds, never for less than it was
// built for.
void BuildPassGrid(ZONE_PASS_STATE& state) {
  const VECTOR& a = state.largest;
  const VECTOR& b = state.largestBefore;
  VECTOR reach(std::max({a.x, b.x, 1.0f}), std::max({a.y, b.y, 1.0f}), std::max({a.z, b.z, 1.0f}));
  if (state.grid.IsBuilt()) {
    const VECTOR& built = state.grid.GetReach();
    reach = VECTOR(std::max(reach.x, built.x), std::max(reach.y, built.y), std::max(reach.z, built.z));
  }
  std::vector<ZONE_PASS_GRID::ZONE>& zones = state.gridZones;
  std::vector<HEXAHEDRON>& shapes = state.gridShapes;
  zones.assign(state.zones.size(), ZONE_PASS_GRID::ZONE());
  state.gridStamps.assign(zones.size(), 0);
  shapes.clear();
  std::vector<size_t> firstShapes(zones.size(), 0);
  for (size_t i = 0; i < zones.size(); ++i) {
    const PASS_ZONE& zone = state.zones[i];
    if (zone.trigger == nullptr) continue;
    zones[i].present = true;
    zones[i].identity = zone.trigger;
    zones[i].position = zone.placement->position;
    state.gridStamps[i] = zone.trigger->GetVolumeStamp();
    firstShapes[i] = shapes.size();
    zone.trigger->AppendVolumeShapes(shapes);
    zones[i].shapeCount = shapes.size() - firstShapes[i];
  }
  for (size_t i = 0; i < zones.size(); ++i)
    if (zones[i].present) zones[i].shapes = shapes.data() + firstShapes[i];
  state.grid.Build(zones, reach);
}

}  // namespace

bool SCRIPT_ENTITY_WORLD_LINK::IsZone(const COM_INSTANCE& entity) { return WORLD_ENTITY_LINK::IsZone(entity); }

void SCRIPT_ENTITY_WORLD_LINK::SetWorld(const COM_INSTANCE& zone, WORLD* world) {
  if (SCRIPT_ZONE* object = LinkedZone(zone)) object->SetZoneWorld(world);
}

WORLD* SCRIPT_ENTITY_WORLD_LINK::GetWorld(const COM_INSTANCE& zone) {
  SCRIPT_ZONE* object = LinkedZone(zone);
  return object != nullptr ? object->GetZoneWorld() : nullptr;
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

void SCRIPT_ENTITY_WORLD_LINK::GetTriggerChannels(COM_HANDLE* const* zones, size_t count, uint32_t* out) {
  std::vector<PASS_ZONE>& pass = ZonePass().zones;
  if (!m_zoneTestsRunning || count > pass.size()) {
    WORLD_ENTITY_LINK::GetTriggerChannels(zones, count, out);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    PASS_ZONE& zone = pass[i];
    if (!zone.groupLooked || zone.groupHandle != zones[i] || zone.groupEpoch != COM_HANDLE::GetInstanceEpoch()) {
      zone.grouped = SCRIPT_ENTITY_ABC::From(BORROWED_INSTANCE(zones[i]));
      zone.groupHandle = zones[i];
      zone.groupEpoch = COM_HANDLE::GetInstanceEpoch();
      zone.groupLooked = true;
    }
    out[i] = zone.grouped != nullptr ? static_cast<uint32_t>(zone.grouped->GetZoneGroup())
                                     : WORLD_ENTITY_LINK::GetTriggerChannel(BORROWED_INSTANCE(zones[i]));
  }
}

void SCRIPT_ENTITY_WORLD_LINK::BeginZoneTests(size_t count) {
  ZONE_PASS_STATE& state = ZonePass();
  // The zones' records are kept from pass to pass, and found again.
  state.zones.resize(count);
  ++state.pass;
  state.allFound = false;
  state.holders.Clear();
  if (state.marks.size() != count) {
    state.marks.assign(count, 0);
    state.mark = 0;
  }
  state.largestBefore = state.largest;
  state.largest = VECTOR(0.0f, 0.0f, 0.0f);
  m_zoneTestsRunning = true;
  m_nextSubject = 0;
}

void SCRIPT_ENTITY_WORLD_LINK::UpdateObjectStates(COM_HANDLE* const* zones, const uint8_t* tested, size_t count,
                                                  const COM_INSTANCE& entity, const ZONE_TEST_SUBJECT& subject,
                                                  int32_t* codes, std::vector<uint32_t>& written) {
  ZONE_PASS_STATE& state = ZonePass();
  std::vector<PASS_ZONE>& pass = state.zones;
  if (count > pass.size()) {
    WORLD_ENTITY_LINK::UpdateObjectStates(zones, tested, count, entity, subject, codes, written);
    return;
  }
  // Only the codes the last call wrote are not 0.
  for (const uint32_t i : written) codes[i] = SZE_NONE;
  written.clear();
  const COM_INSTANCE& node = subject.Node();
  const KCORE::AABB& box = subject.box;
  const uint32_t key = node.IsNull() ? 0 : node.GetWord();
  // Read at the first test the box passes, as the zones' headings are.
  M3D::TRIGGER::OBJECT_HEADING heading(subject.loadedNode, subject.heading);
  auto test = [&](size_t i) {
    if (tested[i] == 0) return;
    written.push_back(static_cast<uint32_t>(i));
    PASS_ZONE& zone = pass[i];
    FindPassZone(zones[i], zone, state.pass);
    if (zone.trigger != nullptr && !node.IsNull()) {
      codes[i] = zone.trigger->UpdateObjectState(key, *zone.placement, box, heading);
      if (state.allFound && (codes[i] == SZE_ENTERED_ORIENTED || codes[i] == SZE_ENTERED_NOT_ORIENTED)) {
        state.holders.Add(key, static_cast<uint32_t>(i), true);
      }
    }
  };
  const VECTOR centre = box.GetCenter();
  const VECTOR& size = box.GetSizeVector();
  if (!s_zoneBroadPhase || node.IsNull() || !ZONE_PASS_GRID::IsFinite(centre) || !ZONE_PASS_GRID::IsFinite(size)) {
    for (size_t i = 0; i < count; ++i) test(i);
    return;
  }
  if (!state.allFound) {
    FindAllPassZones(state, zones, count);
    if (!GridStillHolds(state)) state.grid.Clear();
  }
  state.largest = VECTOR(std::max(state.largest.x, size.x), std::max(state.largest.y, size.y),
                         std::max(state.largest.z, size.z));
  if (!state.grid.IsBuilt() || !state.grid.Holds(size)) BuildPassGrid(state);
  // The candidates are the first `found` of the list, which only grows.
  std::vector<uint32_t>& candidates = state.candidates;
  if (candidates.size() < state.grid.GetMostGathered()) candidates.resize(state.grid.GetMostGathered());
  size_t found = state.grid.Gather(centre.x, centre.z, candidates.data());
  // The grid lists each zone once, in list order but for those listed
  // everywhere; the zones that remember the key join them once each.
  if (++state.mark == 0) {
    std::fill(state.marks.begin(), state.marks.end(), 0u);
    state.mark = 1;
  }
  bool ordered = true;
  for (size_t k = 0; k < found; ++k) {
    if (k > 0 && candidates[k] <= candidates[k - 1]) ordered = false;
    state.marks[candidates[k]] = state.mark;
  }
  state.holders.ForEach(key, [&](uint32_t i) {
    if (state.marks[i] == state.mark) return;
    state.marks[i] = state.mark;
    if (found > 0 && i < candidates[found - 1]) ordered = false;
    if (found == candidates.size())
      candidates.push_back(i);
    else
      candidates[found] = i;
    ++found;
  });
  const auto first = candidates.begin();
  if (!ordered) {
    std::sort(first, first + static_cast<std::ptrdiff_t>(found));
    found = static_cast<size_t>(std::unique(first, first + static_cast<std::ptrdiff_t>(found)) - first);
  }
  for (size_t k = 0; k < found; ++k) test(candidates[k]);
}

void SCRIPT_ENTITY_WORLD_LINK::EndZoneTests() {
  m_zoneTestsRunning = false;
  ZONE_PASS_STATE& state = ZonePass();
  state.allFound = false;
  state.holders.Clear();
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
