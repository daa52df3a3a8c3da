#pragma once
// COLLISION_ENTITY: the collision record of one scene-graph node. Characters
// and script objects embed one by value; the collision manager makes its own
// for the nodes scripts register (a flag tells the two apart: only the
// manager's own are ever freed by it).
//
// It binds a node, keeps the last accepted state of that node (horizontal
// position and global matrix) so that a step can be undone, carries the
// frame's step, the switches of the tests that apply, the contact
// bookkeeping that feeds its notifier, and working copies of the node's
// collision volume in world space. It may own one sub-entity bound to
// another node whose moves are applied to the owner's node.
//
// Ground following and wall sliding (CollisionEntityGround.cpp) and the
// pair tests (CollisionEntityPairs.cpp) are operations of this record.
//
// Its stored image (640 bytes) is the nested layout its owners' images use:
// values, the node, reference-node and floor-mesh references as packed ids,
// the name, and both volumes; the run-time links (zone, cached node, next,
// sub-entity, notifier) come back empty. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCORE {
class BOUNDING_VOLUME;
class IMAGE_LAYOUT;
}  // namespace KCORE
namespace M3D {

class COLLISION_MESH;
class COLLISION_NOTIFIER;
class NODE;
struct CM_EDGE;

// The movement line of one wall slide.
struct CM_MOVE_LINE {
  POINT2D current{0.0f, 0.0f};
  POINT2D previous{0.0f, 0.0f};
};

// The nearest wall hit of one wall-slide iteration.
struct CM_WALL_HIT {
  POINT2D point{0.0f, 0.0f};
  int32_t edge = -1;
  int32_t kind = 0;  // 0 crossing, 1 graze
  float distance2 = 0.0f;
};

class COLLISION_ENTITY {
 public:
  static constexpr int32_t MAX_POINTS = 10;
  static constexpr uint32_t IMAGE_SIZE = 640;
  // Test-mask bits.
  static constexpr int32_t TEST_ENTITIES = 1;
  static constexpr int32_t TEST_GROUND = 2;
  static constexpr int32_t TEST_PUSH = 4;
  // Pair-test answers.
  static constexpr int32_t PAIR_NO_VOLUME = -1;
  static constexpr int32_t PAIR_NONE = 0;
  static constexpr int32_t PAIR_CONTACT = 1;
  static constexpr int32_t PAIR_PUSHED = 2;

  COLLISION_ENTITY();
  explicit COLLISION_ENTITY(const COM_INSTANCE& node);
  ~COLLISION_ENTITY();
  COLLISION_ENTITY(const COLLISION_ENTITY&) = delete;
  COLLISION_ENTITY& operator=(const COLLISION_ENTITY& other) { return Assign(other); }

  COLLISION_ENTITY& Assign(const COLLISION_ENTITY& other);
  void Detach();
  void RestoreVolumes();
  // After an image was decoded: the node, reference-node and floor-mesh
  // references that it left as packed ids become references.
  void InstanciateReferences();
  COLLISION_ENTITY* CreateSubEntity(const COM_INSTANCE& node);
  void DeleteSubEntity();

  // ---- binding and state ----
  void SetNode(const COM_INSTANCE& node);
  void BeginStep();
  // The squared step that BeginStep would find now, computed the same way;
  // the placement node (GetPlacementNode) may be given when already found.
  float GetPendingSquaredStepLength(NODE* placement = nullptr) const;
  void CommitState();
  void ResetState();
  void RestoreSavedState();
  void MoveNodeTo(const VECTOR& position, NODE* node = nullptr);
  void MoveNodeTo2D(float x, float z);
  int32_t ApplyGravity();
  const POINT3D* GetReferencePoints(int32_t& count);
  int32_t GetReferencePointCount();
  bool IsInZone() const;
  COLLISION_MESH* GetFloorMesh() const;
  void ComputeStepBox();
  bool StepBoxOverlaps(const POINT2D& min, const POINT2D& max) const;
  bool StepBoxOverlapsMesh(const COLLISION_MESH& mesh) const;
  // The node positions come from (the reference node when set), loaded.
  NODE* GetPlacementNode() const;
  // Whether that is the node itself, through its loaded handle: the node
  // found once answers for both, the look-up having no side effects.
  bool IsOwnNodePlacement() const;
  VECTOR GetNodePosition() const;

  // ---- collision volume ----
  KCORE::BOUNDING_VOLUME* GetVolumeSource() const;
  KCORE::BOUNDING_VOLUME* GetVolume();
  float GetCollisionRadius(int32_t& kind);
  // The bounding cylinder of the skeleton that is the node's entity, brought
  // up to date (SKELETON::GetBoundingCylinder); null for another entity.
  static KCORE::CYLINDER* SkeletonCylinderOf(NODE* node);

  // ---- notifications ----
  void SetNotifier(COLLISION_NOTIFIER* notifier) { m_notifier = notifier; }
  // Every live entity (listed or not, sub-entities too) holding the
  // notifier lets go of it: a notifier's destructor calls it, so that no
  // entity keeps a pointer to a notifier that is gone.
  static void ForgetNotifier(const COLLISION_NOTIFIER* notifier);
  COLLISION_NOTIFIER* GetNotifier() const { return m_notifier; }
  // Neither reads the entity after its notifier's call, which may unlink
  // and free it.
  void NotifyWallContact();
  void NotifyEntityContact(COLLISION_ENTITY& other);
  // How many notifier calls the collision code has made: a pass that
  // counts on only its own tests changing the entities (the pair search)
  // tests every pair left once this changes across one of its tests.
  static uint32_t GetNotifierCallCount();

  float GetInterpolatedFloorHeight();

  // ---- ground following and wall sliding (CollisionEntityGround.cpp) ----
  bool SlideOnFloorMesh(COLLISION_MESH& mesh);
  // The sub-entity slides on the owner's floor mesh; false without one.
  bool SlideSubEntityOnFloorMesh();
  int32_t FloorUnderPoint(COLLISION_MESH& mesh, float& height, int32_t pointIndex);
  // The same for a point already taken (the node position for index -1).
  int32_t FloorUnderPointAt(COLLISION_MESH& mesh, float& height, int32_t pointIndex, const VECTOR& point);
  // The same with the height the point is measured against given: the own
  // node's height (GetOwnNodeHeight), or the point's own without a node. A
  // search over several points and meshes reads the node once.
  int32_t FloorUnderPointAt(COLLISION_MESH& mesh, float& height, int32_t pointIndex, const VECTOR& point,
                            float nodeHeight);
  // Whether the entity's own node (not the reference node) is there, and
  // its height.
  bool GetOwnNodeHeight(float& y) const;
  // The result of the floor search over the count reference points taken
  // for it (GetReferencePoints) applied: the contact states moved on, the
  // node snapped to the floor found or lifted to the lowest floor. False
  // when a floor-contact notification took the entity out of the walk in
  // progress (COLLISION_MANAGER::WALK): the rest is not applied, and the
  // caller reads nothing more of it (its record may be freed).
  bool ApplyGroundResult(bool found, float snapHeight, float lowestFloor, int32_t count);
  static int32_t FindFloorTriangle(const COLLISION_MESH& mesh, const VECTOR& p, float& height);
  static bool TriangleHeight(const COLLISION_MESH& mesh, int32_t triangle, const VECTOR& p, float& height);
  static bool FindNearestEdgePoint(const COLLISION_MESH& mesh, POINT2D& point, int32_t& found, const VECTOR& p);
  bool FindNearestEdgePointOfNode(const COLLISION_MESH& mesh, POINT2D& point, int32_t& found);
  int32_t ResolveWallHit(COLLISION_MESH& mesh, const CM_WALL_HIT& hit);
  int32_t SlideRoundCorner(COLLISION_MESH& mesh, CM_EDGE& edge, const POINT2D& normal, const POINT2D& corner,
                           int32_t end);
  static int32_t IntersectMovementWithEdge(const CM_MOVE_LINE& line, const POINT2D& a, const POINT2D& b,
                                           const POINT2D& normal, POINT2D& point);
  static bool IntersectLines(const POINT2D& p, const POINT2D& q, const POINT2D& x, const POINT2D& direction,
                             POINT2D& out);
  static int32_t ClassifyOnSegment(const POINT2D& p, const POINT2D& q, const POINT2D& x);

  // ---- entity pairs (CollisionEntityPairs.cpp) ----
  // Under this squared step an entity stands still for the pair test.
  static constexpr float STANDING_STEP2 = 0.5f;
  // A step longer than this is a teleport: the pair is not tested.
  static constexpr float TELEPORT_STEP = 500.0f;
  // Pairs whose test radius is smaller are not tested.
  static constexpr float SMALLEST_PAIR_RADIUS = 10.0f;
  // The pair test's first answers: both entities inactive, both standing
  // while A's saved state is invalid, or a node without entity end the test
  // before anything is read from the volumes (false).
  static bool PairPassesFirstTests(const COLLISION_ENTITY& a, const COLLISION_ENTITY& b);
  static int32_t CollideEntities(COLLISION_ENTITY& a, COLLISION_ENTITY& b);
  static int32_t CollideVolumes(COLLISION_ENTITY& a, COLLISION_ENTITY& b);
  static bool CylinderVsCylinder(const KCORE::CYLINDER& a, const KCORE::CYLINDER& b, POINT2D& push);
  static bool CylinderVsBox(const KCORE::CYLINDER& cylinder, const KCORE::OBB& box, POINT2D& push);
  // The same for cylinders given by their base points and radii, all the
  // pair tests read of them.
  static bool CylinderVsCylinder(const VECTOR& baseA, float radiusA, const VECTOR& baseB, float radiusB,
                                 POINT2D& push);
  static bool CylinderVsBox(const VECTOR& base, float radius, const KCORE::OBB& box, POINT2D& push);
  static int32_t ClipToEdge(const POINT2D& p, const POINT2D& q, const POINT2D& x, const POINT2D& direction,
                            POINT2D& point);

  // ---- accessors ----
  COLLISION_ENTITY* GetNext() const { return m_next; }
  void SetNext(COLLISION_ENTITY* next) { m_next = next; }
  NODE* GetCachedNode() const { return m_cachedNode; }
  COM_INSTANCE& GetNodeReference() { return m_node; }
  const COM_INSTANCE& GetNodeReference() const { return m_node; }
  bool IsNodeLoaded() const;
  int32_t GetTestMask() const { return m_testMask; }
  void SetTestMask(int32_t mask) { m_testMask = mask; }
  bool IsActive() const { return m_active != 0; }
  void SetActive(bool on) { m_active = on ? 1 : 0; }
  void SetFloorMesh(const COM_INSTANCE& mesh) { m_floorMesh = mesh; }
  const COM_INSTANCE& GetFloorMeshReference() const { return m_floorMesh; }
  bool IsSavedStateValid() const { return m_savedValid != 0; }
  void SetSavedStateValid(bool on) { m_savedValid = on ? 1 : 0; }
  void SetZoneFromNode();
  void ClearZone() { m_zone.Clear(); }
  const COM_INSTANCE& GetZone() const { return m_zone; }
  int32_t GetStateWord() const { return m_stateWord; }
  void SetStateWord(int32_t value) { m_stateWord = value; }
  int32_t GetPushRank() const { return m_pushRank; }
  void SetPushRank(int32_t rank) { m_pushRank = rank; }
  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  int32_t GetGravityFlag() const { return m_gravityFlag; }
  void SetGravityFlag(int32_t flag) { m_gravityFlag = flag; }
  const COM_INSTANCE& GetReferenceNode() const { return m_referenceNode; }
  void SetReferenceNode(const COM_INSTANCE& node) { m_referenceNode = node; }
  bool IsSweepTestable() const { return m_sweepTestable != 0; }
  void SetSweepTestable(bool on) { m_sweepTestable = on ? 1 : 0; }
  float GetVerticalSpeed() const { return m_verticalSpeed; }
  void SetVerticalSpeed(float speed) { m_verticalSpeed = speed; }
  float GetGravityIncrement() const { return m_gravityIncrement; }
  bool HasWallContact() const { return m_wallContact != 0; }
  void SetWallContact(bool on) { m_wallContact = on ? 1 : 0; }
  int32_t GetWallContactCounter() const { return m_wallContactCounter; }
  void SetWallContactCounter(int32_t counter) { m_wallContactCounter = counter; }
  bool IsBlocked() const { return m_blocked != 0; }
  void SetBlocked(bool on) { m_blocked = on ? 1 : 0; }
  const POINT2D& GetPreviousPosition() const { return m_previous; }
  const POINT2D& GetCurrentPosition() const { return m_current; }
  const POINT2D& GetStep() const { return m_step; }
  float GetSquaredStepLength() const { return m_stepLength2; }
  const POINT3D& GetFloorContactPoint(int32_t i) const { return m_floorPoints[i]; }
  void SetFloorContactPoint(int32_t i, const POINT3D& p) {
    if (i >= 0 && i < MAX_POINTS) m_floorPoints[i] = p;
  }
  int32_t GetFloorContactState(int32_t i) const { return m_floorStates[i]; }
  const MATRIX& GetSavedMatrix() const { return m_savedMatrix; }
  COLLISION_ENTITY* GetSubEntity() const { return m_subEntity; }
  bool IsSubEntity() const { return m_isSubEntity != 0; }
  // Clears the flag on this entity's sub-entity chain (this one included).
  void ClearBlockedChain();
  void ClearWallContactChain();
  // Made by the collision manager (freed by it), not embedded.
  bool IsManagerOwned() const { return m_managerOwned; }
  void SetManagerOwned(bool on) { m_managerOwned = on; }

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KCORE::IMAGE_LAYOUT& GetImageLayout();

 private:
  friend struct COLLISION_ENTITY_IMAGE;

  float m_verticalSpeed = 0.0f;
  float m_gravityIncrement = -0.98f;
  int32_t m_gravityFlag = 1;
  int32_t m_stateWord = 0;
  int32_t m_floorStates[MAX_POINTS] = {};
  POINT3D m_floorPoints[MAX_POINTS] = {};
  int32_t m_active = 1;
  float m_stepBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // min x, min z, max x, max z
  int32_t m_slideIteration = 0;
  POINT2D m_step{0.0f, 0.0f};
  int32_t m_savedValid = 0;
  COLLISION_ENTITY* m_subEntity = nullptr;
  int32_t m_isSubEntity = 0;
  POINT2D m_previous{0.0f, 0.0f};
  MATRIX m_savedMatrix = MATRIX::IDENTITY;
  POINT2D m_current{0.0f, 0.0f};
  float m_stepLength2 = 0.0f;
  COM_INSTANCE m_zone;
  COM_INSTANCE m_node;
  COM_INSTANCE m_referenceNode;
  NODE* m_cachedNode = nullptr;
  COLLISION_ENTITY* m_next = nullptr;
  int32_t m_testMask = 0;
  int32_t m_pushRank = 1;
  int32_t m_blocked = 0;
  int32_t m_wallContact = 0;
  int32_t m_wallContactCounter = 0;
  COLLISION_NOTIFIER* m_notifier = nullptr;
  COM_INSTANCE m_floorMesh;
  POINT3D m_singlePoint{0.0f, 0.0f, 0.0f};
  VYN_STRING m_name;
  KCORE::CYLINDER m_cylinder;
  KCORE::OBB m_box;
  uint8_t m_sweepTestable = 1;
  bool m_managerOwned = false;
  // Run-time only: the chain of live entities (ForgetNotifier).
  COLLISION_ENTITY* m_livePrevious = nullptr;
  COLLISION_ENTITY* m_liveNext = nullptr;
  void EnterLiveChain();
  void LeaveLiveChain();
  static void CountNotifierCall();
};

}  // namespace M3D
}  // namespace VYN
