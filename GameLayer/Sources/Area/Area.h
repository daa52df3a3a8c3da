#pragma once
// SINT::AREA (class id 4000): one loadable piece of a world. It names the
// catalogue of scene-graph nodes built for that piece, the scenes that place
// script entities in it (an own run-time scene for entities added at run
// time, the authored scene list, the current and the start scene), an
// optional camera bank (shot, plane or zone bank), the script that drives it
// (by GUID), fog and ambient settings for its zones, and the links between
// its portals and those of neighbouring areas.
//
// An area is independently prepared (catalogue loaded, nodes sorted into kind
// lists), attached (it has a world: its zones trigger there, its script runs)
// and active (zone nodes under the world's root, meshes colliding, scenes
// active, environment pushed into the zones). Active implies prepared.
// AreaActivation.cpp moves an area between these conditions;
// AreaPortalLinking.cpp joins its portals with those of the other active
// areas of its world. Unloading leaves an attached area attached (unprepared
// and inactive, still listed by its world); only leaving the world detaches
// it.
//
// Scenes (class 4011) are reached through AREA_SCENE_LINK, script entities
// through AREA_ENTITY_LINK and the world's WORLD_ENTITY_LINK (AreaLinks.h).
//
// "AREA_CHK" versions 1 to 4 (AreaChunks.cpp): catalogue id, the script GUID
// (2 to 4; version 1 makes a new GUID at every read), the scene list, the
// camera bank (3 and 4, present when its byte is 1) and the entity
// references (4). Counts are checked against the bytes left.
//
// Save record (21 bytes): current scene id, start scene id, the active byte
// (ignored on loading), the catalogue object id; the current scene saves
// itself into the section named by its id. A short record changes nothing.
//
// Script methods 20 to 59; events 36 (activated), 51 (saved) and 52 (loaded)
// are called through the area's own class, so script classes derived from
// the area receive them. Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Area/ScriptEntityContainer.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Services/ScriptThreadSlot.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace SINT {

class WORLD;

// An automatic or scripted join of one of the area's portals with a portal
// of another area (or of the same one).
struct PORTAL_LINK {
  COM_INSTANCE ownPortal;
  COM_INSTANCE otherPortal;
  COM_ID otherArea;
  // Same handles and the same area id.
  bool operator==(const PORTAL_LINK& other) const {
    return ownPortal.GetHandle() == other.ownPortal.GetHandle() &&
           otherPortal.GetHandle() == other.otherPortal.GetHandle() && otherArea == other.otherArea;
  }
};

// The save record, decoded.
struct AREA_SAVE_RECORD {
  static constexpr int32_t SIZE = 21;
  COM_ID currentScene;
  COM_ID startScene;
  uint8_t active = 0;
  int32_t catalogObjectId = 0;

  void Write(KCORE::IO_STREAM& stream) const;
  // False (record unchanged) when fewer than SIZE bytes are left.
  bool Read(KCORE::IO_STREAM& stream);
};

class AREA : public SCRIPT_ENTITY_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 4000;
  static constexpr int32_t CATALOG_CLASS_ID = 3;
  static constexpr int32_t SCENE_CLASS_ID = 4011;
  static constexpr int32_t SHOT_BANK_CLASS_ID = 4094;
  static constexpr int32_t PLANE_BANK_CLASS_ID = 4081;
  static constexpr int32_t ZONE_BANK_CLASS_ID = 4073;
  static constexpr uint8_t DEFAULT_GREY = 127;
  static constexpr float DEFAULT_FOG_NEAR = 0.0f;
  static constexpr float DEFAULT_FOG_FAR = 5000.0f;
  // Distances of the portal searches.
  static constexpr float PORTAL_BOX_MARGIN = 20.0f;
  static constexpr float NEAR_DISTANCE = 10.0f;
  // Stored image: the container's 76 bytes, then the fields in order.
  static constexpr uint32_t IMAGE_SIZE = 260;

  enum METHOD : int32_t {
    METHOD_SET_CATALOG = 20,
    METHOD_REQUEST_LOAD,
    METHOD_IS_CATALOG_LOADED,
    METHOD_PREPARE,
    METHOD_ADD_SCENE,
    METHOD_REMOVE_SCENE,
    METHOD_ADD_ENTITY,
    METHOD_REMOVE_ENTITY,
    METHOD_SET_AMBIENT_COLOR,
    METHOD_SET_FOG_ENABLED,
    METHOD_SET_FOG_COLOR,
    METHOD_SET_FOG_NEAR,
    METHOD_SET_FOG_FAR,
    METHOD_ADD_PORTAL_LINK,
    METHOD_REMOVE_PORTAL_LINK,
    METHOD_SET_CURRENT_SCENE,
    METHOD_ON_ACTIVATED,
    METHOD_ADD_ENTITY2,
    METHOD_ADD_ENTITY3,
    METHOD_ADD_ENTITY4,
    METHOD_REMOVE_ENTITY2,
    METHOD_REMOVE_ENTITY3,
    METHOD_REMOVE_ENTITY4,
    METHOD_SET_CAMERA_BANK,
    METHOD_GET_SHOT_BANK,
    METHOD_IS_SHOT_BANK,
    METHOD_GET_PLANE_BANK,
    METHOD_IS_PLANE_BANK,
    METHOD_GET_ZONE_BANK,
    METHOD_IS_ZONE_BANK,
    METHOD_SET_START_SCENE,
    METHOD_ON_SAVED,
    METHOD_ON_LOADED,
    METHOD_ACTIVATE,
    METHOD_DEACTIVATE,
    METHOD_IS_ACTIVE,
    METHOD_RESERVED_56,
    METHOD_RESERVED_57,
    METHOD_SET_STATIC_AMBIENT_COLOR,
    METHOD_CLEAR_START_SCENE,
  };

  AREA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~AREA() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  // The loaded area (of this class or a derived one) a reference names, or
  // null.
  static AREA* From(const COM_INSTANCE& reference);

  // ---- virtual operations ----
  void PrepareUnload() override;
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void SaveState(const VYN_STRING& section, int32_t key) override;
  void WriteState(KCORE::IO_STREAM& stream) override;
  void LoadState(const VYN_STRING& section, int32_t key) override;
  void ReadState(KCORE::IO_STREAM& stream) override;
  void QueueChildrenReadTasks(KCOM::READ_TASK* parent) override;
  void CollectChildren() override;
  // Own entity references, then those of the current scene (or, without
  // one, the start scene).
  int32_t GetEntityCount() override;
  COM_INSTANCE GetEntityAt(int32_t index) override;
  // The base's lists, then every field but the quadtree list (when the
  // other container is an area).
  void CopyTo(SCRIPT_ENTITY_CONTAINER& other) override;

  // ---- catalogue (methods 20 to 22) ----
  void SetCatalog(const COM_INSTANCE& catalog);
  // The reference, bound from (3, catalogue object id) when empty.
  const COM_INSTANCE& GetCatalog();
  int32_t GetCatalogObjectId() const { return m_catalogObjectId; }
  void SetCatalogObjectId(int32_t id) { m_catalogObjectId = id; }
  // A saved state's catalogue id: the reference re-binds from it on use,
  // unless it names the catalogue bound already.
  void TakeCatalogObjectId(int32_t id);
  void RequestLoad(int32_t mode);
  bool IsCatalogLoaded();
  // Takes the catalogue and appends the scene list of the area of that name.
  void CopyFromArea(const VYN_STRING& areaName);

  // ---- scenes (methods 24, 25, 35, 50, 59) ----
  void AddScene(const COM_INSTANCE& scene);
  void RemoveScene(const COM_INSTANCE& scene);
  bool HasScene(const COM_INSTANCE& scene) const;
  const std::vector<COM_INSTANCE>& GetScenes() const { return m_scenes; }
  int32_t GetSceneCount() const { return static_cast<int32_t>(m_scenes.size()); }
  const COM_INSTANCE& GetOwnScene() const { return m_ownScene; }
  // Null when none.
  const COM_INSTANCE* GetCurrentScene() const { return m_currentScene.IsNull() ? nullptr : &m_currentScene; }
  const COM_INSTANCE* GetStartScene() const { return m_startScene.IsNull() ? nullptr : &m_startScene; }
  void SetStartScene(const COM_INSTANCE& scene) { m_startScene = scene; }
  void ClearStartScene() { m_startScene.Clear(); }
  // Attaches a listed scene (re-attaches the current one); it also becomes
  // the start scene. A scene outside the list is ignored.
  void SetCurrentScene(const COM_INSTANCE& scene, bool flag);
  void RefreshScenes();

  // ---- entities (methods 26, 27) ----
  void AddEntity(const COM_INSTANCE& entity, int32_t flagA, int32_t flagB);
  void RemoveEntity(const COM_INSTANCE& entity);
  bool ContainsEntity(const COM_INSTANCE& entity);
  // Every sub-entity taken out of the own scene.
  void RemoveSubEntitiesFromScene();
  // Places an entity's node that asks to live under the area's zones.
  void AttachEntityNode(const COM_INSTANCE& entity);

  // ---- camera bank (methods 43 to 49) ----
  void SetCameraBank(const COM_INSTANCE& bank);
  const COM_ID& GetCameraBankId() const { return m_cameraBankId; }
  void SetCameraBankId(const COM_ID& id) { m_cameraBankId = id; }
  bool IsCameraBankSet() const;
  // Bound from the id; empty when unset.
  COM_INSTANCE GetCameraBank() const;
  // The bank bound from the id; a warning naming the area when the id is
  // unset or of another class.
  COM_INSTANCE GetCameraBankOfClass(int32_t classId) const;
  bool IsCameraBankOfClass(int32_t classId) const;

  // ---- preparation, activation, world ----
  void Prepare();
  bool IsPrepared() const { return m_prepared != 0; }
  void ClassifyCatalogNodes();
  void ComputeZoneBounds();
  void Activate(int32_t addMode, bool linkPortals);
  void Deactivate(int32_t a, bool b);
  bool IsActive() const { return m_active != 0; }
  void Unload();
  void ClearLists();
  void ScriptActivate();
  void ScriptDeactivate();
  WORLD* GetWorld() const { return m_world; }
  void SetWorldPointer(WORLD* world) { m_world = world; }
  void SetWorld(WORLD* world, bool runEvent);
  void AddToWorldAndActivate(WORLD* world, bool runEvent, bool linkPortals);
  void RemoveFromWorld(int32_t mode);
  void LinkZonesToWorld(WORLD* world);
  void UnlinkZonesFromWorld(WORLD* world);
  void AttachZoneNodes();
  void DetachZoneNodes();
  void RegisterMeshCollisions();
  void UnregisterMeshCollisions();
  void AddCollisionMeshes();
  void RemoveCollisionMeshes();
  // Erases the first equal entry; false when there is none.
  bool RemoveCollidableMesh(const COM_INSTANCE& node);

  // ---- environment (methods 28 to 32, 58) ----
  void SetAmbientColor(COLOR colour);
  void SetFogEnabled(bool on);
  void SetFogColor(COLOR colour);
  void SetFogNear(float value);
  void SetFogFar(float value);
  void SetStaticAmbientColor(int32_t red, int32_t green, int32_t blue);
  void ApplyEnvironment();
  bool IsFogEnabled() const { return m_fogEnabled != 0; }
  COLOR GetFogColor() const { return m_fogColor; }
  float GetFogNear() const { return m_fogNear; }
  float GetFogFar() const { return m_fogFar; }
  COLOR GetAmbientColor() const { return m_ambientColor; }

  // ---- script ----
  const GUID& GetScriptGuid() const { return m_scriptGuid; }
  void SetScriptGuid(const GUID& guid) { m_scriptGuid = guid; }
  int32_t GetScriptThreadId() const { return m_scriptThread.GetId(); }
  void SetScriptThreadId(int32_t id) { m_scriptThread.SetId(id); }
  // Starts the script of a databank area while it is in a world. Whether
  // the start holds (true too when there is no script to run): false when
  // the script's first run took the area out of that world, and when it
  // joined it again, that joining having done the rest.
  bool StartScript();
  void StopScript();
  // Method 36 inside a loading-screen bracket, then the current scene's
  // activation event.
  void RunActivatedEvent();
  // Calls method n (36, 51, 52) through the area's own class.
  void RunEvent(int32_t method);

  // ---- portals ----
  void LinkPortalObjects();
  void ConnectPortalsToActiveAreas();
  void UnlinkPortalObjects();
  void ClearPortalTwins();
  void AddPortalLink(const COM_INSTANCE& ownPortal, const COM_INSTANCE& otherPortal, const COM_INSTANCE& otherArea);
  void RemovePortalLink(const COM_INSTANCE& ownPortal, const COM_INSTANCE& otherPortal,
                        const COM_INSTANCE& otherArea);
  void RemoveUnlinkedPortal(const COM_INSTANCE& node);
  // The first portal node closer than 10 to the node (global positions).
  COM_INSTANCE FindPortalNodeNear(const COM_INSTANCE& node);
  void ConnectPortalObjects();
  void DisconnectPortalObjects();
  // Whether two portal nodes face each other (rectangle areas, normals and
  // local positions).
  static bool PortalsFace(const COM_INSTANCE& a, const COM_INSTANCE& b);

  // ---- lists ----
  const std::vector<COM_INSTANCE>& GetQuadtreeNodes() const { return m_quadtreeNodes; }
  const std::vector<COM_INSTANCE>& GetZoneNodes() const { return m_zoneNodes; }
  const std::vector<COM_INSTANCE>& GetPortalNodes() const { return m_portalNodes; }
  const std::vector<COM_INSTANCE>& GetCollisionMeshNodes() const { return m_collisionMeshNodes; }
  const std::vector<COM_INSTANCE>& GetCollidableMeshNodes() const { return m_collidableMeshNodes; }
  const std::vector<COM_INSTANCE>& GetUnlinkedPortalNodes() const { return m_unlinkedPortalNodes; }
  const std::vector<PORTAL_LINK>& GetPortalLinks() const { return m_portalLinks; }

  // ---- stored data ----
  // "AREA_CHK" of the version from the stream (the chunk's data).
  void ReadAreaChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void ReadAreaChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadAreaChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadAreaChunkV3(KCORE::IO_STREAM* stream, void* instance);
  static void ReadAreaChunkV4(KCORE::IO_STREAM* stream, void* instance);
  // The save record of the area's present state.
  AREA_SAVE_RECORD MakeSaveRecord();
  // What loading a save applies of a whole record: the catalogue id (the
  // reference re-binds from it), the start scene, event 52, then the
  // current scene (the active byte is ignored).
  void ApplySaveRecord(const AREA_SAVE_RECORD& record);
  // "<class name>::(<class id>::<object id>)", for warnings.
  VYN_STRING Describe() const;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // The scene whose entities the enumeration adds: the current scene, else
  // the start scene; null when neither is set.
  const COM_INSTANCE* CountedScene() const;
  static void ReadAreaChunkOf(KCORE::IO_STREAM* stream, void* instance, int32_t version);

  COM_INSTANCE m_catalog;
  int32_t m_catalogObjectId = 0;
  std::vector<COM_INSTANCE> m_quadtreeNodes;
  std::vector<COM_INSTANCE> m_zoneNodes;
  std::vector<COM_INSTANCE> m_portalNodes;
  std::vector<COM_INSTANCE> m_collisionMeshNodes;
  std::vector<COM_INSTANCE> m_collidableMeshNodes;
  std::vector<COM_INSTANCE> m_unlinkedPortalNodes;
  COM_INSTANCE m_ownScene;
  std::vector<COM_INSTANCE> m_scenes;
  COM_INSTANCE m_currentScene;
  COM_INSTANCE m_startScene;
  WORLD* m_world = nullptr;
  uint8_t m_prepared = 0;
  std::vector<PORTAL_LINK> m_portalLinks;
  uint8_t m_fogEnabled = 0;
  COLOR m_fogColor{0xFF7F7F7Fu};
  float m_fogNear = DEFAULT_FOG_NEAR;
  float m_fogFar = DEFAULT_FOG_FAR;
  uint8_t m_fogEnabledSet = 0;
  uint8_t m_fogColorSet = 0;
  uint8_t m_fogNearSet = 0;
  uint8_t m_fogFarSet = 0;
  uint8_t m_active = 0;
  COLOR m_ambientColor{0xFF7F7F7Fu};
  uint8_t m_ambientColorSet = 0;
  GUID m_scriptGuid;
  SCRIPT_THREAD_SLOT m_scriptThread;
  COM_ID m_cameraBankId;
};

}  // namespace SINT
}  // namespace VYN
