#pragma once
// COLLISION_MANAGER (singleton, class id 2073, global "COLLISION_MANAGER"):
// keeps characters and objects on the floors of the collision meshes of the
// loaded scenes, stops them at the meshes' walls and keeps them apart. It
// lists the collision entities (newest first; its own records, made by
// RegisterNode and RegisterNodeWithReference, and records embedded in
// characters and script objects, which it only ever unlinks) and the mesh
// entries of the loaded scenes (owned).
//
// It is the engine module of priority 2001: each frame (Update) every active
// entity follows the floor and slides along walls, overlapping entities are
// pushed apart, and wall and entity contacts go to the entities' notifiers.
// It answers floor-height, point-on-mesh and swept-segment queries, and
// scripts reach it by methods 7 to 20. Main thread only.

#include <cstddef>
#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
struct VECTOR;
class VYN_STRING;
namespace KCORE {
class AABB;
class OBB;
class BOUNDING_VOLUME;
}  // namespace KCORE
namespace KCOM {
class SINGLETON_DESCRIPTOR;
}
namespace M3D {

class COLLISION_ENTITY;
class COLLISION_MESH;
class COLLISION_NOTIFIER;
class NODE;

struct COLLISION_MESH_ENTRY {
  COLLISION_MESH_ENTRY* next = nullptr;
  COM_INSTANCE mesh;
  COM_INSTANCE node;
};

class COLLISION_MANAGER {
 public:
  static constexpr int32_t CLASS_ID = 2073;
  static constexpr int32_t MODULE_PRIORITY = 2001;
  static constexpr int32_t MAX_PAIRS = 10;
  // Swept-test mask bits.
  static constexpr int32_t SWEEP_MESHES = 1;
  static constexpr int32_t SWEEP_ENTITIES = 2;
  static constexpr int32_t SWEEP_EXTRA = 4;

  COLLISION_MANAGER();
  ~COLLISION_MANAGER();
  COLLISION_MANAGER(const COLLISION_MANAGER&) = delete;
  COLLISION_MANAGER& operator=(const COLLISION_MANAGER&) = delete;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  static COLLISION_MANAGER* Instance();
  // Null while no instance exists.
  static COLLISION_MANAGER* GetInstancePointer();
  static void DestroyInstance();

  void Update();

  // ---- entities ----
  int32_t RegisterNode(const COM_INSTANCE& node);
  int32_t RegisterNodeWithReference(const COM_INSTANCE& node, const COM_INSTANCE* referenceNode, bool noPlace);
  int32_t AddEntity(COLLISION_ENTITY* entity, const COM_INSTANCE* referenceNode, bool noPlace);
  void PlaceEntity(COLLISION_ENTITY& entity);
  // True when the entity was listed.
  bool UnlinkEntity(COLLISION_ENTITY* entity, bool warn, bool destroy);
  void DeleteEntity(const COM_INSTANCE& node);
  void ReplaceEntity(COLLISION_ENTITY* oldEntity, COLLISION_ENTITY* newEntity);
  void DeleteAllEntities();
  void PurgeEntities();
  void Clear();
  COLLISION_ENTITY* GetFirstEntity() const { return m_entities; }
  int32_t GetEntityCount() const;

  // ---- switches ----
  COLLISION_ENTITY* FindEntityOfNode(const NODE* node) const;
  COLLISION_ENTITY* FindEntityByReference(const COM_INSTANCE& node) const;
  void ActivateEntityOfNode(NODE* node, bool on);
  void ActivateEntity(const COM_INSTANCE& node, bool on);
  void SnapEntityToNode(NODE* node);
  void SnapEntityToNode(const COM_INSTANCE& node);
  COLLISION_ENTITY* SetEntityState(NODE* node, int32_t value);
  COLLISION_ENTITY* SetEntityState(const COM_INSTANCE& node, int32_t value);
  void SetEntityFlag(const COM_INSTANCE& node, int32_t value);
  void SetEntityFlag(NODE* node, int32_t value);
  void SetEntityMode(const COM_INSTANCE& node, int32_t value);
  int32_t GetEntityMode(const COM_INSTANCE& node) const;
  COLLISION_ENTITY* SetEntityParam(const COM_INSTANCE& node, int32_t value);
  int32_t GetEntityParam(const COM_INSTANCE& node) const;
  void SetEntityNotifier(NODE* node, COLLISION_NOTIFIER* notifier);
  void ClearEntityNotifier(NODE* node);
  // Without a collision entity for the node: a warning naming the node; the
  // name is not kept, and the getter answers the empty string.
  void SetEntityName(const COM_INSTANCE& node, const VYN_STRING& name);
  VYN_STRING GetEntityName(const COM_INSTANCE& node) const;
  bool IsEntityActive(const NODE* node) const;
  bool IsNodeRegistered(const COM_INSTANCE& node) const;

  // ---- meshes ----
  void AddCollisionMesh(const COM_INSTANCE& node);
  void RemoveCollisionMesh(const COM_INSTANCE& node);
  void RemoveCollisionMeshObject(const COLLISION_MESH* mesh);
  void RemoveMeshEntry(COLLISION_MESH_ENTRY* entry);
  int32_t InsertMeshEntry(COLLISION_MESH_ENTRY* entry);
  // Removes (and answers false for) an entry whose node is not loaded.
  bool IsMeshInScene(COLLISION_MESH_ENTRY* entry);
  void MarkMeshCells(const KCORE::AABB& box);
  void UnmarkMeshCells();
  COLLISION_MESH_ENTRY* GetFirstMeshEntry() const { return m_meshes; }
  int32_t GetMeshEntryCount() const;
  // The mesh of an entry when its reference is loaded, else null.
  static COLLISION_MESH* MeshOf(const COLLISION_MESH_ENTRY& entry);
  // Calls visit(entry, mesh) for each entry in a loaded scene, in list
  // order; entries whose node is not loaded are removed on the way.
  template <typename VISIT>
  void ForEachValidMesh(VISIT&& visit);

  // ---- ground queries (CollisionManagerGround.cpp) ----
  bool StepGround(COLLISION_ENTITY& entity);
  bool GetFloorHeight(COLLISION_ENTITY& entity, float& height);
  bool GetFloorHeightOfNode(const COM_INSTANCE& node, float& height);
  bool GetHighestFloorBelow(const VECTOR& p, float& height);
  bool IsPointOnMeshes(VECTOR& p, bool snap);
  bool PlaceNodeOnMeshes(NODE* node, bool snap);

  // ---- swept segment (CollisionManagerSweep.cpp) ----
  bool TestSegment(const VECTOR& start, const VECTOR& end, VECTOR& first, VECTOR& second,
                   const KCORE::OBB* volumes, int32_t count, float limit, int32_t mask);
  bool SweepMeshes(const VECTOR& p, VECTOR& first, VECTOR& second, int32_t& hitState, float travel);
  bool SweepVolumes(const VECTOR& p, VECTOR& first, VECTOR& second, int32_t& hitState, const KCORE::OBB* volumes,
                    int32_t count, int32_t mask, float travel);
  static int32_t SweepVolume(COLLISION_ENTITY* entity, const VECTOR& start, VECTOR& target, float side,
                             const KCORE::BOUNDING_VOLUME* volume, float travel, bool firstContact);
  static int32_t SweepFromInsideBox(const KCORE::OBB& box, const VECTOR& start, VECTOR& target, float side);
  static void SlideAlongEdge(float kx, float kz, float ex, float ez, float k2, float length, float length2,
                             const VECTOR& start, VECTOR& target);
  static bool SegmentOverlapsBox(const VECTOR& start, float mx, float mz, float a, float b, float ax, float az,
                                 float bx, float bz, float cx, float cz);
  // Script method 20: the move from q towards p, raised by 10 units.
  bool TestScriptSegment(const VECTOR& p, const VECTOR& q, VECTOR* first, VECTOR* second, int32_t mask);

  // ---- pairs ----
  // The frame's pair pass tests every pair when on; off (the default) it
  // tests only the pairs whose volumes can meet (COLLISION_PAIR_SEARCH),
  // with the same outcome.
  void SetAllPairsTested(bool on) { m_allPairsTested = on; }
  bool AreAllPairsTested() const { return m_allPairsTested; }
  int32_t GetPairCount() const { return m_pairCount; }
  // Once per frame and pair, either way round. The pair that finds the table
  // full (MAX_PAIRS) empties it with an empty warning and is not recorded.
  void RecordPair(COLLISION_ENTITY* a, COLLISION_ENTITY* b);

  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }

  // ---- walks over the entities ----
  // A walk over the listed entities that calls out (to notifiers, and
  // through them to scripts) is held by one of these while it runs: an
  // entity unlinked meanwhile (its record may be freed) is gone from it
  // until the outermost walk ends, and the walk neither calls nor reads it
  // again. Nested walks share the outermost one's account.
  class WALK {
   public:
    WALK();
    ~WALK();
    WALK(const WALK&) = delete;
    WALK& operator=(const WALK&) = delete;
  };
  // Whether the entity was unlinked during the walk in progress (false
  // outside a walk). Reads nothing of the entity.
  static bool IsGoneFromWalk(const COLLISION_ENTITY* e);

 private:
  friend class COLLISION_PAIR_SEARCH;
  // Every pair of the walk's entity at index i with the entities after it
  // in the walk (count entities), in its order: the reference the frame's
  // pair search is held to.
  void CollideWithFollowing(COLLISION_ENTITY* const* walk, size_t count, size_t i);
  // Whether B takes part in a pair with A in the pass (not unlinked, active,
  // tested against entities, its node in a zone).
  static bool IsPairCandidate(COLLISION_ENTITY& a, COLLISION_ENTITY& b);
  // The attempts on a pair whose B began its step; false when the pass for A
  // ends (A has no collision volume, or A left the walk during a ground
  // step's notification). The attempts end when either entity left it.
  bool RunPairAttempts(COLLISION_ENTITY& a, COLLISION_ENTITY& b);
  static bool HasWalkLosses();
  static void WarnNoEntity(const COM_INSTANCE& node, const char* operation, const char* fallback);
  void LinkEntity(COLLISION_ENTITY* entity);
  void FreeEntity(COLLISION_ENTITY* entity);

  int32_t m_pairCount = 0;
  COLLISION_ENTITY* m_pairFirst[MAX_PAIRS] = {};
  COLLISION_ENTITY* m_pairSecond[MAX_PAIRS] = {};
  COM_INSTANCE m_reserved;
  int32_t m_enabled = 1;
  bool m_allPairsTested = false;
  COLLISION_ENTITY* m_entities = nullptr;
  COLLISION_MESH_ENTRY* m_meshes = nullptr;
};

template <typename VISIT>
void COLLISION_MANAGER::ForEachValidMesh(VISIT&& visit) {
  COLLISION_MESH_ENTRY* entry = m_meshes;
  while (entry != nullptr) {
    COLLISION_MESH_ENTRY* next = entry->next;
    if (IsMeshInScene(entry))
      if (COLLISION_MESH* mesh = MeshOf(*entry)) visit(*entry, *mesh);
    entry = next;
  }
}

}  // namespace M3D
}  // namespace VYN
