#pragma once
// SINT::WORLD (class id 4017): the container in which level scripts place the
// game. It owns a scene-graph root (a run-time NODE carrying a run-time
// SCENE_GRAPH) handed to the 3D engine's root list, the script entities and
// areas in play (each at most once, in insertion order), the entity that
// stands for the player, and the zone triggering that turns entities moving
// through trigger zones into zone events.
//
// Every world is listed in the world list (construction order). Once per
// frame UpdateWorlds recomputes the current area pair (CurrentAreaId1 and
// CurrentAreaId2, read by the display manager and the 2D interface), tests
// every registered triggering entity of every world against the world's
// active zones on the entity's trigger channel, and then dispatches the zone
// events queued meanwhile: handlers never run in the middle of a world's
// test, and events queued while the queue is dispatched are dropped with it.
//
// Entities, zones, areas, characters, camera systems, gameplays, the debug
// grid's primitive set and the mapped sounds are classes above the world in
// the game layer: the world reaches them through the interfaces of
// WorldLinks.h, which their units install at start-up.
//
// Save record (WorldRecord.h): the loaded databanks, the areas with their
// active flags (each area also saves into the section named by its id), the
// player with its linked object and skin, then the mapped sounds. Loading
// forces a databank only while databanks are enabled and the object exists,
// and waits only until the object loads, its read fails or no read is left.
//
// Script methods 16 to 44 (0 to 15 are every communicator's). Main thread
// only.

#include <cstdint>
#include <utility>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
class COM_HANDLE;
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IO_STREAM;
}
namespace SINT {

// A queued zone event: counted references to the entity and the zone, and
// the code (3 to 8).
struct ZONE_EVENT {
  COM_INSTANCE entity;
  COM_INSTANCE zone;
  int32_t code = 0;
};

// One line of the debug grid, in the plane y = 0.
struct GRID_LINE {
  float x0, z0, x1, z1;
};

class WORLD : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4017;
  static constexpr int32_t ZONE_CLASS_ID = 4037;
  static constexpr int32_t PRIMITIVE_SET_CLASS_ID = 4033;
  // Entity flag word bits.
  static constexpr uint32_t ENTITY_ATTACHED = 0x1;
  static constexpr uint32_t ENTITY_TRIGGERS_ZONES = 0x40;
  static constexpr uint32_t ENTITY_MAY_BE_PLAYER = 0x10000;

  enum METHOD : int32_t {
    METHOD_ADD_ENTITY = 16,
    METHOD_REMOVE_ENTITY,
    METHOD_ADD_AREA,
    METHOD_REMOVE_AREA,
    METHOD_RESERVED_20,
    METHOD_CENTER_ENTITY,
    METHOD_GET_ROOT_NODE,
    METHOD_SET_AMBIENT_COLOR,
    METHOD_SET_FOG_ENABLED,
    METHOD_SET_FOG_COLOR,
    METHOD_SET_FOG_NEAR,
    METHOD_SET_FOG_FAR,
    METHOD_SET_GRID_SIZE,
    METHOD_SET_GRID_DIVISIONS,
    METHOD_SET_GRID_COLOR,
    METHOD_SHOW_GRID,
    METHOD_HIDE_GRID,
    METHOD_CLEAR,
    METHOD_ADD_ENTITY2,
    METHOD_ADD_ENTITY3,
    METHOD_ADD_ENTITY4,
    METHOD_REMOVE_ENTITY2,
    METHOD_REMOVE_ENTITY3,
    METHOD_REMOVE_ENTITY4,
    METHOD_SET_PLAYER,
    METHOD_GET_PLAYER,
    METHOD_RUN_AREA_EVENTS,
    METHOD_ATTACH_AREA,
    METHOD_CLEAR_PLAYER,
  };

  WORLD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~WORLD() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The loaded world a reference names, or null.
  static WORLD* From(const COM_INSTANCE& reference);
  // The world whose handle has the object id, or null.
  static WORLD* FindById(const COM_ID& id);

  // ---- entities ----
  void AddEntity(const COM_INSTANCE& entity);
  void RemoveEntity(const COM_INSTANCE& entity);
  void RemoveEntityAt(int32_t index);
  void Clear();
  void ReattachEntities();
  const std::vector<COM_INSTANCE>& GetEntities() const { return m_entities; }
  bool ContainsEntity(const COM_INSTANCE& entity) const;
  // Method 21: the entity moves to the centre of the box around the world's
  // attached entities.
  void CenterEntity(const COM_INSTANCE& entity);

  // ---- areas ----
  void AddArea(const COM_INSTANCE& area, bool join, bool activate);
  void AttachArea(const COM_INSTANCE& area, bool runEvent);
  void RemoveArea(const COM_INSTANCE& area);
  void RemoveAreaAt(int32_t index, int32_t argument);
  const std::vector<COM_INSTANCE>& GetAreas() const { return m_areas; }
  void RunAreaActivatedEvents();

  // ---- player ----
  bool SetPlayer(const COM_INSTANCE& entity);
  void ClearPlayer();
  const COM_INSTANCE& GetPlayer() const { return m_player; }

  // ---- zone triggering ----
  void RegisterTriggeringEntity(const COM_INSTANCE& entity);
  void UnregisterTriggeringEntity(const COM_INSTANCE& entity);
  void AddZone(const COM_INSTANCE& zone);
  void RemoveZone(const COM_INSTANCE& zone);
  // The holders of a zone in this world: the areas and scenes whose zone
  // sub-entities it tests, and the world itself for a zone added as its
  // own entity. A zone is tested in one world, the last that a holder took
  // it to, listed there while it is active; the holders it has in other
  // worlds stay, and when the last holder of its world lets it go it goes
  // back to a world where a holder of it still is. A holder is a key, never
  // read.
  // The holder takes the zone to this world.
  void TakeZone(const COM_INSTANCE& zone, const void* holder);
  // The holder lets the zone go: it leaves this world when no other holder
  // keeps it here, for a world where one still is, or none.
  void ReleaseZone(const COM_INSTANCE& zone, const void* holder);
  bool HoldsZone(const COM_INSTANCE& zone) const;
  // The zone goes: every world forgets it (off the lists, its holders
  // forgotten).
  static void ForgetZoneEverywhere(const COM_INSTANCE& zone);
  void UpdateZoneTriggering();
  void RetriggerZones(const COM_INSTANCE& entity);
  void ForgetEntityInZones(const COM_INSTANCE& entity);
  int32_t GetTriggeringEntityCount() const { return static_cast<int32_t>(m_triggering.size()); }
  int32_t GetZoneCount() const { return static_cast<int32_t>(m_zones.size()); }

  // ---- scene graph ----
  const COM_INSTANCE& GetRootNode() const { return m_rootNode; }
  void AttachToRoot(const COM_INSTANCE& node);
  void DetachNode(const COM_INSTANCE& node);
  void SetFogEnabled(bool on);
  void SetFogColor(COLOR colour);
  void SetFogNear(float value);
  void SetFogFar(float value);
  // Stored as the scene graph's dynamic ambient: byte / 255 per channel.
  void SetAmbientColor(COLOR colour);

  // ---- debug grid ----
  void ShowGrid();
  void HideGrid();
  void DrawGrid();
  void SetGridSize(float size);
  void SetGridDivisions(int32_t divisions);
  void SetGridColor(COLOR colour);
  float GetGridSize() const { return m_gridSize; }
  int32_t GetGridDivisions() const { return m_gridDivisions; }
  COLOR GetGridColor() const { return m_gridColor; }
  bool IsGridShown() const { return m_gridShown != 0; }
  const COM_INSTANCE& GetGridPrimitiveSet() const { return m_gridSet; }
  // The lines DrawGrid adds, in order: the two axes, the interior lines in
  // pairs, the four borders.
  static std::vector<GRID_LINE> ComputeGridLines(float size, int32_t divisions);

  // ---- save games ----
  void SaveState(const VYN_STRING& section, int32_t key) override;
  void LoadState(const VYN_STRING& section, int32_t key) override;
  // Reads a save record from the stream and applies it, inside a loading
  // phase: databanks forced, areas attached (and activated when they were),
  // the player set, then the mapped sounds read from the rest. Only the
  // parts read whole are applied.
  void LoadRecord(KCORE::IO_STREAM& stream);

  // ---- module level ----
  static const std::vector<WORLD*>& GetWorlds();
  static void UpdateWorlds();
  static void QueueZoneEvent(const COM_INSTANCE& entity, const COM_INSTANCE& zone, int32_t code);
  static void DispatchZoneEvents();
  static void DispatchZoneEvent(const COM_INSTANCE& zone, const ZONE_EVENT& event, int32_t code);
  static void DispatchZoneStateNow(const COM_INSTANCE& zone, const COM_INSTANCE& entity);
  static void ClearZoneEvents();
  static int32_t GetZoneEventCount();
  static const ZONE_EVENT* GetZoneEvent(int32_t index);
  static int32_t GetCurrentAreaId(int32_t index);
  // The worlds' links to the engine below, installed with the display when
  // the script manager is built and taken back when it is cleared: the 3D
  // engine's view of the game layer (M3D::GAME_LAYER_STATE: area numbers 0
  // and 1 are the current area pair) and the debug viewer's link
  // (WorldViewerLink.h).
  static void InstallEngineLinks();
  static void UninstallEngineLinks();
  // What the engine's view of the game layer answers for "the keyboard-and-
  // mouse gameplay is active": that gameplay sets it when it is switched.
  static void SetKeyboardMouseGameplayActive(bool active);
  static bool IsKeyboardMouseGameplayActive();

 private:
  struct ZONE_PASS;
  void TestEntityAgainstZones(COM_HANDLE* entity, bool retrigger, ZONE_PASS& pass);
  void ForceDatabank(const COM_ID& id);
  bool HoldsArea(const COM_INSTANCE& area) const;
  // Calls `call` with each area present when the walk starts, while it is
  // still in the world (events the calls raise may attach, take out or let
  // go of areas, and let this world go: it is held for the walk).
  template <class CALL>
  void WalkAreas(CALL call);
  void DetachGrid();
  // The holder's pair, without the zone's world.
  void HoldZone(const COM_INSTANCE& zone, const void* holder);
  // False when the holder held the zone here and no other holder does.
  bool LetGoZone(const COM_INSTANCE& zone, const void* holder);
  // The zone, tested here, leaves this world for another where a holder of
  // it is (this world is never chosen), or for none.
  void HandZoneOn(const COM_INSTANCE& zone);
  void ForgetZone(const COM_INSTANCE& zone);

  std::vector<COM_HANDLE*> m_triggering;
  std::vector<COM_HANDLE*> m_zones;
  // Every (zone, holder) pair, once.
  std::vector<std::pair<COM_HANDLE*, const void*>> m_zoneHolders;
  // Counts of the changes of the two lists: a walk searches a list again
  // only once its count moved.
  uint64_t m_triggeringChanges = 0;
  uint64_t m_zoneChanges = 0;
  COM_INSTANCE m_rootNode;
  std::vector<COM_INSTANCE> m_areas;
  std::vector<COM_INSTANCE> m_entities;
  COM_INSTANCE m_gridSet;
  float m_gridSize = 1000.0f;
  int32_t m_gridDivisions = 10;
  COLOR m_gridColor{0xFFFFFFFFu};
  uint8_t m_gridShown = 0;
  COM_INSTANCE m_player;
};

}  // namespace SINT
}  // namespace VYN
