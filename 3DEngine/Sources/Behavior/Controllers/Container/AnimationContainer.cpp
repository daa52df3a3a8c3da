/*
 * Runs one node's animation frame. Update drops ended heads of the main chain, rebuilds m_pose,
 * lets the root evaluate into it and fades the secondary chain over it. The result is then written
 * to the node's local matrix and to m_animationMatrix, and only after that does the look-at node
 * rewrite bone channels. Poses only borrow their channel arrays, from anim nodes or from the
 * m_savedChannels buffer owned here, so an array has to be detached from the poses before it is
 * freed. Anim nodes call back into the container while they run, which is why references are held
 * and m_currentAnim is saved around those calls.
 */
#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/Behavior/TargetAnim/TargetAnim.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"

namespace VYN::M3D {

namespace {

// One hook shared by all containers; it stays null until installed, so ApplyPoseToNode tests it
// before calling.
ANIMATION_CONTAINER::SNAP_HOOK s_snapHook = nullptr;
// Bounds the walks over ended nodes to 65536 steps, so a chain that links back to itself cannot
// hang the frame.
constexpr int32_t CONTAINER_CHAIN_LIMIT = 1 << 16;

// The channel records are handed to skeletons as bone poses: the same
// rotation and translation in the same places.
static_assert(sizeof(BONE_POSE) == sizeof(QUATERNION_VECTOR));
static_assert(offsetof(BONE_POSE, rotation) == offsetof(QUATERNION_VECTOR, q));
static_assert(offsetof(BONE_POSE, translation) == offsetof(QUATERNION_VECTOR, t));

CONTAINER* MakeAnimationContainer() { return new ANIMATION_CONTAINER(); }

void TransformToMatrix(const QUATERNION_VECTOR& transform, MATRIX& out) {
  out.SetIdentity();
  out.SetRotation(transform.q);
  out.SetTranslation(transform.t);
}

// The range is half open: with a count of 4, block + 3 is inside and block + 4 is not. A null on
// either side counts as outside.
bool PointsInto(const QUATERNION_VECTOR* channels, const QUATERNION_VECTOR* block, int32_t count) {
  return channels != nullptr && block != nullptr && channels >= block && channels < block + count;
}

}  // namespace

void ANIMATION_CONTAINER::SetSnapHook(SNAP_HOOK hook) { s_snapHook = hook; }
ANIMATION_CONTAINER::SNAP_HOOK ANIMATION_CONTAINER::GetSnapHook() { return s_snapHook; }
void ANIMATION_CONTAINER::InstallFactory() { CONTAINER::SetFactory(&MakeAnimationContainer); }

ANIMATION_CONTAINER::ANIMATION_CONTAINER() {
  m_animationMatrix.SetIdentity();
  m_lastMotion.SetIdentity();
}

// The chains are emptied first, while the nodes' links still name this container, because
// finishing and releasing nodes may call back into it.
ANIMATION_CONTAINER::~ANIMATION_CONTAINER() {
  RemoveAll();
  m_currentAnim.Clear();
  // Every node still linked here forgets this container, those its chains
  // let go of included (they may outlive it: the animation a script holds).
  ANIM_CONTAINER_LINK::ForgetTarget(this);
}

const MATRIX& ANIMATION_CONTAINER::RefreshRootMotion() {
  UpdateAttachment();
  return m_animationMatrix;
}

// The array is borrowed, not copied: it is good only until the pose is rebuilt or its channels are
// detached, so callers should fetch it again each frame.
const BONE_POSE* ANIMATION_CONTAINER::GetPose(int32_t& count) const {
  if (m_pose.channels == nullptr) {
    count = 0;
    return nullptr;
  }
  count = m_pose.channelCount;
  return reinterpret_cast<const BONE_POSE*>(m_pose.channels);
}

// ---- chains ----

void ANIMATION_CONTAINER::AdvanceMainChain() {
  for (int32_t steps = 0; steps < CONTAINER_CHAIN_LIMIT; ++steps) {
    ANIM_NODE_STRUCT* root = ANIM_NODE::GetAnimNodeStruct(&m_root);
    if (root == nullptr || !root->IsEnded()) break;
    const COM_INSTANCE next = root->GetLink().next;
    // Keeps the ended node referenced through Release and the reassignment of m_root, which might
    // otherwise drop its last reference while it is still in use.
    const COM_INSTANCE hold = m_root;
    root->Release();
    m_root = next;
    if (ANIM_NODE_STRUCT* n = ANIM_NODE::GetAnimNodeStruct(&m_root)) n->ClearPrevious();
  }
  m_currentAnim.Clear();
  ANIM_NODE_STRUCT* root = ANIM_NODE::GetAnimNodeStruct(&m_root);
  // A root that is already active goes on from where it is. The container is set before the
  // restart and the pose capture, so that the node can reach it during both.
  if (root != nullptr && !root->IsActive()) {
    root->SetContainer(this);
    root->Restart(0);
    root->CaptureStartPoses(0);
    root->SetActive(true);
  }
}

void ANIMATION_CONTAINER::AdvanceSecondaryChain() {
  ANIM_NODE_STRUCT* head = ANIM_NODE::GetAnimNodeStruct(&m_secondary);
  if (head == nullptr || !head->IsEnded()) return;
  // Starting or releasing nodes can change m_currentAnim through SetCurrentAnim. It is put back at
  // the end, so the secondary chain does not replace what the main chain reported.
  const COM_INSTANCE current = m_currentAnim;
  const int32_t state = head->GetFadeState();
  const float progress = head->GetFadeProgress();
  for (int32_t steps = 0; head != nullptr && head->IsEnded() && steps < CONTAINER_CHAIN_LIMIT; ++steps) {
    const COM_INSTANCE next = head->GetLink().next;
    const COM_INSTANCE hold = m_secondary;
    head->Release();
    m_secondary = next;
    head = ANIM_NODE::GetAnimNodeStruct(&m_secondary);
    if (head != nullptr) head->ClearPrevious();
  }
  if (head != nullptr) {
    // The fade belongs to the chain rather than to one node: the new head takes over the state and
    // progress of the first ended one, so a fade at 0.6 goes on from 0.6 instead of starting
    // again.
    head->SetFadeState(state);
    head->SetFadeProgress(progress);
    if (!head->IsActive()) {
      head->SetContainer(this);
      head->Restart(0);
      head->CaptureStartPoses(0);
      head->SetActive(true);
    }
  }
  m_currentAnim = current;
}

ANIM_NODE_STRUCT* ANIMATION_CONTAINER::QueueSecondary(const COM_INSTANCE& anim) {
  ANIM_NODE_STRUCT* n = ANIM_NODE::GetAnimNodeStruct(&anim);
  if (n == nullptr) return nullptr;
  // Ended heads go first; otherwise the new anim would be queued behind a node that is already
  // over, instead of becoming the head.
  AdvanceSecondaryChain();
  if (ANIM_NODE_STRUCT* head = ANIM_NODE::GetAnimNodeStruct(&m_secondary)) {
    head->QueueNext(anim);
  } else {
    m_secondary = anim;
    n->SetContainer(this);
    n->Restart(0);
    n->CaptureStartPoses(0);
  }
  n->SetContainer(this);
  return n;
}

void ANIMATION_CONTAINER::SetLookAt(const COM_INSTANCE& anim) {
  auto* incoming = AnimNodeAsTarget(ANIM_NODE::GetAnimNodeStruct(&anim));
  auto* replaced = AnimNodeAsTarget(ANIM_NODE::GetAnimNodeStruct(&m_lookAt));
  if (incoming != nullptr) {
    incoming->SetContainer(this);
    // An active look-at hands its state to its successor, so the new target continues from it.
    // Setting the same node again copies nothing.
    if (m_lookAtActive && replaced != nullptr && replaced != incoming) incoming->CopyStateFrom(replaced);
  }
  m_lookAt = anim;
}

void ANIMATION_CONTAINER::RemoveRootChain() {
  ANIM_NODE_STRUCT* root = ANIM_NODE::GetAnimNodeStruct(&m_root);
  if (root == nullptr) {
    m_root.Clear();
    return;
  }
  // FinishChain only ends the nodes; AdvanceMainChain is what releases them and moves m_root
  // along. The pose then lets go of its channels, which may have belonged to them.
  root->FinishChain();
  AdvanceMainChain();
  m_pose.SetChannels(nullptr, 0);
}

void ANIMATION_CONTAINER::RemoveLookAt() {
  ANIM_NODE_STRUCT* n = ANIM_NODE::GetAnimNodeStruct(&m_lookAt);
  if (n == nullptr) {
    m_lookAt.Clear();
    return;
  }
  n->FinishChain();
  // The node may have been given to another container meanwhile, and that link must stay.
  if (n->GetContainer() == this) n->SetContainer(nullptr);
  m_lookAt.Clear();
  m_lookAtPose.SetChannels(nullptr, 0);
}

void ANIMATION_CONTAINER::RemoveSecondaryChain() {
  ANIM_NODE_STRUCT* head = ANIM_NODE::GetAnimNodeStruct(&m_secondary);
  if (head == nullptr) {
    m_secondary.Clear();
    return;
  }
  head->FinishChain();
  AdvanceSecondaryChain();
  m_secondaryPose.SetChannels(nullptr, 0);
}

void ANIMATION_CONTAINER::RemoveAll() {
  RemoveRootChain();
  RemoveLookAt();
  RemoveSecondaryChain();
}

void ANIMATION_CONTAINER::RemoveRootIfOwner(const KCOM::COMMUNICATOR* owner) {
  // Only the reference is dropped here: the node is neither finished nor released, unlike in
  // RemoveRootChain.
  if (owner != nullptr && !m_root.IsNull() && ANIM_NODE::GetCommunicatorOf(&m_root) == owner) m_root.Clear();
}

// ---- saved pose and channels ----

void ANIMATION_CONTAINER::SavePose(ANIM_NODE_STRUCT* node) {
  if (node == nullptr) return;
  const int32_t n = node->GetChannelCount();
  // The buffer only grows. With no buffer yet, a node of 40 channels and a pose of 30, 40 identity
  // channels are allocated and 30 copied, so the last 10 stay identity. A failed allocation leaves
  // a capacity of 0, and the saved pose then has no channels.
  if (n > m_savedChannelCapacity || m_savedChannels == nullptr) {
    m_savedChannels.reset(n > 0 ? new (std::nothrow) QUATERNION_VECTOR[static_cast<size_t>(n)] : nullptr);
    m_savedChannelCapacity = m_savedChannels != nullptr ? n : 0;
    for (int32_t i = 0; i < m_savedChannelCapacity; ++i) m_savedChannels[static_cast<size_t>(i)].SetIdentity();
  }
  m_channelCount = std::max(m_channelCount, n);
  m_savedPoseValid = true;
  m_savedPose = m_pose;
  // Motion is a per-frame step: kept in the held pose, it would be applied to the node again on
  // later frames.
  m_savedPose.motion.SetIdentity();
  m_lastMotion.SetIdentity();
  const int32_t kept = std::min(n, m_savedChannelCapacity);
  if (m_pose.channels != nullptr) {
    const int32_t copied = std::min(kept, m_pose.channelCount);
    for (int32_t i = 0; i < copied; ++i) m_savedChannels[static_cast<size_t>(i)] = m_pose.channels[i];
  }
  // The assignment above also copied the channel pointer, which may belong to the node that is
  // ending; the saved pose must point at the container's own buffer instead.
  m_savedPose.SetChannels(m_savedChannels.get(), kept);
}

void ANIMATION_CONTAINER::DetachChannels(const QUATERNION_VECTOR* block, int32_t count) {
  for (STR_ANIM* pose : {&m_pose, &m_secondaryPose, &m_lookAtPose, &m_savedPose})
    if (PointsInto(pose->channels, block, count)) pose->SetChannels(nullptr, 0);
}

void ANIMATION_CONTAINER::SetChannelCount(int32_t count) {
  m_channelCount = std::max(count, 0);
  if (m_savedChannels != nullptr && m_savedChannelCapacity < m_channelCount) {
    // Both tests must come before the reset, since they compare against the old buffer. The main
    // pose is detached from it, while the saved pose moves to the new buffer, whose channels are
    // all identity.
    const bool wasSaved = PointsInto(m_savedPose.channels, m_savedChannels.get(), m_savedChannelCapacity);
    if (PointsInto(m_pose.channels, m_savedChannels.get(), m_savedChannelCapacity)) m_pose.SetChannels(nullptr, 0);
    m_savedChannels.reset(new (std::nothrow) QUATERNION_VECTOR[static_cast<size_t>(m_channelCount)]);
    m_savedChannelCapacity = m_savedChannels != nullptr ? m_channelCount : 0;
    for (int32_t i = 0; i < m_savedChannelCapacity; ++i) m_savedChannels[static_cast<size_t>(i)].SetIdentity();
    if (wasSaved) m_savedPose.SetChannels(m_savedChannels.get(), m_savedChannelCapacity);
  }
}

void ANIMATION_CONTAINER::ResetAnimationMatrix() {
  m_animationMatrix.SetIdentity();
  m_pose.SetChannels(nullptr, 0);
  m_lastMotion.SetIdentity();
}

void ANIMATION_CONTAINER::GetBoneTransform(int32_t index, MATRIX& out) const {
  if (m_pose.channels == nullptr || index < 0 || index >= m_pose.channelCount) {
    out.SetIdentity();
    return;
  }
  TransformToMatrix(m_pose.channels[index], out);
}

void ANIMATION_CONTAINER::UpdateAttachment() {
  const ANIMATION_CONTAINER* attached = m_attachContainer;
  // Without a source pose the matrix keeps its last value; a bone index outside the source's
  // channels gives identity instead.
  if (attached == nullptr || attached->m_pose.channels == nullptr) return;
  const STR_ANIM& pose = attached->m_pose;
  if (m_attachBone >= 0 && m_attachBone < pose.channelCount)
    TransformToMatrix(pose.channels[m_attachBone], m_animationMatrix);
  else
    m_animationMatrix.SetIdentity();
}

// ---- frame ----

void ANIMATION_CONTAINER::RecomputeNodeMatrix() {
  if (m_node == nullptr) return;
  m_node->SetFlag(NODE::FLAG_GLOBAL_VALID, false);
  m_node->UpdateGlobalMatrix();
}

void ANIMATION_CONTAINER::PreparePose(ANIM_NODE_STRUCT* root) {
  // The held pose serves only while the root blends in. With no root it stays valid, so a
  // secondary chain still has it underneath.
  if (root != nullptr && !root->IsBlendingIn()) m_savedPoseValid = false;
  m_pose.SetIdentity();
  m_pose.hasBase = false;
  m_pose.hasMotion = false;
  m_pose.SetChannels(nullptr, 0);
  m_pose.flags = 0;
  if (m_savedPoseValid) {
    // These two flags describe the previous frame, but the saved pose carries those of the moment
    // it was saved; Update needs the former for m_changed.
    const bool hadBase = m_pose.hadBase;
    const bool hadMotion = m_pose.hadMotion;
    m_pose = m_savedPose;
    m_pose.hadBase = hadBase;
    m_pose.hadMotion = hadMotion;
  }
  if (m_node != nullptr) {
    // The base starts from the node's present placement, even over a held pose, so an evaluation
    // that leaves it alone does not move the node.
    m_node->GetLocalMatrix().GetQuaternion(m_pose.base.q);
    m_node->GetLocalMatrix().GetTranslation(m_pose.base.t);
  }
  m_pose.motion.SetIdentity();
  if (m_savedPoseValid) m_pose.SetChannels(m_savedChannels.get(), m_savedPose.channelCount);
}

void ANIMATION_CONTAINER::UpdateSecondary(float dt) {
  // With the fade flag off the chain is frozen: ended heads are not dropped and no time passes for
  // it.
  if (m_secondary.IsNull() || !m_fade) return;
  AdvanceSecondaryChain();
  const COM_INSTANCE current = m_currentAnim;
  if (ANIM_NODE_STRUCT* head = ANIM_NODE::GetAnimNodeStruct(&m_secondary)) {
    const COM_INSTANCE hold = m_secondary;
    head->SetContainer(this);
    m_secondaryPose.flags = 0;
    float step = dt;
    m_secondaryPose.dt = dt;
    head->Evaluate(&step, &m_secondaryPose);
    head->ApplyFade(&m_secondaryPose, &m_pose);
  }
  m_currentAnim = current;
}

void ANIMATION_CONTAINER::ApplyPoseToNode() {
  if (m_node != nullptr && m_pose.hasBase) {
    MATRIX local;
    TransformToMatrix(m_pose.base, local);
    m_node->SetLocalMatrix(local);
    m_node->SetFlagsRecursive(NODE::FLAG_GLOBAL_VALID, 0);
    m_node->MarkBoundsDirtyUpward();
  }
  if (m_pose.hasMotion) {
    // The step is recorded for GetLastMotion before the pose's copy is reset below.
    m_lastMotion = m_pose.motion;
    if (m_node != nullptr) {
      MATRIX motion;
      TransformToMatrix(m_pose.motion, motion);
      MATRIX local;
      // Composed on the local matrix as it stands now, so a base written just above is included.
      local.SetMul(motion, m_node->GetLocalMatrix());
      m_node->SetLocalMatrix(local);
      m_node->SetFlagsRecursive(NODE::FLAG_GLOBAL_VALID, 0);
      m_node->MarkBoundsDirtyUpward();
    }
    m_pose.motion.SetIdentity();
  } else {
    m_lastMotion.SetIdentity();
  }
  TransformToMatrix(m_pose.root, m_animationMatrix);
  // Called after the local matrix is written, so the hook sees the node at its new place.
  if (m_pose.flags != 0 && m_node != nullptr && s_snapHook != nullptr) s_snapHook(*m_node);
}

void ANIMATION_CONTAINER::UpdateLookAt(float dt) {
  auto* lookAt = AnimNodeAsTarget(ANIM_NODE::GetAnimNodeStruct(&m_lookAt));
  if (lookAt == nullptr || !m_lookAtActive) return;
  const COM_INSTANCE current = m_currentAnim;
  const COM_INSTANCE hold = m_lookAt;
  lookAt->SetContainer(this);
  lookAt->SetLastDt(dt);
  float step = dt;
  m_lookAtPose.dt = dt;
  lookAt->Evaluate(&step, &m_lookAtPose);
  // Rewrites the main pose's channel array in place, so it has to follow every step that fills
  // those channels.
  if (m_pose.channels != nullptr) lookAt->ApplyToPose(m_pose.channels, m_pose.channelCount);
  m_currentAnim = current;
}

void ANIMATION_CONTAINER::Update(float dt) {
  const COM_INSTANCE before = m_root;
  AdvanceMainChain();
  if (!(m_root == before)) ResetLastMotion();
  ANIM_NODE_STRUCT* root = ANIM_NODE::GetAnimNodeStruct(&m_root);
  if (root == nullptr) {
    m_root.Clear();
    ResetLastMotion();
    m_pose.SetChannels(nullptr, 0);
    // With a secondary chain left, the frame goes on without a root; with neither, the look-at is
    // not evaluated.
    if (m_secondary.IsNull()) {
      RecomputeNodeMatrix();
      m_changed = false;
      m_previousRoot.Clear();
      return;
    }
  }
  PreparePose(root);
  m_pose.dt = dt;
  if (root != nullptr) {
    const COM_INSTANCE hold = m_root;
    root->SetContainer(this);
    float step = dt;
    root->Evaluate(&step, &m_pose);
  }
  UpdateSecondary(dt);
  ApplyPoseToNode();
  UpdateLookAt(dt);
  RecomputeNodeMatrix();
  // Compares with the root of the last completed frame, which also catches one replaced through
  // SetRoot. A new root without a base, following a frame with motion, does not count as a change.
  // hadMotion must be read before it is overwritten below.
  m_changed = !(m_root == m_previousRoot) && (m_pose.hasBase || !m_pose.hadMotion);
  m_pose.hadBase = m_pose.hasBase;
  m_pose.hadMotion = m_pose.hasMotion;
  m_previousRoot = m_root;
}

}  // namespace VYN::M3D
