#pragma once
// M3D::NODE (class id 2002): a scene-graph node placing one entity in the
// world. It holds its entity and its father by counted references, its
// children in attachment order, a local matrix relative to the matrix it
// hangs from (its father's global matrix, or one of its father's bone
// matrices) and a global matrix that is a cache: recomputed on first read
// after any transform above or at the node changed (flag 0x2), never eagerly.
//
// Every hierarchy change keeps both sides of the father link, the node's zone
// registration, the summary of the entity kinds below each node
// (descendantKinds, an OR of kind numbers), the 0x20000 marker of entities
// wanting the per-frame update and the bounds-dirty mark in step.
//
// Attaching refuses a null child and a child that is the node itself or one
// of its ancestors (that would close a cycle every walk would follow
// forever). Moves towards or from a point do nothing at the point itself.
//
// Loaded from the "NODE    " chunk (version 1); from a databank image through
// its registered layout (entity and father as packed ids, children and the
// linked nodes rebuilt empty). Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ComTypes.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeAnimation.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeHeadingMemo.h"

namespace VYN {
struct POINT3D;
struct QUATERNION;
struct VERTICAL_RAY;
struct FRUSTRUM;
class DISPLAY_PARAMETERS;
class RAY_CAST_PARAMETERS;
namespace KCORE {
class AABB;
class BOUNDING_VOLUME;
class IMAGE_LAYOUT;
class IO_STREAM;
class SHADOW_MAP_REF;
struct SHADOW_MAP_LINK;
}  // namespace KCORE
namespace KCOM {
class CLASS_DESCRIPTOR;
class COMMUNICATOR_CONTAINER;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM

namespace M3D {

class ENTITY_ABC;
class NODE;
class SKELETON;
class SORTED_PORTAL_ZONE;
struct SKL_CHILD;
class ZONE;

class NODE : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2002;
  static constexpr uint32_t IMAGE_SIZE = 208;

  // Flag word.
  static constexpr uint32_t FLAG_GLOBAL_VALID = 0x2;
  static constexpr uint32_t FLAG_BUILT = 0x8;
  static constexpr uint32_t FLAG_NO_HIT = 0x20;
  static constexpr uint32_t FLAG_FOLLOWS_ZONES = 0x100;
  static constexpr uint32_t FLAG_KEEP_CHILDREN = 0x200;
  static constexpr uint32_t FLAG_FOG = 0x400;
  static constexpr uint32_t FLAG_DISPLAYED = 0x800;
  static constexpr uint32_t FLAG_SUBTREE_DISPLAYED = 0x1000;
  static constexpr uint32_t FLAG_IN_VIEWPORT = 0x4000;
  static constexpr uint32_t FLAG_CONTAINER_BELOW = 0x8000;
  static constexpr uint32_t FLAG_CONTROLLER_BELOW = 0x10000;
  static constexpr uint32_t FLAG_UPDATE_BELOW = 0x20000;
  static constexpr uint32_t FLAG_BOUNDS_DIRTY = 0x40000;
  static constexpr uint32_t FLAG_REFRESHED = 0x200000;
  static constexpr uint32_t FLAG_REATTACH_BY_POSITION = 0x400000;
  static constexpr uint32_t INITIAL_FLAGS = 0x0A;

  NODE();
  NODE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~NODE() override;
  NODE(const NODE&) = delete;
  NODE& operator=(const NODE&) = delete;

  // ---- communicator operations ----
  void PrepareUnload() override {}
  // The post-load hook: binds the father (see the chunk reader).
  void OnLoaded() override { OnPostLoad(); }
  void OnPostLoad();
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // ---- the node's own virtual operations, in slot order ----
  // The container's update by dt (owner set first); a container left with
  // neither a root nor an override animation takes the node out of the
  // behaviour manager's animated list.
  virtual void UpdateAnimationContainer(float dt);
  // With a container UpdateWithContainer (dt, forced); then every child with
  // a time step of 0.
  virtual void UpdateHierarchy(float dt);
  // One point, the global position (a static array); count 1.
  virtual const POINT3D* GetReferencePoints(int32_t& count);
  virtual int32_t GetMatrixCount() { return 1; }
  // The controller's update by dt, then its after-update step.
  virtual void UpdateEntityController(float dt);
  virtual ENTITY_CONTROLLER* GetEntityController(int32_t key) { return GetController(); }
  virtual bool HasEntityController() { return GetController() != nullptr; }
  // The stored global matrix (not refreshed), whatever the index.
  virtual MATRIX* GetGlobalMatrixPtr(int32_t index) { return &m_globalMatrix; }
  virtual void UpdateLocalFromGlobal();
  virtual void PlaceAuxiliaryNode(int32_t index, float value) {}
  virtual void ForceRefresh() { m_flags |= FLAG_REFRESHED; }

  // ---- fields ----
  // The global-valid bit (0x2) is cleared over a whole subtree by one
  // stamp (see InvalidateSubtree): it is brought up to date on its node when
  // it is read or written, so these answer and change the word as it would be
  // had every node below been cleared at once.
  uint32_t GetFlags() const {
    RefreshValidBit();
    return m_flags;
  }
  void SetFlags(uint32_t flags) {
    SyncValidBit();
    if ((flags & FLAG_GLOBAL_VALID) == 0) NotePlacementChange();
    m_flags = flags;
  }
  bool HasFlag(uint32_t flag) const {
    if ((flag & FLAG_GLOBAL_VALID) != 0) RefreshValidBit();
    return (m_flags & flag) != 0;
  }
  void SetFlag(uint32_t flag, bool on) {
    if ((flag & FLAG_GLOBAL_VALID) != 0) {
      SyncValidBit();
      if (!on) NotePlacementChange();
    }
    m_flags = on ? (m_flags | flag) : (m_flags & ~flag);
  }
  uint32_t GetDescendantKinds() const { return m_descendantKinds; }
  int32_t GetBoneIndex() const { return m_boneIndex; }
  void SetBoneIndex(int32_t index) { m_boneIndex = index; }
  const COM_INSTANCE& GetEntityReference() const { return m_entity; }
  void SetEntityReference(const COM_INSTANCE& entity) { SetEntity(entity); }
  const COM_INSTANCE& GetFatherReference() const { return m_father; }
  int32_t GetChildCount() const { return static_cast<int32_t>(m_children.size()); }
  const COM_INSTANCE& GetChildReference(int32_t i) const { return m_children[static_cast<size_t>(i)]; }
  NODE* GetChild(int32_t i) const;
  const MATRIX& GetLocalMatrix() const { return m_localMatrix; }
  const MATRIX& GetStoredGlobalMatrix() const { return m_globalMatrix; }
  CONTAINER* GetContainer() const { return m_container; }
  // The container, made first when there is none (the father and its
  // ancestors are then marked); null while containers are not made.
  CONTAINER* GetOrCreateAnimationContainer();
  // Takes ownership (a previous container is deleted); the container's owner
  // becomes this node; a container set marks the present father and its
  // ancestors (0x8000).
  void SetContainer(CONTAINER* container);
  void SetAnimationContainer(CONTAINER* container) { SetContainer(container); }
  ENTITY_CONTROLLER* GetController() const {
    return m_rareParts != nullptr ? m_rareParts->entityController : nullptr;
  }

  // ---- animation container, controller and behaviours ----
  // The container is created on first use through the animation
  // subsystem's factory; without one these do nothing.
  void AddToAnimationContainer(const COM_INSTANCE& animation);
  void AddToAnimationContainerAlt(const COM_INSTANCE& animation);
  void ForwardToAnimationContainer(int32_t flag, int32_t value);
  bool HasPlayingAnimation() const;
  COM_INSTANCE GetCurrentAnimation() const;
  void StopAnimationContainer();
  void PauseAnimationContainer();
  void StopSecondaryAnimation();
  void StopRootAnimation();
  void ResetAnimationContainerMatrix();
  void ResetContainerRootMotion();
  void ClearContainerOffset();
  // Deletes a container holding neither a root nor an override animation;
  // true when it did.
  bool ReleaseIdleContainer();
  // Takes ownership. The node joins the behaviour manager's controller set
  // when it had no controller (never twice); a previous controller is
  // deleted.
  void SetEntityController(ENTITY_CONTROLLER* controller);
  // Controller (with its manager entry and markers) and container (stopped
  // first) are deleted.
  void DeleteControllers();
  void StartBehavior(const COM_INSTANCE& behavior);
  void StartBehaviorAlt(const COM_INSTANCE& behavior);
  bool IsAnimationPlaying(const COM_INSTANCE& animation) const;
  // The per-frame update of an animated node: moves of up to 50 units
  // re-attach it through the portals crossed, longer ones (and jumps,
  // cameras, flag 0x400000, forced updates) by position.
  void UpdateWithContainer(float dt, bool forceByPosition);
  // Sets the particle emitter entity's update byte.
  void MarkParticleEmitterUpdate();
  // Controller marker 0x10000 on this node and its ancestors.
  void MarkControllerAncestors();
  // The clearing passes of the two markers, from this node up.
  void ClearContainerMarkers();
  void ClearControllerMarkers();

  // ---- skeletons built from joint trees ----
  int32_t CountJointChildren() const;
  int32_t CountJointDescendants() const;
  // Fills records depth first from this joint node (count records at most);
  // index advances. A record's bone index and father index are positions in
  // the array; a joint whose bone index is not its position is reported.
  // The joints whose volume lists the records point at are appended to
  // joints when it is given.
  void CollectJointRecords(SKL_CHILD* records, int32_t count, int32_t& index, int32_t father,
                           std::vector<COM_INSTANCE>* joints = nullptr) const;
  // Appends every reference joint below to the skeleton's reference list.
  int32_t CollectJointAttachments(SKELETON& skeleton) const;
  void ReplaceEntityWithSkeletonInstance(const COM_INSTANCE& target);
  void BuildSkeletonBones(COM_INSTANCE& out, NODE* parent, int32_t& count, SKELETON& skeleton, NODE& root);
  // The bone index of the record that the node's skeleton keeps in a
  // special slot; -1 without one.
  int32_t GetSkeletonSlotBoneIndex(int32_t slot) const;

  // ---- script methods 16 to 45 ----
  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 45;
  // Runs method n with its argument words; false for another number.
  // Value types (POINT3D, VECTOR, QUATERNION) come by value, four words
  // each; references to them as one 4-byte address; node, catalog and
  // entity references as their 4-byte word. Results are written in the
  // same forms (12 bytes of a POINT3D or VECTOR, 16 of a QUATERNION, a new
  // counted reference for an entity).
  bool CallMethod(int32_t n, const uint32_t* args, void* result);
  // The method table: argument words and result type of each number.
  struct METHOD_ENTRY {
    int32_t number;
    int32_t argumentWords;
    KCOM::CLASS_DESCRIPTOR* (*resultType)();
    METHOD_CALLBACK callback;
  };
  static const METHOD_ENTRY* GetMethodTable(int32_t& count);
  // Registers the entries of a method table on a class.
  static void AddMethods(KCOM::CLASS_DESCRIPTOR* descriptor, const METHOD_ENTRY* table, int32_t count);

  // ---- argument and result words of script methods ----
  static VECTOR ScriptVector(const uint32_t* words);
  static QUATERNION ScriptQuaternion(const uint32_t* words);
  // The entity object (loaded when needed) or null; its kind, 0 without one.
  ENTITY_ABC* GetEntity() const;
  int32_t GetEntityType() const;
  // The class id of the entity's handle (0 without one); nothing is loaded.
  int32_t GetEntityClassId() const;
  bool IsEntityLoaded() const;
  bool IsPortal() const;
  void RefreshIfNeeded() {
    if (!HasFlag(FLAG_REFRESHED)) ForceRefresh();
  }
  // Moves this node's runtime state to another object of the same handle.
  void HandOverTo(NODE& other);

  // ---- hierarchy ----
  // False (nothing done) for a null child, a reference to an object that is
  // not a node, this node itself or one of its ancestors.
  bool AttachChild(const COM_INSTANCE& child, bool reparentByPosition);
  void RemoveChild(const COM_INSTANCE& child);
  void DetachFromFather();
  void DetachChildKeepGlobal(const COM_INSTANCE& child);
  void AttachChildAtBone(const COM_INSTANCE& child, int32_t boneIndex);
  void DetachRecursive();
  void AdoptOrphanNodes(const COM_INSTANCE& catalog);
  void ReleaseOwnedNodes(const COM_INSTANCE& catalog);
  void DetachOwnedHierarchies(const COM_INSTANCE& catalog);
  // Lets go of a counted reference to a node. A child's father link and its
  // father's children list hold each other: when, without this reference,
  // every node of the tree it belongs to would be held only by the tree's
  // own links (nothing else can reach them), the tree's made-at-run-time
  // nodes are taken apart so that they go. Every release of a node that
  // has had a father or children does the same (WatchRelease), whoever
  // held the count: this is a plain release.
  static void ReleaseTreeReference(COM_INSTANCE& reference);
  // The release watch of the object model (COM_HANDLE::SetReleaseWatch),
  // installed with the node class: a release leaving a node held by no
  // more than its own tree's links takes the tree apart when every node of
  // it is held so (answers whether it did, the node gone).
  static void InstallReleaseWatch();
  static bool WatchRelease(COM_HANDLE& handle);
  // An entity now keeps a counted reference to this node (ENTITY_ABC::
  // HeldNode): its releases pass the watch however it is held, since that
  // entity may ride on the node's own tree.
  static void NoteHeldByEntity(const ENTITY_ABC& entity, const COM_INSTANCE& node);
  void CloneInto(NODE& other);
  void CollectHierarchy(std::vector<COM_INSTANCE>& out) const;
  void CollectMeshNodes(std::vector<COM_INSTANCE>& nodes, std::vector<MATRIX>& matrices,
                        std::vector<COM_INSTANCE>& fathers);
  void AddSubtreeToContainer(KCOM::COMMUNICATOR_CONTAINER& container) const;
  int32_t CountSubtreeNodes() const;
  bool HasChild(const NODE* node) const;
  // The father object when the father is present, else null.
  NODE* GetFatherNode() const;
  bool IsFatherPresent() const;
  const COM_INSTANCE& FindSceneGraphFather() const;
  const COM_INSTANCE& FindZoneFather() const;
  NODE* FindZoneFatherNode() const;
  // Clearing the global-valid bit alone (mask 0x2, value 0) stamps this
  // node (InvalidateSubtree); any other mask walks the subtree.
  void SetFlagsRecursive(uint32_t mask, uint32_t value);
  // Clears the global-valid bit of this node and of every node below it, in
  // constant time: the node takes a new stamp of the validity clock, and a
  // node below finds it through its fathers the next time its bit is read.
  void InvalidateSubtree();
  // InvalidateSubtree's work, for a refresh that finds its father changed.
  void ClearSubtreeStamp() const;
  void SetFlagsUpward(uint32_t mask, uint32_t value);
  void MarkAncestors();
  // Mesh flag 0x20000 on the mesh entity of every loaded descendant.
  void SetDescendantMeshesFlag20000(bool on);

  // ---- placements kept elsewhere ----
  // A cache of what nodes answer for their global matrices and entities
  // (the way-point graph's index) marks each node it read. The count below
  // moves whenever what a marked node answers may have changed: its global
  // matrix set or computed, its global-valid bit cleared (on the node, or
  // by a subtree clearing at or above it), its father link or its entity
  // reference set, the node handed over or destroyed. What was read of
  // marked nodes still holds while it stays the same. A node made moves
  // GetMadeNodeCount only: a reference that named no node may name one.
  void WatchPlacement() const;
  static uint64_t GetWatchedPlacementEpoch() { return s_watchedPlacements; }
  static uint64_t GetMadeNodeCount() { return s_madeNodes; }
  // Moves with every father link set and every node's entity reference set.
  static uint64_t GetLinkEpoch() { return s_fatherLinks + s_entityChanges; }

  // ---- transforms ----
  const MATRIX& UpdateGlobalMatrix();
  // Answered here without a call when the node is up to date, and when the
  // common refresh does: no bone, no container, the father pointer current
  // and the father up to date this tick with its bit set. The father's stamp
  // then passes on as TakeFatherStamp would pass it, the product is made if
  // the bit came out clear, and the flag word is written once, whole. No
  // watching cache is told: the bit was cleared since any of them read the
  // node, and the clearing told them (NotePlacementChange,
  // NoteSubtreeChange). Anything else is refreshed out of line.
  const MATRIX& GetGlobalMatrix() {
    const uint64_t clock = s_validityClock;
    uint32_t flags = m_flags;
    if (m_validAt == clock) [[likely]] {
      if ((flags & FLAG_GLOBAL_VALID) != 0) [[likely]]
        return m_globalMatrix;
      return RefreshGlobalMatrix();
    }
    const NODE* father = m_fatherNode;
    if (m_fatherSeenAt != COM_HANDLE::GetInstanceEpoch() || father->m_validAt != clock ||
        (father->m_flags & FLAG_GLOBAL_VALID) == 0 || m_boneIndex >= 0 || m_container != nullptr) [[unlikely]]
      return RefreshGlobalMatrix();
    flags = StampFromFather(father, flags);
    if ((flags & FLAG_GLOBAL_VALID) == 0) {
      m_globalMatrix.SetMul(m_localMatrix, father->m_globalMatrix);
      flags = (flags | FLAG_GLOBAL_VALID) & ~FLAG_REFRESHED;
    }
    m_flags = flags;
    return m_globalMatrix;
  }
  // The stored global matrix when its bit, brought up to date, is set; else
  // recomputed (UpdateGlobalMatrix).
  const MATRIX& RefreshGlobalMatrix();
  // The same for a node whose father is absent, not yet up to date this
  // tick, or found again through its handle.
  const MATRIX& RefreshGlobalMatrixAnyFather();
  // G = C x L x A with the father given (null: none), the bit set.
  const MATRIX& ComputeGlobalMatrix(NODE* father);
  VECTOR GetGlobalPosition() {
    const MATRIX& g = GetGlobalMatrix();
    return VECTOR(g.m[3][0], g.m[3][1], g.m[3][2]);
  }
  VECTOR GetLocalPosition() const;
  MATRIX GetAttachMatrix();
  void UpdateDescendantGlobalMatrices();
  QUATERNION GetGlobalRotation() const;
  void DecomposeGlobalMatrix(QUATERNION& pitch, QUATERNION& heading, QUATERNION& rest) const;
  float GetGlobalHeadingAngle() const;
  // GetGlobalHeadingAngle, kept in the memo.
  float GetGlobalHeadingAngle(NODE_HEADING_MEMO& memo) const;
  VECTOR GetGlobalRotationAngles() const;
  void RotateVectorToGlobal(VECTOR& v);
  void GetEntityCenterInGlobal(POINT3D& out);

  void SetGlobalMatrix(const MATRIX& m);
  void SetGlobalPosition(const VECTOR& p, bool followByPortals);
  void SetGlobalAngles(float x, float y, float z);
  void SetGlobalRotationMatrix(const QUATERNION& q);
  void LookAt(const VECTOR& target);
  void SetLocalMatrix(const MATRIX& m);
  void SetLocalPosition(const VECTOR& p);
  void SetLocalAngles(float x, float y, float z);
  void RotateX(float angle) { RotateAbout(0, angle); }
  void RotateY(float angle) { RotateAbout(1, angle); }
  void RotateZ(float angle) { RotateAbout(2, angle); }
  void RotateXNeg(float angle) { RotateAbout(0, -angle); }
  void RotateYNeg(float angle) { RotateAbout(1, -angle); }
  void RotateZNeg(float angle) { RotateAbout(2, -angle); }
  void MoveAlongZ(float d) { MoveAlong(VECTOR(0.0f, 0.0f, 1.0f), d); }
  void MoveAlongZNeg(float d) { MoveAlong(VECTOR(0.0f, 0.0f, 1.0f), -d); }
  void MoveAlongX(float d) { MoveAlong(VECTOR(-1.0f, 0.0f, 0.0f), -d); }
  void MoveAlongXNeg(float d) { MoveAlong(VECTOR(-1.0f, 0.0f, 0.0f), d); }
  void MoveAlongY(float d) { MoveAlong(VECTOR(0.0f, 1.0f, 0.0f), d); }
  void MoveAlongYNeg(float d) { MoveAlong(VECTOR(0.0f, 1.0f, 0.0f), -d); }
  void MoveFromPoint(const VECTOR& q, float d);
  void MoveTowardsPoint(const VECTOR& q, float d);
  void OrbitVertical(const VECTOR& pivot, float degrees) { Orbit(pivot, -degrees, true, false); }
  void OrbitVerticalNeg(const VECTOR& pivot, float degrees) { Orbit(pivot, degrees, true, false); }
  void OrbitHorizontal(const VECTOR& pivot, float degrees, bool localAxis) { Orbit(pivot, degrees, false, localAxis); }
  void OrbitHorizontalNeg(const VECTOR& pivot, float degrees, bool localAxis) {
    Orbit(pivot, -degrees, false, localAxis);
  }
  void RemoveGlobalPitch() { RemoveRotationComponent(0); }
  void RemoveGlobalHeading() { RemoveRotationComponent(1); }
  void RemoveGlobalRoll() { RemoveRotationComponent(2); }
  void MarkBoundsDirtyUpward();
  void ClearBoundsDirtyUpward();
  void ResetContainerMatrixAndInvalidate();

  // ---- zones and queries ----
  void RegisterInZone();
  // This node and its subtree leave the lists they joined, and the side
  // registrations of their entities are undone.
  void UnregisterFromZone();
  // This node leaves every list of the zone that names it, whatever entity
  // it or its fathers carry now.
  void LeaveZoneLists();
  // This node leaves the node manager's list, which holds it (counted) while
  // it carries an emitter registered in a zone.
  void LeaveNodeManager();
  // The zone holding the point among the zone children of the zone
  // holder. The holder keeps the list of the children it must look at (the
  // others load nothing and find nothing): the search costs the zones, not
  // the crowd beside them.
  NODE* FindZoneAtPosition(const VECTOR& p) const;
  // The search looks at every child of the holder instead (tests compare
  // the two).
  static void SetZoneSearchOverEveryChild(bool on) { s_zoneSearchOverEveryChild = on; }
  void ReparentByPosition(const VECTOR& p);
  void CrossPortals(const VECTOR& previous);
  void RayCast(RAY_CAST_PARAMETERS& query);
  bool TestEntityHit(RAY_CAST_PARAMETERS& query, bool& descend);
  void AccumulateEntityBounds(KCORE::AABB& box);
  void VisitVerticalRay(VERTICAL_RAY& ray, uint8_t& above, uint8_t& below);
  // Advances the node's particle emitter (class 2019) by the time given;
  // nothing for another entity.
  void AdvanceEntity(float seconds);

  // ---- display (NodeDisplay.cpp) ----
  // Every call puts this node into the context's first word before the
  // entity is reached; a node without an entity is skipped.
  using VIEW = ::VYN::DISPLAY_PARAMETERS;
  // 0x800 from the entity's visibility answer, its display data released,
  // the three shadow chains given back; no entity: 0x800 and 0x1000 clear.
  void PrepareDisplay(VIEW& context);
  // The same, keeping the entity's display data.
  void PrepareDisplayNoEnd(VIEW& context);
  void PrepareSubtreeDisplay(VIEW& context);
  // 0x1800 and the display data released on this node and below.
  void MarkSubtreeDisplayed();
  // A node with linked nodes is displayed once per viewport (0x4000 marks
  // it and every linked node); others every time they are reached.
  void DisplayEntity(VIEW& context);
  void DisplaySubtree(VIEW& context);
  void DisplayVisibleOrShadow(VIEW& context);
  void DisplaySubtreeVisibleOrShadow(VIEW& context);
  // The pass of a zone's mesh list: visible meshes display, the others take
  // the mesh's hidden path.
  void DisplayOrShadowPass(VIEW& context);
  void DisplaySkeletonEntry(VIEW& context);
  void DisplayIfVisible(VIEW& context);
  void DisplayAlways(VIEW& context);
  void DrawPrimitivePass1(VIEW& context, int32_t primitive, int32_t flag);
  void DrawPrimitivePass2(VIEW& context, int32_t primitive, int32_t flag);
  void DrawPrimitive(VIEW& context, int32_t primitive);
  float GetCameraDistance(int32_t primitive);

  // ---- linked nodes ----
  // Pairs this node (and its children, by index) with another displayed
  // through it; the first link puts the node on the display manager's
  // marked nodes, which have 0x4000 cleared after each viewport.
  void AddAttachedDisplayable(const COM_INSTANCE& node);
  void RemoveAttachedDisplayable(const COM_INSTANCE& node);
  const std::vector<COM_INSTANCE>& GetLinkedNodes() const {
    return m_rareParts != nullptr ? m_rareParts->linkedNodes : NoLinkedNodes();
  }

  // ---- viewpoint and light passes ----
  // The visibility traversal of this zone node (nothing for a scene graph).
  void DisplayFromViewpoint(const MATRIX& eye, VIEW& parameters, int32_t cullMode, SORTED_PORTAL_ZONE* current,
                            SORTED_PORTAL_ZONE* root, bool reentry, int32_t mirrorCount);
  // The lighting update of every dynamic node of this zone node's zone.
  void UpdateZoneNodesLighting(VIEW& context);
  // The shadow maps of the zone's lights that cast dynamic shadows.
  void DisplayLights(VIEW& context);
  // The projected lights and shadow maps that reach this node's entity,
  // whose volume is given in world space; intensity factor k.
  void ComputeEntityLighting(const KCORE::BOUNDING_VOLUME& volume, const std::vector<NODE*>& lights,
                             const FRUSTRUM& view, int32_t unused, float k);
  void AddCasterShadowA(KCORE::SHADOW_MAP_REF* record, VIEW& context, const std::vector<int32_t>& indices);
  void AddCasterShadowB(KCORE::SHADOW_MAP_REF* record, VIEW& context, const std::vector<int32_t>& indices);
  // The shadow-map chains the entity reads while it draws.
  KCORE::SHADOW_MAP_LINK* GetProjectedShadows() const {
    return m_rareParts != nullptr ? m_rareParts->projectedShadows : nullptr;
  }
  KCORE::SHADOW_MAP_LINK* GetCasterShadowsA() const {
    return m_rareParts != nullptr ? m_rareParts->casterShadowsA : nullptr;
  }
  KCORE::SHADOW_MAP_LINK* GetCasterShadowsB() const {
    return m_rareParts != nullptr ? m_rareParts->casterShadowsB : nullptr;
  }
  void ReleaseShadowChains();
  // The portal gathering over this subtree: each portal node examined is
  // written to *examined, and the portals seen from the viewer give records
  // (a twin leading into the exclusion record's zone excepted). Nothing for
  // a depth below 1.
  void CollectVisiblePortals(const MATRIX& viewer, NODE** examined, std::vector<SORTED_PORTAL_ZONE*>& records,
                             VIEW& parameters, const SORTED_PORTAL_ZONE* exclusion, int32_t mirrorCount,
                             bool skipTwins, int32_t depth);

  // ---- loading ----
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  void WriteChunkV1(KCORE::IO_STREAM& stream) const;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The node behind a reference (loaded when needed), null when it is not
  // a node. Every walk of the tree comes here for each node: a loaded node
  // of this class (its handle names the class) is answered in line, the
  // rest by FromObject.
  static NODE* From(const COM_INSTANCE& reference) {
    COM_HANDLE* handle = reference.IsNull() ? nullptr : reference.GetHandle();
    if (handle != nullptr && handle->IsLoaded() && handle->GetClassId() == CLASS_ID)
      if (KCOM::COMMUNICATOR* object = handle->GetInstance()) return static_cast<NODE*>(object);
    return FromObject(reference);
  }
  static NODE* FromObject(const COM_INSTANCE& reference);
  // The father when its handle is loaded, else null (nothing is loaded).
  // The father is kept as a pointer beside its reference; the pointer is
  // answered while the father's handle still has it as its instance.
  NODE* LoadedFather() const {
    if (NODE* father = CurrentFather()) return father;
    COM_HANDLE* handle = m_father.IsNull() ? nullptr : m_father.GetHandle();
    if (handle == nullptr || !handle->IsLoaded()) return nullptr;
    return RebindFather();
  }

 protected:
  COM_INSTANCE OwnReference() const;
  // Takes this node out of the behaviour manager's controller and animated
  // lists (before it goes or hands its state over).
  void LeaveBehaviorManager();

 private:
  CONTAINER* EnsureContainer();
  void MarkFlagUpward(uint32_t flag);
  void ClearMarkerUpward(uint32_t flag, bool (*keeps)(NODE& child));
  void ReleaseAll();
  // After a raw load: joins the father's children, or waits for the father
  // to be bound when it is not yet; then takes in the children that waited
  // for this node.
  void JoinFatherAfterRawLoad();
  // The father link: every change of m_father comes here. The validity bit
  // is brought up to date under the old father first; clearings above the
  // new father made before the link do not reach this node.
  void SetFather(const COM_INSTANCE& father);
  // The father's object found again when its handle's instance is no longer
  // the one the pointer holds (a reload, a copy taking over).
  NODE* RebindFather() const;
  static constexpr uint64_t UNREACHED = UINT64_MAX;
  uint64_t LinkStamp(const NODE* father) const;
  // The father pointer when it is current (its handle loaded, with it as its
  // instance), else null: the handle is read only when handles changed
  // since the pointer was last found current.
  NODE* CurrentFather() const {
    const uint64_t epoch = COM_HANDLE::GetInstanceEpoch();
    if (m_fatherSeenAt == epoch) return m_fatherNode;
    return ProveCurrentFather(epoch);
  }
  NODE* ProveCurrentFather(uint64_t epoch) const;
  // Every change of the father pointer comes here: it is proven current
  // again before it is answered without its handle.
  void SetFatherPointer(NODE* father) const {
    m_fatherNode = father;
    m_fatherSeenAt = NOT_SEEN;
  }
  // The validity bit brought up to date for a read: a clear bit stays clear
  // whatever happened above, so only a set one is looked at.
  void RefreshValidBit() const {
    if ((m_flags & FLAG_GLOBAL_VALID) != 0 && m_validAt != s_validityClock) RefreshValidBitFromFathers();
  }
  // The bit and the stamp brought up to date before the bit is written: a
  // clearing from above made before the write must not reach it after.
  void SyncValidBit() const {
    if (m_validAt != s_validityClock) RefreshValidBitFromFathers();
  }
  void RefreshValidBitFromFathers() const;
  // One step of the refresh: the father (already up to date) passes its
  // stamp on to this node.
  void TakeFatherStamp(const NODE* father) const;
  // The step's work on a copy of the flags, which it answers with the bit
  // cleared when a clearing came after the node was last valid; the
  // stamps are brought up to date.
  uint32_t StampFromFather(const NODE* father, uint32_t flags) const {
    uint64_t cleared = m_clearedAt;
    if (father != nullptr) {
      // Written whether it changed or not: no branch to guess.
      const uint64_t fatherCleared = father->m_clearedAt;
      if (fatherCleared > m_linkAt && fatherCleared > cleared) cleared = fatherCleared;
      m_clearedAt = cleared;
    }
    if (cleared > m_validAt) flags &= ~FLAG_GLOBAL_VALID;
    m_validAt = s_validityClock;
    return flags;
  }
  // Before this node's object goes or hands over: the children that hang
  // from it take its stamp and let go of the pointer.
  void ReleaseChildrenPointers(NODE* successor);
  void StopAwaitingFather();
  bool IsSelfOrAncestor(const NODE* node) const;
  void MarkKindsUpward(int32_t kind);
  void ClearKindsUpward(int32_t kind);
  void MarkUpdateUpward();
  void ClearUpdateUpward();
  void MarkFathers();
  void FullTail(uint32_t setFlags);
  void RotateAbout(int axis, float angle);
  void MoveAlong(const VECTOR& axis, float distance);
  void Orbit(const VECTOR& pivot, float degrees, bool vertical, bool localAxis);
  void RemoveRotationComponent(int which);
  void RegisterSelf(NODE& zoneNode);
  void SetDisplayedFromEntity(VIEW& context);
  bool MarkLinkedNodes();
  void UnregisterSelf(NODE& zoneNode);

  // What reading the global matrix touches comes first, together: the
  // father, the container, the local matrix, then what a child reads of its
  // father (the flags, the validity stamps and the global matrix) on as few
  // cache lines as the two matrices allow.
  //
  // Validity stamps: the clock ticks at each InvalidateSubtree. A node's
  // m_clearedAt is the latest clearing that reached it (its own or one above
  // it made after the link below it existed), m_validAt the tick at which its
  // bit and m_clearedAt were last brought up to date, m_linkAt the tick at
  // which its father link was made.
  static inline uint64_t s_validityClock = 1;
  // Watched placements (WatchPlacement): a node read by a cache is marked
  // WATCHED, every node whose subtree clearings can reach it WATCHED_BELOW.
  static constexpr uint8_t WATCHED = 0x1;
  static constexpr uint8_t WATCHED_BELOW = 0x2;
  static inline uint64_t s_watchedPlacements = 0;
  static inline uint64_t s_madeNodes = 0;
  static inline uint64_t s_fatherLinks = 0;
  // What this node answers for its global matrix (or its entity) may have
  // changed.
  void NotePlacementChange() const {
    if ((m_watch & WATCHED) != 0) ++s_watchedPlacements;
  }
  // A clearing here reaches the nodes below.
  void NoteSubtreeChange() const {
    if (m_watch != 0) ++s_watchedPlacements;
  }
  // The father link was made or bound again: the marks go on above it.
  void NoteFatherLinked() const;
  // The father a clearing above would come through, for the marks: the
  // loaded father, or the one the pointer holds while its handle is not
  // loaded but still has it as its instance.
  const NODE* WatchedFather() const;
  // Every change of m_entity comes here, or notes it.
  void SetEntity(const COM_INSTANCE& entity) {
    m_entity = entity;
    NoteEntityChange();
  }
  void NoteEntityChange() const {
    ++s_entityChanges;
    NotePlacementChange();
  }
  static inline uint64_t s_entityChanges = 0;
  static inline bool s_zoneSearchOverEveryChild = false;
  // While a tree is taken apart (its nodes held).
  static inline bool s_treeTakenApart = false;
  // The node's releases pass the release watch: set on a node that gets a
  // child or a father, the links that can hold one another.
  void WatchHandle() const;
  static bool TakeApartUnheldTree(NODE& node);
  // The counts on this node that its tree's own registration holds: the
  // node manager's (1 while it lists the node), undone with the tree.
  uint32_t RegistrationHolds() const;
  // Every change of m_children comes through these (NodeZones.cpp): the
  // children FindZoneAtPosition looks at are kept in step.
  void AppendChild(const COM_INSTANCE& child);
  void EraseChildAt(size_t place);
  void ClearChildren();
  void SetChildren(const std::vector<COM_INSTANCE>& children);
  // The places in m_children of the children FindZoneAtPosition cannot pass
  // by (NodeZones.cpp), brought up to date first.
  const std::vector<int32_t>& CurrentZoneScan() const;
  void ForgetZoneScan() const;
  static uint64_t ZoneScanEpoch();
  // Of the zones holding the point, the one the search answers: the only
  // one, else by the vertical-ray visit; the holder when there is none.
  static NODE* ResolveZoneCandidates(const std::vector<NODE*>& candidates, const VECTOR& p, NODE* holder,
                                     NODE* undecided);
  // The references are released in the reverse of their order here.
  COM_INSTANCE m_entity;
  COM_INSTANCE m_father;
  mutable uint64_t m_linkAt = 0;
  // The handles' instance epoch (COM_HANDLE::GetInstanceEpoch) at which the
  // father pointer was last found current: its handle loaded, with it as its
  // instance. While the epoch stays the same, so does that, and the pointer
  // is answered without reading the handle. NOT_SEEN when the pointer or
  // the reference changed since.
  static constexpr uint64_t NOT_SEEN = UINT64_MAX;
  mutable uint64_t m_fatherSeenAt = NOT_SEEN;
  mutable NODE* m_fatherNode = nullptr;
  CONTAINER* m_container = nullptr;
  MATRIX m_localMatrix = MATRIX::IDENTITY;
  mutable uint32_t m_flags = INITIAL_FLAGS;
  int32_t m_boneIndex = -1;
  mutable uint64_t m_validAt = 0;
  mutable uint64_t m_clearedAt = 0;
  MATRIX m_globalMatrix = MATRIX::IDENTITY;
  uint32_t m_descendantKinds = 0;
  mutable uint8_t m_watch = 0;
  // An entity has kept a reference to this node (NoteHeldByEntity).
  bool m_heldByEntity = false;
  // This node keeps the children FindZoneAtPosition looks at (NodeZones.cpp).
  mutable bool m_zoneScanKept = false;
  // The node manager's list may name this node (it joined as an emitter):
  // it leaves that list whatever entity it carries by then.
  bool m_inNodeManager = false;
  std::vector<COM_INSTANCE> m_children;
  // What only some nodes have: the nodes displayed through this one, the
  // shadow-map chains its entity reads while it draws, and the entity
  // controller. Made when first needed, so that the many nodes without
  // them stay small: a walk over a tree's nodes reads less memory.
  struct RARE_PARTS {
    std::vector<COM_INSTANCE> linkedNodes;
    KCORE::SHADOW_MAP_LINK* projectedShadows = nullptr;
    KCORE::SHADOW_MAP_LINK* casterShadowsA = nullptr;
    KCORE::SHADOW_MAP_LINK* casterShadowsB = nullptr;
    ENTITY_CONTROLLER* entityController = nullptr;
  };
  RARE_PARTS& GetOrMakeRareParts() {
    if (m_rareParts == nullptr) m_rareParts = std::make_unique<RARE_PARTS>();
    return *m_rareParts;
  }
  static const std::vector<COM_INSTANCE>& NoLinkedNodes();
  // Deletes the controller, then forgets it (the manager's entry is the
  // caller's).
  void DeleteController() {
    delete m_rareParts->entityController;
    if (m_rareParts != nullptr) m_rareParts->entityController = nullptr;
  }
  std::unique_ptr<RARE_PARTS> m_rareParts;
  // The zones whose lists name this node, and which lists of each (a bit
  // per list number of ZONE): kept by the zones' list operations, which
  // alone change it. A node may be named by several zones at once (its own
  // zone's lists, and the zone a character stands in, say).
  friend class ZONE;
  struct ZONE_LISTING {
    ZONE* zone = nullptr;
    uint32_t lists = 0;
  };
  std::vector<ZONE_LISTING> m_zoneListings;
};

// The meshes' display hooks that reach the node's shadow record chains
// (NodeShadowRecords.cpp): whether the lit or caster chain, and the pass
// chain, hold records; the filing of a reference into the records (lit
// chain: receivers, caster chain: casters, pass chain, only when asked:
// second casters; the blended list of each when the reference is blended);
// the lights that reach an entity (ComputeEntityLighting, factor 1). The
// other mesh display hooks are kept. The engine installs them at start-up.
void InstallNodeShadowRecordHooks();

}  // namespace M3D
}  // namespace VYN
