// The node's side of animation: the container it creates on first use and
// feeds, its entity controller, the behaviour manager's lists, the
// per-frame update that moves it and re-attaches it to the zone it walked
// into, the subtree markers for containers (0x8000) and controllers
// (0x10000), the particle-emitter tick, and the building of a run-time
// skeleton from a tree of joint nodes.
#include <vector>

#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"

// Keeps a node's animation state and turns trees of joint nodes into skeletons. When a node gains
// a container or controller, its ancestors are marked so that the tree shows something animated
// below them; when it loses one, the object goes first and the markers are re-examined after it.
// The frame update runs the container, measures how far the node moved and then settles which zone
// it belongs to. Container creation and the manager's lists depend on two static pointers
// installed from outside, and calls that need a null one do nothing. Skeleton building walks depth
// first, numbering bones in the order of the walk.
VYN_COMPILATION_INFO("3DEngine");

namespace VYN {
namespace M3D {

namespace {

CONTAINER* (*s_containerFactory)() = nullptr;
// Borrowed, not owned: the hooks class has a protected destructor, so the manager cannot be
// deleted through this pointer.
BEHAVIOR_MANAGER_HOOKS* s_behaviorManager = nullptr;

// Squared distance up to which an animated node follows the portals it
// crossed (50 units).
constexpr float PORTAL_FOLLOW_SQUARED = 2500.0f;

int32_t ObjectIdOf(const KCOM::COMMUNICATOR& object) {
  return object.GetHandle() != nullptr ? object.GetHandle()->GetObjectId() : -1;
}

JOINT* JointOf(const NODE& node) {
  // The kind is tested first, which spares nodes of other kinds the dynamic_cast. The counting and
  // collecting walks below take null as "no joint" and leave out that child with everything under
  // it.
  if (node.GetEntityType() != KIND_JOINT) return nullptr;
  return dynamic_cast<JOINT*>(node.GetEntity());
}

VECTOR TranslationOf(const MATRIX& m) { return VECTOR(m.m[3][0], m.m[3][1], m.m[3][2]); }

}  // namespace

void CONTAINER::SetFactory(CONTAINER* (*factory)()) { s_containerFactory = factory; }
CONTAINER* CONTAINER::Create() { return s_containerFactory != nullptr ? s_containerFactory() : nullptr; }

void BEHAVIOR_MANAGER_HOOKS::Install(BEHAVIOR_MANAGER_HOOKS* manager) { s_behaviorManager = manager; }
BEHAVIOR_MANAGER_HOOKS* BEHAVIOR_MANAGER_HOOKS::Get() { return s_behaviorManager; }

void NODE::LeaveBehaviorManager() {
  // A node that goes (or hands its state over) leaves no pointer to itself
  // in the manager's lists.
  BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get();
  if (manager == nullptr) return;
  // Both tests read the node's own pointers, so this has to run while the controller and the
  // container are still attached; afterwards the manager's entries would stay.
  if (GetController() != nullptr) manager->RemoveControllerNode(*this);
  if (m_container != nullptr) manager->RemoveAnimatedNode(*this);
}

// ---- container ----

CONTAINER* NODE::EnsureContainer() {
  // Null comes back when no factory is installed or the factory makes nothing, so callers test the
  // result; the next call tries again.
  if (m_container == nullptr) {
    m_container = CONTAINER::Create();
    if (m_container != nullptr) m_container->SetOwner(this);
  }
  return m_container;
}

CONTAINER* NODE::GetOrCreateAnimationContainer() {
  // Taken before EnsureContainer, after which a new container cannot be told from an old one.
  // Marking starts at the father because the flag means that a container lies below, not on the
  // node itself.
  const bool had = m_container != nullptr;
  CONTAINER* container = EnsureContainer();
  if (!had && container != nullptr)
    if (NODE* father = GetFatherNode()) father->MarkAncestors();
  return container;
}

void NODE::SetContainer(CONTAINER* container) {
  // Without this test the container already in use would be deleted and then stored again. The
  // node takes ownership of a new one; null just leaves it without a container.
  if (container == m_container) return;
  delete m_container;
  m_container = container;
  if (m_container == nullptr) return;
  m_container->SetOwner(this);
  if (NODE* father = GetFatherNode()) father->MarkAncestors();
}

void NODE::AddToAnimationContainer(const COM_INSTANCE& animation) {
  if (CONTAINER* container = EnsureContainer()) container->AddAnimation(animation);
}

void NODE::AddToAnimationContainerAlt(const COM_INSTANCE& animation) {
  if (CONTAINER* container = EnsureContainer()) container->SetSecondaryAnimation(animation);
}

void NODE::ForwardToAnimationContainer(int32_t flag, int32_t value) {
  if (m_container != nullptr) m_container->ForwardToRoot(flag, value);
}

bool NODE::HasPlayingAnimation() const { return m_container != nullptr && m_container->IsPlaying(); }

COM_INSTANCE NODE::GetCurrentAnimation() const {
  return m_container != nullptr ? m_container->GetCurrentAnimation() : COM_INSTANCE();
}

void NODE::StopAnimationContainer() {
  if (m_container != nullptr) m_container->RemoveAll();
  if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get()) manager->RemoveAnimatedNode(*this);
}

void NODE::PauseAnimationContainer() {
  if (m_container != nullptr) m_container->StopOverride();
}

void NODE::StopSecondaryAnimation() {
  if (m_container != nullptr) m_container->StopSecondary();
}

void NODE::StopRootAnimation() {
  if (m_container != nullptr) m_container->StopRoot();
}

void NODE::ResetAnimationContainerMatrix() {
  if (m_container != nullptr) m_container->ResetRootMotion();
}

void NODE::ResetContainerRootMotion() {
  if (m_container != nullptr) m_container->ResetRootMotionState();
}

void NODE::ClearContainerOffset() {
  if (m_container != nullptr) m_container->ClearOffset();
}

bool NODE::ReleaseIdleContainer() {
  CONTAINER* container = EnsureContainer();
  if (container == nullptr || container->HasRootOrOverride()) return false;
  delete m_container;
  m_container = nullptr;
  // Comes after m_container is cleared: the father looks at its children's containers and would
  // otherwise find this one and keep its marker.
  if (NODE* father = GetFatherNode()) father->ClearContainerMarkers();
  return true;
}

void NODE::ResetContainerMatrixAndInvalidate() {
  if (m_container != nullptr) m_container->ResetRootMotion();
  m_flags &= ~FLAG_GLOBAL_VALID;
  NotePlacementChange();
  if (NODE* father = GetFatherNode()) father->ClearBoundsDirtyUpward();
}

void NODE::UpdateAnimationContainer(float dt) {
  if (m_container == nullptr) return;
  m_container->SetOwner(this);
  m_container->Update(dt);
  // Tested again because Update may run code that takes the container away from the node. With
  // neither root nor override animation left, the node leaves the manager's list but keeps the
  // container for later use.
  if (m_container != nullptr && !m_container->HasRootOrOverride())
    if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get()) manager->RemoveAnimatedNode(*this);
}

// ---- controller and behaviours ----

void NODE::SetEntityController(ENTITY_CONTROLLER* controller) {
  if (controller == nullptr) {
    // Setting none is taking the controller away: the manager's entry and
    // the markers go with it.
    if (GetController() != nullptr) {
      if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get()) manager->RemoveControllerNode(*this);
      DeleteController();
      if (NODE* father = GetFatherNode()) father->ClearControllerMarkers();
    }
    return;
  }
  // The same controller again must change nothing: further down the old one is deleted before the
  // new pointer is stored.
  if (controller == GetController()) return;
  // The manager lists nodes, not controllers, so exchanging one controller for another keeps the
  // existing entry and only a first controller adds one.
  if (GetController() == nullptr) {
    if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get()) manager->AddControllerNode(*this);
  } else {
    delete GetController();
  }
  GetOrMakeRareParts().entityController = controller;
  if (NODE* father = GetFatherNode()) father->MarkControllerAncestors();
}

void NODE::UpdateEntityController(float dt) {
  ENTITY_CONTROLLER* controller = GetController();
  if (controller == nullptr) return;
  controller->Update(dt);
  // Read again instead of reusing the pointer: Update may have replaced or removed the controller,
  // and the old object would then be gone.
  if (ENTITY_CONTROLLER* after = GetController()) after->AfterUpdate();
}

void NODE::DeleteControllers() {
  if (GetController() != nullptr) {
    if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get()) manager->RemoveControllerNode(*this);
    DeleteController();
    if (NODE* father = GetFatherNode()) father->ClearControllerMarkers();
  }
  if (m_container != nullptr) {
    // Needs the container alive, as it empties it and then takes the node off the manager's list.
    // Only after that may the container be deleted.
    StopAnimationContainer();
    delete m_container;
    m_container = nullptr;
    if (NODE* father = GetFatherNode()) father->ClearContainerMarkers();
  }
}

void NODE::StartBehavior(const COM_INSTANCE& behavior) {
  if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get())
    manager->StartBehavior(behavior, OwnReference(), false);
}

void NODE::StartBehaviorAlt(const COM_INSTANCE& behavior) {
  if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get())
    manager->StartBehavior(behavior, OwnReference(), true);
}

// For a skeleton the question goes to its first child, and further down while that is a skeleton
// too; a skeleton without children answers for itself. The limit of 65536 steps keeps the loop
// finite.
bool NODE::IsAnimationPlaying(const COM_INSTANCE& animation) const {
  const NODE* node = this;
  for (int32_t steps = 0; steps < (1 << 16) && node->GetEntityType() == KIND_SKELETON; ++steps) {
    const NODE* first = node->GetChild(0);
    if (first == nullptr) break;
    node = first;
  }
  return node->m_container != nullptr && node->m_container->IsPlayingInOverride(animation);
}

// ---- per-frame updates ----

void NODE::UpdateWithContainer(float dt, bool forceByPosition) {
  if (!HasFlag(FLAG_GLOBAL_VALID)) UpdateGlobalMatrix();
  if (m_container == nullptr) return;
  const bool skeleton = GetEntityClassId() == CLASS_ID_SKELETON;
  const bool camera = GetEntityClassId() == CLASS_ID_CAMERA;
  // A skeleton is measured by the translation of its matrix 0, other nodes by GetGlobalPosition.
  // The position after must use the same choice, or the difference would mix two points.
  const VECTOR before = skeleton ? TranslationOf(*GetGlobalMatrixPtr(0)) : GetGlobalPosition();
  UpdateAnimationContainer(dt);
  // The root motion has moved: the position after is measured on a fresh
  // global matrix whatever the container marked.
  m_flags &= ~FLAG_GLOBAL_VALID;
  NotePlacementChange();
  UpdateGlobalMatrix();
  const VECTOR after = skeleton ? TranslationOf(*GetGlobalMatrixPtr(0)) : GetGlobalPosition();
  const VECTOR d = after - before;
  InvalidateSubtree();
  const bool jumped = m_container != nullptr && m_container->HasJumped();
  // A short walk is followed through portals from the old position; a jump, a camera, a forced
  // call or a longer move is placed by position. Squares are compared: a move of (30, 40, 0) gives
  // 900 + 1600 = 2500 and is still followed, while (30, 41, 0) gives 2581 and is not.
  if (!forceByPosition && !jumped && !camera && !HasFlag(FLAG_REATTACH_BY_POSITION) &&
      d.GetSquareLength() <= PORTAL_FOLLOW_SQUARED) {
    CrossPortals(before);
    return;
  }
  ReparentByPosition(GetGlobalPosition());
  // Clearing it here is enough, since the portal branch above is not taken while the flag is set.
  m_flags &= ~FLAG_REATTACH_BY_POSITION;
}

void NODE::UpdateHierarchy(float dt) {
  if (m_container != nullptr) UpdateWithContainer(dt, true);
  for (size_t i = 0; i < m_children.size(); ++i)
    if (NODE* child = From(m_children[i])) child->UpdateHierarchy(0.0f);
}

void NODE::MarkParticleEmitterUpdate() {
  if (GetEntityClassId() != CLASS_ID_PARTICLE_EMITTER) return;
  if (auto* emitter = EntityInterface<EMITTER_ENTITY>(GetEntity())) emitter->SetUpdateByte(1);
}

// ---- markers ----

void NODE::MarkFlagUpward(uint32_t flag) {
  for (NODE* node = this; node != nullptr; node = node->GetFatherNode()) {
    // A marked ancestor ends the climb, which relies on its own ancestors being marked already.
    // The starting node is exempt, so a call on a node that has the flag still goes on to its
    // father.
    if (node->HasFlag(flag) && node != this) break;
    node->m_flags |= flag;
  }
}

void NODE::MarkAncestors() { MarkFlagUpward(FLAG_CONTAINER_BELOW); }
void NODE::MarkControllerAncestors() { MarkFlagUpward(FLAG_CONTROLLER_BELOW); }

// Climbs until a node still has a child that carries the flag or, by keeps, the object itself. Say
// R has the child P, and P has A and B, both with containers: when A loses its own, P still finds
// B and nothing changes; when B does too, P is cleared and then R, unless another child of R holds
// it.
void NODE::ClearMarkerUpward(uint32_t flag, bool (*keeps)(NODE& child)) {
  for (NODE* node = this; node != nullptr; node = node->GetFatherNode()) {
    for (const COM_INSTANCE& reference : node->m_children) {
      NODE* child = From(reference);
      if (child != nullptr && (child->HasFlag(flag) || keeps(*child))) return;
    }
    node->m_flags &= ~flag;
  }
}

void NODE::ClearContainerMarkers() {
  ClearMarkerUpward(FLAG_CONTAINER_BELOW, [](NODE& child) { return child.m_container != nullptr; });
}

void NODE::ClearControllerMarkers() {
  ClearMarkerUpward(FLAG_CONTROLLER_BELOW, [](NODE& child) { return child.HasEntityController(); });
}

// ---- skeletons from joint trees ----

int32_t NODE::CountJointChildren() const {
  int32_t count = 0;
  for (size_t i = 0; i < m_children.size(); ++i)
    if (NODE* child = From(m_children[i]); child != nullptr && JointOf(*child) != nullptr) ++count;
  return count;
}

// Counts joints reached through an unbroken chain of joints, without the node itself. A joint root
// with two joint children, one of which has a joint child, gives 2 + 1 = 3, so CollectJointRecords
// started at that root needs 4 records.
int32_t NODE::CountJointDescendants() const {
  int32_t count = 0;
  for (size_t i = 0; i < m_children.size(); ++i)
    if (NODE* child = From(m_children[i]); child != nullptr && JointOf(*child) != nullptr)
      count += 1 + child->CountJointDescendants();
  return count;
}

void NODE::CollectJointRecords(SKL_CHILD* records, int32_t count, int32_t& index, int32_t father,
                               std::vector<COM_INSTANCE>* joints) const {
  JOINT* joint = JointOf(*this);
  // index is the next free record, shared by the whole walk. Once it reaches count, the remaining
  // joints are left out without a message.
  if (records == nullptr || joint == nullptr || index < 0 || index >= count) return;
  const int32_t position = index;
  if (joint->GetBoneIndex() != position)
    LogWarning("NODE %d : joint of bone index %d found at position %d of its tree; the position is kept",
               ObjectIdOf(*this), joint->GetBoneIndex(), position);
  // A father is recorded before its children. For a root with children A and B, where A has a
  // child A1, the positions are root 0, A 1, A1 2 and B 3, and the parents of the last three are
  // 0, 1 and 0.
  SKL_CHILD& record = records[position];
  record.index = position;
  record.parent = father;
  record.rest = m_localMatrix;
  record.specialSlot = joint->GetSpecialKind();
  // Only the address is kept, so the record must not be used after the joint is gone.
  record.colliders = &joint->GetExtraVolumes();
  if (joints != nullptr) joints->push_back(m_entity);
  ++index;
  for (size_t i = 0; i < m_children.size(); ++i)
    if (NODE* child = From(m_children[i]); child != nullptr && JointOf(*child) != nullptr)
      child->CollectJointRecords(records, count, index, position, joints);
}

int32_t NODE::CollectJointAttachments(SKELETON& skeleton) const {
  int32_t appended = 0;
  for (size_t i = 0; i < m_children.size(); ++i) {
    NODE* child = From(m_children[i]);
    JOINT* joint = child != nullptr ? JointOf(*child) : nullptr;
    if (joint == nullptr) continue;
    // The search goes on below a reference joint too, so nested ones are found as well.
    if (joint->IsReference()) {
      skeleton.AppendContactJoint(child->GetEntityReference(), joint->GetReferenceHeight());
      ++appended;
    }
    appended += child->CollectJointAttachments(skeleton);
  }
  return appended;
}

void NODE::ReplaceEntityWithSkeletonInstance(const COM_INSTANCE& target) {
  NODE* t = From(target);
  if (t == nullptr) {
    LogWarning("NODE %d : no node to build a skeleton on", ObjectIdOf(*this));
    return;
  }
  if (auto* skeletonNode = dynamic_cast<SKL_NODE*>(t)) {
    skeletonNode->BuildFromJoints(*this);
    return;
  }
  COM_HANDLE* handle = SKELETON::GetClassDescriptor()->CreateInstance();
  COM_INSTANCE created(handle);
  auto* skeleton = dynamic_cast<SKELETON*>(created.GetCommunicatorConst());
  if (skeleton == nullptr) return;
  if (!t->m_entity.IsNull())
    LogWarning("NODE %d : node %d already carries an entity; it is replaced by a skeleton", ObjectIdOf(*this),
               ObjectIdOf(*t));
  t->SetEntity(created);
  // Father and container are taken away before the global matrix is read below, because both enter
  // into it.
  t->DetachFromFather();
  if (t->m_container != nullptr) {
    t->m_container->RemoveAll();
    delete t->m_container;
    t->m_container = nullptr;
  }
  t->SetLocalMatrix(m_localMatrix);
  skeleton->SetOwnerNode(t);
  MATRIX inverse;
  inverse.SetInverseAffine(t->UpdateGlobalMatrix());
  // Appended before the matrices of the bones, so in the order of appending the matrix of bone n
  // comes at place n + 1.
  skeleton->AppendMatrix(inverse);
  if (m_children.empty()) {
    LogWarning("NODE %d : joint tree without joints", ObjectIdOf(*this));
    return;
  }
  int32_t count = 0;
  const std::vector<COM_INSTANCE> children = m_children;
  for (const COM_INSTANCE& reference : children) {
    NODE* child = From(reference);
    if (child == nullptr) continue;
    COM_INSTANCE bone;
    child->BuildSkeletonBones(bone, t, count, *skeleton, *t);
  }
}

void NODE::BuildSkeletonBones(COM_INSTANCE& out, NODE* parent, int32_t& count, SKELETON& skeleton, NODE& root) {
  COM_HANDLE* handle = GetClassDescriptor()->CreateInstance();
  out = COM_INSTANCE(handle);
  NODE* bone = From(out);
  if (bone == nullptr) return;
  // Raised before the children are built, so this bone's index is count - 1: the third bone has
  // count 3 and its joint should carry index 2. A joint with another index is renumbered, which
  // also shows in the source tree, since both nodes refer to the same entity.
  ++count;
  bone->SetLocalMatrix(m_localMatrix);
  bone->SetEntity(m_entity);
  JOINT* joint = JointOf(*this);
  if (joint != nullptr && count != joint->GetBoneIndex() + 1) {
    LogWarning("NODE %d : joint of bone index %d built as bone %d", ObjectIdOf(*this), joint->GetBoneIndex(),
               count - 1);
    joint->SetBoneIndex(count - 1);
  }
  skeleton.AddBone(out, joint != nullptr ? joint->GetSpecialKind() : SKELETON::NO_SPECIAL_SLOT);
  if (parent != nullptr) {
    parent->AttachChild(out, false);
    // The first bone built gets no pair. A later one is paired with its parent, which is the
    // target node itself for further children of the source.
    if (count > 1) skeleton.AppendBone(BONE(parent, bone));
  }
  MATRIX rootInverse;
  rootInverse.SetInverseAffine(root.UpdateGlobalMatrix());
  MATRIX relative;
  // The bone must be attached by now, since its global matrix includes its parent's. The product
  // places the bone relative to the root, and the inverse leads from root space to bone space: a
  // bone 10 units along x from the root, unrotated, is appended with the translation (-10, 0, 0).
  relative.SetMul(bone->UpdateGlobalMatrix(), rootInverse);
  MATRIX inverse;
  inverse.SetInverseAffine(relative);
  skeleton.AppendMatrix(inverse);
  const std::vector<COM_INSTANCE> children = m_children;
  for (const COM_INSTANCE& reference : children) {
    NODE* child = From(reference);
    if (child == nullptr) continue;
    COM_INSTANCE childBone;
    child->BuildSkeletonBones(childBone, bone, count, skeleton, root);
  }
}

int32_t NODE::GetSkeletonSlotBoneIndex(int32_t slot) const {
  auto* skeleton = dynamic_cast<SKELETON*>(GetEntity());
  if (skeleton == nullptr) return -1;
  const SKL_CHILD* bone = skeleton->GetSpecialBone(slot);
  return bone != nullptr ? bone->index : -1;
}

}  // namespace M3D
}  // namespace VYN
