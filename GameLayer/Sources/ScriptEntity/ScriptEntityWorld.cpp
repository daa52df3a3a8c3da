// SCRIPT_ENTITY_ABC in its world or area: entry and exit, zone triggering,
// and the world's link to the entities.
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourUpdateList.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/ZoneTestSubject.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Moves a script entity in and out of its world and connects it to zone triggering. World and area
// are held as ids and resolved at each use, and GetServingWorld falls back from the entity's own
// world to its area's. OnAddedToWorld loads, activates, attaches and registers; OnRemovedFromWorld
// detaches and unregisters, and SEF_IN_WORLD makes a repeated call to either return at once. The
// two link classes forward calls on a COM_INSTANCE to the entity behind it, and the install
// functions put their static objects in place and take them back.
bool IsFullPlacementId(const COM_ID& id) { return id.GetClassId() != 0 && id.GetObjectId() != 0; }

// The area's world, or null.
WORLD* WorldOfArea(const COM_INSTANCE& area) {
  AREA* object = AREA::From(area);
  return object != nullptr ? object->GetWorld() : nullptr;
}

// The link declares its class id separately from the entity class, so the build stops if the two
// ever differ.
static_assert(WORLD_ENTITY_LINK::ENTITY_CLASS_ID == SCRIPT_ENTITY_ABC::CLASS_ID);

// Both links are installed by address, and UninstallScriptEntityHooks recognises them by that same
// address.
SCRIPT_ENTITY_WORLD_LINK s_scriptEntityWorldLink;
SCRIPT_ENTITY_AREA_LINK s_scriptEntityAreaLink;

}  // namespace

// ---------------------------------------------------------------------------
// World and area

WORLD* SCRIPT_ENTITY_ABC::GetWorld() {
  // Both halves of the id must be non-zero: class 7 with object 0 counts as no world, and no
  // lookup is made.
  if (!IsFullPlacementId(m_worldId)) return nullptr;
  COM_INSTANCE world;
  world.SetFromComID(m_worldId);
  return world.IsNull() || world.GetCommunicator(0) == nullptr ? nullptr : WORLD::From(world);
}

COM_INSTANCE SCRIPT_ENTITY_ABC::GetArea() {
  COM_INSTANCE area;
  if (!IsFullPlacementId(m_areaId)) return area;
  area.SetFromComID(m_areaId);
  // A reference without a communicator is cleared, so callers need only one test for "no area".
  if (!area.IsNull() && area.GetCommunicator(0) == nullptr) area.Clear();
  return area;
}

// Tests the stored id only, so it can be true while GetWorld returns null because the id resolves
// to nothing.
bool SCRIPT_ENTITY_ABC::HasWorld() const { return IsFullPlacementId(m_worldId); }
bool SCRIPT_ENTITY_ABC::HasArea() const { return IsFullPlacementId(m_areaId); }

WORLD* SCRIPT_ENTITY_ABC::GetServingWorld() {
  // The entity's own world wins; the area is consulted only when that world cannot be resolved.
  // Null means neither gave one.
  if (WORLD* world = GetWorld()) return world;
  return WorldOfArea(GetArea());
}

void SCRIPT_ENTITY_ABC::OnAddedToWorld() {
  if (HasFlag(SEF_IN_WORLD)) return;
  // The world id takes precedence: an entity with both ids goes through this branch, and its area
  // is not asked whether it is active.
  if (HasWorld()) {
    if (!AreResourcesLoaded()) LoadResources(nullptr, false);
    ActivateNode();
    M3D::NODE* parent = M3D::NODE::From(m_parentNode);
    M3D::NODE* node = GetNode();
    // A parent that does not resolve is treated like no parent, and the node goes to the world's
    // root instead.
    if (parent != nullptr && node != nullptr) {
      parent->AttachChild(m_node, false);
      node->SetFlag(NODE_FOLLOWS_ZONES, false);
    } else if (node != nullptr) {
      // HasWorld checked only the id, so the world can still be null here; the node then stays
      // unattached while the remaining steps run.
      if (WORLD* world = GetWorld()) world->AttachToRoot(m_node);
      node->SetFlag(NODE_REZONE_AT_UPDATE, true);
    }
    OnNodeAttached();
    if (HasFlag(SEF_TRIGGERS_ZONES))
      if (WORLD* world = GetServingWorld()) world->RegisterTriggeringEntity(COM_INSTANCE(this));
  } else if (HasArea()) {
    // Loading and activation come before the area is examined, so they happen for an inactive area
    // as well.
    if (!AreResourcesLoaded()) LoadResources(nullptr, false);
    ActivateNode();
    const COM_INSTANCE area = GetArea();
    AREA* object = AREA::From(area);
    // With an inactive or unresolved area the node is not attached and no zone triggering is
    // registered, yet OnEnterWorld and SEF_IN_WORLD below still follow. A later call then returns
    // at the top until OnRemovedFromWorld clears the flag.
    if (object != nullptr && object->IsActive()) {
      M3D::NODE* parent = M3D::NODE::From(m_parentNode);
      M3D::NODE* node = GetNode();
      if (parent != nullptr && node != nullptr) {
        parent->AttachChild(m_node, false);
        node->SetFlag(NODE_FOLLOWS_ZONES, false);
      } else if (node != nullptr) {
        if (WORLD* world = WorldOfArea(area)) world->AttachToRoot(m_node);
      }
      OnNodeAttached();
      RegisterZoneTriggering();
    }
  } else {
    // Neither a world nor an area: nothing is linked, so the entity is not
    // in a world.
    LogWarning("SCRIPT_ENTITY_ABC::OnAddedToWorld : entity %d_%d has neither a world nor an area",
               GetHandle() != nullptr ? GetHandle()->GetClassId() : 0,
               LogId());
    // Returning before the flag is set lets a later call try again once the entity has an id.
    return;
  }
  // The flag is set only after this call, so code run by OnEnterWorld finds SEF_IN_WORLD not yet
  // set by this entry.
  OnEnterWorld();
  SetFlag(SEF_IN_WORLD, true);
}

void SCRIPT_ENTITY_ABC::OnRemovedFromWorld() {
  if (!HasFlag(SEF_IN_WORLD)) return;
  if (M3D::NODE* node = GetLoadedNode()) node->DetachFromFather();
  // Cleared before the notifications below, so OnNodeDetached and OnLeaveWorld run with the entity
  // already marked as out of the world.
  SetFlag(SEF_IN_WORLD, false);
  RemoveMappedSounds();
  OnNodeDetached();
  // SEF_TRIGGERS_ZONES itself stays set, which is what makes the next OnAddedToWorld register the
  // entity again.
  if (HasFlag(SEF_TRIGGERS_ZONES))
    if (WORLD* world = GetServingWorld()) world->UnregisterTriggeringEntity(COM_INSTANCE(this));
  OnLeaveWorld();
}

// ---------------------------------------------------------------------------
// Zone triggering

void SCRIPT_ENTITY_ABC::RegisterZoneTriggering() {
  if (!HasFlag(SEF_TRIGGERS_ZONES)) return;
  if (WORLD* world = GetServingWorld()) world->RegisterTriggeringEntity(COM_INSTANCE(this));
}

void SCRIPT_ENTITY_ABC::UnregisterZoneTriggering() {
  if (!HasFlag(SEF_TRIGGERS_ZONES)) return;
  if (WORLD* world = GetServingWorld()) world->UnregisterTriggeringEntity(COM_INSTANCE(this));
}

// Acts only on a change of the flag, so repeating the same value neither registers nor unregisters
// twice.
void SCRIPT_ENTITY_ABC::SetZoneTriggeringFlag(bool on) {
  if (HasFlag(SEF_TRIGGERS_ZONES) && !on) {
    // Must come before the flag is cleared, because UnregisterZoneTriggering returns at once
    // without it.
    UnregisterZoneTriggering();
    SetFlag(SEF_TRIGGERS_ZONES, false);
  } else if (!HasFlag(SEF_TRIGGERS_ZONES) && on) {
    // Must come before registering, for RegisterZoneTriggering also tests the flag.
    SetFlag(SEF_TRIGGERS_ZONES, true);
    RegisterZoneTriggering();
  }
}

void SCRIPT_ENTITY_ABC::SetTriggersZones(bool on) {
  SetZoneTriggeringFlag(on);
  // These two flags are written on every call, even when zone triggering already had the requested
  // value.
  SetFlag(SEF_DRIVES_CAMERA_ZONES | SEF_GAMEPLAY_CONTROLLED, on);
}

// Makes the world forget the entity in its zones, whether or not SEF_TRIGGERS_ZONES is set. The
// world method of the same name is called by RetestZones instead.
void SCRIPT_ENTITY_ABC::RetriggerZones() {
  if (WORLD* world = GetServingWorld()) world->ForgetEntityInZones(COM_INSTANCE(this));
}

void SCRIPT_ENTITY_ABC::RetestZones() {
  if (!HasFlag(SEF_TRIGGERS_ZONES)) return;
  if (WORLD* world = GetServingWorld()) world->RetriggerZones(COM_INSTANCE(this));
}

// ---------------------------------------------------------------------------
// The world's link

uint32_t SCRIPT_ENTITY_WORLD_LINK::GetFlags(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity);
  // An object that is no script entity gets the base link's answer; the setters of this class do
  // nothing for one.
  return e != nullptr ? e->GetFlags() : WORLD_ENTITY_LINK::GetFlags(entity);
}
void SCRIPT_ENTITY_WORLD_LINK::SetFlags(const COM_INSTANCE& entity, uint32_t flags) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->SetFlags(flags);
}
COM_ID SCRIPT_ENTITY_WORLD_LINK::GetWorldId(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity);
  return e != nullptr ? e->GetWorldId() : COM_ID();
}
void SCRIPT_ENTITY_WORLD_LINK::SetWorldId(const COM_INSTANCE& entity, const COM_ID& world) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->SetWorldId(world);
}
COM_ID SCRIPT_ENTITY_WORLD_LINK::GetAreaId(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity);
  return e != nullptr ? e->GetAreaId() : COM_ID();
}
void SCRIPT_ENTITY_WORLD_LINK::SetAreaId(const COM_INSTANCE& entity, const COM_ID& area) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->SetAreaId(area);
}
uint32_t SCRIPT_ENTITY_WORLD_LINK::GetTriggerChannel(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity);
  // GetZoneTestSubject fills its channel with the same conversion, so a change here must be made
  // there too.
  return e != nullptr ? static_cast<uint32_t>(e->GetZoneGroup()) : WORLD_ENTITY_LINK::GetTriggerChannel(entity);
}
// The mode argument is ignored; only the flag reaches LoadResources, where OnAddedToWorld passes
// false.
void SCRIPT_ENTITY_WORLD_LINK::AttachToParent(const COM_INSTANCE& entity, int32_t, bool flag) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->LoadResources(nullptr, flag);
}
void SCRIPT_ENTITY_WORLD_LINK::ActivateNode(const COM_INSTANCE& entity) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->ActivateNode();
}
void SCRIPT_ENTITY_WORLD_LINK::OnEnterWorld(const COM_INSTANCE& entity) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->OnNodeAttached();
}
void SCRIPT_ENTITY_WORLD_LINK::OnAddedToWorld(const COM_INSTANCE& entity) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->OnAddedToWorld();
}
void SCRIPT_ENTITY_WORLD_LINK::OnRemovedFromWorld(const COM_INSTANCE& entity) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->OnRemovedFromWorld();
}
void SCRIPT_ENTITY_WORLD_LINK::PauseAnimation(const COM_INSTANCE& entity) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->StopAnimation();
}
void SCRIPT_ENTITY_WORLD_LINK::DeactivateNode(const COM_INSTANCE& entity) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->DeactivateNode();
}
void SCRIPT_ENTITY_WORLD_LINK::OnLeaveWorld(const COM_INSTANCE& entity) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->OnNodeDetached();
}
COM_INSTANCE SCRIPT_ENTITY_WORLD_LINK::GetNodeHandle(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity);
  return e != nullptr ? e->GetNodeHandle() : COM_INSTANCE();
}
bool SCRIPT_ENTITY_WORLD_LINK::GetBoundingBox(const COM_INSTANCE& entity, KCORE::AABB& box) {
  SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity);
  // On false the box is left as the caller passed it.
  if (e == nullptr || e->GetNode() == nullptr) return false;
  e->GetZoneTestBox(box);
  return true;
}
bool SCRIPT_ENTITY_WORLD_LINK::GetZoneTestSubject(const COM_INSTANCE& entity, ZONE_TEST_SUBJECT& out) {
  // What GetNodeHandle, GetBoundingBox and GetTriggerChannel answer, with
  // the entity looked up once.
  COM_HANDLE* entityHandle = entity.IsNull() ? nullptr : entity.GetHandle();
  SUBJECT_LOOKUP* kept = nullptr;
  // Outside a pass nothing is kept, and each call looks the entity up afresh.
  if (m_zoneTestsRunning) {
    // Places follow the order of asking: the third request of a pass uses index 2. The list grows
    // only when a pass asks for more places than it has, and growth can move the entries, so this
    // pointer must not outlive the call.
    if (m_nextSubject == m_subjects.size()) m_subjects.emplace_back();
    kept = &m_subjects[m_nextSubject++];
  }
  SCRIPT_ENTITY_ABC* e = nullptr;
  // A place is reused only for the same handle with both counts unchanged; if index 2 held one
  // entity and another now asks there, it is looked up again. The looked test keeps a fresh entry,
  // whose handle is null, from matching a null entity.
  if (kept != nullptr && kept->looked && kept->handle == entityHandle &&
      kept->instanceEpoch == COM_HANDLE::GetInstanceEpoch() &&
      kept->bindingEpoch == SCRIPT_ENTITY_ABC::GetNodeBindingEpoch()) {
    // This may be null: that an object is no script entity is remembered too, and the call then
    // ends in false below.
    e = kept->object;
    out.node = kept->node;
    out.loadedNode = kept->loadedNode;
  } else {
    e = SCRIPT_ENTITY_ABC::From(entity);
    if (e != nullptr) {
      // The entity's own reference: nothing the tests run changes it.
      out.node = &e->GetNodeHandle();
      const COM_HANDLE* handle = out.node->IsNull() ? nullptr : out.node->GetHandle();
      out.loadedNode = handle != nullptr && handle->IsLoaded() && handle->GetInstance() != nullptr
                           ? M3D::NODE::From(*out.node)
                           : nullptr;
    }
    // When no entity was found, out.node and out.loadedNode still hold the caller's values, so
    // null is stored in their place.
    if (kept != nullptr) {
      // The counts as the lookup left them: what it loaded or bound is part
      // of what it found.
      *kept = SUBJECT_LOOKUP{entityHandle,
                             e,
                             e != nullptr ? out.node : nullptr,
                             e != nullptr ? out.loadedNode : nullptr,
                             COM_HANDLE::GetInstanceEpoch(),
                             SCRIPT_ENTITY_ABC::GetNodeBindingEpoch(),
                             true};
    }
  }
  if (e == nullptr) return false;
  // On this path out.node may already be filled, so callers can rely on the whole subject only
  // when the result is true.
  if (out.loadedNode == nullptr || !out.loadedNode->IsEntityLoaded()) return false;
  // Box, channel and heading are taken from the entity on every call, even after a reused lookup,
  // since neither count is tied to them.
  e->ZoneTestBoxOf(out.loadedNode, out.box);
  out.channel = static_cast<uint32_t>(e->GetZoneGroup());
  // Points into the entity, which keeps ownership of the memo.
  out.heading = &e->GetZoneHeadingMemo();
  return true;
}
void SCRIPT_ENTITY_WORLD_LINK::SetGlobalPosition(const COM_INSTANCE& entity, const VECTOR& position) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->SetGlobalPosition(POINT3D(position));
}

bool SCRIPT_ENTITY_AREA_LINK::IsAvailable(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity);
  return e != nullptr ? e->IsAvailable() : AREA_ENTITY_LINK::IsAvailable(entity);
}
void SCRIPT_ENTITY_AREA_LINK::SetUnavailable(const COM_INSTANCE& entity) {
  if (SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity)) e->SetUnavailable();
}
bool SCRIPT_ENTITY_AREA_LINK::IsExcludedOnPlatform(const COM_INSTANCE& entity, int32_t platform) {
  SCRIPT_ENTITY_ABC* e = SCRIPT_ENTITY_ABC::From(entity);
  // An object of another class is reported as not excluded, without asking the base link.
  return e != nullptr && e->IsExcludedOnPlatform(platform);
}

void InstallScriptEntityHooks() {
  WORLD_ENTITY_LINK::Install(&s_scriptEntityWorldLink);
  AREA_ENTITY_LINK::Install(&s_scriptEntityAreaLink);
  InstallBehaviourUpdateList();
}

void UninstallScriptEntityHooks() {
  // Each link is removed only if it is still the current one, so a link installed later by someone
  // else stays in place.
  if (&WORLD_ENTITY_LINK::Get() == &s_scriptEntityWorldLink) WORLD_ENTITY_LINK::Install(nullptr);
  if (&AREA_ENTITY_LINK::Get() == &s_scriptEntityAreaLink) AREA_ENTITY_LINK::Install(nullptr);
  UninstallBehaviourUpdateList();
}

}  // namespace VYN::SINT
