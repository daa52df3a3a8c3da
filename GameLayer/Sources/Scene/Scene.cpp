// The scene's life, its entities, its area and its script.
#include "GameLayer/Sources/Scene/Scene.h"

#include <algorithm>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// Both halves must be non-zero: an id with a class but no object counts as unset.
bool SceneIdIsSet(const COM_ID& id) { return id.GetClassId() != 0 && id.GetObjectId() != 0; }

// Looks at the handle without asking for its communicator, so the test itself does not load the
// object.
bool SceneHandleIsLoaded(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.IsNull() ? nullptr : reference.GetHandle();
  return handle != nullptr && handle->IsLoaded() && handle->GetInstance() != nullptr;
}

// The script entity of a listed reference (loaded when needed).
SCRIPT_ENTITY_ABC* SceneEntityOf(const COM_INSTANCE& reference) {
  // May load the entity. Paths that tear things down use LoadedSceneEntityOf instead, so that
  // nothing is loaded merely to be let go.
  return reference.IsNull() ? nullptr : SCRIPT_ENTITY_ABC::From(reference);
}

// The entity only when its handle is already loaded.
SCRIPT_ENTITY_ABC* LoadedSceneEntityOf(const COM_INSTANCE& reference) {
  if (!SceneHandleIsLoaded(reference)) return nullptr;
  return KCOM::OfClass<SCRIPT_ENTITY_ABC>(reference.GetHandle()->GetInstance());
}

void BeginSceneLoading() {
  // Without a loading screen instance this does nothing, and the same holds for EndSceneLoading.
  if (SCRIPT_LOADING_SCREEN* screen = SCRIPT_LOADING_SCREEN::GetInstancePointer()) screen->BeginLoading();
}
void EndSceneLoading() {
  if (SCRIPT_LOADING_SCREEN* screen = SCRIPT_LOADING_SCREEN::GetInstancePointer()) screen->EndLoading();
}

}  // namespace

// ---------------------------------------------------------------- life

SCENE::SCENE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_ENTITY_CONTAINER(descriptor, handle) {
  m_scriptGuid.Clear();
}

SCENE::~SCENE() {
  // The thread is stopped while the entity list is still whole, since ending a script can run its
  // exit method.
  KillScriptThread();
  for (COM_INSTANCE& entity : m_entities) entity.Clear();
  m_entities.clear();
}

SCENE* SCENE::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  const COM_HANDLE* handle = reference.GetHandle();
  // Unlike SceneEntityOf, this lookup does not load: a valid reference to an unloaded scene gives
  // null.
  if (!handle->IsLoaded()) return nullptr;
  return KCOM::OfClass<SCENE>(handle->GetInstance());
}

VYN_STRING SCENE::Describe() const {
  VYN_STRING text;
  if (GetHandle() != nullptr) BORROWED_INSTANCE(GetHandle()).ToString(text);
  return text;
}

void SCENE::CallOwnMethod(int32_t number) {
  COM_HANDLE* handle = GetHandle();
  // The call is made through the handle, so a scene without one raises no script method. No
  // arguments are passed and no result is taken.
  if (handle == nullptr) return;
  BORROWED_INSTANCE self(handle);
  self.CallMethod(number, nullptr, nullptr);
}

// ---------------------------------------------------------------- virtual operations

void SCENE::InstanciateReferences(int32_t value) {
  SCRIPT_ENTITY_CONTAINER::InstanciateReferences(value);
  // An image leaves packed ids in the entity list too: never released as
  // handles.
  for (COM_INSTANCE& entity : m_entities) entity.InstanciateFromPackedID();
  // The answer is not used here; the question is asked for the byte code group of this scene's
  // script, and only if a script is set and requests are not disabled.
  if (!IsByteCodeRequestDisabled() && m_scriptGuid.IsSet()) VM_SERVICE::IsByteCodeGroupLoaded(m_scriptGuid.ToString());
}

void SCENE::ReleaseReferences() {
  COM_HANDLE* handle = GetHandle();
  // A copy is looked for only while the handle still names this very instance; otherwise there is
  // nobody to hand the thread to.
  KCOM::COMMUNICATOR* copy = handle != nullptr && handle->GetInstance() == this ? handle->GetFirstCopy() : nullptr;
  if (auto* other = KCOM::OfClass<SCENE>(copy)) {
    // The copy owns the thread from now on: this instance no longer kills it.
    other->m_scriptThread.SetId(m_scriptThread.GetId());
    // With -1 here, a single instance holds the thread id. If both kept it, destroying this one
    // would stop the script the copy is now running.
    m_scriptThread.SetId(-1);
  }
  for (COM_INSTANCE& entity : m_entities) entity.Clear();
  m_entities.clear();
  SCRIPT_ENTITY_CONTAINER::ReleaseReferences();
}

void SCENE::SaveState(const VYN_STRING&, int32_t) { CallOwnMethod(METHOD_ON_SAVE); }

void SCENE::LoadState(const VYN_STRING&, int32_t) { CallOwnMethod(METHOD_ON_LOAD); }

// ---------------------------------------------------------------- the area

AREA* SCENE::GetArea(COM_INSTANCE& holder) const {
  // The holder is emptied first so that an early return leaves no old area in it. On success it
  // keeps the reference behind the returned pointer, so callers should keep the holder for as long
  // as they use the area.
  holder.Clear();
  if (m_areaId.GetClassId() == 0) return nullptr;
  COM_HANDLE* handle = COM_SERVICE::GetHandle(m_areaId.GetClassId(), m_areaId.GetObjectId());
  if (handle == nullptr) return nullptr;
  holder.SetHandle(handle);
  return KCOM::OfClass<AREA>(holder.GetCommunicator(0));
}

WORLD* SCENE::GetWorld() const {
  COM_INSTANCE holder;
  AREA* area = GetArea(holder);
  return area != nullptr ? area->GetWorld() : nullptr;
}

bool SCENE::IsCurrentSceneOfArea() const {
  if (!SceneIdIsSet(m_areaId)) return false;
  COM_INSTANCE holder;
  AREA* area = GetArea(holder);
  const COM_INSTANCE* current = area != nullptr ? area->GetCurrentScene() : nullptr;
  // The last test matters when both handles are null: they would compare equal, yet a scene
  // without a handle is not the current one.
  return current != nullptr && current->GetHandle() == GetHandle() && GetHandle() != nullptr;
}

// ---------------------------------------------------------------- entities

bool SCENE::ContainsEntity(const COM_INSTANCE& entity) const {
  return !entity.IsNull() && std::find(m_entities.begin(), m_entities.end(), entity) != m_entities.end();
}

void SCENE::AddEntity(const COM_INSTANCE& reference, bool markInWorld, bool notify) {
  // Adding is idempotent: an entity already listed is left as it is, and its enter event is not
  // raised again.
  if (reference.IsNull() || ContainsEntity(reference)) return;
  // The argument may be a reference that the steps below change.
  const COM_INSTANCE entityReference(reference);
  COM_INSTANCE areaHolder;
  AREA* area = GetArea(areaHolder);
  if (area == nullptr) return;
  SCRIPT_ENTITY_ABC* entity = SceneEntityOf(entityReference);
  if (entity == nullptr) return;
  // An entity owned by a world is taken out of it and moves here. One that has no world but does
  // have an area already belongs to a scene or area and is refused, so it never has two owners.
  if (SceneIdIsSet(entity->GetWorldId())) {
    if (WORLD* world = entity->GetWorld()) world->RemoveEntity(entityReference);
  } else if (SceneIdIsSet(entity->GetAreaId())) {
    return;
  }
  m_entities.push_back(entityReference);
  // Ownership is stamped before activation, because ActivateEntity turns away an entity that still
  // has a world id or whose area id does not match.
  entity->SetWorldId(COM_ID());
  entity->SetAreaId(m_areaId);
  // The flag must also come before ActivateEntity, which requires IsInWorld. With markInWorld
  // false, an entity not already flagged is listed but stays inactive.
  if (markInWorld) entity->SetFlag(SEF_IN_WORLD, true);
  if (area->IsActive()) ActivateEntity(entityReference);
  if (notify) entity->OnSceneEnter();
}

void SCENE::ActivateEntity(const COM_INSTANCE& reference) {
  // A private copy keeps the entity referenced even if the steps below change the list the
  // argument came from.
  const COM_INSTANCE entityReference(reference);
  SCRIPT_ENTITY_ABC* entity = SceneEntityOf(entityReference);
  COM_INSTANCE areaHolder;
  AREA* area = GetArea(areaHolder);
  if (entity == nullptr || area == nullptr) return;
  if (SceneIdIsSet(entity->GetWorldId())) return;
  const COM_ID& entityArea = entity->GetAreaId();
  if (entityArea.GetClassId() == 0 || entityArea.GetObjectId() == 0) return;
  // Area membership is decided by object id. An entity stamped for area 7 is not activated by a
  // scene whose area is 8.
  if (area->GetHandle() == nullptr || entityArea.GetObjectId() != area->GetHandle()->GetObjectId()) return;
  // Both conditions are needed. Entities of an inactive area stay listed and can be activated
  // later through ActivateAllEntities.
  if (!area->IsActive() || !entity->IsInWorld()) return;

  // The node is activated before the entity is told about it and before zone triggering is
  // registered. DeactivateEntity undoes the last two after detaching the node.
  entity->ActivateNode();
  entity->OnNodeAttached();
  entity->RegisterZoneTriggering();

  const COM_INSTANCE node = entity->GetNodeHandle();
  if (node.IsNull()) return;
  const COM_INSTANCE parent = entity->GetParentNode();
  // The node gets one place in the scene graph: under its parent if it has one, else in the area
  // for a portal object, else under the world's root.
  if (!parent.IsNull()) {
    if (M3D::NODE* father = M3D::NODE::From(parent)) {
      father->AttachChild(node, false);
      // A node under a parent has its zone-following flag cleared.
      if (M3D::NODE* own = M3D::NODE::From(node)) own->SetFlag(SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES, false);
    }
    // A parent ends the choice even if it yields no node: the entity is then not attached to the
    // area or the root as a substitute.
    return;
  }
  if (entity->IsPortalObject()) {
    area->AttachEntityNode(entityReference);
    return;
  }
  if (WORLD* world = area->GetWorld()) world->AttachToRoot(node);
}

void SCENE::DeactivateEntity(const COM_INSTANCE& reference, bool stopAnimation) {
  SCRIPT_ENTITY_ABC* entity = LoadedSceneEntityOf(reference);
  if (entity == nullptr) return;
  const COM_INSTANCE node = entity->GetNodeHandle();
  // Without a loaded node nothing further happens: no animation stop, no detach event and no zone
  // change.
  if (!SceneHandleIsLoaded(node)) return;
  M3D::NODE* own = entity->GetLoadedNode();
  // The father test avoids detaching a node that already hangs nowhere, so deactivating twice does
  // not detach twice.
  if (own != nullptr && entity->IsInWorld() && own->GetFatherNode() != nullptr) own->DetachFromFather();
  if (stopAnimation) entity->StopAnimation();
  entity->OnNodeDetached();
  entity->UnregisterZoneTriggering();
}

void SCENE::RemoveEntity(const COM_INSTANCE& reference, bool notify) {
  if (reference.IsNull() || !ContainsEntity(reference)) return;
  // Held while it leaves: the list's entry may be its last reference.
  const COM_INSTANCE entityReference(reference);
  // The node leaves the scene graph first, so the leave event below already finds the entity
  // detached. Animation is stopped on this path in any case.
  DeactivateEntity(entityReference, true);
  // An entity that is not loaded skips these steps and merely loses its place in the list.
  if (SCRIPT_ENTITY_ABC* entity = LoadedSceneEntityOf(entityReference)) {
    if (notify) entity->OnSceneLeave();
    entity->DeactivateNode();
    // The area id is cleared after the leave event, which can therefore still see which area the
    // entity is leaving.
    entity->SetAreaId(COM_ID());
  }
  // The entity's own steps may have changed the list.
  auto it = std::find(m_entities.begin(), m_entities.end(), entityReference);
  // Searched again rather than remembered, since an iterator from before the events could be
  // invalid. If the entity is already gone there is nothing to erase.
  if (it != m_entities.end()) m_entities.erase(it);
}

void SCENE::RemoveAllEntities() {
  const std::vector<COM_INSTANCE> entities(m_entities);
  // Entities leave in reverse order of entry, A, B, C going as C, B, A. The walk uses a copy
  // because RemoveEntity erases from the real list.
  for (auto it = entities.rbegin(); it != entities.rend(); ++it) RemoveEntity(*it, true);
  m_entities.clear();
}

void SCENE::Reset() {
  RemoveAllEntities();
  // The area id is dropped last, so the leave events raised above still run with it set.
  m_areaId = COM_ID();
}

void SCENE::ActivateAllEntities() {
  // The copy is a temporary that lives for the whole loop, and it keeps the iteration valid when
  // an activation step adds or removes entities. The other list walks here copy for the same
  // reason.
  for (const COM_INSTANCE& entity : std::vector<COM_INSTANCE>(m_entities)) ActivateEntity(entity);
}

void SCENE::DeactivateAllEntities(bool stopAnimation) {
  for (const COM_INSTANCE& entity : std::vector<COM_INSTANCE>(m_entities)) DeactivateEntity(entity, stopAnimation);
}

void SCENE::AddSubEntities(bool notify) {
  // Sub-entities go through AddEntity with the in-world mark set, so those already listed are
  // skipped and the rest can be activated at once if the area is active.
  for (const COM_INSTANCE& entity : std::vector<COM_INSTANCE>(GetSubEntities())) AddEntity(entity, true, notify);
}

void SCENE::RemoveSubEntities(bool notify) {
  for (const COM_INSTANCE& entity : std::vector<COM_INSTANCE>(GetSubEntities())) RemoveEntity(entity, notify);
}

// Writes whatever m_areaId holds now, including an empty id: DetachFromArea relies on this to
// erase the ownership of the entities that remain.
void SCENE::StampAreaOnEntities() {
  for (const COM_INSTANCE& reference : std::vector<COM_INSTANCE>(m_entities)) {
    if (SCRIPT_ENTITY_ABC* entity = SceneEntityOf(reference)) {
      entity->SetWorldId(COM_ID());
      entity->SetAreaId(m_areaId);
    }
  }
}

void SCENE::ReleaseEntities() {
  // Nodes are deactivated, but the entities stay listed and keep their area id.
  for (const COM_INSTANCE& reference : std::vector<COM_INSTANCE>(m_entities))
    if (SCRIPT_ENTITY_ABC* entity = LoadedSceneEntityOf(reference)) entity->DeactivateNode();
}

void SCENE::LoadEntityResources(int32_t) {
  for (const COM_INSTANCE& reference : std::vector<COM_INSTANCE>(m_entities))
    if (SCRIPT_ENTITY_ABC* entity = SceneEntityOf(reference)) entity->LoadResources(nullptr, true);
}

void SCENE::ReattachEntities() {
  if (!IsActivated()) return;
  WORLD* world = GetWorld();
  if (world == nullptr) return;
  const COM_INSTANCE root = world->GetRootNode();
  if (root.IsNull()) return;
  for (const COM_INSTANCE& reference : std::vector<COM_INSTANCE>(m_entities)) {
    SCRIPT_ENTITY_ABC* entity = SceneEntityOf(reference);
    // Portal objects are left out because ActivateEntity attaches them through the area, not under
    // the world's root.
    if (entity != nullptr && entity->IsInWorld() && !entity->IsPortalObject()) entity->AttachNodeTo(root);
  }
}

// ---------------------------------------------------------------- zones

void SCENE::RegisterZones(WORLD* world) { RegisterZoneSubEntities(world); }

void SCENE::UnregisterZones(WORLD* world) { UnregisterZoneSubEntities(world); }

// ---------------------------------------------------------------- activation and attachment

void SCENE::Activate() {
  if (IsActivated()) return;
  // Sub-entities join the list before the general activation so that it covers them too. The flag
  // is set last, once the work is done.
  AddSubEntities(false);
  ActivateAllEntities();
  SetActivated(true);
}

void SCENE::Deactivate(bool stopAnimation, bool notify) {
  if (!IsActivated()) return;
  // Sub-entities leave the list altogether, and RemoveEntity stops their animation whatever
  // stopAnimation says. The entities left after that stay listed and are only detached, ready for
  // the next Activate.
  RemoveSubEntities(notify);
  DeactivateAllEntities(stopAnimation);
  SetActivated(false);
}

void SCENE::AttachToArea(bool fireStartEvent, bool areaActive) {
  // The area id comes from the scene's data: without one the scene is
  // still attached (stamped with no area), with a warning.
  if (m_areaId.GetClassId() == 0 || m_areaId.GetObjectId() == 0)
    LogWarning("SCENE %s : Attaching scene to an area, but no area id has been definied !", Describe().GetBuffer());
  // Stamping has to precede activation: ActivateEntity compares the entity's area id with the area
  // and would refuse unstamped entities.
  StampAreaOnEntities();
  // For an inactive area the entities are stamped but not activated; the script below is started
  // in both cases.
  if (areaActive && !IsActivated()) {
    AddSubEntities(false);
    ActivateAllEntities();
    SetActivated(true);
  }
  // The script comes last so that its first run finds the entities already in place.
  StartScript(fireStartEvent);
}

void SCENE::DetachFromArea() {
  // The end of the script thread runs its exit method, which may let the
  // scene go.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // Everything is detached first, then the sub-entities are removed with their leave events, and
  // the script is stopped only afterwards, so it can still exist while those events run.
  DeactivateAllEntities(true);
  RemoveSubEntities(true);
  KillScriptThread();
  // Clearing the id before stamping is what turns the next call into an erase. The thread has been
  // stopped by then, so its exit method still ran with the area known.
  m_areaId = COM_ID();
  StampAreaOnEntities();
  const COM_HANDLE* handle = GetHandle();
  // The stop is recorded for databank objects alone, and only while a recording is under way.
  if (handle != nullptr && handle->IsDatabankObject() && LOADINGS_RECORDER::IsRecording())
    LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::STOP_USE, &handle->GetComId());
}

// ---------------------------------------------------------------- the script

void SCENE::StartScript(bool fireStartEvent) {
  // The script's first run may detach the scene (no start event then) or
  // attach it again (that attach raised its own).
  if (StartScriptThread() && fireStartEvent) FireStartEvent();
}

bool SCENE::StartScriptThread() {
  COM_HANDLE* handle = GetHandle();
  // True here means there is no thread to start, not that one is running. A scene made at run time
  // or without a script still gets its start event; only a failed Start holds the event back.
  if (handle == nullptr || !handle->IsDatabankObject()) return true;
  if (!m_scriptGuid.IsSet()) return true;
  return m_scriptThread.Start(m_scriptGuid.ToString(), handle, -1);
}

void SCENE::KillScriptThread() { m_scriptThread.Stop(GetHandle()); }

void SCENE::FireStartEvent() {
  // The start method runs between the begin and end of a loading phase, so loads it sets off fall
  // within that phase. The two calls must stay paired.
  BeginSceneLoading();
  CallOwnMethod(METHOD_ON_START);
  EndSceneLoading();
}

}  // namespace VYN::SINT
