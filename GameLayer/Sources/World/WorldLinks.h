#pragma once
// What the world uses of the classes above it in the game layer, one
// interface each:
// the script entities and zones (WORLD_ENTITY_LINK), the areas
// (WORLD_AREA_LINK), and the camera systems and gameplays that follow the
// player (WORLD_PLAYER_LINK). Operations keep the names of the classes that
// implement them (SCRIPT_ENTITY_ABC, SCRIPT_ZONE, CHARACTER,
// SCRIPT_PRIMITIVE_SET, AREA, CAM_SYSTEM_ABC, GAMEPLAY_ABC) and take the
// object by reference. Each implementing unit installs its link at start-up;
// until then the defaults answer neutral values and do nothing (an entity has no flags,
// no node and channel 1; an area is not active; there are no camera systems
// or gameplays). Install(null) restores the default. Not owned. Main thread
// only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComId.h"

namespace VYN {
class COM_HANDLE;
class COM_INSTANCE;
struct VECTOR;
namespace KCORE {
class AABB;
class IO_STREAM;
}  // namespace KCORE
namespace M3D {
class NODE;
}  // namespace M3D
namespace SINT {

class WORLD;
struct ZONE_EVENT;
struct ZONE_TEST_SUBJECT;

// Installed at start-up by the script entities (zones, characters and
// primitive sets answer through it too).
class WORLD_ENTITY_LINK {
 public:
  // SCRIPT_ENTITY_ABC, the class of the entities the default link serves.
  static constexpr int32_t ENTITY_CLASS_ID = 4058;

  virtual ~WORLD_ENTITY_LINK() = default;

  // The class of the entities the link serves: the only objects a world,
  // or a shell for its world, takes as its entities from a script.
  virtual int32_t GetEntityClassId() const { return ENTITY_CLASS_ID; }

  // ---- SCRIPT_ENTITY_ABC fields ----
  virtual uint32_t GetFlags(const COM_INSTANCE& entity) { return 0; }
  virtual void SetFlags(const COM_INSTANCE& entity, uint32_t flags) {}
  virtual COM_ID GetWorldId(const COM_INSTANCE& entity) { return COM_ID(); }
  virtual void SetWorldId(const COM_INSTANCE& entity, const COM_ID& world) {}
  virtual COM_ID GetAreaId(const COM_INSTANCE& entity) { return COM_ID(); }
  virtual void SetAreaId(const COM_INSTANCE& entity, const COM_ID& area) {}
  virtual uint32_t GetTriggerChannel(const COM_INSTANCE& entity) { return 1; }
  // GetTriggerChannel of each of `count` zones, in list order, into `out`
  // (a pass of zone tests reads every zone's at once).
  virtual void GetTriggerChannels(COM_HANDLE* const* zones, size_t count, uint32_t* out);

  // ---- SCRIPT_ENTITY_ABC operations, in the order the world runs them ----
  virtual void AttachToParent(const COM_INSTANCE& entity, int32_t mode, bool flag) {}
  virtual void ActivateNode(const COM_INSTANCE& entity) {}
  virtual void OnEnterWorld(const COM_INSTANCE& entity) {}
  // Links the node under its parent entity's node or the world's root and
  // sets the attached flag.
  virtual void OnAddedToWorld(const COM_INSTANCE& entity) {}
  virtual void OnRemovedFromWorld(const COM_INSTANCE& entity) {}
  virtual void PauseAnimation(const COM_INSTANCE& entity) {}
  virtual void DeactivateNode(const COM_INSTANCE& entity) {}
  virtual void OnLeaveWorld(const COM_INSTANCE& entity) {}
  // The node reference (bound, not loaded).
  virtual COM_INSTANCE GetNodeHandle(const COM_INSTANCE& entity);
  // The zone test box; false when the entity has none.
  virtual bool GetBoundingBox(const COM_INSTANCE& entity, KCORE::AABB& box) { return false; }
  // What the zone tests read of the entity, all at once; false when it is
  // not tested (no loaded node with a loaded entity, or no box). By default
  // GetNodeHandle, GetBoundingBox and GetTriggerChannel, without a heading
  // memo.
  virtual bool GetZoneTestSubject(const COM_INSTANCE& entity, ZONE_TEST_SUBJECT& out);
  virtual void SetGlobalPosition(const COM_INSTANCE& entity, const VECTOR& position) {}

  // ---- SCRIPT_ZONE (class 4037) ----
  // An object of SCRIPT_ZONE or of a class derived from it (by default: its
  // class or one of its parents has the zone's id).
  virtual bool IsZone(const COM_INSTANCE& entity);
  virtual void SetWorld(const COM_INSTANCE& zone, WORLD* world) {}
  // The world the zone is tested in (null: none, or the link does not say).
  virtual WORLD* GetWorld(const COM_INSTANCE& zone) { return nullptr; }
  virtual bool IsActive(const COM_INSTANCE& zone) { return false; }
  // The zone trigger's code for the entity (0 to 8).
  virtual int32_t UpdateObjectState(const COM_INSTANCE& zone, const COM_INSTANCE& entity, const COM_INSTANCE& node,
                                    const KCORE::AABB& box, float heading) {
    return 0;
  }
  // A pass of zone tests over a list of `count` zones that holds still
  // while it runs (nothing but the tests runs between the two calls, and
  // the tests change no list of the world). UpdateObjectStates tests one
  // entity against the zones of the list whose `tested` byte is set, in
  // list order, as UpdateObjectState does each with the subject's node,
  // box and the heading of its loaded node, and writes each zone's code;
  // `written` receives, in ascending order, the indexes whose code it
  // wrote. `codes` comes in as the last call of the pass left it, with
  // `written` as it left it: every code not listed in `written` is 0, and
  // so it is again on return. The link is free to look each zone up once
  // for the whole pass, and to read the heading only when a test needs it.
  // Passes do not nest. By default every test is UpdateObjectState.
  virtual void BeginZoneTests(size_t count) {}
  virtual void UpdateObjectStates(COM_HANDLE* const* zones, const uint8_t* tested, size_t count,
                                  const COM_INSTANCE& entity, const ZONE_TEST_SUBJECT& subject, int32_t* codes,
                                  std::vector<uint32_t>& written);
  virtual void EndZoneTests() {}
  virtual void RemoveEntityState(const COM_INSTANCE& zone, const COM_INSTANCE& entity) {}
  virtual int32_t UpdateEntityState(const COM_INSTANCE& zone, const COM_INSTANCE& entity) { return 0; }
  virtual void OnZoneOccupied(const COM_INSTANCE& zone, const ZONE_EVENT& event) {}
  virtual void OnEntityEnter(const COM_INSTANCE& zone, const ZONE_EVENT& event) {}
  virtual void OnEntityExit(const COM_INSTANCE& zone, const ZONE_EVENT& event) {}
  virtual void OnZoneEmptied(const COM_INSTANCE& zone, const ZONE_EVENT& event) {}

  // ---- CHARACTER (the player's linked object and skin) ----
  virtual COM_ID GetLinkedObjectId(const COM_INSTANCE& character) { return COM_ID(); }
  virtual void SetLinkedObject(const COM_INSTANCE& character, const COM_INSTANCE& object) {}
  virtual COM_ID GetSkinId(const COM_INSTANCE& character) { return COM_ID(); }
  virtual void SetSkin(const COM_INSTANCE& character, const COM_INSTANCE& skin) {}

  // ---- SCRIPT_PRIMITIVE_SET (class 4033), the debug grid ----
  // A new run-time set (by default one of class 4033 when that class is
  // registered, else an empty reference).
  virtual COM_INSTANCE CreatePrimitiveSet();
  virtual void Clear(const COM_INSTANCE& set) {}
  virtual void AddLine(const COM_INSTANCE& set, const VECTOR& from, const VECTOR& to, uint32_t colour) {}

  static WORLD_ENTITY_LINK& Get();
  static void Install(WORLD_ENTITY_LINK* link);
};

// Installed at start-up by the areas of the game core's second half.
class WORLD_AREA_LINK {
 public:
  // AREA, the class of the areas the default link serves.
  static constexpr int32_t AREA_CLASS_ID = 4000;

  virtual ~WORLD_AREA_LINK() = default;
  // The class of the areas the link serves: the only objects a world, or a
  // shell for its world, takes as its areas from a script.
  virtual int32_t GetAreaClassId() const { return AREA_CLASS_ID; }
  // The object id of the area's catalogue (two areas of one catalogue are
  // never in one world); 0 when unset.
  virtual int32_t GetCatalogObjectId(const COM_INSTANCE& area) { return 0; }
  virtual void AddToWorldAndActivate(const COM_INSTANCE& area, WORLD* world, bool join, bool activate) {}
  virtual void SetWorld(const COM_INSTANCE& area, WORLD* world, bool runEvent) {}
  virtual void RemoveFromWorld(const COM_INSTANCE& area, int32_t argument) {}
  virtual bool IsActivated(const COM_INSTANCE& area) { return false; }
  virtual void Activate(const COM_INSTANCE& area, int32_t mode, bool flag) {}
  virtual void RunActivatedEvent(const COM_INSTANCE& area) {}
  virtual void RefreshScenes(const COM_INSTANCE& area) {}

  static WORLD_AREA_LINK& Get();
  static void Install(WORLD_AREA_LINK* link);
};

// Installed at start-up by the camera systems (CAM_SYSTEM_WORLD_LINK,
// CameraSystem/CamSystemLinks.h, fills the camera-system part); the
// gameplays derive theirs from it (GAMEPLAY_WORLD_LINK,
// Gameplay/GameplayLinks.h) and install it in its place.
class WORLD_PLAYER_LINK {
 public:
  virtual ~WORLD_PLAYER_LINK() = default;
  // ---- the camera-system list (CAM_SYSTEM_ABC), in creation order ----
  virtual int32_t GetCameraSystemCount() { return 0; }
  virtual COM_INSTANCE GetCameraSystemTarget(int32_t index);
  virtual COM_INSTANCE GetCameraSystemCamera(int32_t index);
  virtual void SetCameraSystemTarget(int32_t index, const COM_INSTANCE& entity) {}
  virtual void SetCameraSystemCamera(int32_t index, const COM_INSTANCE& camera) {}
  virtual void RequestCameraSystemReset(int32_t index) {}
  // ---- the gameplay list (GAMEPLAY_ABC) ----
  virtual int32_t GetGameplayCount() { return 0; }
  virtual COM_INSTANCE GetControlledEntity(int32_t index);
  virtual void SetControlledEntity(int32_t index, const COM_INSTANCE& entity) {}
  virtual void ResetInputs(int32_t index) {}
  virtual void ReleaseControlledEntity(int32_t index) {}

  static WORLD_PLAYER_LINK& Get();
  static void Install(WORLD_PLAYER_LINK* link);
};

}  // namespace SINT
}  // namespace VYN
