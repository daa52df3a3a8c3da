#pragma once
// The world's link to the script entities (WORLD_ENTITY_LINK), answering
// for every object of SCRIPT_ENTITY_ABC or a class derived from it; an
// object of another class answers the link's defaults. The world's names
// map to the entity's: AttachToParent is LoadResources (no read context),
// OnEnterWorld is OnNodeAttached, PauseAnimation is StopAnimation,
// OnLeaveWorld is OnNodeDetached, GetBoundingBox is GetZoneTestBox and the
// trigger channel is the zone group. Zones, characters and primitive sets
// answer through this class too: their operations are defined beside
// their classes (Zone/ScriptZoneLinks.cpp, Character/CharacterLinks.cpp,
// Primitive/PrimitiveSetLinks.cpp). Installed at start-up with
// InstallScriptEntityHooks. Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/World/WorldLinks.h"

namespace VYN::M3D {
class NODE;
}  // namespace VYN::M3D

namespace VYN::SINT {

class SCRIPT_ENTITY_ABC;

class SCRIPT_ENTITY_WORLD_LINK : public WORLD_ENTITY_LINK {
 public:
  uint32_t GetFlags(const COM_INSTANCE& entity) override;
  void SetFlags(const COM_INSTANCE& entity, uint32_t flags) override;
  COM_ID GetWorldId(const COM_INSTANCE& entity) override;
  void SetWorldId(const COM_INSTANCE& entity, const COM_ID& world) override;
  COM_ID GetAreaId(const COM_INSTANCE& entity) override;
  void SetAreaId(const COM_INSTANCE& entity, const COM_ID& area) override;
  uint32_t GetTriggerChannel(const COM_INSTANCE& entity) override;
  // Within a pass of zone tests, each zone's object is kept per place in
  // the list for the passes after (Zone/ScriptZoneLinks.cpp).
  void GetTriggerChannels(COM_HANDLE* const* zones, size_t count, uint32_t* out) override;
  void AttachToParent(const COM_INSTANCE& entity, int32_t mode, bool flag) override;
  void ActivateNode(const COM_INSTANCE& entity) override;
  void OnEnterWorld(const COM_INSTANCE& entity) override;
  void OnAddedToWorld(const COM_INSTANCE& entity) override;
  void OnRemovedFromWorld(const COM_INSTANCE& entity) override;
  void PauseAnimation(const COM_INSTANCE& entity) override;
  void DeactivateNode(const COM_INSTANCE& entity) override;
  void OnLeaveWorld(const COM_INSTANCE& entity) override;
  COM_INSTANCE GetNodeHandle(const COM_INSTANCE& entity) override;
  bool GetBoundingBox(const COM_INSTANCE& entity, KCORE::AABB& box) override;
  // The heading is kept on the entity (SCRIPT_ENTITY_ABC::GetZoneHeadingMemo).
  // Within a pass of zone tests, what it looks up of the entity (the
  // object, its node reference and loaded node) is kept per place in the
  // pass's order of asking, for the same place of the passes after.
  bool GetZoneTestSubject(const COM_INSTANCE& entity, ZONE_TEST_SUBJECT& out) override;
  void SetGlobalPosition(const COM_INSTANCE& entity, const VECTOR& position) override;

  // ---- SCRIPT_ZONE ----
  bool IsZone(const COM_INSTANCE& entity) override;
  void SetWorld(const COM_INSTANCE& zone, WORLD* world) override;
  WORLD* GetWorld(const COM_INSTANCE& zone) override;
  bool IsActive(const COM_INSTANCE& zone) override;
  int32_t UpdateObjectState(const COM_INSTANCE& zone, const COM_INSTANCE& entity, const COM_INSTANCE& node,
                            const KCORE::AABB& box, float heading) override;
  // The pass looks each zone's trigger and node up at the zone's first
  // test and reads the node's placement then (TRIGGER::PLACEMENT). With the
  // broad phase on (the default), the first test looks every zone up and
  // each entity is tested only against the zones its box can meet and
  // those that remember it, with the same codes; off, against every zone.
  static void SetZoneBroadPhase(bool on) { s_zoneBroadPhase = on; }
  void BeginZoneTests(size_t count) override;
  void UpdateObjectStates(COM_HANDLE* const* zones, const uint8_t* tested, size_t count, const COM_INSTANCE& entity,
                          const ZONE_TEST_SUBJECT& subject, int32_t* codes, std::vector<uint32_t>& written) override;
  void EndZoneTests() override;
  void RemoveEntityState(const COM_INSTANCE& zone, const COM_INSTANCE& entity) override;
  int32_t UpdateEntityState(const COM_INSTANCE& zone, const COM_INSTANCE& entity) override;
  void OnZoneOccupied(const COM_INSTANCE& zone, const ZONE_EVENT& event) override;
  void OnEntityEnter(const COM_INSTANCE& zone, const ZONE_EVENT& event) override;
  void OnEntityExit(const COM_INSTANCE& zone, const ZONE_EVENT& event) override;
  void OnZoneEmptied(const COM_INSTANCE& zone, const ZONE_EVENT& event) override;

  // ---- CHARACTER ----
  COM_ID GetLinkedObjectId(const COM_INSTANCE& character) override;
  void SetLinkedObject(const COM_INSTANCE& character, const COM_INSTANCE& object) override;
  COM_ID GetSkinId(const COM_INSTANCE& character) override;
  void SetSkin(const COM_INSTANCE& character, const COM_INSTANCE& skin) override;

  // ---- SCRIPT_PRIMITIVE_SET ----
  COM_INSTANCE CreatePrimitiveSet() override;
  void Clear(const COM_INSTANCE& set) override;
  void AddLine(const COM_INSTANCE& set, const VECTOR& from, const VECTOR& to, uint32_t colour) override;

 private:
  // What GetZoneTestSubject found of one entity, with the counts it holds
  // for: found again once the entity's handle, some handle's instance or
  // some entity's node reference changed (COM_HANDLE::GetInstanceEpoch,
  // SCRIPT_ENTITY_ABC::GetNodeBindingEpoch).
  struct SUBJECT_LOOKUP {
    COM_HANDLE* handle = nullptr;
    SCRIPT_ENTITY_ABC* object = nullptr;
    const COM_INSTANCE* node = nullptr;
    M3D::NODE* loadedNode = nullptr;
    uint64_t instanceEpoch = 0;
    uint64_t bindingEpoch = 0;
    bool looked = false;
  };
  static inline bool s_zoneBroadPhase = true;
  std::vector<SUBJECT_LOOKUP> m_subjects;
  size_t m_nextSubject = 0;
  bool m_zoneTestsRunning = false;
};

// The areas' link to the script entities' availability (AREA_ENTITY_LINK);
// zones and script objects answer through this class too, their operations
// defined beside their classes (Zone/ScriptZoneLinks.cpp,
// ScriptObject/ScriptObjectLinks.cpp).
class SCRIPT_ENTITY_AREA_LINK : public AREA_ENTITY_LINK {
 public:
  bool IsAvailable(const COM_INSTANCE& entity) override;
  void SetUnavailable(const COM_INSTANCE& entity) override;
  bool IsExcludedOnPlatform(const COM_INSTANCE& entity, int32_t platform) override;

  // ---- SCRIPT_ZONE ----
  GUID GetZoneGuid(const COM_INSTANCE& zone) override;

  // ---- SCRIPT_OBJECT ----
  bool LivesUnderAreaZones(const COM_INSTANCE& object) override;
  void AddPortalObject(const COM_INSTANCE& object, const COM_INSTANCE& portalNode) override;
  int32_t GetPortalLinkCount(const COM_INSTANCE& object) override;
  COM_INSTANCE GetPortalObject(const COM_INSTANCE& object, int32_t slot) override;
  COM_INSTANCE GetPartner(const COM_INSTANCE& object) override;
  void SetPartner(const COM_INSTANCE& object, const COM_INSTANCE& partner) override;
  void SetupPortalLinks(const COM_INSTANCE& object) override;
  void UnlinkPortals(const COM_INSTANCE& object) override;
  void ConnectPortals(const COM_INSTANCE& object) override;
  void DisconnectPortals(const COM_INSTANCE& object) override;
};

// Installs the world's and the areas' entity links and the behaviour-update
// list (the running program does at start-up); Uninstall takes back what is
// still installed.
void InstallScriptEntityHooks();
void UninstallScriptEntityHooks();

}  // namespace VYN::SINT
