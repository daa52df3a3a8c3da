/*
 * Binds a scene-graph node to a record of its movement, so that one step can be measured, tested,
 * accepted or undone. SetNode stores a starting position and matrix, BeginStep measures the step
 * from there, and then either CommitState takes the new placement as the reference or
 * RestoreSavedState puts the old matrix back. Positions come from the reference node when one is
 * found, while moves go to the entity's own node, or to the owner's node for a sub-entity. The
 * live entities also form a static doubly linked chain, through which a dying notifier is removed
 * from all of them. The last part maps the record to its fixed stored image.
 */
#include "3DEngine/Sources/Collision/CollisionEntity.h"

#include <cmath>
#include <cstring>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Collision/CollisionNotifier.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

// Looks only at the handle and its flag, so asking has no effect on the referenced object. A
// reference without a handle counts as not loaded.
bool CeHandleLoaded(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.GetHandle();
  return handle != nullptr && handle->HasFlag(COM_HANDLE::FLAG_LOADED);
}

// The first live entity (main thread only).
COLLISION_ENTITY* s_firstLiveEntity = nullptr;
// The notifier calls made so far (main thread only).
uint32_t s_notifierCalls = 0;

}  // namespace

COLLISION_ENTITY::COLLISION_ENTITY() { EnterLiveChain(); }

// The entity joins the live chain before the node is bound, so ForgetNotifier reaches it from the
// start.
COLLISION_ENTITY::COLLISION_ENTITY(const COM_INSTANCE& node) {
  EnterLiveChain();
  SetNode(node);
}

// Inserts at the head in constant time. m_livePrevious stays null, which is how LeaveLiveChain
// recognizes a possible head.
void COLLISION_ENTITY::EnterLiveChain() {
  m_liveNext = s_firstLiveEntity;
  if (s_firstLiveEntity != nullptr) s_firstLiveEntity->m_livePrevious = this;
  s_firstLiveEntity = this;
}

// Unlinks in constant time. An entity with no predecessor moves the head only if it really is the
// head, so a second call on an entity already out of the chain changes nothing.
void COLLISION_ENTITY::LeaveLiveChain() {
  if (m_livePrevious != nullptr) {
    m_livePrevious->m_liveNext = m_liveNext;
  } else if (s_firstLiveEntity == this) {
    s_firstLiveEntity = m_liveNext;
  }
  if (m_liveNext != nullptr) m_liveNext->m_livePrevious = m_livePrevious;
  m_livePrevious = m_liveNext = nullptr;
}

// Walks the static chain rather than the manager's list, because embedded records and sub-entities
// may hold the notifier without being listed. A null argument returns early, since it would match
// each entity that has no notifier.
void COLLISION_ENTITY::ForgetNotifier(const COLLISION_NOTIFIER* notifier) {
  if (notifier == nullptr) return;
  for (COLLISION_ENTITY* e = s_firstLiveEntity; e != nullptr; e = e->m_liveNext)
    if (e->m_notifier == notifier) e->m_notifier = nullptr;
}

void COLLISION_ENTITY::InstanciateReferences() {
  InstanciateIfPacked(m_node);
  InstanciateIfPacked(m_referenceNode);
  InstanciateIfPacked(m_floorMesh);
  InstanciateIfPacked(m_zone);
}

// The entity leaves the live chain and the manager before its members are released, so neither can
// reach a half-destroyed record. The manager may already be gone at shutdown, hence the test on
// its pointer. Deleting the sub-entity runs this same destructor on it.
COLLISION_ENTITY::~COLLISION_ENTITY() {
  LeaveLiveChain();
  if (COLLISION_MANAGER* manager = COLLISION_MANAGER::GetInstancePointer()) manager->UnlinkEntity(this, true, false);
  DeleteSubEntity();
  m_name = VYN_STRING();
  m_floorMesh.Clear();
  m_referenceNode.Clear();
  m_node.Clear();
  m_zone.Clear();
}

// Copies the state, the references, the m_next link and the notifier pointer. The live-chain links
// and m_managerOwned are left alone because they describe this object's own storage: copying them
// would break the chain or change who frees the record. A field added to the class must be added
// here by hand.
COLLISION_ENTITY& COLLISION_ENTITY::Assign(const COLLISION_ENTITY& other) {
  if (&other == this) return *this;
  m_verticalSpeed = other.m_verticalSpeed;
  m_gravityIncrement = other.m_gravityIncrement;
  m_gravityFlag = other.m_gravityFlag;
  m_stateWord = other.m_stateWord;
  std::memcpy(m_floorStates, other.m_floorStates, sizeof(m_floorStates));
  for (int32_t i = 0; i < MAX_POINTS; ++i) m_floorPoints[i] = other.m_floorPoints[i];
  m_active = other.m_active;
  std::memcpy(m_stepBox, other.m_stepBox, sizeof(m_stepBox));
  m_slideIteration = other.m_slideIteration;
  m_step = other.m_step;
  m_savedValid = other.m_savedValid;
  // The sub-entity belongs to its owner: the copy keeps its own.
  m_isSubEntity = other.m_isSubEntity;
  m_previous = other.m_previous;
  m_savedMatrix = other.m_savedMatrix;
  m_current = other.m_current;
  m_stepLength2 = other.m_stepLength2;
  m_zone = other.m_zone;
  m_node = other.m_node;
  m_referenceNode = other.m_referenceNode;
  m_cachedNode = other.m_cachedNode;
  m_next = other.m_next;
  m_testMask = other.m_testMask;
  m_pushRank = other.m_pushRank;
  m_blocked = other.m_blocked;
  m_wallContact = other.m_wallContact;
  m_wallContactCounter = other.m_wallContactCounter;
  m_notifier = other.m_notifier;
  m_floorMesh = other.m_floorMesh;
  m_singlePoint = other.m_singlePoint;
  m_name = other.m_name;
  m_cylinder.Assign(other.m_cylinder);
  m_box.Assign(other.m_box);
  m_sweepTestable = other.m_sweepTestable;
  return *this;
}

// Drops the node bindings but leaves the object usable: it stays in the live chain and keeps its
// notifier and sub-entity, unlike in the destructor.
void COLLISION_ENTITY::Detach() {
  if (COLLISION_MANAGER* manager = COLLISION_MANAGER::GetInstancePointer()) manager->UnlinkEntity(this, false, false);
  m_zone.Clear();
  m_node.Clear();
  m_referenceNode.Clear();
  m_floorMesh.Clear();
}

// A volume that already has the expected kind keeps its contents; only one of another kind is
// emptied.
void COLLISION_ENTITY::RestoreVolumes() {
  // The members are live objects of their own class: their kind and
  // operations are already those of a cylinder and a box.
  if (m_cylinder.GetKind() != KCORE::BOUNDING_VOLUME::KIND_CYLINDER) m_cylinder.SetEmpty();
  if (m_box.GetKind() != KCORE::BOUNDING_VOLUME::KIND_OBB) m_box.SetEmpty();
}

// An entity has at most one sub-entity, so an earlier one is deleted first and pointers to it
// become invalid. The new one belongs to this entity. Its m_next holds the owner instead of a list
// successor, and MoveNodeTo relies on that to find the node to move.
COLLISION_ENTITY* COLLISION_ENTITY::CreateSubEntity(const COM_INSTANCE& node) {
  DeleteSubEntity();
  m_subEntity = new COLLISION_ENTITY(node);
  m_subEntity->m_next = this;
  m_subEntity->m_isSubEntity = 1;
  return m_subEntity;
}

void COLLISION_ENTITY::DeleteSubEntity() {
  COLLISION_ENTITY* sub = m_subEntity;
  // The member is cleared before the delete, so nothing that runs during the destruction can reach
  // the dying sub-entity through its owner.
  m_subEntity = nullptr;
  if (sub != nullptr) {
    sub->m_next = nullptr;  // a sub-entity is never listed
    delete sub;
  }
}

// ---------------------------------------------------------------- state

bool COLLISION_ENTITY::IsNodeLoaded() const { return CeHandleLoaded(m_node); }

// A reference node that is set but yields no node falls through to the entity's own node. The
// result is null only when neither is found.
NODE* COLLISION_ENTITY::GetPlacementNode() const {
  if (!m_referenceNode.IsNull())
    if (NODE* reference = NODE::From(m_referenceNode)) return reference;
  return m_node.IsNull() ? nullptr : NODE::From(m_node);
}

// Without a placement node the answer is the origin, which a caller cannot tell from a node really
// standing there.
VECTOR COLLISION_ENTITY::GetNodePosition() const {
  NODE* node = GetPlacementNode();
  return node != nullptr ? node->GetGlobalPosition() : VECTOR(0.0f, 0.0f, 0.0f);
}

// The starting position and matrix come from the given node itself, even when a reference node is
// set. With no node found, the earlier saved values stay. m_savedValid is not touched here, so
// binding alone does not make the saved state valid.
void COLLISION_ENTITY::SetNode(const COM_INSTANCE& node) {
  m_node = node;
  m_cachedNode = node.IsNull() ? nullptr : NODE::From(node);
  if (m_cachedNode == nullptr) return;
  const VECTOR p = m_cachedNode->GetGlobalPosition();
  m_previous.Set(p.x, p.z);
  m_savedMatrix = m_cachedNode->GetGlobalMatrix();
}

bool COLLISION_ENTITY::IsOwnNodePlacement() const {
  // The null test must come before the handle is dereferenced.
  return m_referenceNode.IsNull() && !m_node.IsNull() && m_node.GetHandle()->IsLoaded();
}

// Refreshes the cached node and measures the move since the last accepted position. m_previous is
// only read, so calling this again before CommitState measures from the same start. The 2D points
// lie in the ground plane: their y holds the world z. From (10, 20) to (13, 24) the step is (3, 4)
// and the squared length 25.
void COLLISION_ENTITY::BeginStep() {
  m_cachedNode = m_node.IsNull() ? nullptr : NODE::From(m_node);
  // The placement node (GetPlacementNode), the node just found standing in
  // for the second look-up.
  NODE* placement = m_referenceNode.IsNull() ? nullptr : NODE::From(m_referenceNode);
  if (placement == nullptr) placement = m_cachedNode;
  const VECTOR p = placement != nullptr ? placement->GetGlobalPosition() : VECTOR(0.0f, 0.0f, 0.0f);
  m_current.Set(p.x, p.z);
  m_step.Set(m_current.x - m_previous.x, m_current.y - m_previous.y);
  m_stepLength2 = m_step.x * m_step.x + m_step.y * m_step.y;
}

// Leaves m_step, m_current and m_cachedNode as they are, so it can be asked ahead of BeginStep
// without disturbing a step in progress.
float COLLISION_ENTITY::GetPendingSquaredStepLength(NODE* placement) const {
  const VECTOR p = placement != nullptr ? placement->GetGlobalPosition() : GetNodePosition();
  const POINT2D step(p.x - m_previous.x, p.z - m_previous.y);
  return step.x * step.x + step.y * step.y;
}

// Accepts the present placement as the state to return to. While m_savedValid is 0 this entity
// keeps its old values, but the call still goes down to the sub-entity, which decides by its own
// flag.
void COLLISION_ENTITY::CommitState() {
  if (m_savedValid != 0) {
    NODE* placement = GetPlacementNode();
    if (placement != nullptr) {
      const VECTOR p = placement->GetGlobalPosition();
      m_previous.Set(p.x, p.z);
    }
    // The position follows the placement node, but the matrix must be that of the entity's own
    // node, since RestoreSavedState writes it back there. When both are the same node, the one
    // already found is used again.
    NODE* node = placement != nullptr && IsOwnNodePlacement() ? placement
                                                              : (m_node.IsNull() ? nullptr : NODE::From(m_node));
    if (node != nullptr) m_savedMatrix = node->GetGlobalMatrix();
  }
  if (m_subEntity != nullptr) m_subEntity->CommitState();
}

// The flag must be set first, or CommitState would skip this entity. The floor mesh is dropped, so
// the entity holds no floor after a reset.
void COLLISION_ENTITY::ResetState() {
  m_savedValid = 1;
  CommitState();
  m_floorMesh.Clear();
}

// Puts the own node back where it was last committed and marks the saved state invalid, so
// CommitState skips it until the flag is set again. The sub-entity only has its flag cleared; its
// node is not written here.
void COLLISION_ENTITY::RestoreSavedState() {
  if (NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node)) node->SetGlobalMatrix(m_savedMatrix);
  m_savedValid = 0;
  if (m_subEntity != nullptr) m_subEntity->m_savedValid = 0;
}

// An ordinary entity moves the given node, or its own when none is given. A sub-entity shifts its
// owner's node by the offset that would bring its own node to the position. With the own node at x
// 12, the owner at x 10 and a target of 15, the owner goes to 13. If either node is missing,
// nothing moves.
void COLLISION_ENTITY::MoveNodeTo(const VECTOR& position, NODE* node) {
  if (m_isSubEntity != 0) {
    if (node != nullptr) LogWarning("COLLISION_ENTITY: a sub-entity moves its owner's node, not the node given");
    COLLISION_ENTITY* owner = m_next;
    NODE* own = m_node.IsNull() ? nullptr : NODE::From(m_node);
    NODE* ownerNode = owner != nullptr && !owner->m_node.IsNull() ? NODE::From(owner->m_node) : nullptr;
    if (own == nullptr || ownerNode == nullptr) return;
    const VECTOR here = own->GetGlobalPosition();
    const VECTOR there = ownerNode->GetGlobalPosition();
    ownerNode->SetGlobalPosition(VECTOR(there.x + position.x - here.x, there.y + position.y - here.y,
                                        there.z + position.z - here.z),
                                 true);
    return;
  }
  NODE* target = node != nullptr ? node : (m_node.IsNull() ? nullptr : NODE::From(m_node));
  if (target != nullptr) target->SetGlobalPosition(position, true);
}

// Keeps the own node's height, so for a sub-entity the vertical offset passed on to the owner is
// zero.
void COLLISION_ENTITY::MoveNodeTo2D(float x, float z) {
  NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
  if (node == nullptr) return;
  const VECTOR p = node->GetGlobalPosition();
  MoveNodeTo(VECTOR(x, p.y, z));
}

// The speed grows by the increment on each call, without any time factor. Starting at speed 0 and
// height 100 with the default increment, the first call gives 99.02 and the second 97.06. The
// result is 0 on every path.
int32_t COLLISION_ENTITY::ApplyGravity() {
  if (m_gravityFlag == 0) return 0;
  NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
  if (node == nullptr) return 0;
  m_verticalSpeed += m_gravityIncrement;
  const VECTOR p = node->GetGlobalPosition();
  float height = p.y + m_verticalSpeed;
  constexpr float LIMIT = 10000000.0f;
  // Stops a fall without a floor from running away. A NaN height fails the comparison with LIMIT
  // below and so ends at -LIMIT; the speed is zeroed because it may be what drove the height out
  // of range.
  if (height < -LIMIT || height > LIMIT || std::isnan(height)) {
    height = height > LIMIT ? LIMIT : -LIMIT;
    m_verticalSpeed = 0.0f;
  }
  MoveNodeTo(VECTOR(p.x, height, p.z));
  return 0;
}

// Returns at least one point: a node without points of its own is represented by its position, or
// by the origin if there is no node. That fallback lives in m_singlePoint, so the next call that
// needs it overwrites it. count is purely an output.
const POINT3D* COLLISION_ENTITY::GetReferencePoints(int32_t& count) {
  count = 0;
  NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
  const POINT3D* points = node != nullptr ? node->GetReferencePoints(count) : nullptr;
  if (points == nullptr || count <= 0) {
    m_singlePoint = POINT3D(node != nullptr ? node->GetGlobalPosition() : VECTOR(0.0f, 0.0f, 0.0f));
    count = 1;
    return &m_singlePoint;
  }
  if (count > MAX_POINTS) count = MAX_POINTS;  // one contact state per point is kept
  return points;
}

int32_t COLLISION_ENTITY::GetReferencePointCount() {
  int32_t count = 0;
  GetReferencePoints(count);
  return count;
}

bool COLLISION_ENTITY::IsInZone() const {
  NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
  return node != nullptr && !node->FindZoneFather().IsNull();
}

void COLLISION_ENTITY::SetZoneFromNode() {
  NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
  if (node != nullptr)
    m_zone = node->FindZoneFather();
  else
    m_zone.Clear();
}

// The loaded test comes first, so GetCommunicator is only called on a reference whose object is
// present.
COLLISION_MESH* COLLISION_ENTITY::GetFloorMesh() const {
  if (!CeHandleLoaded(m_floorMesh)) return nullptr;
  return KCOM::OfClass<COLLISION_MESH>(m_floorMesh.GetCommunicator(0));
}

KCORE::CYLINDER* COLLISION_ENTITY::SkeletonCylinderOf(NODE* node) {
  ENTITY_ABC* entity = node != nullptr ? node->GetEntity() : nullptr;
  auto* skeleton = KCOM::OfClass<SKELETON>(entity);
  return skeleton != nullptr ? skeleton->GetBoundingCylinder(node) : nullptr;
}

// Orders the two ends of the step into a box, so BeginStep must have set m_current. Going from (5,
// 2) to (3, 8) gives 3, 2, 5, 8.
void COLLISION_ENTITY::ComputeStepBox() {
  m_stepBox[0] = m_previous.x < m_current.x ? m_previous.x : m_current.x;
  m_stepBox[1] = m_previous.y < m_current.y ? m_previous.y : m_current.y;
  m_stepBox[2] = m_previous.x < m_current.x ? m_current.x : m_previous.x;
  m_stepBox[3] = m_previous.y < m_current.y ? m_current.y : m_previous.y;
}

// Boxes that merely touch count as overlapping, so a step ending exactly on a border is kept.
bool COLLISION_ENTITY::StepBoxOverlaps(const POINT2D& min, const POINT2D& max) const {
  if (m_stepBox[0] > max.x || m_stepBox[2] < min.x) return false;
  if (m_stepBox[1] > max.y || m_stepBox[3] < min.y) return false;
  return true;
}

bool COLLISION_ENTITY::StepBoxOverlapsMesh(const COLLISION_MESH& mesh) const {
  return StepBoxOverlaps(POINT2D(mesh.GetMinX(), mesh.GetMinZ()), POINT2D(mesh.GetMaxX(), mesh.GetMaxZ()));
}

void COLLISION_ENTITY::ClearBlockedChain() {
  for (COLLISION_ENTITY* e = this; e != nullptr; e = e->m_subEntity) e->m_blocked = 0;
}

void COLLISION_ENTITY::ClearWallContactChain() {
  for (COLLISION_ENTITY* e = this; e != nullptr; e = e->m_subEntity) e->m_wallContact = 0;
}

// ---------------------------------------------------------------- volume

KCORE::BOUNDING_VOLUME* COLLISION_ENTITY::GetVolumeSource() const {
  // The first entity found decides: if the reference node has one without a volume, the answer is
  // null and the own node is not tried. The volume returned is the entity's own, not yet placed in
  // the world.
  if (!m_referenceNode.IsNull())
    if (NODE* reference = NODE::From(m_referenceNode))
      if (ENTITY_ABC* entity = reference->GetEntity()) return entity->GetBoundingVolume();
  NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
  ENTITY_ABC* entity = node != nullptr ? node->GetEntity() : nullptr;
  return entity != nullptr ? entity->GetBoundingVolume() : nullptr;
}

// Fills m_box or m_cylinder and returns a pointer to it, so the source volume is never altered and
// a later call may overwrite an earlier result. A source of any other kind gives null.
KCORE::BOUNDING_VOLUME* COLLISION_ENTITY::GetVolume() {
  KCORE::BOUNDING_VOLUME* source = GetVolumeSource();
  NODE* placement = GetPlacementNode();
  if (source != nullptr) {
    if (placement == nullptr) return nullptr;
    const MATRIX& world = placement->GetGlobalMatrix();
    if (source->GetKind() == KCORE::BOUNDING_VOLUME::KIND_OBB) {
      // The copy is renewed before each transform; transforming the previous result again would
      // apply the placement twice.
      m_box.Assign(*source);
      m_box.Transform(world);
      return &m_box;
    }
    if (source->GetKind() == KCORE::BOUNDING_VOLUME::KIND_CYLINDER) {
      m_cylinder.Assign(*source);
      m_cylinder.Transform(world);
      return &m_cylinder;
    }
    return nullptr;
  }
  NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
  // Reached only without a source volume. The skeleton's cylinder is copied as it is, with no
  // placement transform.
  if (node != nullptr && node->GetEntityType() == KIND_SKELETON) {
    if (const KCORE::CYLINDER* cylinder = SkeletonCylinderOf(node)) {
      m_cylinder.Assign(*cylinder);
      return &m_cylinder;
    }
  }
  return nullptr;
}

// Works on the untransformed volume, so the node's scale does not enter. kind reports 0 for a box,
// 1 for a cylinder and -1 for none.
float COLLISION_ENTITY::GetCollisionRadius(int32_t& kind) {
  const KCORE::BOUNDING_VOLUME* volume = GetVolumeSource();
  if (volume == nullptr) {
    NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
    const int32_t type = node != nullptr ? node->GetEntityType() : 0;
    if (type == KIND_SKELETON) {
      volume = SkeletonCylinderOf(node);
    } else if (type == KIND_MESH) {
      volume = node->GetEntity()->GetBoundingVolume();
    }
  }
  if (volume != nullptr && volume->GetKind() == KCORE::BOUNDING_VOLUME::KIND_OBB) {
    const auto* box = static_cast<const KCORE::OBB*>(volume);
    kind = 0;
    const float a = box->GetExtent(0), b = box->GetExtent(2);
    // The smaller of extents 0 and 2 is used, leaving out extent 1, and is then reduced: extents
    // of 22 and 11 give a radius of 10.
    return (a < b ? a : b) / 1.1f;
  }
  if (volume != nullptr && volume->GetKind() == KCORE::BOUNDING_VOLUME::KIND_CYLINDER) {
    kind = 1;
    return static_cast<const KCORE::CYLINDER*>(volume)->GetRadius() / 1.1f;
  }
  kind = -1;
  LogMessage("COLLISION_ENTITY %s: no collision volume", m_name.GetBuffer() != nullptr ? m_name.GetBuffer() : "");
  // The lookup has a lasting effect here: the entity and push tests stay off until the mask is set
  // again, even if a volume appears later. The ground test bit is kept.
  m_testMask &= ~(TEST_ENTITIES | TEST_PUSH);
  return 0.0f;
}

// ---------------------------------------------------------------- notifications

void COLLISION_ENTITY::NotifyWallContact() {
  if (m_notifier == nullptr) return;
  // Counted before the call: the notifier may end the entity.
  const int32_t counter = m_wallContactCounter++;
  CountNotifierCall();
  m_notifier->OnWallContact(m_node, counter);
}

// Only this entity's notifier is told; the other one hears of the contact only through a call made
// on it. The global count rises before the call, so it is already right if the notifier starts
// further collision work.
void COLLISION_ENTITY::NotifyEntityContact(COLLISION_ENTITY& other) {
  if (m_notifier == nullptr) return;
  CountNotifierCall();
  m_notifier->OnEntityContact(m_node, other.m_node);
}

void COLLISION_ENTITY::CountNotifierCall() { ++s_notifierCalls; }

uint32_t COLLISION_ENTITY::GetNotifierCallCount() { return s_notifierCalls; }

// Interpolates the height between the first two floor points along whichever horizontal axis
// separates them more. With a at x 0, height 10, b at x 100, height 30, and the node at x 25, t is
// 0.25 and the height 15. t is not clamped, so a node beyond either point gets an extrapolated
// height.
float COLLISION_ENTITY::GetInterpolatedFloorHeight() {
  NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
  if (node == nullptr) return 0.0f;
  const VECTOR p = node->GetGlobalPosition();
  const POINT3D& a = m_floorPoints[0];
  const POINT3D& b = m_floorPoints[1];
  const bool onX = std::fabs(b.x - a.x) > std::fabs(b.z - a.z);
  const float span = onX ? b.x - a.x : b.z - a.z;
  // Points less than about one unit apart on both axes would make the division unstable. The node
  // then keeps its height, or takes that of the first point if it is already within one unit of
  // it.
  if (FloatEqualsWithin(span, 0.0f, 1.0f)) return FloatEqualsWithin(p.y, a.y, 1.0f) ? a.y : p.y;
  const float t = ((onX ? p.x - a.x : p.z - a.z)) / span;
  return a.y + t * (b.y - a.y);
}

// ---------------------------------------------------------------- image

// The 32-bit layout of the record as its owners' images hold it.
struct COLLISION_ENTITY_IMAGE {
  // Byte offsets in the stored record, independent of the order and padding of the live class.
  // Changing one breaks images already written. Some ranges are named but get no field in Build,
  // such as ZONE, NEXT and NOTIFIER, because they held run-time links.
  enum : uint32_t {
    VERTICAL_SPEED = 0,
    GRAVITY_INCREMENT = 4,
    GRAVITY_FLAG = 8,
    STATE_WORD = 12,
    FLOOR_STATES = 16,
    FLOOR_POINTS = 56,
    ACTIVE = 176,
    STEP_BOX = 180,
    SLIDE_ITERATION = 196,
    STEP = 200,
    SAVED_VALID = 208,
    SUB_ENTITY = 212,
    IS_SUB_ENTITY = 216,
    PREVIOUS = 220,
    SAVED_MATRIX = 240,
    CURRENT = 304,
    STEP_LENGTH = 312,
    ZONE = 316,
    NODE_REFERENCE = 320,
    REFERENCE_NODE = 324,
    CACHED_NODE = 328,
    NEXT = 332,
    TEST_MASK = 336,
    PUSH_RANK = 340,
    BLOCKED = 344,
    WALL_CONTACT = 348,
    WALL_COUNTER = 352,
    NOTIFIER = 356,
    FLOOR_MESH = 360,
    SINGLE_POINT = 364,
    NAME = 376,
    CYLINDER = 400,
    BOX = 480,
    SWEEP_TESTABLE = 624,
  };

  // Ties each stored range to a live member for both decoding and encoding. A member left out is
  // neither read nor written, which is how pointers stay out of the image.
  static void Build(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<COLLISION_ENTITY>;
    using E = COLLISION_ENTITY;
    namespace IMAGE = KCOM::DATA_BANK_IMAGE;
    using VOLUMES = KCORE::BV_MEMBER_IMAGE_FIELD<COLLISION_ENTITY>;
    layout.AddField(F::Value<&E::m_verticalSpeed>(VERTICAL_SPEED));
    layout.AddField(F::Value<&E::m_gravityIncrement>(GRAVITY_INCREMENT));
    layout.AddField(F::Value<&E::m_gravityFlag>(GRAVITY_FLAG));
    layout.AddField(F::Value<&E::m_stateWord>(STATE_WORD));
    layout.AddField(F::Value<&E::m_floorStates>(FLOOR_STATES));
    // Ten points of three floats make 120 bytes, running from 56 up to ACTIVE at 176. They are
    // converted one component at a time, so the packed 12-byte spacing does not depend on the size
    // of POINT3D in memory.
    layout.AddField(KCORE::IMAGE_FIELD{
        FLOOR_POINTS, 120, KCORE::IMAGE_FIELD_KIND::VALUE,
        [](void* live, const uint8_t* s, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
          auto* e = static_cast<COLLISION_ENTITY*>(live);
          for (int32_t i = 0; i < COLLISION_ENTITY::MAX_POINTS; ++i) {
            float xyz[3];
            // memcpy is used because the byte buffer carries no promise of float alignment.
            std::memcpy(xyz, s + i * 12, 12);
            e->m_floorPoints[i] = POINT3D(xyz[0], xyz[1], xyz[2]);
          }
        },
        [](const void* live, uint8_t* d, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          const auto* e = static_cast<const COLLISION_ENTITY*>(live);
          for (int32_t i = 0; i < COLLISION_ENTITY::MAX_POINTS; ++i) {
            const float xyz[3] = {e->m_floorPoints[i].x, e->m_floorPoints[i].y, e->m_floorPoints[i].z};
            std::memcpy(d + i * 12, xyz, 12);
          }
        }});
    layout.AddField(F::Value<&E::m_active>(ACTIVE));
    layout.AddField(F::Value<&E::m_stepBox>(STEP_BOX));
    layout.AddField(F::Value<&E::m_slideIteration>(SLIDE_ITERATION));
    layout.AddField(F::Value<&E::m_step>(STEP));
    layout.AddField(F::Value<&E::m_savedValid>(SAVED_VALID));
    layout.AddField(F::Value<&E::m_isSubEntity>(IS_SUB_ENTITY));
    layout.AddField(F::Value<&E::m_previous>(PREVIOUS));
    layout.AddField(F::Value<&E::m_savedMatrix>(SAVED_MATRIX));
    layout.AddField(F::Value<&E::m_current>(CURRENT));
    layout.AddField(F::Value<&E::m_stepLength2>(STEP_LENGTH));
    layout.AddField(IMAGE::ReferenceField<E, &E::m_node>(NODE_REFERENCE));
    layout.AddField(IMAGE::ReferenceField<E, &E::m_referenceNode>(REFERENCE_NODE));
    layout.AddField(F::Value<&E::m_testMask>(TEST_MASK));
    layout.AddField(F::Value<&E::m_pushRank>(PUSH_RANK));
    layout.AddField(F::Value<&E::m_blocked>(BLOCKED));
    layout.AddField(F::Value<&E::m_wallContact>(WALL_CONTACT));
    layout.AddField(F::Value<&E::m_wallContactCounter>(WALL_COUNTER));
    layout.AddField(IMAGE::ReferenceField<E, &E::m_floorMesh>(FLOOR_MESH));
    layout.AddField(F::Value<&E::m_singlePoint>(SINGLE_POINT, 12));
    layout.AddField(F::String<&E::m_name>(NAME));
    layout.AddField(VOLUMES::Volume<&E::m_cylinder>(CYLINDER, KCORE::CYLINDER::IMAGE_SIZE));
    layout.AddField(VOLUMES::Volume<&E::m_box>(BOX, KCORE::OBB::IMAGE_SIZE));
    layout.AddField(F::Value<&E::m_sweepTestable>(SWEEP_TESTABLE));
  }
};

void COLLISION_ENTITY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { COLLISION_ENTITY_IMAGE::Build(layout); }

// The layout is built on the first call and shared afterwards. It is deliberately never deleted,
// so the reference stays valid even while other static objects are being destroyed.
const KCORE::IMAGE_LAYOUT& COLLISION_ENTITY::GetImageLayout() {
  static const KCORE::IMAGE_LAYOUT* s_layout = [] {
    auto* layout = new KCORE::IMAGE_LAYOUT(0, IMAGE_SIZE, "COLLISION_ENTITY");
    BuildImageLayout(*layout);
    return layout;
  }();
  return *s_layout;
}

}  // namespace VYN::M3D
