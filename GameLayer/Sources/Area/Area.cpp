/*
 * Holds an area's links to its catalogue, scenes, camera bank and world, and carries them through
 * image loading, saving, copying and release. Most references exist twice over, as an id and as a
 * handle: the id is what saves and chunks carry, and the handle is bound from it on first use.
 * Entity and scene operations are passed on to the scene and entity links, with entities added at
 * run time going into the area's own scene. Loading a save first applies the record, which settles
 * the current scene, and then lets that scene load its own section. Enumeration presents the
 * container's entities and those of one scene as a single index range.
 */
#include "GameLayer/Sources/Area/Area.h"

#include <algorithm>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"

namespace VYN::SINT {

namespace {

AREA_SCENE_LINK& AreaScenes() { return AREA_SCENE_LINK::Get(); }

// Both halves must be non-zero, so a class id with object id 0 counts as unset and is never bound.
bool AreaIdIsSet(const COM_ID& id) { return id.GetClassId() != 0 && id.GetObjectId() != 0; }

COM_ID AreaIdOf(const COM_INSTANCE& reference) {
  return reference.IsNull() ? COM_ID() : reference.GetHandle()->GetComId();
}

// The scene's enumeration (the scene is loaded when needed).
SCRIPT_ENTITY_CONTAINER* AreaSceneContainer(const COM_INSTANCE& scene) {
  if (scene.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_ENTITY_CONTAINER>(scene.GetCommunicator(0));
}

// The name of a section that an object saves itself into: its id as
// "<class id>_<object id>".
VYN_STRING AreaSectionOf(const COM_INSTANCE& object) {
  VYN_STRING text;
  if (!object.IsNull()) object.GetHandle()->GetComId().ToString(text);
  return text;
}

// Without a loading screen instance the bracket does nothing and the event inside it still runs.
void AreaBeginLoading() {
  if (SCRIPT_LOADING_SCREEN* screen = SCRIPT_LOADING_SCREEN::GetInstancePointer()) screen->BeginLoading();
}
void AreaEndLoading() {
  if (SCRIPT_LOADING_SCREEN* screen = SCRIPT_LOADING_SCREEN::GetInstancePointer()) screen->EndLoading();
}

}  // namespace

// ---------------------------------------------------------------- life

AREA::AREA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_ENTITY_CONTAINER(descriptor, handle) {
  m_scriptGuid.Clear();
  m_ownScene = AreaScenes().CreateScene();
}

// The members still exist while the destructor body runs, so Unload can work on the lists and
// scenes before they are destroyed.
AREA::~AREA() { Unload(); }

// Unlike GetCommunicator, this starts no load: the handle is asked first whether its object is
// present, and an unloaded area gives null.
AREA* AREA::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  const COM_HANDLE* handle = reference.GetHandle();
  if (!handle->IsLoaded()) return nullptr;
  return KCOM::OfClass<AREA>(handle->GetInstance());
}

// An area without a handle gives an empty text, so the warnings that use it can still be printed.
VYN_STRING AREA::Describe() const {
  VYN_STRING text;
  if (GetHandle() != nullptr) BORROWED_INSTANCE(GetHandle()).ToString(text);
  return text;
}

// ---------------------------------------------------------------- virtual operations

void AREA::PrepareUnload() { Unload(); }

void AREA::InstanciateReferences(int32_t value) {
  m_catalog.InstanciateFromPackedID();
  m_ownScene.InstanciateFromPackedID();
  for (COM_INSTANCE& scene : m_scenes) scene.InstanciateFromPackedID();
  // Every other reference an image may hold is resolved too, so that no
  // packed word is ever released as a handle.
  m_currentScene.InstanciateFromPackedID();
  m_startScene.InstanciateFromPackedID();
  for (std::vector<COM_INSTANCE>* list : {&m_quadtreeNodes, &m_zoneNodes, &m_portalNodes, &m_collisionMeshNodes,
                                          &m_collidableMeshNodes, &m_unlinkedPortalNodes})
    for (COM_INSTANCE& node : *list) node.InstanciateFromPackedID();
  for (PORTAL_LINK& link : m_portalLinks) {
    link.ownPortal.InstanciateFromPackedID();
    link.otherPortal.InstanciateFromPackedID();
  }
  // The stored own scene is replaced by a fresh one, since it only holds entities added at run
  // time. It was resolved above all the same, because this assignment releases the old value,
  // which must be a real handle by then.
  m_ownScene = AreaScenes().CreateScene();
  SCRIPT_ENTITY_CONTAINER::InstanciateReferences(value);
  VM_SERVICE::IsByteCodeGroupLoaded(m_scriptGuid.ToString());
}

// When the handle's present instance is this area and it has a copy that is an area too, the state
// passes to that copy, world pointer included, and the world is not told of any departure. Without
// such a copy an attached area leaves its world. Either step has to come before the clearing
// below, because both need the references still in place.
void AREA::ReleaseReferences() {
  COM_HANDLE* handle = GetHandle();
  KCOM::COMMUNICATOR* copy = handle != nullptr && handle->GetInstance() == this ? handle->GetFirstCopy() : nullptr;
  if (auto* other = KCOM::OfClass<AREA>(copy)) {
    CopyTo(*other);
  } else if (m_world != nullptr && handle != nullptr) {
    // The world's own reference keeps the area while it leaves.
    m_world->RemoveArea(BORROWED_INSTANCE(handle));
  }
  for (COM_INSTANCE& scene : m_scenes) scene.Clear();
  m_catalog.Clear();
  m_ownScene.Clear();
  m_currentScene.Clear();
  m_startScene.Clear();
  // Swapping with an empty temporary frees the storage as well, which clear() would keep.
  for (std::vector<COM_INSTANCE>* list : {&m_quadtreeNodes, &m_zoneNodes, &m_portalNodes, &m_collisionMeshNodes,
                                          &m_collidableMeshNodes, &m_unlinkedPortalNodes})
    std::vector<COM_INSTANCE>().swap(*list);
  std::vector<PORTAL_LINK>().swap(m_portalLinks);
  SCRIPT_ENTITY_CONTAINER::ReleaseReferences();
}

// The record is made and stored before event 51 runs, so whatever the script changes in that event
// is not in it. The event runs even when there is no save manager or section. The current scene
// saves itself last, in the state the event left it.
void AREA::SaveState(const VYN_STRING& section, int32_t key) {
  KCORE::MEM_STREAM stream(AREA_SAVE_RECORD::SIZE);
  stream.SetWriteMode(true);
  MakeSaveRecord().Write(stream);
  if (SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer())
    if (SAVE_SECTION* target = manager->GetSection(section, true)) target->SetData(key, stream);
  RunEvent(METHOD_ON_SAVED);
  if (!m_currentScene.IsNull())
    if (KCOM::COMMUNICATOR* scene = m_currentScene.GetCommunicator(0))
      scene->SaveState(AreaSectionOf(m_currentScene), -1);
}

void AREA::WriteState(KCORE::IO_STREAM& stream) {
  stream.PutUChar(m_active);
  stream.PutInt(MakeSaveRecord().catalogObjectId);
}

// Without a save manager or the named section nothing happens, and event 52 is not raised either.
// The stream is rewound first, because its position may be left over from earlier use.
void AREA::LoadState(const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* source = manager != nullptr ? manager->GetSection(section, false) : nullptr;
  if (source == nullptr) return;
  KCORE::MEM_STREAM& stream = source->GetData(key);
  stream.SetModeRead();
  stream.Rewind();
  AREA_SAVE_RECORD record;
  if (!record.Read(stream)) {
    LogWarning("AREA::LoadState : %s : the record in section %s is cut short; the area is left as it was",
               Describe().GetBuffer(), section.GetBuffer());
    return;
  }
  ApplySaveRecord(record);
  // Tested only after the record is applied, since that is what sets the current scene; the scene
  // asked to load is thus the one now attached.
  if (!m_currentScene.IsNull())
    if (KCOM::COMMUNICATOR* scene = m_currentScene.GetCommunicator(0))
      scene->LoadState(AreaSectionOf(m_currentScene), -1);
}

void AREA::ApplySaveRecord(const AREA_SAVE_RECORD& record) {
  // The active byte is not applied: the world re-activates its areas.
  TakeCatalogObjectId(record.catalogObjectId);
  // The two ids are treated differently when unset: the start scene then stays as it is, while the
  // current scene is passed on as an empty reference.
  COM_INSTANCE current;
  if (AreaIdIsSet(record.currentScene)) current.SetFromComID(record.currentScene);
  if (AreaIdIsSet(record.startScene)) m_startScene.SetFromComID(record.startScene);
  RunEvent(METHOD_ON_LOADED);
  // Comes after event 52, so during that event the script still sees the previous current scene.
  SetCurrentScene(current, false);
}

void AREA::ReadState(KCORE::IO_STREAM& stream) {
  // One byte for the active flag and four for the catalogue id make 5. Checking before the first
  // read means a state with only 4 bytes left changes nothing. The flag is read to move the stream
  // on and is then dropped.
  if (stream.GetSize() - stream.GetPos() < 5) {
    LogWarning("AREA::ReadState : %s : the state is cut short", Describe().GetBuffer());
    return;
  }
  uint8_t active = 0;
  stream.GetUChar(active);
  int32_t catalog = 0;
  stream.GetInt(catalog);
  TakeCatalogObjectId(catalog);
}

void AREA::TakeCatalogObjectId(int32_t id) {
  // A catalogue bound already under the same id stays: one held in a
  // databank's own table is found by no lookup of its id, and would be
  // lost (warned) by a re-binding.
  const bool same = !m_catalog.IsNull() && m_catalog.GetHandle()->GetObjectId() == id;
  // With catalogue 12 bound, a saved 12 keeps the reference; a saved 15 clears it, and GetCatalog
  // binds (3, 15) on the next use; a saved 0 clears it, and GetCatalog leaves it empty.
  m_catalogObjectId = id;
  if (!same) m_catalog.Clear();
}

void AREA::QueueChildrenReadTasks(KCOM::READ_TASK* parent) { SCRIPT_ENTITY_CONTAINER::QueueChildrenReadTasks(parent); }

// Asking for the catalogue and the bank binds them from their ids when needed, so collecting
// children can create these references. The area's scenes are not added here.
void AREA::CollectChildren() {
  SCRIPT_ENTITY_CONTAINER::CollectChildren();
  const COM_INSTANCE& catalog = GetCatalog();
  if (!catalog.IsNull()) AddChild(catalog.GetHandle(), true);
  if (IsCameraBankSet()) {
    const COM_INSTANCE bank = GetCameraBank();
    if (!bank.IsNull()) AddChild(bank.GetHandle(), true);
  }
}

// Only one scene is counted. A current scene also becomes the start scene, so adding both would
// list the same entities twice.
const COM_INSTANCE* AREA::CountedScene() const {
  if (!m_currentScene.IsNull()) return &m_currentScene;
  if (!m_startScene.IsNull()) return &m_startScene;
  return nullptr;
}

int32_t AREA::GetEntityCount() {
  int32_t count = SCRIPT_ENTITY_CONTAINER::GetEntityCount();
  if (const COM_INSTANCE* scene = CountedScene())
    if (SCRIPT_ENTITY_CONTAINER* container = AreaSceneContainer(*scene)) count += container->GetEntityCount();
  return count;
}

COM_INSTANCE AREA::GetEntityAt(int32_t index) {
  // The base's count is called by its qualified name, because the virtual one already includes the
  // scene. With 3 own entities and 4 in the scene the total is 7, and index 5 becomes index 2 of
  // the scene; comparing with 7 instead would send it to the base. An index past the end is left
  // to the scene's container to answer.
  const int32_t own = SCRIPT_ENTITY_CONTAINER::GetEntityCount();
  if (index < own) return SCRIPT_ENTITY_CONTAINER::GetEntityAt(index);
  if (const COM_INSTANCE* scene = CountedScene())
    if (SCRIPT_ENTITY_CONTAINER* container = AreaSceneContainer(*scene)) return container->GetEntityAt(index - own);
  return COM_INSTANCE();
}

void AREA::CopyTo(SCRIPT_ENTITY_CONTAINER& other) {
  SCRIPT_ENTITY_CONTAINER::CopyTo(other);
  auto* area = KCOM::OfClass<AREA>(&other);
  // The base's lists are copied for a container of any class; the rest needs an area other than
  // this one.
  if (area == nullptr || area == this) return;
  area->m_catalog = m_catalog;
  area->m_catalogObjectId = m_catalogObjectId;
  area->m_zoneNodes = m_zoneNodes;
  area->m_portalNodes = m_portalNodes;
  area->m_collisionMeshNodes = m_collisionMeshNodes;
  area->m_collidableMeshNodes = m_collidableMeshNodes;
  area->m_unlinkedPortalNodes = m_unlinkedPortalNodes;
  area->m_ownScene = m_ownScene;
  area->m_scenes = m_scenes;
  area->m_currentScene = m_currentScene;
  area->m_startScene = m_startScene;
  // The world pointer and the prepared and active flags are copied as plain values: nothing is
  // activated, and the world is not told of the copy.
  area->m_world = m_world;
  area->m_prepared = m_prepared;
  area->m_portalLinks = m_portalLinks;
  area->m_fogEnabled = m_fogEnabled;
  area->m_fogColor = m_fogColor;
  area->m_fogNear = m_fogNear;
  area->m_fogFar = m_fogFar;
  area->m_fogEnabledSet = m_fogEnabledSet;
  area->m_fogColorSet = m_fogColorSet;
  area->m_fogNearSet = m_fogNearSet;
  area->m_fogFarSet = m_fogFarSet;
  area->m_active = m_active;
  area->m_ambientColor = m_ambientColor;
  area->m_ambientColorSet = m_ambientColorSet;
  area->m_scriptGuid = m_scriptGuid;
  // The copy takes over the id of the same script thread; no second thread is started.
  area->m_scriptThread.SetId(m_scriptThread.GetId());
  area->m_cameraBankId = m_cameraBankId;
}

// ---------------------------------------------------------------- catalogue

void AREA::SetCatalog(const COM_INSTANCE& catalog) {
  m_catalog = catalog;
  // The id follows the reference. A null catalogue sets it to 0, otherwise GetCatalog would bind
  // the old one again.
  m_catalogObjectId = catalog.IsNull() ? 0 : catalog.GetHandle()->GetObjectId();
}

const COM_INSTANCE& AREA::GetCatalog() {
  // Id 0 names no catalogue: an area without one stays without.
  if (m_catalog.IsNull() && m_catalogObjectId != 0) m_catalog.SetFromID(CATALOG_CLASS_ID, m_catalogObjectId);
  return m_catalog;
}

void AREA::RequestLoad(int32_t mode) {
  const COM_INSTANCE& catalog = GetCatalog();
  // A loaded catalogue ends the request here, so the entities of the two scenes are not requested
  // either.
  if (catalog.IsNull() || catalog.GetHandle()->IsLoaded()) return;
  catalog.GetCommunicator(mode);
  if (!m_ownScene.IsNull()) AreaScenes().RequestEntityLoads(m_ownScene, mode);
  if (!m_currentScene.IsNull()) AreaScenes().RequestEntityLoads(m_currentScene, mode);
}

bool AREA::IsCatalogLoaded() {
  const COM_INSTANCE& catalog = GetCatalog();
  return !catalog.IsNull() && catalog.GetHandle()->IsLoaded();
}

void AREA::CopyFromArea(const VYN_STRING& areaName) {
  // Id 0 means that the name is unknown.
  const int32_t id = COM_SERVICE::GetIdByName(CLASS_ID, areaName);
  COM_HANDLE* handle = id != 0 ? COM_SERVICE::GetHandle(CLASS_ID, id) : nullptr;
  if (handle == nullptr) {
    LogWarning("AREA::CopyFromArea : %s : no area named %s", Describe().GetBuffer(), areaName.GetBuffer());
    return;
  }
  const COM_INSTANCE reference(handle);
  auto* source = KCOM::OfClass<AREA>(reference.GetCommunicator(0));
  if (source == nullptr || source == this) return;
  m_catalog = source->m_catalog;
  m_catalogObjectId = source->m_catalogObjectId;
  const std::vector<COM_INSTANCE> scenes = source->m_scenes;
  // Appended without a test for duplicates: a list A, B joined with B, C becomes A, B, B, C.
  for (const COM_INSTANCE& scene : scenes) m_scenes.push_back(scene);
}

// ---------------------------------------------------------------- scenes

void AREA::AddScene(const COM_INSTANCE& scene) {
  if (!scene.IsNull()) m_scenes.push_back(scene);
}

void AREA::RemoveScene(const COM_INSTANCE& scene) {
  if (scene.IsNull()) return;
  // The scene's area id is reset even when the scene is not in the list.
  AreaScenes().SetAreaId(scene, COM_ID());
  auto it = std::find(m_scenes.begin(), m_scenes.end(), scene);
  // Only the first matching entry goes, so a scene listed twice is still listed once afterwards.
  // The current and start scenes are not touched.
  if (it != m_scenes.end()) m_scenes.erase(it);
}

bool AREA::HasScene(const COM_INSTANCE& scene) const {
  return !scene.IsNull() && std::find(m_scenes.begin(), m_scenes.end(), scene) != m_scenes.end();
}

void AREA::RefreshScenes() {
  if (!m_ownScene.IsNull()) AreaScenes().RefreshEntities(m_ownScene);
  if (!m_currentScene.IsNull()) AreaScenes().RefreshEntities(m_currentScene);
}

// ---------------------------------------------------------------- entities

void AREA::AddEntity(const COM_INSTANCE& entity, int32_t flagA, int32_t flagB) {
  if (!m_ownScene.IsNull()) AreaScenes().AddEntity(m_ownScene, entity, flagA, flagB);
}

void AREA::RemoveEntity(const COM_INSTANCE& entity) {
  // Looks at the own scene alone; an entity placed by the current scene is not removed.
  if (ContainsEntity(entity)) AreaScenes().RemoveEntity(m_ownScene, entity, true);
}

bool AREA::ContainsEntity(const COM_INSTANCE& entity) {
  return !m_ownScene.IsNull() && AreaScenes().ContainsEntity(m_ownScene, entity);
}

void AREA::RemoveSubEntitiesFromScene() {
  // Works on a copy, so a removal that changes the sub-entity list cannot upset the loop.
  const std::vector<COM_INSTANCE> subEntities = GetSubEntities();
  for (const COM_INSTANCE& entity : subEntities) RemoveEntity(entity);
}

// ---------------------------------------------------------------- camera bank

void AREA::SetCameraBank(const COM_INSTANCE& bank) { m_cameraBankId = AreaIdOf(bank); }

bool AREA::IsCameraBankSet() const { return AreaIdIsSet(m_cameraBankId); }

// The area stores just the bank's id, so it does not keep the bank alive; each call binds a new
// reference that belongs to the caller.
COM_INSTANCE AREA::GetCameraBank() const {
  COM_INSTANCE bank;
  if (IsCameraBankSet()) bank.SetFromComID(m_cameraBankId);
  return bank;
}

COM_INSTANCE AREA::GetCameraBankOfClass(int32_t classId) const {
  // The warning does not stop the call: with bank 4081_7 stored, asking for class 4094 warns and
  // still returns 4081_7. Callers have to check the class themselves.
  if (!IsCameraBankOfClass(classId))
    LogWarning("AREA : %s : its camera bank (%d_%d) is not of class %d", Describe().GetBuffer(),
               m_cameraBankId.GetClassId(), m_cameraBankId.GetObjectId(), classId);
  return GetCameraBank();
}

bool AREA::IsCameraBankOfClass(int32_t classId) const {
  return IsCameraBankSet() && m_cameraBankId.GetClassId() == classId;
}

// ---------------------------------------------------------------- activation by script

void AREA::ScriptActivate() {
  // With databanks enabled, both a loaded catalogue and a world are required; without them the
  // request goes straight to Activate.
  if (DATABASE_SERVICE::IsDatabankEnabled() && (!IsCatalogLoaded() || m_world == nullptr)) return;
  Activate(0, true);
}

void AREA::ScriptDeactivate() {
  // An active area whose catalogue is not loaded stays active. An inactive one passes this test,
  // but still needs a world.
  if (IsActive() && !IsCatalogLoaded()) return;
  if (m_world == nullptr) return;
  Deactivate(0, false);
}

bool AREA::RemoveCollidableMesh(const COM_INSTANCE& node) {
  auto it = std::find(m_collidableMeshNodes.begin(), m_collidableMeshNodes.end(), node);
  if (it == m_collidableMeshNodes.end()) return false;
  m_collidableMeshNodes.erase(it);
  return true;
}

// ---------------------------------------------------------------- script

void AREA::StopScript() { m_scriptThread.Stop(GetHandle()); }

void AREA::RunActivatedEvent() {
  AreaBeginLoading();
  RunEvent(METHOD_ON_ACTIVATED);
  AreaEndLoading();
  // Read after event 36, so a scene that the script set during the event is the one that gets its
  // activation event, outside the loading bracket.
  if (!m_currentScene.IsNull()) AreaScenes().RunActivatedEvent(m_currentScene);
}

void AREA::RunEvent(int32_t method) {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) return;
  BORROWED_INSTANCE self(handle);
  self.CallMethod(method, nullptr, nullptr);
}

// ---------------------------------------------------------------- portals

COM_INSTANCE AREA::FindPortalNodeNear(const COM_INSTANCE& node) {
  M3D::NODE* target = M3D::NODE::From(node);
  if (target == nullptr) return COM_INSTANCE();
  const VECTOR position = target->GetGlobalPosition();
  for (const COM_INSTANCE& portal : m_portalNodes) {
    M3D::NODE* candidate = M3D::NODE::From(portal);
    if (candidate == nullptr) continue;
    const VECTOR p = candidate->GetGlobalPosition();
    const float dx = p.x - position.x, dy = p.y - position.y, dz = p.z - position.z;
    // Squares are compared, which saves the root: the limit 10 becomes 100. An offset of (6, 7, 0)
    // gives 85 and matches, while (6, 8, 0) gives exactly 100 and does not. The first match in
    // list order wins, even if a later portal is closer.
    if (dx * dx + dy * dy + dz * dz < NEAR_DISTANCE * NEAR_DISTANCE) return portal;
  }
  return COM_INSTANCE();
}

void AREA::ConnectPortalObjects() {
  AREA_ENTITY_LINK& entities = AREA_ENTITY_LINK::Get();
  // The count is asked for again at each step, so the loop keeps to the end of the list if
  // connecting changes it. Entities of the current or start scene are included, and their scene is
  // loaded if necessary.
  for (int32_t i = 0; i < GetEntityCount(); ++i) {
    const COM_INSTANCE entity = GetEntityAt(i);
    if (!entity.IsNull() && entities.IsAvailable(entity)) entities.ConnectPortals(entity);
  }
}

// Walks the entities enumerated now, not those once connected: after a change of the current
// scene, the former scene's entities are no longer reached from here.
void AREA::DisconnectPortalObjects() {
  AREA_ENTITY_LINK& entities = AREA_ENTITY_LINK::Get();
  for (int32_t i = 0; i < GetEntityCount(); ++i) {
    const COM_INSTANCE entity = GetEntityAt(i);
    if (!entity.IsNull() && entities.IsAvailable(entity)) entities.DisconnectPortals(entity);
  }
}

}  // namespace VYN::SINT
