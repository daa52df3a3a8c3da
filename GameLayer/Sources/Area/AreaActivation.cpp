// How an area moves between its conditions: preparation (catalogue loaded,
// nodes sorted by kind), activation and deactivation (zone nodes under the
// world's root, mesh collisions, scenes, portals, environment), unloading,
// joining and leaving a world, the current scene and the area's script.
//
// Every step that finds data wanting (a catalogue that does not bind, a
// collidable mesh with no transform above it) warns with the objects' names
// and skips what it cannot do: data never ends the game here.
#include <algorithm>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// ---------------------------------------------------------------- helpers

bool IsAreaObjectLoaded(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.IsNull() ? nullptr : reference.GetHandle();
  return handle != nullptr && handle->IsLoaded() && handle->GetInstance() != nullptr;
}

M3D::NODE* AreaNodeOf(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : M3D::NODE::From(reference);
}

M3D::ZONE* AreaZoneOf(const COM_INSTANCE& zoneNode) {
  M3D::NODE* node = AreaNodeOf(zoneNode);
  return node != nullptr ? KCOM::OfClass<M3D::ZONE>(node->GetEntity()) : nullptr;
}

// The object as warnings name it: class name and ids.
VYN_STRING AreaObjectText(COM_HANDLE* handle) {
  VYN_STRING text;
  if (handle != nullptr) BORROWED_INSTANCE(handle).ToString(text);
  return text;
}

// The reference of the node's nearest ancestor whose entity is a transform;
// empty when there is none.
COM_INSTANCE FindTransformAncestor(const M3D::NODE& node) {
  COM_INSTANCE father = node.GetFatherReference();
  M3D::NODE* f = node.GetFatherNode();
  while (f != nullptr) {
    if (f->GetEntityType() == M3D::KIND_TRANSFORM) return father;
    father = f->GetFatherReference();
    f = f->GetFatherNode();
  }
  return COM_INSTANCE();
}

void BeginAreaLoading() {
  if (SCRIPT_LOADING_SCREEN* screen = SCRIPT_LOADING_SCREEN::GetInstancePointer()) screen->BeginLoading();
}
void EndAreaLoading() {
  if (SCRIPT_LOADING_SCREEN* screen = SCRIPT_LOADING_SCREEN::GetInstancePointer()) screen->EndLoading();
}

// Calls apply on the zone entity of every zone node.
template <typename APPLY>
void ForEachAreaZone(const std::vector<COM_INSTANCE>& zoneNodes, APPLY apply) {
  for (const COM_INSTANCE& zoneNode : std::vector<COM_INSTANCE>(zoneNodes))
    if (M3D::ZONE* zone = AreaZoneOf(zoneNode)) apply(*zone);
}

COLOR_FLOAT AmbientOf(int32_t alpha, int32_t red, int32_t green, int32_t blue) {
  return COLOR_FLOAT(static_cast<float>(alpha) / 255.0f, static_cast<float>(red) / 255.0f,
                     static_cast<float>(green) / 255.0f, static_cast<float>(blue) / 255.0f);
}

}  // namespace

// ---------------------------------------------------------------- preparation

void AREA::Prepare() {
  if (m_prepared != 0) return;
  if (GetCatalog().IsNull()) {
    LogWarning("AREA::Prepare : %s : its catalogue %d_%d does not exist; the area stays unprepared",
               AreaObjectText(GetHandle()).GetBuffer(), CATALOG_CLASS_ID, m_catalogObjectId);
    return;
  }
  AREA_SCENE_LINK& scenes = AREA_SCENE_LINK::Get();
  const COM_ID self = GetHandle() != nullptr ? GetHandle()->GetComId() : COM_ID();
  scenes.SetAreaId(m_ownScene, self);
  RequestLoad(0);
  ClassifyCatalogNodes();
  ComputeZoneBounds();
  for (const COM_INSTANCE& scene : std::vector<COM_INSTANCE>(m_scenes)) scenes.SetAreaId(scene, self);
  scenes.SetAreaId(m_ownScene, self);
  m_prepared = 1;
}

void AREA::ClassifyCatalogNodes() {
  m_quadtreeNodes.clear();
  m_zoneNodes.clear();
  m_portalNodes.clear();
  m_collisionMeshNodes.clear();
  // Filled only while prepared: a second preparation lists each mesh once.
  m_collidableMeshNodes.clear();
  const COM_INSTANCE& catalog = GetCatalog();
  if (!IsAreaObjectLoaded(catalog)) return;
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetHandle()->GetInstance());
  if (container == nullptr) return;
  // The entries as they are now: loading an entity reads no catalogue.
  std::vector<COM_INSTANCE> entries;
  for (int32_t i = 0; i < container->GetChildCount(); ++i) {
    const COM_INSTANCE& entry = container->GetChild(i);
    if (!entry.IsNull() && entry.GetHandle()->GetClassId() == M3D::NODE::CLASS_ID) entries.push_back(entry);
  }
  for (const COM_INSTANCE& entry : entries) {
    M3D::NODE* node = AreaNodeOf(entry);
    if (node == nullptr) continue;
    M3D::ENTITY_ABC* entity = node->GetEntity();
    switch (entity != nullptr ? entity->GetEntityType() : M3D::KIND_NONE) {
      case M3D::KIND_TWIN_PORTAL: {
        auto* crossing = dynamic_cast<M3D::TWIN_PORTAL_CROSSING*>(entity);
        if (crossing != nullptr && crossing->GetTwinNode() != nullptr)
          if (auto* portal = KCOM::OfClass<M3D::TWIN_PORTAL>(entity)) portal->ClearTwinNode();
        m_portalNodes.push_back(entry);
        break;
      }
      case M3D::KIND_ZONE:
        m_zoneNodes.push_back(entry);
        break;
      case M3D::KIND_QUADTREE:
        m_quadtreeNodes.push_back(entry);
        break;
      case M3D::KIND_MESH: {
        auto* mesh = dynamic_cast<M3D::MESH_ENTITY*>(entity);
        if (mesh != nullptr && (mesh->GetMeshFlags() & 0x2u) != 0 && entity->GetBoundingVolume() != nullptr)
          m_collidableMeshNodes.push_back(entry);
        break;
      }
      case M3D::KIND_COLLISION_MESH:
        m_collisionMeshNodes.push_back(entry);
        break;
      default:
        break;
    }
  }
}

void AREA::ComputeZoneBounds() {
  for (const COM_INSTANCE& zoneNode : std::vector<COM_INSTANCE>(m_zoneNodes)) {
    M3D::NODE* node = AreaNodeOf(zoneNode);
    M3D::ZONE* zone = node != nullptr ? KCOM::OfClass<M3D::ZONE>(node->GetEntity()) : nullptr;
    if (zone == nullptr || !zone->GetBox().IsEmpty()) continue;
    KCORE::AABB box;
    node->AccumulateEntityBounds(box);
    zone->SetBox(box);
  }
}

// ---------------------------------------------------------------- activation

void AREA::Activate(int32_t addMode, bool linkPortals) {
  if (m_active != 0) return;
  if (m_world == nullptr) {
    LogWarning("AREA::Activate : %s belongs to no world; it is not activated", AreaObjectText(GetHandle()).GetBuffer());
    return;
  }
  if (m_prepared == 0) Prepare();
  // A catalogue that does not bind leaves nothing to activate (warned).
  if (m_prepared == 0) return;
  RegisterMeshCollisions();
  AttachZoneNodes();
  ComputeZoneBounds();
  m_active = 1;
  AREA_SCENE_LINK& scenes = AREA_SCENE_LINK::Get();
  if (!m_currentScene.IsNull()) scenes.Activate(m_currentScene);
  const COM_INSTANCE ownScene = m_ownScene;
  for (const COM_INSTANCE& entity : std::vector<COM_INSTANCE>(GetSubEntities()))
    scenes.AddEntity(ownScene, entity, 1, addMode);
  scenes.Activate(ownScene);
  if (linkPortals) LinkPortalObjects();
  AddCollisionMeshes();
  if (m_world != nullptr) m_world->ReattachEntities();
  ApplyEnvironment();
}

void AREA::Deactivate(int32_t a, bool b) {
  if (m_active == 0) return;
  AREA_SCENE_LINK& scenes = AREA_SCENE_LINK::Get();
  if (!m_currentScene.IsNull()) scenes.Deactivate(m_currentScene, a, b);
  scenes.Deactivate(m_ownScene, a, b);
  // The collisions go before the zone nodes: without zones, detaching takes
  // the catalogue's subtrees apart, and a mesh would no longer find the
  // transform its collision entity was registered with.
  RemoveCollisionMeshes();
  UnregisterMeshCollisions();
  DetachZoneNodes();
  UnlinkPortalObjects();
  if (m_world != nullptr) m_world->ReattachEntities();
  m_active = 0;
}

void AREA::Unload() {
  if (m_prepared == 0) return;
  Deactivate(1, false);
  const COM_INSTANCE catalog = GetCatalog();
  if (IsAreaObjectLoaded(catalog)) {
    if (!m_zoneNodes.empty()) {
      for (const COM_INSTANCE& zoneNode : std::vector<COM_INSTANCE>(m_zoneNodes))
        if (M3D::NODE* node = AreaNodeOf(zoneNode)) node->DetachRecursive();
    } else if (auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetHandle()->GetInstance())) {
      // Every catalogue node that hangs somewhere leaves with its subtree;
      // the node's walk covers the whole catalogue, so any of its nodes runs it.
      for (int32_t i = 0; i < container->GetChildCount(); ++i) {
        const COM_INSTANCE& entry = container->GetChild(i);
        if (entry.IsNull() || entry.GetHandle()->GetClassId() != M3D::NODE::CLASS_ID) continue;
        if (M3D::NODE* node = IsAreaObjectLoaded(entry) ? AreaNodeOf(entry) : nullptr) {
          node->DetachOwnedHierarchies(catalog);
          break;
        }
      }
    }
    if (auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(catalog.GetHandle()->GetInstance()))
      container->UnloadChildren();
    m_catalog.Clear();
  }
  if (m_world != nullptr) m_world->ReattachEntities();
  AREA_SCENE_LINK& scenes = AREA_SCENE_LINK::Get();
  scenes.UnloadEntities(m_ownScene);
  if (!m_currentScene.IsNull()) scenes.UnloadEntities(m_currentScene);
  ClearLists();
}

void AREA::ClearLists() {
  AREA_SCENE_LINK& scenes = AREA_SCENE_LINK::Get();
  for (const COM_INSTANCE& scene : std::vector<COM_INSTANCE>(m_scenes))
    if (IsAreaObjectLoaded(scene)) scenes.Reset(scene);
  scenes.Reset(m_ownScene);
  // The world pointer stays: an area unloaded while a world lists it is
  // still in that world (it is prepared again by its next activation, and
  // its zones leave the world with it); only leaving the world clears it.
  m_zoneNodes.clear();
  m_quadtreeNodes.clear();
  m_portalNodes.clear();
  m_collisionMeshNodes.clear();
  m_collidableMeshNodes.clear();
  m_portalLinks.clear();
  m_prepared = 0;
}

// ---------------------------------------------------------------- zone nodes

void AREA::AttachZoneNodes() {
  WORLD* world = m_world;
  if (world == nullptr) return;
  if (m_zoneNodes.empty()) {
    if (M3D::NODE* root = AreaNodeOf(world->GetRootNode())) root->AdoptOrphanNodes(GetCatalog());
    return;
  }
  for (const COM_INSTANCE& zoneNode : std::vector<COM_INSTANCE>(m_zoneNodes)) {
    M3D::NODE* node = AreaNodeOf(zoneNode);
    if (node != nullptr && node->GetFatherReference().IsNull()) world->AttachToRoot(zoneNode);
  }
}

void AREA::DetachZoneNodes() {
  WORLD* world = m_world;
  if (world == nullptr) return;
  M3D::NODE* root = AreaNodeOf(world->GetRootNode());
  if (root == nullptr) return;
  if (m_zoneNodes.empty()) {
    root->ReleaseOwnedNodes(GetCatalog());
    return;
  }
  for (const COM_INSTANCE& zoneNode : std::vector<COM_INSTANCE>(m_zoneNodes)) {
    if (!IsAreaObjectLoaded(zoneNode)) continue;
    M3D::NODE* node = AreaNodeOf(zoneNode);
    if (node != nullptr && !node->GetFatherReference().IsNull()) root->RemoveChild(zoneNode);
  }
}

void AREA::AttachEntityNode(const COM_INSTANCE& entity) {
  if (entity.IsNull()) return;
  const COM_INSTANCE node = WORLD_ENTITY_LINK::Get().GetNodeHandle(entity);
  if (node.IsNull()) return;
  if (m_zoneNodes.empty()) {
    if (m_world != nullptr) m_world->AttachToRoot(node);
    return;
  }
  if (m_zoneNodes.size() == 1) {
    if (M3D::NODE* zone = AreaNodeOf(m_zoneNodes.front())) zone->AttachChild(node, true);
    return;
  }
  AREA_ENTITY_LINK& objects = AREA_ENTITY_LINK::Get();
  COM_INSTANCE portal = objects.GetPortalObject(entity, 0);
  if (portal.IsNull()) portal = objects.GetPortalObject(entity, 1);
  M3D::NODE* portalNode = AreaNodeOf(portal);
  if (portalNode == nullptr) return;
  const COM_INSTANCE zone = portalNode->FindZoneFather();
  if (M3D::NODE* zoneNode = AreaNodeOf(zone)) zoneNode->AttachChild(node, false);
}

// ---------------------------------------------------------------- collision

void AREA::RegisterMeshCollisions() {
  if (m_collidableMeshNodes.empty()) return;
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::Instance();
  if (manager == nullptr) return;
  for (COM_INSTANCE& entry : m_collidableMeshNodes) {
    M3D::NODE* mesh = AreaNodeOf(entry);
    if (mesh == nullptr) continue;
    const COM_INSTANCE transform = FindTransformAncestor(*mesh);
    if (transform.IsNull()) {
      LogWarning("AREA::RegisterMeshCollisions : %s : mesh node %s has no transform above it; it does not collide",
                 AreaObjectText(GetHandle()).GetBuffer(), AreaObjectText(entry.GetHandle()).GetBuffer());
      continue;
    }
    const COM_INSTANCE reference = entry;
    if (manager->RegisterNodeWithReference(transform, &reference, true) != 0) {
      entry.Clear();
      continue;
    }
    manager->SetEntityParam(transform, 5);
    manager->SetEntityMode(transform, 2);
    manager->SetEntityFlag(transform, 0);
  }
  m_collidableMeshNodes.erase(std::remove_if(m_collidableMeshNodes.begin(), m_collidableMeshNodes.end(),
                                             [](const COM_INSTANCE& entry) { return entry.IsNull(); }),
                              m_collidableMeshNodes.end());
}

void AREA::UnregisterMeshCollisions() {
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  for (const COM_INSTANCE& entry : std::vector<COM_INSTANCE>(m_collidableMeshNodes)) {
    if (!IsAreaObjectLoaded(entry)) continue;
    M3D::NODE* mesh = AreaNodeOf(entry);
    if (mesh == nullptr) continue;
    const COM_INSTANCE transform = FindTransformAncestor(*mesh);
    if (transform.IsNull()) {
      LogWarning("AREA::UnregisterMeshCollisions : %s : mesh node %s has no transform above it",
                 AreaObjectText(GetHandle()).GetBuffer(), AreaObjectText(entry.GetHandle()).GetBuffer());
      continue;
    }
    if (manager != nullptr) manager->DeleteEntity(transform);
  }
}

void AREA::AddCollisionMeshes() {
  if (m_collisionMeshNodes.empty()) return;
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::Instance();
  if (manager == nullptr) return;
  for (const COM_INSTANCE& node : std::vector<COM_INSTANCE>(m_collisionMeshNodes)) manager->AddCollisionMesh(node);
}

void AREA::RemoveCollisionMeshes() {
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  if (manager == nullptr) return;
  for (const COM_INSTANCE& node : std::vector<COM_INSTANCE>(m_collisionMeshNodes)) manager->RemoveCollisionMesh(node);
}

// ---------------------------------------------------------------- environment

void AREA::SetAmbientColor(COLOR colour) {
  m_ambientColor = colour;
  m_ambientColorSet = 1;
  if (m_prepared == 0) return;
  const COLOR_FLOAT ambient = AmbientOf(colour.GetA(), colour.GetR(), colour.GetG(), colour.GetB());
  ForEachAreaZone(m_zoneNodes, [&](M3D::ZONE& zone) { zone.SetDynamicAmbient(ambient); });
}

void AREA::SetFogEnabled(bool on) {
  m_fogEnabled = on ? 1 : 0;
  m_fogEnabledSet = 1;
  if (m_prepared != 0) ForEachAreaZone(m_zoneNodes, [&](M3D::ZONE& zone) { zone.SetFogEnabled(on); });
}

void AREA::SetFogColor(COLOR colour) {
  m_fogColor = colour;
  m_fogColorSet = 1;
  if (m_prepared != 0) ForEachAreaZone(m_zoneNodes, [&](M3D::ZONE& zone) { zone.SetFogColor(colour.value); });
}

void AREA::SetFogNear(float value) {
  m_fogNear = value;
  m_fogNearSet = 1;
  if (m_prepared != 0) ForEachAreaZone(m_zoneNodes, [&](M3D::ZONE& zone) { zone.SetFogNear(value); });
}

void AREA::SetFogFar(float value) {
  m_fogFar = value;
  m_fogFarSet = 1;
  if (m_prepared != 0) ForEachAreaZone(m_zoneNodes, [&](M3D::ZONE& zone) { zone.SetFogFar(value); });
}

void AREA::SetStaticAmbientColor(int32_t red, int32_t green, int32_t blue) {
  if (m_prepared == 0) return;
  const COLOR_FLOAT ambient = AmbientOf(255, red, green, blue);
  ForEachAreaZone(m_zoneNodes, [&](M3D::ZONE& zone) { zone.SetStaticAmbient(ambient); });
}

void AREA::ApplyEnvironment() {
  if (m_fogEnabledSet != 0) SetFogEnabled(m_fogEnabled != 0);
  if (m_fogColorSet != 0) SetFogColor(m_fogColor);
  if (m_fogNearSet != 0) SetFogNear(m_fogNear);
  if (m_fogFarSet != 0) SetFogFar(m_fogFar);
  if (m_ambientColorSet != 0) SetAmbientColor(m_ambientColor);
}

// ---------------------------------------------------------------- world

void AREA::SetWorld(WORLD* world, bool runEvent) {
  // Kept alive while the old world lets it go.
  const COM_INSTANCE self(GetHandle());
  if (m_world != nullptr && m_world != world) m_world->RemoveArea(self);
  m_world = world;
  AREA_SCENE_LINK& scenes = AREA_SCENE_LINK::Get();
  const COM_ID id = GetHandle() != nullptr ? GetHandle()->GetComId() : COM_ID();
  scenes.SetAreaId(m_ownScene, id);
  for (const COM_INSTANCE& scene : std::vector<COM_INSTANCE>(m_scenes)) scenes.SetAreaId(scene, id);
  // The script's first run may have taken the area out of this world, or
  // out and into it again, whose own joining did the rest.
  if (!StartScript() || m_world != world) return;
  if (runEvent) {
    BeginAreaLoading();
    RunEvent(METHOD_ON_ACTIVATED);
    EndAreaLoading();
  }
  // The event may have taken the area out of this world, or into another
  // whose own joining linked it there.
  if (m_world != world) return;
  LinkZonesToWorld(m_world);
  scenes.LinkZonesToWorld(m_ownScene, m_world);
  if (!m_currentScene.IsNull()) scenes.LinkZonesToWorld(m_currentScene, m_world);
  if (!m_startScene.IsNull()) SetCurrentScene(COM_INSTANCE(m_startScene), true);
}

void AREA::AddToWorldAndActivate(WORLD* world, bool runEvent, bool linkPortals) {
  const COM_INSTANCE self(GetHandle());
  if (m_world != nullptr && m_world != world) m_world->RemoveArea(self);
  m_world = world;
  if (m_prepared == 0) Prepare();
  // As in SetWorld: a first run that took the area out, or out and in again.
  if (!StartScript() || m_world != world) return;
  Activate(1, linkPortals);
  if (runEvent) {
    BeginAreaLoading();
    RunEvent(METHOD_ON_ACTIVATED);
    EndAreaLoading();
  }
  // As in SetWorld: what took the area elsewhere meanwhile linked it there.
  if (m_world != world) return;
  AREA_SCENE_LINK& scenes = AREA_SCENE_LINK::Get();
  LinkZonesToWorld(m_world);
  scenes.LinkZonesToWorld(m_ownScene, m_world);
  if (!m_currentScene.IsNull()) scenes.LinkZonesToWorld(m_currentScene, m_world);
  if (!m_startScene.IsNull()) SetCurrentScene(COM_INSTANCE(m_startScene), runEvent);
}

void AREA::RemoveFromWorld(int32_t mode) {
  const COM_INSTANCE self(GetHandle());
  WORLD* world = m_world;
  Deactivate(1, mode != 0);
  Unload();
  AREA_SCENE_LINK& scenes = AREA_SCENE_LINK::Get();
  UnlinkZonesFromWorld(world);
  scenes.UnlinkZonesFromWorld(m_ownScene, world);
  if (!m_currentScene.IsNull()) scenes.UnlinkZonesFromWorld(m_currentScene, world);
  m_world = nullptr;
  const COM_HANDLE* handle = GetHandle();
  if (handle != nullptr && handle->IsDatabankObject() && LOADINGS_RECORDER::IsRecording())
    LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::STOP_USE, &handle->GetComId());
  if (!m_currentScene.IsNull()) scenes.KillScript(m_currentScene);
  StopScript();
}

void AREA::LinkZonesToWorld(WORLD* world) { RegisterZoneSubEntities(world); }

void AREA::UnlinkZonesFromWorld(WORLD* world) { UnregisterZoneSubEntities(world); }

// ---------------------------------------------------------------- current scene, script

void AREA::SetCurrentScene(const COM_INSTANCE& reference, bool flag) {
  // The argument may be one of the references changed below. The old
  // scene's detach ends its script thread, whose exit method may let the
  // area go, change its scenes or make another scene current.
  const COM_INSTANCE holds[] = {reference, KCOM::HoldAcrossEvents(this)};
  const COM_INSTANCE& scene = holds[0];
  AREA_SCENE_LINK& scenes = AREA_SCENE_LINK::Get();
  if (!scene.IsNull() && scene == m_currentScene) {
    scenes.Attach(scene, flag ? 1 : 0, m_active != 0);
    return;
  }
  if (!HasScene(scene)) return;
  if (!m_currentScene.IsNull()) {
    const COM_INSTANCE old(m_currentScene);
    scenes.Detach(old);
    scenes.UnlinkZonesFromWorld(old, m_world);
    // A scene the exit method made current stays current (its own call
    // attached it); a scene it took out of the area is not made current.
    if (m_currentScene != old) return;
    if (!scene.IsNull() && !HasScene(scene)) {
      m_currentScene.Clear();
      m_startScene.Clear();
      return;
    }
  }
  m_currentScene = scene;
  m_startScene = scene;
  if (scene.IsNull()) return;
  scenes.SetAreaId(scene, GetHandle() != nullptr ? GetHandle()->GetComId() : COM_ID());
  scenes.Attach(scene, flag ? 1 : 0, m_active != 0);
  // The scene's start event may have made another scene current, whose own
  // call linked it.
  if (m_currentScene != scene) return;
  scenes.LinkZonesToWorld(scene, m_world);
}

bool AREA::StartScript() {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr || !handle->IsDatabankObject() || !m_scriptGuid.IsSet()) return true;
  // The thread's first run happens inside the call: it may take the area out
  // of its world or join it again (whose start runs a thread of its own).
  // The thread runs only for an area still in the world it was started in.
  struct PLACE {
    const AREA* area;
    const WORLD* world;
  };
  const PLACE place{this, m_world};
  return m_scriptThread.Start(m_scriptGuid.ToString(), handle, -1, [](const void* context) {
    const PLACE& at = *static_cast<const PLACE*>(context);
    return at.area->m_world != nullptr && at.area->m_world == at.world;
  }, &place);
}

}  // namespace VYN::SINT
