/*
 * Runs the game's worlds: which entities, areas and zones each one holds, who its player is, and
 * what happens when entities cross zones. UpdateWorlds drives a frame: each listed world tests its
 * registered entities against its active zones and queues events, then one dispatch hands the
 * queued events to the zones' handlers. Entities, areas and player followers are reached through
 * three replaceable links, so the logic here works on references, ids and flags. Handlers may add,
 * remove or destroy almost anything, hence the copied lists, the change counters and the
 * references held across calls. The rest is script bindings, fog and ambient colour, a debug grid,
 * and saving and loading a world through one record.
 */
#include "GameLayer/Sources/World/World.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/ScriptManager/RunTimeObjects.h"
#include "GameLayer/Sources/Shell/ShellViewerLink.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "GameLayer/Sources/World/WorldRecord.h"
#include "GameLayer/Sources/World/ZoneTestSubject.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"

namespace VYN::SINT {

namespace {

// ---------------------------------------------------------------- module data

// Never destroyed: a zone that goes at the program's exit, after this
// file's statics, still asks every world to forget it.
std::vector<WORLD*>& s_worlds = *new std::vector<WORLD*>();
// Shared by all worlds. The queue owns its events: QueueZoneEvent allocates them and
// ClearZoneEvents deletes them.
std::vector<ZONE_EVENT*> s_zoneEvents;
// Above 0 while handlers run. Both DispatchZoneEvents and ClearZoneEvents return at once then, so
// a handler can neither start a second dispatch nor delete the event it is being given.
int32_t s_dispatchDepth = 0;
int32_t s_currentAreaId1 = 0;
int32_t s_currentAreaId2 = 0;

// A retrigger test queues "still inside" as "entered".
int32_t RetriggerCode(int32_t code, bool retrigger) {
  // Only codes 3 to 8 are queued, so an unchanged 1 or 2 would raise nothing. A retrigger turns 1
  // into 3 and 2 into 4; the other codes pass through as they are.
  if (retrigger && code == 1) return 3;
  if (retrigger && code == 2) return 4;
  return code;
}

// Each link pointer starts at a default object and goes back to it when null is installed, so the
// accessors below can dereference it without a check.
WORLD_ENTITY_LINK s_defaultEntityLink;
WORLD_ENTITY_LINK* s_entityLink = &s_defaultEntityLink;
WORLD_AREA_LINK s_defaultAreaLink;
WORLD_AREA_LINK* s_areaLink = &s_defaultAreaLink;
WORLD_PLAYER_LINK s_defaultPlayerLink;
WORLD_PLAYER_LINK* s_playerLink = &s_defaultPlayerLink;

// The most interior lines a grid draws along one axis; a script asking for
// more gets this many.
constexpr int32_t MAX_GRID_DIVISIONS = 10000;

// What the display manager and the 2D interface read each frame.
class WORLDS_GAME_LAYER_STATE : public M3D::GAME_LAYER_STATE {
 public:
  int32_t GetAreaNumber(int32_t index) override { return WORLD::GetCurrentAreaId(index); }
  bool IsKeyboardMouseGameplayActive() override { return WORLD::IsKeyboardMouseGameplayActive(); }
};
bool s_keyboardMouseGameplayActive = false;
WORLDS_GAME_LAYER_STATE s_gameLayerState;
// The viewer reaches the world and the shell through one link.
SHELL_VIEWER_LINK s_viewerLink;

WORLD_ENTITY_LINK& Entities() { return *s_entityLink; }
WORLD_AREA_LINK& Areas() { return *s_areaLink; }
WORLD_PLAYER_LINK& Followers() { return *s_playerLink; }

bool IsSetId(const COM_ID& id) { return id.GetClassId() != 0 || id.GetObjectId() != 0; }

// Callers rely on this before they use the handle's instance: true means that the reference, its
// handle and its instance are all there and the handle counts as loaded.
bool IsLoadedReference(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.IsNull() ? nullptr : reference.GetHandle();
  return handle != nullptr && handle->IsLoaded() && handle->GetInstance() != nullptr;
}

// An empty first reference matches nothing, not even an empty second one. A camera or gameplay
// slot that follows nobody is therefore not taken for a follower of a world without a player.
bool SameObject(const COM_INSTANCE& a, const COM_INSTANCE& b) { return !a.IsNull() && a.GetHandle() == b.GetHandle(); }

bool IsZone(const COM_INSTANCE& entity) { return Entities().IsZone(entity); }

// A loaded object is a zone when its class or one of its parent classes is the zone class. Without
// an instance there is no parent chain to walk, so only the handle's own class id is compared.
bool IsZoneClass(const COM_INSTANCE& entity) {
  const COM_HANDLE* handle = entity.IsNull() ? nullptr : entity.GetHandle();
  const KCOM::COMMUNICATOR* object = handle != nullptr ? handle->GetInstance() : nullptr;
  for (const KCOM::CLASS_DESCRIPTOR* d = object != nullptr ? object->GetDescriptor() : nullptr; d != nullptr;
       d = d->GetParent())
    if (d->GetClassId() == WORLD::ZONE_CLASS_ID) return true;
  return handle != nullptr && handle->GetClassId() == WORLD::ZONE_CLASS_ID;
}

// The object's id as text, used as the name of its own save section. SaveState and LoadRecord both
// build the name here, so a change of format would leave the areas' earlier saves unfound.
VYN_STRING SectionOf(const COM_INSTANCE& object) {
  VYN_STRING text;
  if (!object.IsNull()) object.GetHandle()->GetComId().ToString(text);
  return text;
}

// A reference to the object of the id, empty (warned) when it does not
// exist.
COM_INSTANCE BoundReference(const COM_ID& id) {
  COM_INSTANCE reference(COM_SERVICE::GetHandle(id.GetClassId(), id.GetObjectId()));
  if (reference.IsNull()) LogWarning("WORLD::LoadState : %d_%d does not exist", id.GetClassId(), id.GetObjectId());
  return reference;
}


void BeginLoadingPhase() {
  if (SCRIPT_LOADING_SCREEN* screen = SCRIPT_LOADING_SCREEN::GetInstancePointer()) screen->BeginLoading();
}
void EndLoadingPhase() {
  if (SCRIPT_LOADING_SCREEN* screen = SCRIPT_LOADING_SCREEN::GetInstancePointer()) screen->EndLoading();
}

// Null unless the root node and the entity it refers to are both loaded. The fog and ambient
// setters then do nothing, and they keep no copy of the value to apply later.
M3D::ZONE* SceneGraphOf(const COM_INSTANCE& root) {
  M3D::NODE* node = IsLoadedReference(root) ? M3D::NODE::From(root) : nullptr;
  if (node == nullptr || !node->IsEntityLoaded()) return nullptr;
  return KCOM::OfClass<M3D::ZONE>(node->GetEntityReference().GetHandle()->GetInstance());
}

// ---------------------------------------------------------------- descriptor

void InitWorldClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The descriptor carries the size of a WORLD because ConstructWorld builds the object in place, in
// memory that it is handed.
KCOM::COMMUNICATOR_DESCRIPTOR s_worldDescriptor(VYN_STRING(""), WORLD::CLASS_ID, nullptr,
                                                static_cast<int32_t>(sizeof(WORLD)), &InitWorldClass,
                                                VYN_STRING(""));

int32_t ConstructWorld(void* self, void*, void* arguments) {
  new (self) WORLD(&s_worldDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Ends the object without freeing its memory, the counterpart of the placement new above. The cast
// goes through the COMMUNICATOR base first, so that the pointer is adjusted properly to the WORLD.
int32_t DestructWorld(void* self, void*, void*) {
  static_cast<WORLD*>(static_cast<KCOM::COMMUNICATOR*>(self))->~WORLD();
  return 0;
}

// Script methods act on the world the reference names.
WORLD* WorldOf(void* self) {
  // Here self points to a reference, not to the world. When it names no loaded world the script
  // methods still read their argument and return 0; those with a result store false or an empty
  // reference.
  return self != nullptr ? WORLD::From(*static_cast<COM_INSTANCE*>(self)) : nullptr;
}

template <int32_t N>
int32_t WorldMethod(void* self, void* result, void* arguments);

#define VYN_WORLD_METHOD(N) \
  template <>               \
  int32_t WorldMethod<N>(void* self, void* result, void* arguments)

// The world keeps only entities and areas of the classes its links serve:
// any other object (the world itself) is warned and taken as none.
VYN_WORLD_METHOD(16) {
  const COM_INSTANCE entity = KSERV::ARGUMENT_READER(arguments).ObjectOfClass(Entities().GetEntityClassId());
  if (WORLD* w = WorldOf(self)) w->AddEntity(entity);
  return 0;
}
// Removal takes an object of any class: one that is not listed is simply not found. Only the
// methods that add check the class first.
VYN_WORLD_METHOD(17) {
  const COM_INSTANCE entity = KSERV::ARGUMENT_READER(arguments).Object();
  if (WORLD* w = WorldOf(self)) w->RemoveEntity(entity);
  return 0;
}
VYN_WORLD_METHOD(18) {
  const COM_INSTANCE area = KSERV::ARGUMENT_READER(arguments).ObjectOfClass(Areas().GetAreaClassId());
  if (WORLD* w = WorldOf(self)) w->AddArea(area, true, true);
  return 0;
}
VYN_WORLD_METHOD(19) {
  const COM_INSTANCE area = KSERV::ARGUMENT_READER(arguments).Object();
  if (WORLD* w = WorldOf(self)) w->RemoveArea(area);
  return 0;
}
VYN_WORLD_METHOD(20) { return 0; }
VYN_WORLD_METHOD(21) {
  const COM_INSTANCE entity = KSERV::ARGUMENT_READER(arguments).Object();
  if (WORLD* w = WorldOf(self)) w->CenterEntity(entity);
  return 0;
}
VYN_WORLD_METHOD(22) {
  WORLD* w = WorldOf(self);
  KSERV::StoreReferenceResult(result, w != nullptr ? w->GetRootNode() : COM_INSTANCE());
  return 0;
}
VYN_WORLD_METHOD(23) {
  const COLOR colour(KSERV::ARGUMENT_READER(arguments).Word());
  if (WORLD* w = WorldOf(self)) w->SetAmbientColor(colour);
  return 0;
}
VYN_WORLD_METHOD(24) {
  const bool on = KSERV::ARGUMENT_READER(arguments).Bool();
  if (WORLD* w = WorldOf(self)) w->SetFogEnabled(on);
  return 0;
}
VYN_WORLD_METHOD(25) {
  const COLOR colour(KSERV::ARGUMENT_READER(arguments).Word());
  if (WORLD* w = WorldOf(self)) w->SetFogColor(colour);
  return 0;
}
VYN_WORLD_METHOD(26) {
  const float value = KSERV::ARGUMENT_READER(arguments).Float();
  if (WORLD* w = WorldOf(self)) w->SetFogNear(value);
  return 0;
}
VYN_WORLD_METHOD(27) {
  const float value = KSERV::ARGUMENT_READER(arguments).Float();
  if (WORLD* w = WorldOf(self)) w->SetFogFar(value);
  return 0;
}
VYN_WORLD_METHOD(28) {
  const float size = KSERV::ARGUMENT_READER(arguments).Float();
  if (WORLD* w = WorldOf(self)) w->SetGridSize(size);
  return 0;
}
VYN_WORLD_METHOD(29) {
  const int32_t divisions = KSERV::ARGUMENT_READER(arguments).Int();
  if (WORLD* w = WorldOf(self)) w->SetGridDivisions(divisions);
  return 0;
}
VYN_WORLD_METHOD(30) {
  const COLOR colour(KSERV::ARGUMENT_READER(arguments).Word());
  if (WORLD* w = WorldOf(self)) w->SetGridColor(colour);
  return 0;
}
VYN_WORLD_METHOD(31) {
  if (WORLD* w = WorldOf(self)) w->ShowGrid();
  return 0;
}
VYN_WORLD_METHOD(32) {
  if (WORLD* w = WorldOf(self)) w->HideGrid();
  return 0;
}
VYN_WORLD_METHOD(33) {
  if (WORLD* w = WorldOf(self)) w->Clear();
  return 0;
}
VYN_WORLD_METHOD(40) {
  const COM_INSTANCE entity = KSERV::ARGUMENT_READER(arguments).Object();
  WORLD* w = WorldOf(self);
  KSERV::StoreBoolResult(result, w != nullptr && w->SetPlayer(entity));
  return 0;
}
VYN_WORLD_METHOD(41) {
  WORLD* w = WorldOf(self);
  KSERV::StoreReferenceResult(result, w != nullptr ? w->GetPlayer() : COM_INSTANCE());
  return 0;
}
VYN_WORLD_METHOD(42) {
  if (WORLD* w = WorldOf(self)) w->RunAreaActivatedEvents();
  return 0;
}
// Unlike method 18 this does not activate the area: it is listed and given its world, with the
// event asked for.
VYN_WORLD_METHOD(43) {
  const COM_INSTANCE area = KSERV::ARGUMENT_READER(arguments).ObjectOfClass(Areas().GetAreaClassId());
  if (WORLD* w = WorldOf(self)) w->AttachArea(area, true);
  return 0;
}
VYN_WORLD_METHOD(44) {
  if (WORLD* w = WorldOf(self)) w->ClearPlayer();
  return 0;
}

#undef VYN_WORLD_METHOD

void InitWorldClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructWorld, &DestructWorld);
  KCOM::CLASS_DESCRIPTOR* nodeClass = M3D::NODE::GetClassDescriptor();
  // A method's number is its place in this table counted from METHOD_ADD_ENTITY, so inserting or
  // dropping an entry renumbers all that follow. Entries 18 to 23 repeat the add and remove
  // methods under further numbers, which keeps WorldMethod<40> 24 places after WorldMethod<16>.
  const METHOD_CALLBACK methods[] = {
      &WorldMethod<16>, &WorldMethod<17>, &WorldMethod<18>, &WorldMethod<19>, &WorldMethod<20>, &WorldMethod<21>,
      &WorldMethod<22>, &WorldMethod<23>, &WorldMethod<24>, &WorldMethod<25>, &WorldMethod<26>, &WorldMethod<27>,
      &WorldMethod<28>, &WorldMethod<29>, &WorldMethod<30>, &WorldMethod<31>, &WorldMethod<32>, &WorldMethod<33>,
      &WorldMethod<16>, &WorldMethod<16>, &WorldMethod<16>, &WorldMethod<17>, &WorldMethod<17>, &WorldMethod<17>,
      &WorldMethod<40>, &WorldMethod<41>, &WorldMethod<42>, &WorldMethod<43>, &WorldMethod<44>};
  int32_t number = WORLD::METHOD_ADD_ENTITY;
  for (METHOD_CALLBACK method : methods) {
    // Only the two methods that return an object name a result class; the player is declared with
    // the base class.
    KCOM::CLASS_DESCRIPTOR* resultClass = nullptr;
    if (number == WORLD::METHOD_GET_ROOT_NODE) resultClass = nodeClass;
    if (number == WORLD::METHOD_GET_PLAYER) resultClass = KCOM::COMMUNICATOR::GetClassDescriptor();
    KSERV::AddScriptMethod(descriptor, number++, method, resultClass);
  }
}

}  // namespace

// ---------------------------------------------------------------- links

COM_INSTANCE WORLD_ENTITY_LINK::GetNodeHandle(const COM_INSTANCE&) { return COM_INSTANCE(); }
bool WORLD_ENTITY_LINK::IsZone(const COM_INSTANCE& entity) { return IsZoneClass(entity); }
// False means that the entity is left out of zone tests for now: it has no loaded node, the node's
// entity is not loaded, or there is no bounding box. The node pointer aims at heldNode inside the
// same subject. A null heading makes the tester ask the node for its angle.
bool WORLD_ENTITY_LINK::GetZoneTestSubject(const COM_INSTANCE& entity, ZONE_TEST_SUBJECT& out) {
  out.heldNode = GetNodeHandle(entity);
  out.node = &out.heldNode;
  out.loadedNode = IsLoadedReference(out.heldNode) ? M3D::NODE::From(out.heldNode) : nullptr;
  if (out.loadedNode == nullptr || !out.loadedNode->IsEntityLoaded()) return false;
  if (!GetBoundingBox(entity, out.box)) return false;
  out.channel = GetTriggerChannel(entity);
  out.heading = nullptr;
  return true;
}
void WORLD_ENTITY_LINK::GetTriggerChannels(COM_HANDLE* const* zones, size_t count, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = GetTriggerChannel(BORROWED_INSTANCE(zones[i]));
}
// Needs a subject that GetZoneTestSubject accepted, since loadedNode is used unchecked. All codes
// are set, 0 for zones not tested, while written lists the tested indexes in ascending order, also
// those whose code came out 0. With tested 1, 0, 1 it holds 0 and 2.
void WORLD_ENTITY_LINK::UpdateObjectStates(COM_HANDLE* const* zones, const uint8_t* tested, size_t count,
                                           const COM_INSTANCE& entity, const ZONE_TEST_SUBJECT& subject,
                                           int32_t* codes, std::vector<uint32_t>& written) {
  const float heading = subject.loadedNode->GetGlobalHeadingAngle();
  written.clear();
  for (size_t i = 0; i < count; ++i) {
    codes[i] = tested[i] != 0
                   ? UpdateObjectState(BORROWED_INSTANCE(zones[i]), entity, subject.Node(), subject.box, heading)
                   : 0;
    if (tested[i] != 0) written.push_back(static_cast<uint32_t>(i));
  }
}
COM_INSTANCE WORLD_ENTITY_LINK::CreatePrimitiveSet() {
  return CreateRunTimeObject(WORLD::PRIMITIVE_SET_CLASS_ID);
}
WORLD_ENTITY_LINK& WORLD_ENTITY_LINK::Get() { return *s_entityLink; }
// The link is not owned: whoever installs it must keep it alive until another link, or null for
// the default, takes its place.
void WORLD_ENTITY_LINK::Install(WORLD_ENTITY_LINK* link) {
  s_entityLink = link != nullptr ? link : &s_defaultEntityLink;
}
WORLD_AREA_LINK& WORLD_AREA_LINK::Get() { return *s_areaLink; }
void WORLD_AREA_LINK::Install(WORLD_AREA_LINK* link) { s_areaLink = link != nullptr ? link : &s_defaultAreaLink; }
COM_INSTANCE WORLD_PLAYER_LINK::GetCameraSystemTarget(int32_t) { return COM_INSTANCE(); }
COM_INSTANCE WORLD_PLAYER_LINK::GetCameraSystemCamera(int32_t) { return COM_INSTANCE(); }
COM_INSTANCE WORLD_PLAYER_LINK::GetControlledEntity(int32_t) { return COM_INSTANCE(); }
WORLD_PLAYER_LINK& WORLD_PLAYER_LINK::Get() { return *s_playerLink; }
void WORLD_PLAYER_LINK::Install(WORLD_PLAYER_LINK* link) {
  s_playerLink = link != nullptr ? link : &s_defaultPlayerLink;
}

// ---------------------------------------------------------------- life

KCOM::COMMUNICATOR_DESCRIPTOR* WORLD::GetClassDescriptor() { return &s_worldDescriptor; }

WORLD* WORLD::From(const COM_INSTANCE& reference) {
  if (!IsLoadedReference(reference)) return nullptr;
  return KCOM::OfClass<WORLD>(reference.GetHandle()->GetInstance());
}

// Searches the living worlds only, and skips one without a handle, which has no id to compare.
WORLD* WORLD::FindById(const COM_ID& id) {
  for (WORLD* world : s_worlds)
    if (world->GetHandle() != nullptr && world->GetHandle()->GetComId() == id) return world;
  return nullptr;
}

// Builds the root node, gives it a scene graph as its entity and adds it to the engine. The world
// is listed even when the node could not be made; the methods that use the root check for that
// themselves.
WORLD::WORLD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {
  if (m_rootNode.CreateNewFromDescriptor(M3D::NODE::GetClassDescriptor(), VYN_STRING(""))) {
    COM_INSTANCE sceneGraph;
    if (sceneGraph.CreateNewFromDescriptor(M3D::SCENE_GRAPH::GetClassDescriptor(), VYN_STRING("")))
      if (M3D::NODE* root = M3D::NODE::From(m_rootNode)) root->SetEntityReference(sceneGraph);
    if (M3D::MOTEUR_3D* engine = M3D::MOTEUR_3D::GetInstancePointer()) engine->AddNode(m_rootNode);
  }
  s_worlds.push_back(this);
}

WORLD::~WORLD() {
  Clear();
  // A zone still listed or held here forgets the world, which it would
  // otherwise name when it leaves: one tested here goes to another world
  // that holds it, or to none.
  std::vector<COM_HANDLE*> zones(m_zones);
  // Inactive zones are held without being listed for tests, so the holders are added to the list,
  // each zone once.
  for (const auto& [zone, holder] : m_zoneHolders)
    if (std::find(zones.begin(), zones.end(), zone) == zones.end()) zones.push_back(zone);
  m_zoneHolders.clear();
  for (COM_HANDLE* zone : zones) {
    // The lists keep bare handles, not references, so the address is checked before anything is
    // read through it.
    if (!COM_HANDLE::IsHandleAddress(zone) || !zone->IsLoaded()) continue;
    const BORROWED_INSTANCE reference(zone);
    // A zone that is now tested in another world stays with that one.
    WORLD* current = Entities().GetWorld(reference);
    if (current == nullptr || current == this) HandZoneOn(reference);
  }
  m_entities.clear();
  m_areas.clear();
  if (M3D::MOTEUR_3D* engine = M3D::MOTEUR_3D::GetInstancePointer())
    if (!m_rootNode.IsNull()) engine->RemoveNode(m_rootNode);
  s_worlds.erase(std::remove(s_worlds.begin(), s_worlds.end(), this), s_worlds.end());
  m_player.Clear();
  m_gridSet.Clear();
  // A node left under the root (the grid's, shown and never hidden) holds
  // the root through its father link: a tree that only its own links hold
  // goes with the world.
  M3D::NODE::ReleaseTreeReference(m_rootNode);
  m_triggering.clear();
  m_zones.clear();
  m_zoneHolders.clear();
  ++m_triggeringChanges;
  ++m_zoneChanges;
}

const std::vector<WORLD*>& WORLD::GetWorlds() { return s_worlds; }

// ---------------------------------------------------------------- entities

bool WORLD::ContainsEntity(const COM_INSTANCE& entity) const {
  for (const COM_INSTANCE& e : m_entities)
    if (e == entity) return true;
  return false;
}

// Lists the entity, takes it out of the world it was in, then attaches, activates and announces it
// here. Null and already listed references are ignored. One that cannot be loaded stays listed,
// but none of the later steps run for it.
void WORLD::AddEntity(const COM_INSTANCE& reference) {
  if (reference.IsNull() || ContainsEntity(reference)) return;
  const COM_INSTANCE entity(reference);
  m_entities.push_back(entity);
  if (entity.GetCommunicator(0) == nullptr || !IsLoadedReference(entity)) return;
  WORLD_ENTITY_LINK& link = Entities();
  // The former world must let go before the new id is set, because its RemoveEntity ends by
  // blanking the entity's world id. An entity that has an area but no world stops here: listed,
  // yet neither attached nor announced by this world.
  const COM_ID worldId = link.GetWorldId(entity);
  if (IsSetId(worldId)) {
    WORLD* previous = FindById(worldId);
    if (previous != nullptr && previous != this) previous->RemoveEntity(entity);
  } else if (IsSetId(link.GetAreaId(entity))) {
    // Its area handles its activation.
    return;
  }
  link.AttachToParent(entity, 0, true);
  link.ActivateNode(entity);
  link.SetWorldId(entity, GetHandle() != nullptr ? GetHandle()->GetComId() : COM_ID());
  link.SetAreaId(entity, COM_ID());
  link.OnEnterWorld(entity);
  // RemoveEntity looks at this flag to decide whether OnRemovedFromWorld is due, so any old value
  // is cleared before OnAddedToWorld runs.
  link.SetFlags(entity, link.GetFlags(entity) & ~ENTITY_ATTACHED);
  link.OnAddedToWorld(entity);
  if ((link.GetFlags(entity) & ENTITY_TRIGGERS_ZONES) != 0) RegisterTriggeringEntity(entity);
  // The world names itself as the holder. Areas or scenes may hold the same zone under their own
  // pointers.
  if (IsZone(entity)) TakeZone(entity, this);
}

// Undoes AddEntity. An unloaded entity is only dropped from the list, as there is no object to
// call.
void WORLD::RemoveEntity(const COM_INSTANCE& reference) {
  auto found = std::find(m_entities.begin(), m_entities.end(), reference);
  if (reference.IsNull() || found == m_entities.end()) return;
  // Kept alive for the steps below.
  const COM_INSTANCE entity(reference);
  // Taken off the list before the callbacks, so a nested removal of the same entity finds nothing
  // and returns. Clear passes a reference to the list's own first element, which this erase
  // destroys; the copy above is what the later steps use.
  m_entities.erase(found);
  if (!IsLoadedReference(entity)) return;
  WORLD_ENTITY_LINK& link = Entities();
  if ((link.GetFlags(entity) & ENTITY_ATTACHED) != 0) link.OnRemovedFromWorld(entity);
  // Asked of the entity's current flags, not of the list. Unregistering an entity that was never
  // registered changes nothing.
  if ((link.GetFlags(entity) & ENTITY_TRIGGERS_ZONES) != 0) UnregisterTriggeringEntity(entity);
  // A zone an area or scene of the world holds stays in it, as does one
  // another world took.
  if (IsZone(entity)) ReleaseZone(entity, this);
  link.PauseAnimation(entity);
  link.DeactivateNode(entity);
  link.OnLeaveWorld(entity);
  link.SetWorldId(entity, COM_ID());
}

void WORLD::RemoveEntityAt(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(m_entities.size())) return;
  const COM_INSTANCE entity = m_entities[static_cast<size_t>(index)];
  RemoveEntity(entity);
}

// Empties the world but leaves it usable: first the player, then the cameras that belong to this
// world, then entities and areas.
void WORLD::Clear() {
  // An area leaving ends its script thread, whose exit method may let the
  // world go.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  ClearPlayer();
  WORLD_PLAYER_LINK& followers = Followers();
  const COM_ID self = GetHandle() != nullptr ? GetHandle()->GetComId() : COM_ID();
  for (int32_t i = 0; i < followers.GetCameraSystemCount(); ++i) {
    const COM_INSTANCE camera = followers.GetCameraSystemCamera(i);
    // The id of this world must be set as well, otherwise a world without an id would match
    // cameras that belong to no world and clear them.
    if (IsLoadedReference(camera) && Entities().GetWorldId(camera) == self && IsSetId(self))
      followers.SetCameraSystemCamera(i, COM_INSTANCE());
  }
  // The count taken at the start bounds the loop, so callbacks that add entities cannot keep it
  // going for ever, and the empty test covers callbacks that remove some. The front is read afresh
  // each time because the list may have changed.
  for (size_t n = m_entities.size(); n > 0 && !m_entities.empty(); --n) RemoveEntity(m_entities.front());
  // The argument 1 is handed on to the area link; a removal asked for through RemoveArea passes 0.
  for (size_t n = m_areas.size(); n > 0 && !m_areas.empty(); --n) RemoveAreaAt(0, 1);
}

// Puts the nodes of attached entities back under the root, then has each area refresh its scenes.
// Both loops run over copies, so changes to the lists meanwhile do not disturb them.
void WORLD::ReattachEntities() {
  WORLD_ENTITY_LINK& link = Entities();
  const std::vector<COM_INSTANCE> entities = m_entities;
  for (const COM_INSTANCE& entity : entities) {
    if (!IsLoadedReference(entity) || (link.GetFlags(entity) & ENTITY_ATTACHED) == 0) continue;
    const COM_INSTANCE node = link.GetNodeHandle(entity);
    if (node.IsNull()) continue;
    if (IsLoadedReference(node)) {
      const M3D::NODE* n = M3D::NODE::From(node);
      const M3D::NODE* father = n != nullptr ? n->GetFatherNode() : nullptr;
      // An object held by a character's bone stays where it is.
      if (father != nullptr && KCOM::OfClass<M3D::SKL_NODE>(father) != nullptr) continue;
    }
    AttachToRoot(node);
  }
  const std::vector<COM_INSTANCE> areas = m_areas;
  for (const COM_INSTANCE& area : areas) Areas().RefreshScenes(area);
}

// Moves the given entity to the middle of one box around all attached entities, itself included
// when it is one of them. Boxes spanning -2 to 4 and 6 to 10 in x join to -2 to 10, so x becomes
// 4. With no usable box the entity is not moved.
void WORLD::CenterEntity(const COM_INSTANCE& entity) {
  if (entity.IsNull()) return;
  WORLD_ENTITY_LINK& link = Entities();
  KCORE::AABB all;
  bool any = false;
  for (const COM_INSTANCE& e : m_entities) {
    if (!IsLoadedReference(e) || (link.GetFlags(e) & ENTITY_ATTACHED) == 0) continue;
    KCORE::AABB box;
    if (!link.GetBoundingBox(e, box) || box.IsEmpty()) continue;
    all.AddAABB(box);
    any = true;
  }
  if (!any) return;
  const VECTOR& lo = all.GetMinimum();
  const VECTOR& hi = all.GetMaximum();
  VECTOR centre;
  centre.x = (lo.x + hi.x) * 0.5f;
  centre.y = (lo.y + hi.y) * 0.5f;
  centre.z = (lo.z + hi.z) * 0.5f;
  link.SetGlobalPosition(entity, centre);
}

// ---------------------------------------------------------------- areas

bool WORLD::HoldsArea(const COM_INSTANCE& area) const {
  const int32_t catalog = Areas().GetCatalogObjectId(area);
  for (const COM_INSTANCE& a : m_areas) {
    if (a == area) return true;
    // Areas of an unset catalogue are told apart by reference only.
    if (catalog != 0 && Areas().GetCatalogObjectId(a) == catalog) return true;
  }
  return false;
}

void WORLD::AddArea(const COM_INSTANCE& area, bool join, bool activate) {
  if (area.IsNull() || HoldsArea(area)) return;
  // Listed before the link is called, so an event that adds the same area again finds it held and
  // does nothing.
  m_areas.push_back(area);
  Areas().AddToWorldAndActivate(area, this, join, activate);
}

// Gives the area its world without activating it. LoadRecord relies on this to attach all saved
// areas first and activate them afterwards.
void WORLD::AttachArea(const COM_INSTANCE& area, bool runEvent) {
  if (area.IsNull() || HoldsArea(area)) return;
  m_areas.push_back(area);
  Areas().SetWorld(area, this, runEvent);
}

void WORLD::RemoveAreaAt(int32_t index, int32_t argument) {
  if (index < 0 || index >= static_cast<int32_t>(m_areas.size())) return;
  // An own copy, since the erase below destroys the listed one. The area is off the list before
  // its leaving events run.
  const COM_INSTANCE area = m_areas[static_cast<size_t>(index)];
  if (area.IsNull()) return;
  m_areas.erase(m_areas.begin() + index);
  Areas().RemoveFromWorld(area, argument);
}

// Returns right after the removal, as the indexes may no longer fit the list. A null or unlisted
// area only logs a warning.
void WORLD::RemoveArea(const COM_INSTANCE& area) {
  for (size_t i = 0; i < m_areas.size(); ++i) {
    if (m_areas[i] == area && !area.IsNull()) {
      RemoveAreaAt(static_cast<int32_t>(i), 0);
      return;
    }
  }
  LogBareWarning();
}

// Calls back for each area listed at the start that is still listed when its turn comes. The
// snapshot holds bare handles, which are only compared until the area is found in the list, so one
// that has gone meanwhile is not touched. Areas added during the walk are not visited.
template <class CALL>
void WORLD::WalkAreas(CALL call) {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  std::vector<COM_HANDLE*> handles;
  handles.reserve(m_areas.size());
  for (const COM_INSTANCE& area : m_areas) handles.push_back(area.GetHandle());
  for (COM_HANDLE* handle : handles) {
    const auto listed = std::find_if(m_areas.begin(), m_areas.end(),
                                     [handle](const COM_INSTANCE& area) { return area.GetHandle() == handle; });
    if (listed == m_areas.end()) continue;
    // The world's reference keeps the area for the call; the area's event
    // holds it while it raises.
    const BORROWED_INSTANCE area(handle);
    call(static_cast<const COM_INSTANCE&>(area));
  }
}

void WORLD::RunAreaActivatedEvents() {
  WalkAreas([](const COM_INSTANCE& area) { Areas().RunActivatedEvent(area); });
}

// ---------------------------------------------------------------- player

bool WORLD::SetPlayer(const COM_INSTANCE& entity) {
  if (!IsLoadedReference(entity) && entity.GetCommunicator(0) == nullptr) return false;
  if ((Entities().GetFlags(entity) & ENTITY_MAY_BE_PLAYER) == 0) return false;
  WORLD_PLAYER_LINK& followers = Followers();
  for (int32_t i = 0; i < followers.GetCameraSystemCount(); ++i) {
    const COM_INSTANCE target = followers.GetCameraSystemTarget(i);
    // Compared with the old player, so m_player must not change until both loops are done. A
    // camera system whose camera is not loaded keeps its target.
    if (!SameObject(target, m_player) || !IsLoadedReference(followers.GetCameraSystemCamera(i))) continue;
    followers.SetCameraSystemTarget(i, entity);
    followers.RequestCameraSystemReset(i);
  }
  for (int32_t i = 0; i < followers.GetGameplayCount(); ++i) {
    if (!SameObject(followers.GetControlledEntity(i), m_player)) continue;
    followers.SetControlledEntity(i, entity);
    followers.ResetInputs(i);
  }
  m_player = entity;
  return true;
}

// Lets go of each follower of the player before the reference is cleared, since the comparisons
// need it.
void WORLD::ClearPlayer() {
  if (m_player.IsNull()) return;
  WORLD_PLAYER_LINK& followers = Followers();
  for (int32_t i = 0; i < followers.GetCameraSystemCount(); ++i)
    if (SameObject(followers.GetCameraSystemTarget(i), m_player)) followers.SetCameraSystemTarget(i, COM_INSTANCE());
  for (int32_t i = 0; i < followers.GetGameplayCount(); ++i)
    if (SameObject(followers.GetControlledEntity(i), m_player)) followers.ReleaseControlledEntity(i);
  m_player.Clear();
}

// ---------------------------------------------------------------- zone triggering

void WORLD::RegisterTriggeringEntity(const COM_INSTANCE& entity) {
  if (entity.IsNull()) return;
  COM_HANDLE* handle = entity.GetHandle();
  if (std::find(m_triggering.begin(), m_triggering.end(), handle) == m_triggering.end()) {
    m_triggering.push_back(handle);
    ++m_triggeringChanges;
  }
}

void WORLD::UnregisterTriggeringEntity(const COM_INSTANCE& entity) {
  if (entity.IsNull()) return;
  const size_t count = m_triggering.size();
  m_triggering.erase(std::remove(m_triggering.begin(), m_triggering.end(), entity.GetHandle()), m_triggering.end());
  if (m_triggering.size() != count) ++m_triggeringChanges;
}

void WORLD::AddZone(const COM_INSTANCE& zone) {
  // A zone is listed once: joins that nest (an area's "activated" event that
  // takes it out and attaches it again) link its zones before the outer
  // join does.
  if (zone.IsNull() || std::find(m_zones.begin(), m_zones.end(), zone.GetHandle()) != m_zones.end()) return;
  m_zones.push_back(zone.GetHandle());
  // A running ZONE_PASS compares this count with the one it began with, and stops using its copied
  // list once they differ. Every change to m_zones has to move it.
  ++m_zoneChanges;
}

void WORLD::RemoveZone(const COM_INSTANCE& zone) {
  if (zone.IsNull()) return;
  auto found = std::find(m_zones.begin(), m_zones.end(), zone.GetHandle());
  if (found == m_zones.end()) return;
  m_zones.erase(found);
  ++m_zoneChanges;
}

// Each pair of zone and holder is kept once, so a holder that takes a zone twice lets it go with
// one call. These pairs say who wants the zone here; m_zones says which zones are tested.
void WORLD::HoldZone(const COM_INSTANCE& zone, const void* holder) {
  if (zone.IsNull()) return;
  const std::pair<COM_HANDLE*, const void*> held(zone.GetHandle(), holder);
  if (std::find(m_zoneHolders.begin(), m_zoneHolders.end(), held) == m_zoneHolders.end())
    m_zoneHolders.push_back(held);
}

// True means that the zone stays where it is. With the world and an area both holding it, the
// first to let go gets true, as the other is left, and the second gets false, on which ReleaseZone
// hands the zone on. The holder pointer is only compared, never followed.
bool WORLD::LetGoZone(const COM_INSTANCE& zone, const void* holder) {
  if (zone.IsNull()) return false;
  COM_HANDLE* handle = zone.GetHandle();
  const std::pair<COM_HANDLE*, const void*> held(handle, holder);
  const auto at = std::find(m_zoneHolders.begin(), m_zoneHolders.end(), held);
  // The holder holds it in no world of this one's (another world took it,
  // or the holder never linked it here): it stays where it is.
  if (at == m_zoneHolders.end()) return true;
  m_zoneHolders.erase(at);
  return std::any_of(m_zoneHolders.begin(), m_zoneHolders.end(), [handle](const auto& h) { return h.first == handle; });
}

bool WORLD::HoldsZone(const COM_INSTANCE& zone) const {
  if (zone.IsNull()) return false;
  COM_HANDLE* handle = zone.GetHandle();
  return std::any_of(m_zoneHolders.begin(), m_zoneHolders.end(), [handle](const auto& h) { return h.first == handle; });
}

void WORLD::TakeZone(const COM_INSTANCE& zone, const void* holder) {
  if (zone.IsNull()) return;
  WORLD_ENTITY_LINK& link = Entities();
  // The world it was tested in takes it off its list and keeps its holders.
  link.SetWorld(zone, this);
  HoldZone(zone, holder);
  // An inactive zone is held but not listed, so it costs no tests until it is added through
  // AddZone.
  if (link.IsActive(zone)) AddZone(zone);
}

void WORLD::ReleaseZone(const COM_INSTANCE& zone, const void* holder) {
  if (zone.IsNull() || LetGoZone(zone, holder)) return;
  // Tested in another world (the last a holder took it to): it stays there.
  WORLD* current = Entities().GetWorld(zone);
  if (current != nullptr && current != this) return;
  HandZoneOn(zone);
}

// Stops testing the zone here and gives it to the first other world, in order of creation, that
// still has a holder for it. When there is none its world becomes null. As in TakeZone, it is
// listed there only when active.
void WORLD::HandZoneOn(const COM_INSTANCE& zone) {
  WORLD_ENTITY_LINK& link = Entities();
  RemoveZone(zone);
  WORLD* next = nullptr;
  for (WORLD* world : s_worlds)
    if (world != this && world->HoldsZone(zone)) {
      next = world;
      break;
    }
  link.SetWorld(zone, next);
  if (next != nullptr && link.IsActive(zone)) next->AddZone(zone);
}

// Drops the zone's holders and its listing at once, without telling the zone or passing it on,
// unlike ReleaseZone.
void WORLD::ForgetZone(const COM_INSTANCE& zone) {
  if (zone.IsNull()) return;
  COM_HANDLE* handle = zone.GetHandle();
  std::erase_if(m_zoneHolders, [handle](const auto& h) { return h.first == handle; });
  RemoveZone(zone);
}

void WORLD::ForgetZoneEverywhere(const COM_INSTANCE& zone) {
  for (WORLD* world : s_worlds) world->ForgetZone(zone);
}

// One pass of zone tests: the zone list as it was when the pass began, its
// change count then, and the zones' trigger channels, read together at the
// first test that needs one. While the list holds still the link may keep what it looked up of
// each zone for the whole pass (WORLD_ENTITY_LINK::BeginZoneTests); a pass
// begun inside another keeps nothing.
struct WORLD::ZONE_PASS {
  // Only the outermost pass opens the link's lookups and closes them again in its destructor. A
  // nested one leaves kept false, which sends its tests down the zone by zone way.
  explicit ZONE_PASS(WORLD& world)
      : zones(world.m_zones), changes(world.m_zoneChanges), channels(zones.size(), 0) {
    kept = !s_zonePassRunning;
    if (!kept) return;
    s_zonePassRunning = true;
    Entities().BeginZoneTests(zones.size());
  }
  ~ZONE_PASS() {
    if (!kept) return;
    Entities().EndZoneTests();
    s_zonePassRunning = false;
  }
  ZONE_PASS(const ZONE_PASS&) = delete;
  ZONE_PASS& operator=(const ZONE_PASS&) = delete;

  // The channels of all zones are read together at the first call, so a pass in which no entity
  // can be tested never asks for them.
  uint32_t ChannelAt(size_t index) {
    if (!channelsRead) {
      Entities().GetTriggerChannels(zones.data(), zones.size(), channels.data());
      channelsRead = true;
    }
    return channels[index];
  }

  static inline bool s_zonePassRunning = false;
  // Must stay declared before channels, tested and codes: members are built in order of
  // declaration, and those three take their size from this list.
  const std::vector<COM_HANDLE*> zones;
  const uint64_t changes;
  std::vector<uint32_t> channels;
  bool channelsRead = false;
  // One entity's tests: the zones of its channel (kept while the next
  // entity has the same channel) and their codes.
  std::vector<uint8_t> tested = std::vector<uint8_t>(zones.size(), 0);
  bool testedKnown = false;
  uint32_t testedChannel = 0;
  std::vector<int32_t> codes = std::vector<int32_t>(zones.size(), 0);
  // The indexes whose code the last test wrote, ascending; every other
  // code is 0.
  std::vector<uint32_t> written;
  // The entity under test.
  ZONE_TEST_SUBJECT subject;
  bool kept = false;
};

// Tests one entity and queues what comes of it; no handler runs here. Only zones on the entity's
// trigger channel take part. With retrigger on, an entity that is still inside is reported as
// entering.
void WORLD::TestEntityAgainstZones(COM_HANDLE* handle, bool retrigger, ZONE_PASS& pass) {
  const BORROWED_INSTANCE entity(handle);
  WORLD_ENTITY_LINK& link = Entities();
  ZONE_TEST_SUBJECT& subject = pass.subject;
  if (!link.GetZoneTestSubject(entity, subject)) return;
  const uint32_t channel = subject.channel;
  // The zones listed when the test begins: those removed by a call are not
  // tested after it, those added wait for the next test. While the pass's
  // list holds still, the link tests the entity against all of them at
  // once (the tests change no list), and the events are queued in list
  // order after.
  if (pass.kept && m_zoneChanges == pass.changes) {
    const size_t count = pass.zones.size();
    // The mask depends on the channel alone, so entities in a row with the same channel share it.
    // Zones on channels 5, 7, 5 and an entity on 5 give 1, 0, 1.
    if (!pass.testedKnown || pass.testedChannel != channel) {
      for (size_t i = 0; i < count; ++i) pass.tested[i] = pass.ChannelAt(i) == channel ? 1 : 0;
      pass.testedKnown = true;
      pass.testedChannel = channel;
    }
    link.UpdateObjectStates(pass.zones.data(), pass.tested.data(), count, entity, subject, pass.codes.data(),
                            pass.written);
    // A code not written is 0: no event.
    for (const uint32_t i : pass.written) {
      const int32_t code = RetriggerCode(pass.codes[i], retrigger);
      // Codes 0 to 2 raise no event, except that a retrigger has already turned 1 and 2 into 3 and
      // 4.
      if (code >= 3 && code <= 8) QueueZoneEvent(entity, BORROWED_INSTANCE(pass.zones[i]), code);
    }
    return;
  }
  // Reached in a nested pass or once the zone list has changed. The list is copied afresh and each
  // zone is tested by itself.
  const float heading = subject.heading != nullptr ? subject.loadedNode->GetGlobalHeadingAngle(*subject.heading)
                                                   : subject.loadedNode->GetGlobalHeadingAngle();
  const std::vector<COM_HANDLE*> zones = m_zones;
  const uint64_t changes = m_zoneChanges;
  for (COM_HANDLE* zoneHandle : zones) {
    // The search is made only after a change, so an undisturbed loop pays just for comparing two
    // counts.
    if (m_zoneChanges != changes && std::find(m_zones.begin(), m_zones.end(), zoneHandle) == m_zones.end())
      continue;
    const BORROWED_INSTANCE zone(zoneHandle);
    if (link.GetTriggerChannel(zone) != channel) continue;
    const int32_t code =
        RetriggerCode(link.UpdateObjectState(zone, entity, subject.Node(), subject.box, heading), retrigger);
    if (code >= 3 && code <= 8) QueueZoneEvent(entity, zone, code);
  }
}

void WORLD::UpdateZoneTriggering() {
  // Entities unregistered by a call are not tested after it; those
  // registered wait for the next pass. The list is searched only once a
  // call changed it.
  const std::vector<COM_HANDLE*> entities = m_triggering;
  const uint64_t changes = m_triggeringChanges;
  ZONE_PASS pass(*this);
  for (COM_HANDLE* handle : entities) {
    if (m_triggeringChanges != changes &&
        std::find(m_triggering.begin(), m_triggering.end(), handle) == m_triggering.end())
      continue;
    TestEntityAgainstZones(handle, false, pass);
  }
}

// Only for registered entities; others are logged and left. The events join the queue and wait for
// the next dispatch.
void WORLD::RetriggerZones(const COM_INSTANCE& entity) {
  if (entity.IsNull() ||
      std::find(m_triggering.begin(), m_triggering.end(), entity.GetHandle()) == m_triggering.end()) {
    LogMessage("Retrigger Zone Error : This entity is not registered for triggering Zones");
    return;
  }
  ZONE_PASS pass(*this);
  TestEntityAgainstZones(entity.GetHandle(), true, pass);
}

// Clears the entity's state in each zone listed for tests here, without queuing an exit event.
// Zones that are held but inactive are not in that list and are not reached.
void WORLD::ForgetEntityInZones(const COM_INSTANCE& entity) {
  const std::vector<COM_HANDLE*> zones = m_zones;
  for (COM_HANDLE* zoneHandle : zones) {
    const BORROWED_INSTANCE zone(zoneHandle);
    Entities().RemoveEntityState(zone, entity);
  }
}

// ---------------------------------------------------------------- zone events

void WORLD::QueueZoneEvent(const COM_INSTANCE& entity, const COM_INSTANCE& zone, int32_t code) {
  auto* event = new ZONE_EVENT();
  event->entity = entity;
  event->zone = zone;
  event->code = code;
  s_zoneEvents.push_back(event);
}

void WORLD::DispatchZoneEvents() {
  // A dispatch started by a handler does nothing: the outer one owns the
  // queue.
  if (s_dispatchDepth > 0) return;
  ++s_dispatchDepth;
  // Handlers may queue more events, but those lie beyond this count: they are not delivered, and
  // are deleted with the rest at the end.
  const size_t count = s_zoneEvents.size();
  for (size_t i = 0; i < count && i < s_zoneEvents.size(); ++i) {
    ZONE_EVENT* event = s_zoneEvents[i];
    // An own reference to the zone for the length of the handler calls. An event whose zone can no
    // longer be had is skipped.
    COM_INSTANCE zone(event->zone);
    if (zone.IsNull() || zone.GetCommunicator(0) == nullptr) continue;
    DispatchZoneEvent(zone, *event, event->code);
  }
  // Must come before the clearing, which returns without deleting anything while the depth is
  // above 0.
  --s_dispatchDepth;
  // Events queued meanwhile go with the rest.
  ClearZoneEvents();
}

// Turns a code into one or two handler calls. Code 3 reports the zone occupied and then the entity
// entering, code 7 the entity leaving and then the zone emptied. Codes 4, 5, 6 and 8 make one of
// those calls each, and any other code none.
void WORLD::DispatchZoneEvent(const COM_INSTANCE& zone, const ZONE_EVENT& event, int32_t code) {
  WORLD_ENTITY_LINK& link = Entities();
  switch (code) {
    case 3:
      link.OnZoneOccupied(zone, event);
      link.OnEntityEnter(zone, event);
      break;
    case 4:
      link.OnZoneOccupied(zone, event);
      break;
    case 5:
      link.OnEntityEnter(zone, event);
      break;
    case 6:
      link.OnEntityExit(zone, event);
      break;
    case 7:
      link.OnEntityExit(zone, event);
      link.OnZoneEmptied(zone, event);
      break;
    case 8:
      link.OnZoneEmptied(zone, event);
      break;
    default:
      break;
  }
}

// Goes round the queue: the handlers run before this returns, even during a dispatch. The event
// lives on the stack, so a handler must not keep its address.
void WORLD::DispatchZoneStateNow(const COM_INSTANCE& zone, const COM_INSTANCE& entity) {
  if (zone.IsNull()) return;
  ZONE_EVENT event;
  event.entity = entity;
  event.zone = zone;
  event.code = Entities().UpdateEntityState(zone, entity);
  DispatchZoneEvent(zone, event, event.code);
}

void WORLD::ClearZoneEvents() {
  if (s_dispatchDepth > 0) return;
  // The queue is swapped out first, so anything queued while the events are being deleted goes
  // into the now empty list and does not upset the loop.
  std::vector<ZONE_EVENT*> events;
  events.swap(s_zoneEvents);
  for (ZONE_EVENT* event : events) delete event;
}

int32_t WORLD::GetZoneEventCount() { return static_cast<int32_t>(s_zoneEvents.size()); }

// Null for an index outside the queue. The pointer is good only until the events are cleared.
const ZONE_EVENT* WORLD::GetZoneEvent(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(s_zoneEvents.size())) return nullptr;
  return s_zoneEvents[static_cast<size_t>(index)];
}

int32_t WORLD::GetCurrentAreaId(int32_t index) {
  if (index == 0) return s_currentAreaId1;
  if (index == 1) return s_currentAreaId2;
  return 0;
}

void WORLD::InstallEngineLinks() {
  M3D::GAME_LAYER_STATE::Install(&s_gameLayerState);
  STOOLS::VIEWER_GAME_LINK::Install(&s_viewerLink);
}

void WORLD::SetKeyboardMouseGameplayActive(bool active) { s_keyboardMouseGameplayActive = active; }
bool WORLD::IsKeyboardMouseGameplayActive() { return s_keyboardMouseGameplayActive; }

// Takes out only what InstallEngineLinks put in. A link that someone else installed since then is
// left in place.
void WORLD::UninstallEngineLinks() {
  if (&M3D::GAME_LAYER_STATE::Get() == &s_gameLayerState) M3D::GAME_LAYER_STATE::Install(nullptr);
  if (&STOOLS::VIEWER_GAME_LINK::Get() == &s_viewerLink) STOOLS::VIEWER_GAME_LINK::Install(nullptr);
}

void WORLD::UpdateWorlds() {
  s_currentAreaId1 = 0;
  s_currentAreaId2 = 0;
  // Worked through as a copy, with a check that each world is still listed, so a world destroyed
  // on the way is skipped before it is touched.
  const std::vector<WORLD*> worlds = s_worlds;
  for (WORLD* world : worlds) {
    if (std::find(s_worlds.begin(), s_worlds.end(), world) == s_worlds.end()) continue;
    const std::vector<COM_INSTANCE>& areas = world->m_areas;
    if (!areas.empty() && !areas[0].IsNull()) {
      const int32_t id = areas[0].GetHandle()->GetObjectId();
      // A negative id fills the slot only while it is 0, whereas a later world's id of 0 or more
      // replaces it. First areas 12 and then -3 leave 12, -3 and then 12 give 12, and 12 and then
      // 40 give 40. The second slot follows the same rule.
      if (id >= 0 || s_currentAreaId1 == 0) s_currentAreaId1 = id;
    }
    if (areas.size() >= 2 && !areas[1].IsNull()) {
      const int32_t id = areas[1].GetHandle()->GetObjectId();
      if (id >= 0 || s_currentAreaId2 == 0) s_currentAreaId2 = id;
    }
    world->UpdateZoneTriggering();
  }
  // One dispatch after all worlds have been tested, so what a handler changes is seen by the tests
  // of the next update.
  DispatchZoneEvents();
}

// ---------------------------------------------------------------- scene graph

void WORLD::AttachToRoot(const COM_INSTANCE& node) {
  M3D::NODE* root = IsLoadedReference(m_rootNode) ? M3D::NODE::From(m_rootNode) : nullptr;
  if (root != nullptr && !node.IsNull()) root->AttachChild(node, true);
}

void WORLD::DetachNode(const COM_INSTANCE& node) {
  M3D::NODE* n = IsLoadedReference(node) ? M3D::NODE::From(node) : nullptr;
  if (n != nullptr) n->DetachFromFather();
}

void WORLD::SetFogEnabled(bool on) {
  if (M3D::ZONE* scene = SceneGraphOf(m_rootNode)) scene->SetFogEnabled(on);
}
void WORLD::SetFogColor(COLOR colour) {
  if (M3D::ZONE* scene = SceneGraphOf(m_rootNode)) scene->SetFogColor(colour.value);
}
void WORLD::SetFogNear(float value) {
  if (M3D::ZONE* scene = SceneGraphOf(m_rootNode)) scene->SetFogNear(value);
}
void WORLD::SetFogFar(float value) {
  if (M3D::ZONE* scene = SceneGraphOf(m_rootNode)) scene->SetFogFar(value);
}
void WORLD::SetAmbientColor(COLOR colour) {
  M3D::ZONE* scene = SceneGraphOf(m_rootNode);
  if (scene == nullptr) return;
  // Each channel goes from 0 to 255 down to 0 to 1, alpha first: a byte of 51 becomes 0.2.
  scene->SetDynamicAmbient(COLOR_FLOAT(colour.GetA() / 255.0f, colour.GetR() / 255.0f, colour.GetG() / 255.0f,
                                       colour.GetB() / 255.0f));
}

// ---------------------------------------------------------------- debug grid

std::vector<GRID_LINE> WORLD::ComputeGridLines(float size, int32_t divisions) {
  std::vector<GRID_LINE> lines;
  const float h = size * 0.5f;
  lines.push_back({0.0f, -h, 0.0f, h});
  lines.push_back({-h, 0.0f, h, 0.0f});
  const int32_t limit = std::min(divisions, MAX_GRID_DIVISIONS);
  const float step = size / static_cast<float>(divisions);
  // At most one pair of lines per division, whatever the rounding of p.
  int32_t n = 0;
  if (divisions > 0 && step > 0.0f)
    for (float p = step - h; p < h && n < limit; p += step, ++n) {
      lines.push_back({p, -h, p, h});
      lines.push_back({-h, p, h, p});
    }
  lines.push_back({h, -h, h, h});
  lines.push_back({-h, -h, -h, h});
  lines.push_back({-h, h, h, h});
  lines.push_back({-h, -h, h, -h});
  return lines;
}

// Reuses one primitive set and clears it before filling it, so a redraw replaces the old lines and
// a shown grid changes without being attached again. The lines lie in the plane y = 0.
void WORLD::DrawGrid() {
  WORLD_ENTITY_LINK& link = Entities();
  if (m_gridSet.IsNull()) m_gridSet = link.CreatePrimitiveSet();
  if (m_gridSet.IsNull()) return;
  link.Clear(m_gridSet);
  for (const GRID_LINE& line : ComputeGridLines(m_gridSize, m_gridDivisions)) {
    VECTOR from, to;
    from.x = line.x0;
    from.y = 0.0f;
    from.z = line.z0;
    to.x = line.x1;
    to.y = 0.0f;
    to.z = line.z1;
    link.AddLine(m_gridSet, from, to, m_gridColor.value);
  }
}

void WORLD::ShowGrid() {
  if (m_gridShown != 0) return;
  DrawGrid();
  if (!m_gridSet.IsNull()) AttachToRoot(Entities().GetNodeHandle(m_gridSet));
  // Set even when no primitive set could be made, so a second ShowGrid does not try again until
  // HideGrid has been called.
  m_gridShown = 1;
}

// Only detaches the node. The set is kept and is filled again by the next ShowGrid.
void WORLD::HideGrid() {
  if (m_gridShown == 0) return;
  if (!m_gridSet.IsNull()) DetachNode(Entities().GetNodeHandle(m_gridSet));
  m_gridShown = 0;
}

// While the grid is hidden the value is just stored, as ShowGrid draws from the current fields.
// The other two setters work the same way.
void WORLD::SetGridSize(float size) {
  m_gridSize = size;
  if (m_gridShown != 0) DrawGrid();
}
void WORLD::SetGridDivisions(int32_t divisions) {
  m_gridDivisions = divisions;
  if (m_gridShown != 0) DrawGrid();
}
void WORLD::SetGridColor(COLOR colour) {
  m_gridColor = colour;
  if (m_gridShown != 0) DrawGrid();
}

// ---------------------------------------------------------------- save games

void WORLD::SaveState(const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  if (manager == nullptr) return;
  // The areas' events may let this world go.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  WORLD_RECORD record;
  for (int32_t i = 0; i < KCOM::DATA_BANK::GetLoadedCount(); ++i) {
    const COM_HANDLE* handle = KCOM::DATA_BANK::GetLoadedHandle(i);
    // A missing handle still takes a place, with an unset id; the load asks only for ids with a
    // positive object id.
    record.databanks.push_back(handle != nullptr ? handle->GetComId() : COM_ID());
  }
  // Each area's "saved" event may attach or take out areas, and let this
  // world go: the areas present at the start, each while still listed.
  WalkAreas([&record](const COM_INSTANCE& area) {
    WORLD_AREA_RECORD entry;
    if (!area.IsNull()) entry.id = area.GetHandle()->GetComId();
    entry.activated = Areas().IsActivated(area) ? 1 : 0;
    record.areas.push_back(entry);
    if (KCOM::COMMUNICATOR* object = IsLoadedReference(area) ? area.GetHandle()->GetInstance() : nullptr)
      object->SaveState(SectionOf(area), -1);
  });
  if (!m_player.IsNull()) {
    record.player = m_player.GetHandle()->GetComId();
    record.linkedObject = Entities().GetLinkedObjectId(m_player);
    record.skin = Entities().GetSkinId(m_player);
  }
  KCORE::MEM_STREAM stream(64);
  stream.SetWriteMode(true);
  record.Write(stream);
  if (MOVIE_SOUND_LISTS* sounds = MOVIE_SOUND_LISTS::Get()) sounds->SaveMovieSounds(stream);
  SAVE_SECTION* target = manager->GetSection(section, true);
  if (target != nullptr) target->SetData(key, stream);
}

// Blocks until the databank is loaded, cannot be loaded or the time is up. A failure is only
// warned about, and the rest of the record is still applied.
void WORLD::ForceDatabank(const COM_ID& id) {
  COM_HANDLE* handle = COM_SERVICE::GetHandle(id.GetClassId(), id.GetObjectId());
  if (handle == nullptr) {
    LogWarning("WORLD::LoadState : databank %d_%d does not exist; it is not loaded", id.GetClassId(),
               id.GetObjectId());
    return;
  }
  const COM_INSTANCE databank(handle);
  // Asked for without waiting; the wait below ends when it has loaded, its
  // read has failed or no read is left that could load it.
  handle->GetCommunicator(1);
  const auto start = std::chrono::steady_clock::now();
  while (!handle->IsLoaded() && !handle->IsReadFailed() && !FILES_MANAGER::AreReadTasksDone()) {
    FILES_MANAGER::Update();
    const std::chrono::duration<float, std::milli> waited = std::chrono::steady_clock::now() - start;
    // The limit is in milliseconds and is checked after the update, so once the loop is entered at
    // least one update runs, even with a limit of 0.
    if (waited.count() > GetLoadWaitLimit()) break;
  }
  if (!handle->IsLoaded())
    LogWarning("WORLD::LoadState : databank %d_%d did not load", id.GetClassId(), id.GetObjectId());
}

void WORLD::LoadState(const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* source = manager != nullptr ? manager->GetSection(section, false) : nullptr;
  if (source == nullptr) return;
  // The areas' "loaded" events may write this entry again (an event saving
  // the world) and free the stream it had: the record is read from a copy.
  KCORE::MEM_STREAM& stored = source->GetData(key);
  KCORE::MEM_STREAM stream(nullptr, stored.GetSize());
  // An empty entry may have no buffer to copy from, so nothing is copied for it.
  if (stored.GetSize() > 0)
    std::memcpy(stream.GetBuffer(), stored.GetBuffer(), static_cast<size_t>(stored.GetSize()));
  LoadRecord(stream);
}

void WORLD::LoadRecord(KCORE::IO_STREAM& stream) {
  // The areas' "loaded" events may let this world go.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  BeginLoadingPhase();
  WORLD_RECORD record;
  // An absent entry is an empty stream: nothing to read, nothing to warn.
  const bool whole = stream.GetSize() > 0 && record.Read(stream);

  // The databanks are waited for one by one, before any area or player id is looked up.
  if (record.hasDatabanks && DATABASE_SERVICE::IsDatabankEnabled())
    for (const COM_ID& id : record.databanks)
      if (id.GetObjectId() > 0) ForceDatabank(id);

  if (record.hasAreas) {
    // Activation waits until all areas are attached and have loaded their state, so the first one
    // activated already finds the others in the world. Activating inside the loop would run it
    // against a half restored world.
    std::vector<COM_INSTANCE> activated;
    for (const WORLD_AREA_RECORD& entry : record.areas) {
      COM_HANDLE* handle = COM_SERVICE::GetHandle(entry.id.GetClassId(), entry.id.GetObjectId());
      if (handle == nullptr) {
        LogWarning("WORLD::LoadState : area %d_%d does not exist", entry.id.GetClassId(), entry.id.GetObjectId());
        continue;
      }
      const COM_INSTANCE area(handle);
      // Noted before AttachArea, so an area that the world already holds, and so is not attached
      // again, is still activated.
      if (entry.activated == 1) activated.push_back(area);
      AttachArea(area, false);
      if (KCOM::COMMUNICATOR* object = area.GetCommunicator(0)) object->LoadState(SectionOf(area), -1);
    }
    for (const COM_INSTANCE& area : activated) Areas().Activate(area, 0, true);
  }

  if (record.hasPlayer && record.HasPlayerId()) {
    COM_HANDLE* handle = COM_SERVICE::GetHandle(record.player.GetClassId(), record.player.GetObjectId());
    const COM_INSTANCE player(handle);
    if (handle == nullptr || player.GetCommunicator(0) == nullptr) {
      LogWarning("WORLD::LoadState : player %d_%d does not exist", record.player.GetClassId(),
                 record.player.GetObjectId());
    } else {
      WORLD_ENTITY_LINK& link = Entities();
      // An id that is set but names no object is warned about and passes an empty reference on; an
      // unset id leaves what the player has. Both come before the activation.
      if (IsSetId(record.linkedObject)) link.SetLinkedObject(player, BoundReference(record.linkedObject));
      if (IsSetId(record.skin)) link.SetSkin(player, BoundReference(record.skin));
      link.ActivateNode(player);
      // The flag check in SetPlayer still applies: an entity that may not be a player is left
      // activated, but the former player stays.
      SetPlayer(player);
    }
  }

  if (whole)
    if (MOVIE_SOUND_LISTS* sounds = MOVIE_SOUND_LISTS::Get()) sounds->RestoreMovieSounds(stream);
  // Nothing above returns early, so the loading phase is closed whatever could not be read or
  // found.
  EndLoadingPhase();
}

}  // namespace VYN::SINT
