/*
 * Runs the engine's animations each frame and keeps the lists that this needs. Update trims the
 * release list, updates the animated nodes and then the controller nodes, and last advances the
 * colour, numeric and texture animations. Playing an animation on a node tree gives the tree's
 * nodes their channels and registers them as animated, which is how the next Update finds them.
 * Animated nodes are held by reference and releasing one may unload it and re-enter the manager,
 * so the code takes entries out of its lists before it lets go of them. Hips anim nodes are
 * recycled through a pool that a hook refills.
 */
#include "3DEngine/Sources/Behavior/BehaviorManager.h"

#include <cstdio>
#include <iterator>
#include <new>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorFactory.h"
#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerFactory.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::M3D {

namespace {

BEHAVIOR_MANAGER* s_manager = nullptr;
BEHAVIOR_MANAGER::SKELETON_RESET s_skeletonReset = nullptr;

// Builds the object in storage the caller supplies. The descriptor is given
// sizeof(BEHAVIOR_MANAGER) for that purpose, and the matching destruct callback runs the
// destructor without freeing the storage.
int32_t ConstructBehaviorManager(void* self, void*, void*) {
  new (self) BEHAVIOR_MANAGER();
  return 0;
}

int32_t DestructBehaviorManager(void* self, void*, void*) {
  static_cast<BEHAVIOR_MANAGER*>(self)->~BEHAVIOR_MANAGER();
  return 0;
}

void InitBehaviorManagerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructBehaviorManager, &DestructBehaviorManager);
}

// Installed as the return hook of HIPS_ANIM_STRUCT. It reads s_manager rather than calling
// Instance(), so a hips node given back after the manager has gone is simply ignored.
void ReturnPooledHips(ANIM_NODE* owner) {
  if (s_manager != nullptr && owner != nullptr) s_manager->ReturnAnimNode(COM_INSTANCE(owner));
}

// False for a reference without an anim node struct, so Purge keeps such an entry in the release
// list.
bool IsPooled(const COM_INSTANCE& reference) {
  const ANIM_NODE_STRUCT* node = ANIM_NODE::GetAnimNodeStruct(&reference);
  return node != nullptr && node->GetStatus().Has(ANIM_STATUS::POOLED);
}

// Asks for a container to be created when the node has none. Code that must only look at what
// exists calls GetContainer instead, as ClearNodeAnimations and DumpAnimatedNodes do.
ANIMATION_CONTAINER* AnimationContainerOf(NODE* node) {
  return node != nullptr ? AnimationContainerIn(node->GetOrCreateAnimationContainer()) : nullptr;
}

}  // namespace

KCOM::SINGLETON_DESCRIPTOR* BEHAVIOR_MANAGER::GetDescriptor() {
  // Built on the first call and not deleted here, so the descriptor can still be used while other
  // statics are destroyed at exit.
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING(""), CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(BEHAVIOR_MANAGER)),
                                                          &InitBehaviorManagerClass, VYN_STRING(""), nullptr);
  return descriptor;
}

BEHAVIOR_MANAGER* BEHAVIOR_MANAGER::Instance() { return static_cast<BEHAVIOR_MANAGER*>(GetDescriptor()->GetInstance()); }
// Null before the constructor has run and after the destructor, so callers must test it.
BEHAVIOR_MANAGER* BEHAVIOR_MANAGER::GetInstancePointer() { return s_manager; }
void BEHAVIOR_MANAGER::DeleteInstance() { GetDescriptor()->DeleteInstance(); }
void BEHAVIOR_MANAGER::SetSkeletonResetHook(SKELETON_RESET hook) { s_skeletonReset = hook; }

BEHAVIOR_MANAGER::BEHAVIOR_MANAGER() {
  // Set before the hooks and factories below, so code they reach already finds the manager through
  // GetInstancePointer.
  s_manager = this;
  BEHAVIOR_MANAGER_HOOKS::Install(this);
  HIPS_ANIM_STRUCT::SetReturnHook(&ReturnPooledHips);
  ANIMATION_CONTAINER::InstallFactory();
  ENTITY_CONTROLLER_FACTORY::GetInstance();
  ENTITY_BEHAVIOR_FACTORY::GetInstance();
}

BEHAVIOR_MANAGER::~BEHAVIOR_MANAGER() {
  // The last hold on a node may be this list's: the node then goes while its
  // hold is released, and its leaving comes back here. The lists are empty
  // by then.
  std::list<COM_INSTANCE> nodes;
  nodes.swap(m_animatedNodes);
  std::list<COM_INSTANCE> pool;
  pool.swap(m_pool);
  ReleaseNodeHolds(nodes);
  pool.clear();
  // Comes after the holds are released: a hips node given back in the meantime still finds the
  // manager and lands in m_pool, which goes with the object. The test leaves the hooks alone if
  // another manager has taken over s_manager.
  if (s_manager == this) {
    s_manager = nullptr;
    if (BEHAVIOR_MANAGER_HOOKS::Get() == this) BEHAVIOR_MANAGER_HOOKS::Install(nullptr);
    HIPS_ANIM_STRUCT::SetReturnHook(nullptr);
  }
}

// ---- per frame ----

void BEHAVIOR_MANAGER::AdvanceAll(std::list<FRAME_ANIMATION*>& list, float milliseconds) {
  for (auto it = list.begin(); it != list.end();) {
    FRAME_ANIMATION* data = *it;
    // Stepping on before the call lets an animation erase its own entry from Advance, since
    // erasing from a std::list invalidates only the erased position. It must not erase the entry
    // after it, which the iterator already points at.
    ++it;
    if (data != nullptr) data->Advance(milliseconds);
  }
}

void BEHAVIOR_MANAGER::Update(float dt) {
  Purge(PURGE_KEEP);
  // The entries present when each walk starts, in order; an entry removed
  // meanwhile is emptied and skipped, one added waits for the next frame.
  ++m_walkDepth;
  {
    // A controller node that leaves while the animated nodes update is
    // emptied as well.
    KCORE::WALKED_LIST<NODE>::WALK controllerWalk(m_controllerNodes);
    if (!m_animatedNodes.empty()) {
      // The walk ends on this entry, not at end(), so nodes appended meanwhile are left out. It
      // stays valid because RemoveAnimatedNode empties entries instead of erasing them while
      // m_walkDepth is above 0.
      const auto last = std::prev(m_animatedNodes.end());
      for (auto it = m_animatedNodes.begin();; ++it) {
        if (NODE* node = it->IsNull() ? nullptr : NODE::From(*it)) node->UpdateWithContainer(dt, false);
        if (it == last) break;
      }
    }
    m_controllerNodes.ForEach([dt](NODE& node) { node.UpdateEntityController(dt); });
  }
  EndWalk();
  KCORE::TIME* time = KCORE::TIME::Instance();
  // These animations follow the main clock's delta, not dt. Without a clock they are still
  // advanced, by 0 ms.
  const float milliseconds = time != nullptr ? time->GetMainClock().GetDeltaMs() : 0.0f;
  AdvanceAll(m_colorAnimations, milliseconds);
  AdvanceAll(m_numericAnimations, milliseconds);
  AdvanceAll(m_textureAnimations, milliseconds);
}

void BEHAVIOR_MANAGER::ResetSkinnedSkeletons() {
  if (s_skeletonReset == nullptr) return;
  for (SKELETON* skeleton : m_skinnedSkeletons)
    if (skeleton != nullptr) s_skeletonReset(*skeleton);
}

void BEHAVIOR_MANAGER::UpdateAnimatedNodeMatrices() {
  // This loop does not raise m_walkDepth, so nothing called from it may remove an animated node:
  // the removal would erase the entry being visited.
  for (const COM_INSTANCE& reference : m_animatedNodes)
    if (NODE* node = reference.IsNull() ? nullptr : NODE::From(reference)) node->UpdateDescendantGlobalMatrices();
}

// ---- registries ----

int32_t BEHAVIOR_MANAGER::GetAnimatedNodeCount() const {
  int32_t count = 0;
  // Entries emptied during a walk stay in the list until EndWalk, so the list's size would count
  // too many.
  for (const COM_INSTANCE& entry : m_animatedNodes) count += entry.IsNull() ? 0 : 1;
  return count;
}

int32_t BEHAVIOR_MANAGER::GetControllerNodeCount() const {
  return m_controllerNodes.GetEntryCount();
}

bool BEHAVIOR_MANAGER::IsAnimated(const COM_INSTANCE& node) const {
  for (const COM_INSTANCE& entry : m_animatedNodes)
    if (entry == node) return true;
  return false;
}

void BEHAVIOR_MANAGER::AddAnimatedNode(const COM_INSTANCE& node) {
  // Refusing duplicates keeps a node to one update per frame. A node removed and added again
  // within one walk gets a new entry at the end, as its old place is empty.
  if (!node.IsNull() && !IsAnimated(node)) m_animatedNodes.push_back(node);
}

void BEHAVIOR_MANAGER::RemoveAnimatedNode(const COM_INSTANCE& node) {
  if (m_walkDepth == 0) {
    for (auto it = m_animatedNodes.begin(); it != m_animatedNodes.end(); ++it)
      if (*it == node) {
        // The hold is moved out and the entry erased before the release, because the release may
        // unload the node and call back into this method. The loop's iterator is not used after
        // that.
        COM_INSTANCE held = std::move(*it);
        m_animatedNodes.erase(it);
        NODE::ReleaseTreeReference(held);
        return;
      }
    return;
  }
  // Within a walk the place is emptied and the list's hold kept aside until
  // the walk ends, so that the node being updated stays whole.
  for (COM_INSTANCE& entry : m_animatedNodes)
    if (!entry.IsNull() && entry == node) {
      m_leftDuringWalk.push_back(std::move(entry));
      // EndWalk recognises the places to drop by IsNull, so the entry is cleared explicitly after
      // the move.
      entry.Clear();
      return;
    }
}

void BEHAVIOR_MANAGER::EndWalk() {
  // Only the outermost walk sweeps the list: with a depth of 2 this leaves 1 and returns, as an
  // outer loop still stands on an entry.
  if (--m_walkDepth > 0) return;
  m_animatedNodes.remove_if([](const COM_INSTANCE& entry) { return entry.IsNull(); });
  std::list<COM_INSTANCE> left;
  // The depth is 0 by now, so a removal caused by these releases erases directly from
  // m_animatedNodes and does not touch the local list.
  left.swap(m_leftDuringWalk);
  // Releasing may unload a node, whose leaving comes back here.
  ReleaseNodeHolds(left);
}

// Callers pass a local list, swapped out of its member first. A release can re-enter
// RemoveAnimatedNode, which would otherwise change the list under this loop.
void BEHAVIOR_MANAGER::ReleaseNodeHolds(std::list<COM_INSTANCE>& nodes) {
  // A hold of the list may be the last from outside of a node tree that its
  // own links (father links, children lists) keep together: the tree goes.
  for (COM_INSTANCE& node : nodes) NODE::ReleaseTreeReference(node);
  nodes.clear();
}

void BEHAVIOR_MANAGER::RemoveAnimatedNode(NODE& node) {
  if (node.GetHandle() != nullptr) RemoveAnimatedNode(COM_INSTANCE(node.GetHandle()));
}

// Controller nodes are kept as plain pointers without a hold, so a node must be removed before it
// is destroyed. As each is entered once, removing the first match is enough.
void BEHAVIOR_MANAGER::AddControllerNode(NODE& node) {
  if (!m_controllerNodes.Contains(&node)) m_controllerNodes.Append(&node);
}

void BEHAVIOR_MANAGER::RemoveControllerNode(NODE& node) {
  m_controllerNodes.RemoveFirst(&node);
}

// Does nothing, without a warning, unless the node's entity is a SKELETON and the object a SKIN.
void BEHAVIOR_MANAGER::BindSkin(KCOM::COMMUNICATOR* skin, NODE* node) {
  auto* skeleton = node != nullptr ? dynamic_cast<SKELETON*>(node->GetEntity()) : nullptr;
  auto* object = dynamic_cast<SKIN*>(skin);
  if (skeleton != nullptr && object != nullptr) skeleton->BindSkin(node, object);
}

void BEHAVIOR_MANAGER::AddSkinnedSkeleton(SKELETON* skeleton) {
  for (SKELETON* entry : m_skinnedSkeletons)
    if (entry == skeleton) return;
  m_skinnedSkeletons.push_back(skeleton);
}

// The normal route plays the behavior down the node's tree. The alternate one queues it as
// secondary on this node's container alone and registers only this node.
void BEHAVIOR_MANAGER::StartBehavior(const COM_INSTANCE& behavior, const COM_INSTANCE& node, bool alternate) {
  if (!alternate) {
    PlayOnHierarchy(node, behavior);
    return;
  }
  if (ANIMATION_CONTAINER* container = AnimationContainerOf(NODE::From(node))) {
    container->QueueSecondary(behavior);
    AddAnimatedNode(node);
  }
}

// ---- pool and release list ----

void BEHAVIOR_MANAGER::FillAnimNodePool(int32_t count) {
  // Stops at the first failure, keeping the nodes already made.
  for (int32_t i = 0; i < count; ++i) {
    COM_HANDLE* handle = HIPS_ANIM::GetClassDescriptor()->CreateInstance();
    if (handle == nullptr) {
      LogWarning("BEHAVIOR_MANAGER : no hips anim node could be made for the pool");
      return;
    }
    m_pool.push_front(COM_INSTANCE(handle));
  }
}

void BEHAVIOR_MANAGER::TakeAnimNode(COM_INSTANCE& out) {
  if (m_pool.empty()) FillAnimNodePool(POOL_REFILL);
  if (m_pool.empty()) {
    out.Clear();
    return;
  }
  // Nodes are returned to the front and taken from the front, so the one returned last is reused
  // first. The copy gives out its own hold before the pool drops its one.
  out = m_pool.front();
  m_pool.pop_front();
}

COM_INSTANCE BEHAVIOR_MANAGER::TakeAnimNodeInstance() {
  COM_INSTANCE out;
  TakeAnimNode(out);
  return out;
}

void BEHAVIOR_MANAGER::ReturnAnimNode(const COM_INSTANCE& node) {
  if (!node.IsNull()) m_pool.push_front(node);
}

// Examines a few entries from the front, dropping the pooled ones and moving the others to the
// back. The result is the number examined, not the number dropped.
int32_t BEHAVIOR_MANAGER::Purge(int32_t keep) {
  const auto n = static_cast<int32_t>(m_releaseList.size());
  if (n <= 0 || n <= keep) return 0;
  const int32_t excess = n - keep;
  // The share grows with the backlog. With keep 10, up to 40 entries give 1 per call, and 130 give
  // (130 - 40) / 40 + 1 = 3.
  const int32_t count = excess <= 3 * keep ? 1 : (n - 4 * keep) / 40 + 1;
  int32_t examined = 0;
  for (; examined < count && !m_releaseList.empty(); ++examined) {
    COM_INSTANCE entry = std::move(m_releaseList.front());
    m_releaseList.pop_front();
    // An entry that stays goes to the back, so the next purge looks further.
    if (!IsPooled(entry)) m_releaseList.push_back(std::move(entry));
  }
  return examined;
}

void BEHAVIOR_MANAGER::PurgeAll() {
  m_pool.clear();
  Purge(0);
}

// ---- playing on nodes ----

ANIMATION_CONTAINER* BEHAVIOR_MANAGER::PlayOnNode(NODE* node, ANIM_NODE_STRUCT* anim, const COM_INSTANCE& animRef) {
  ANIMATION_CONTAINER* container = AnimationContainerOf(node);
  if (container == nullptr || anim == nullptr) return container;
  anim->SetContainer(container);
  if (ANIM_NODE_STRUCT* root = ANIM_NODE::GetAnimNodeStruct(&container->GetRoot())) {
    // A container that already plays something keeps its root, and the new animation waits behind
    // it. Otherwise the animation becomes the root and starts at once from time 0.
    root->QueueNext(animRef);
  } else {
    container->SetRoot(animRef);
    anim->SetActive(true);
    anim->Restart(0);
    anim->CaptureStartPoses(0);
    container->SetCurrentAnim(animRef);
  }
  container->SetChannelCount(anim->GetChannelCount());
  return container;
}

// Hands out channels depth first through the shared channel counter. With 3 channels and one
// matrix per node, the top moves it from -1 to 0, its first child takes 0, that child's own child
// 1 and the next sibling 2. The counter is then 3 and later nodes are not visited.
bool BEHAVIOR_MANAGER::PlayOnHierarchy(const COM_INSTANCE& node, const COM_INSTANCE& anim, int32_t& channel,
                                       ANIMATION_CONTAINER* top) {
  if (node.IsNull() || anim.IsNull()) return false;
  NODE* n = NODE::From(node);
  ANIM_NODE_STRUCT* animNode = ANIM_NODE::GetAnimNodeStruct(&anim);
  ANIMATION_CONTAINER* container = AnimationContainerOf(n);
  if (n == nullptr || animNode == nullptr || container == nullptr) return false;
  // Must come before the counter moves on, since it records this node's first channel. The top
  // node gets a null container and -1.
  container->SetAttachment(top, channel);
  const int32_t count = animNode->GetChannelCount();
  // The start value -1 marks the top node: the animation is played on its container, which the
  // descendants then receive as their attachment.
  if (channel == -1) top = PlayOnNode(n, animNode, anim);
  AddAnimatedNode(node);
  channel += n->GetMatrixCount();
  if (channel >= count) return true;
  // A child that fails leaves the counter unchanged, so its subtree is skipped and the next
  // sibling takes the same channel.
  for (int32_t i = 0; i < n->GetChildCount() && channel < count; ++i) {
    NODE* child = n->GetChild(i);
    if (child != nullptr && child->GetHandle() != nullptr)
      PlayOnHierarchy(COM_INSTANCE(child->GetHandle()), anim, channel, top);
  }
  return true;
}

bool BEHAVIOR_MANAGER::PlayOnHierarchy(const COM_INSTANCE& node, const COM_INSTANCE& anim) {
  int32_t channel = -1;
  return PlayOnHierarchy(node, anim, channel, nullptr);
}

void BEHAVIOR_MANAGER::PlayFreeCamera(COM_INSTANCE& out, const COM_INSTANCE& node) {
  COM_HANDLE* handle = CAM_FREE::GetClassDescriptor()->CreateInstance();
  out = handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
  if (out.IsNull() || !PlayOnHierarchy(node, out)) {
    LogWarning("BEHAVIOR_MANAGER : the free camera could not be played");
    out.Clear();
  }
  // After a successful play the node is already registered and this adds nothing.
  AddAnimatedNode(node);
}

void BEHAVIOR_MANAGER::ClearNodeAnimations(const COM_INSTANCE& node) {
  NODE* n = NODE::From(node);
  // Only the container is emptied; the node stays in the animated list.
  if (n != nullptr && n->GetContainer() != nullptr) n->GetContainer()->RemoveAll();
}

// ---- diagnostics ----

void BEHAVIOR_MANAGER::DumpAnimatedNodes(const VYN_STRING& prefix, VYN_STRING& out) const {
  char line[64];
  std::snprintf(line, sizeof(line), " -> Anims(%i):\n", static_cast<int>(GetAnimatedNodeCount()));
  out += prefix;
  out += line;
  // Skips emptied entries, so the lines match the count in the heading. A node without a container
  // or root gets an empty description, as in "A:  / N:  (Stopped)".
  for (const COM_INSTANCE& reference : m_animatedNodes) {
    if (reference.IsNull()) continue;
    NODE* node = NODE::From(reference);
    VYN_STRING description;
    auto* container = node != nullptr ? AnimationContainerIn(node->GetContainer()) : nullptr;
    if (container != nullptr)
      if (ANIM_NODE_STRUCT* root = ANIM_NODE::GetAnimNodeStruct(&container->GetRoot())) root->Describe(&description);
    const bool playing = node != nullptr && node->HasPlayingAnimation();
    out += prefix;
    out += "A: ";
    out += description;
    out += " / N:  (";
    out += playing ? "Playing" : "Stopped";
    out += ")\n";
  }
}

}  // namespace VYN::M3D
