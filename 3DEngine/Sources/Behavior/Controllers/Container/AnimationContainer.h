#pragma once
// M3D::ANIMATION_CONTAINER: the animation state of one scene-graph node, the
// container a node creates on first use through the factory the animation
// subsystem installs (CONTAINER in NodeAnimation.h is what the node sees).
//
// It holds three places for run-time anim nodes: the main chain (its head,
// the root, is evaluated into the pose each frame), the secondary chain
// (evaluated into its own pose and faded over the main pose while the fade
// flag is set) and the look-at slot (rewrites some bone channels after the
// pose is applied). Once per frame Update turns them into the node's local
// matrix (base, then root motion composed on it), its animation matrix (the
// pose's root, or a bone of the container it is attached to) and the
// per-bone channels a skeleton applies.
//
// A pose held after its node ended (SavePose) is the starting pose of every
// frame until the next node's blend-in completes. Poses carry the number of
// channels they point at; channel arrays of nodes that go are detached from
// the poses first. Collision snaps go through a hook the physics installs.
// Main thread only.

#include <cstdint>
#include <memory>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeAnimation.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR;
}
namespace M3D {

class NODE;
class TARGET_ANIM_STRUCT;

class ANIMATION_CONTAINER : public CONTAINER {
 public:
  ANIMATION_CONTAINER* AsAnimationContainer() override { return this; }
  // Re-places a node's collision entity at the node after a jump (the
  // physics installs it; none: nothing happens).
  using SNAP_HOOK = void (*)(NODE& node);
  static void SetSnapHook(SNAP_HOOK hook);
  static SNAP_HOOK GetSnapHook();
  // Installs the container factory of the nodes.
  static void InstallFactory();

  ANIMATION_CONTAINER();
  ~ANIMATION_CONTAINER() override;
  ANIMATION_CONTAINER(const ANIMATION_CONTAINER&) = delete;
  ANIMATION_CONTAINER& operator=(const ANIMATION_CONTAINER&) = delete;

  // ---- the node's view ----
  const MATRIX& RefreshRootMotion() override;
  const MATRIX& GetRootMotion() const override { return m_animationMatrix; }
  void ResetRootMotion() override { ResetAnimationMatrix(); }
  void SetOwner(NODE* node) override { m_node = node; }
  void AddAnimation(const COM_INSTANCE& animation) override { QueueSecondary(animation); }
  void SetSecondaryAnimation(const COM_INSTANCE& animation) override { SetLookAt(animation); }
  bool IsPlaying() const override { return HasRootOrOverride(); }
  COM_INSTANCE GetCurrentAnimation() const override { return m_currentAnim; }
  void RemoveAll() override;
  void StopOverride() override { RemoveSecondaryChain(); }
  void StopSecondary() override { RemoveSecondaryChain(); }
  void StopRoot() override { RemoveRootChain(); }
  void ResetRootMotionState() override { ResetLastMotion(); }
  bool HasRootOrOverride() const override { return !m_root.IsNull() || !m_secondary.IsNull(); }
  void Update(float dt) override;
  bool HasJumped() const override { return m_pose.flags != 0; }
  const BONE_POSE* GetPose(int32_t& count) const override;
  void SetBoneCount(int32_t count) override { SetChannelCount(count); }

  // ---- chains ----
  // The anim goes behind the secondary chain, or heads it (restarted, not
  // marked active). Null when the reference holds no anim node.
  ANIM_NODE_STRUCT* QueueSecondary(const COM_INSTANCE& anim);
  void SetLookAt(const COM_INSTANCE& anim);
  void SetLookAtActive(bool on) { m_lookAtActive = on; }
  bool IsLookAtActive() const { return m_lookAtActive; }
  void SetSecondaryActive(bool on) { m_fade = on; }
  bool IsSecondaryActive() const { return m_fade; }
  void RemoveRootChain();
  void RemoveLookAt();
  void RemoveSecondaryChain();
  void RemoveRootIfOwner(const KCOM::COMMUNICATOR* owner);
  void SetRoot(const COM_INSTANCE& anim) { m_root = anim; }
  const COM_INSTANCE& GetRoot() const { return m_root; }
  const COM_INSTANCE& GetSecondary() const { return m_secondary; }
  const COM_INSTANCE& GetLookAt() const { return m_lookAt; }

  // ---- called by the anim nodes ----
  void SetCurrentAnim(const COM_INSTANCE& anim) { m_currentAnim = anim; }
  void SavePose(ANIM_NODE_STRUCT* node);
  void ClearSavedPose() { m_savedPoseValid = false; }
  bool IsSavedPoseValid() const { return m_savedPoseValid; }
  void ResetLastMotion() { m_lastMotion.SetIdentity(); }
  // Poses that point into [block, block + count) point at nothing after.
  void DetachChannels(const QUATERNION_VECTOR* block, int32_t count);
  void SetChannelCount(int32_t count);
  int32_t GetChannelCount() const { return m_channelCount; }
  void ResetAnimationMatrix();
  void GetBoneTransform(int32_t index, MATRIX& out) const;
  void UpdateAttachment();
  void SetAttachment(ANIMATION_CONTAINER* container, int32_t bone) {
    m_attachContainer = container;
    m_attachBone = bone;
  }

  const STR_ANIM& GetMainPose() const { return m_pose; }
  const STR_ANIM& GetSecondaryPose() const { return m_secondaryPose; }
  const QUATERNION_VECTOR& GetLastMotion() const { return m_lastMotion; }
  const MATRIX& GetAnimationMatrix() const { return m_animationMatrix; }
  NODE* GetNode() const { return m_node; }
  bool HasChanged() const { return m_changed; }

 private:
  // Drops ended heads; a new head that is not active is started.
  void AdvanceMainChain();
  void AdvanceSecondaryChain();
  void PreparePose(ANIM_NODE_STRUCT* root);
  void UpdateSecondary(float dt);
  void ApplyPoseToNode();
  void UpdateLookAt(float dt);
  void RecomputeNodeMatrix();
  template <class>
  friend class ANIM_WATCHED_LINK;

  MATRIX m_animationMatrix;
  COM_INSTANCE m_lookAt;
  STR_ANIM m_lookAtPose;
  bool m_lookAtActive = false;
  COM_INSTANCE m_secondary;
  STR_ANIM m_secondaryPose;
  bool m_fade = false;
  COM_INSTANCE m_root;
  COM_INSTANCE m_previousRoot;
  NODE* m_node = nullptr;
  bool m_changed = false;
  STR_ANIM m_pose;
  STR_ANIM m_savedPose;
  COM_INSTANCE m_currentAnim;
  QUATERNION_VECTOR m_lastMotion;
  int32_t m_attachBone = -1;
  // Not owned: a link, emptied when that container goes (the node below a
  // hierarchy's top may outlive the top's container), so that the matrix
  // stays as it was.
  ANIM_CONTAINER_LINK m_attachContainer;
  std::unique_ptr<QUATERNION_VECTOR[]> m_savedChannels;
  int32_t m_savedChannelCapacity = 0;
  bool m_savedPoseValid = false;
  int32_t m_channelCount = 0;
  // The links of anim nodes that name this container (ANIM_CONTAINER_LINK).
  ANIM_CONTAINER_LINK* m_watchingLinks = nullptr;
};

}  // namespace M3D
}  // namespace VYN
