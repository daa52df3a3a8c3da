#pragma once
// What the areas use of the classes above them in the game layer, one
// interface each:
// the scenes (AREA_SCENE_LINK, SINT::SCENE, class 4011) and the script
// entities (AREA_ENTITY_LINK: zones, SCRIPT_ENTITY_ABC availability,
// SCRIPT_OBJECT portal slots and partners). Operations keep the names of the
// classes that implement them and take the object by reference. Each
// implementing unit installs its link at start-up; until then the defaults answer neutral
// values and do nothing (no scene is made, a scene contains nothing and has
// no area id; an entity is available and has no portal). Install(null)
// restores the default. Not owned. Main thread only.
//
// The areas also use the world's WORLD_ENTITY_LINK (World/WorldLinks.h) for
// what the world already asks of entities: the node reference,
// AttachToParent, the zone test, a zone's world and trigger state.

#include <cstdint>

#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ComId.h"

namespace VYN {
class COM_INSTANCE;
namespace KCOM {
class CLASS_DESCRIPTOR;
}
namespace SINT {

class WORLD;

// Installed at start-up by the zones-and-scenes part of the game layer (the
// class SINT::SCENE).
class AREA_SCENE_LINK {
 public:
  virtual ~AREA_SCENE_LINK() = default;

  // A new run-time scene (by default one of class 4011 when that class is
  // registered, else an empty reference).
  virtual COM_INSTANCE CreateScene();
  // The class of the scenes the link serves (4011 by default): the only
  // objects an area keeps as its scenes.
  virtual int32_t GetSceneClassId() const;

  // ---- the scene's area id ({0, 0}: the scene belongs to no area) ----
  virtual COM_ID GetAreaId(const COM_INSTANCE& scene) { return COM_ID(); }
  virtual void SetAreaId(const COM_INSTANCE& scene, const COM_ID& area) {}

  // ---- SCENE operations ----
  virtual void Activate(const COM_INSTANCE& scene) {}
  virtual void Deactivate(const COM_INSTANCE& scene, int32_t a, bool b) {}
  virtual void AddEntity(const COM_INSTANCE& scene, const COM_INSTANCE& entity, int32_t flagA, int32_t flagB) {}
  virtual void RemoveEntity(const COM_INSTANCE& scene, const COM_INSTANCE& entity, bool flag) {}
  virtual bool ContainsEntity(const COM_INSTANCE& scene, const COM_INSTANCE& entity) { return false; }
  virtual void Attach(const COM_INSTANCE& scene, int32_t a, bool activate) {}
  virtual void Detach(const COM_INSTANCE& scene) {}
  virtual void KillScript(const COM_INSTANCE& scene) {}
  virtual void LinkZonesToWorld(const COM_INSTANCE& scene, WORLD* world) {}
  virtual void UnlinkZonesFromWorld(const COM_INSTANCE& scene, WORLD* world) {}
  virtual void RefreshEntities(const COM_INSTANCE& scene) {}
  virtual void RequestEntityLoads(const COM_INSTANCE& scene, int32_t mode) {}
  // Resets the scene and clears its area id.
  virtual void Reset(const COM_INSTANCE& scene) {}
  virtual void RunActivatedEvent(const COM_INSTANCE& scene) {}
  virtual void UnloadEntities(const COM_INSTANCE& scene) {}

  static AREA_SCENE_LINK& Get();
  static void Install(AREA_SCENE_LINK* link);
};

// Installed at start-up by the script entities (SCRIPT_ENTITY_ABC,
// SCRIPT_OBJECT, SCRIPT_ZONE).
class AREA_ENTITY_LINK {
 public:
  virtual ~AREA_ENTITY_LINK() = default;

  // Whether objects of the class may be a container's sub-entities (a script
  // entity class); by default every communicator class but the singletons.
  virtual bool IsScriptEntityClass(const KCOM::CLASS_DESCRIPTOR& descriptor);

  // ---- SCRIPT_ZONE ----
  // A zero GUID by default.
  virtual GUID GetZoneGuid(const COM_INSTANCE& zone);

  // ---- SCRIPT_ENTITY_ABC availability ----
  virtual bool IsAvailable(const COM_INSTANCE& entity) { return true; }
  virtual void SetUnavailable(const COM_INSTANCE& entity) {}
  virtual bool IsExcludedOnPlatform(const COM_INSTANCE& entity, int32_t platform) { return false; }

  // ---- SCRIPT_OBJECT ----
  // Whether the object's node asks to live under the area's zones.
  virtual bool LivesUnderAreaZones(const COM_INSTANCE& object) { return false; }
  // Stores the node in the first free portal slot.
  virtual void AddPortalObject(const COM_INSTANCE& object, const COM_INSTANCE& portalNode) {}
  // 0, 1 or 2: how many portal slots are set.
  virtual int32_t GetPortalLinkCount(const COM_INSTANCE& object) { return 0; }
  // Slot 0 or 1 (an empty reference when unset).
  virtual COM_INSTANCE GetPortalObject(const COM_INSTANCE& object, int32_t slot);
  virtual COM_INSTANCE GetPartner(const COM_INSTANCE& object);
  virtual void SetPartner(const COM_INSTANCE& object, const COM_INSTANCE& partner) {}
  virtual void SetupPortalLinks(const COM_INSTANCE& object) {}
  virtual void UnlinkPortals(const COM_INSTANCE& object) {}
  virtual void ConnectPortals(const COM_INSTANCE& object) {}
  virtual void DisconnectPortals(const COM_INSTANCE& object) {}

  static AREA_ENTITY_LINK& Get();
  static void Install(AREA_ENTITY_LINK* link);
};

}  // namespace SINT
}  // namespace VYN
