#pragma once
// BEHAVIOR_MANAGER (singleton, class id 2001): the 3D engine's registry of
// what moves on its own each frame. It keeps the animated nodes (their
// containers are updated each frame), the nodes that carry entity
// controllers, the frame-driven animation data (colour, numeric, texture),
// the skinned skeletons whose per-frame marks it resets before each
// display, a pool of spare hips anim nodes and a release list purged at a
// bounded rate. It plays one anim node on a whole node hierarchy.
//
// The walks over the animated and the controller nodes call the entries
// present when they start: an entry removed during a walk is emptied and not
// called (the list closes up, and drops the removed nodes' holds, when the
// walk ends), one added waits for the next frame. The purge moves the entries it keeps to the back, so
// it does not look at the same entries frame after frame. Removals after
// the manager is gone do nothing. Main thread only.

#include <cstdint>
#include <list>

#include "3DEngine/Sources/SceneGraph/Node/NodeAnimation.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/WalkedList.h"

namespace VYN {
class VYN_STRING;
namespace KCOM {
class COMMUNICATOR;
class SINGLETON_DESCRIPTOR;
}  // namespace KCOM
namespace M3D {

class ANIM_NODE_STRUCT;
class ANIMATION_CONTAINER;
class SKELETON;

// Animation data advanced by the frame's duration in milliseconds.
class FRAME_ANIMATION {
 public:
  virtual void Advance(float milliseconds) = 0;

 protected:
  ~FRAME_ANIMATION() = default;
};

class BEHAVIOR_MANAGER final : public BEHAVIOR_MANAGER_HOOKS {
 public:
  static constexpr int32_t CLASS_ID = 2001;
  static constexpr int32_t PURGE_KEEP = 600;
  static constexpr int32_t POOL_REFILL = 2;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  // The instance, made on first request; null-free pointer or null.
  static BEHAVIOR_MANAGER* Instance();
  static BEHAVIOR_MANAGER* GetInstancePointer();
  static void DeleteInstance();
  // Resets a skinned skeleton's per-frame marks (the skeletons install it).
  using SKELETON_RESET = void (*)(SKELETON& skeleton);
  static void SetSkeletonResetHook(SKELETON_RESET hook);

  BEHAVIOR_MANAGER();
  ~BEHAVIOR_MANAGER();
  BEHAVIOR_MANAGER(const BEHAVIOR_MANAGER&) = delete;
  BEHAVIOR_MANAGER& operator=(const BEHAVIOR_MANAGER&) = delete;

  // ---- per frame ----
  void Update(float dt);
  void ResetSkinnedSkeletons();
  void UpdateAnimatedNodeMatrices();

  // ---- registries ----
  void AddAnimatedNode(const COM_INSTANCE& node);
  void RemoveAnimatedNode(const COM_INSTANCE& node);
  void AddControllerNode(NODE& node) override;
  void RemoveControllerNode(NODE& node) override;
  void RemoveAnimatedNode(NODE& node) override;
  void StartBehavior(const COM_INSTANCE& behavior, const COM_INSTANCE& node, bool alternate) override;
  void AddColorAnimData(FRAME_ANIMATION* data) { m_colorAnimations.push_back(data); }
  void RemoveColorAnimData(FRAME_ANIMATION* data) { RemoveFirst(m_colorAnimations, data); }
  void AddNumericAnimData(FRAME_ANIMATION* data) { m_numericAnimations.push_back(data); }
  void RemoveNumericAnimData(FRAME_ANIMATION* data) { RemoveFirst(m_numericAnimations, data); }
  void AddTextureAnimData(FRAME_ANIMATION* data) { m_textureAnimations.push_back(data); }
  void RemoveTextureAnimData(FRAME_ANIMATION* data) { RemoveFirst(m_textureAnimations, data); }
  void AddSkinnedSkeleton(SKELETON* skeleton);
  // Binds the skin to the skeleton entity of the node (nothing when the
  // node's entity is not a skeleton or the object is not a skin).
  static void BindSkin(KCOM::COMMUNICATOR* skin, NODE* node);
  const std::list<SKELETON*>& GetSkinnedSkeletons() const { return m_skinnedSkeletons; }
  void RemoveSkinnedSkeleton(SKELETON* skeleton) { RemoveFirst(m_skinnedSkeletons, skeleton); }
  // The entries in the lists (those emptied during a walk not counted).
  int32_t GetAnimatedNodeCount() const;
  int32_t GetControllerNodeCount() const;
  bool IsAnimated(const COM_INSTANCE& node) const;

  // ---- pool and release list ----
  void FillAnimNodePool(int32_t count);
  void TakeAnimNode(COM_INSTANCE& out);
  COM_INSTANCE TakeAnimNodeInstance();
  void ReturnAnimNode(const COM_INSTANCE& node);
  int32_t GetPoolSize() const { return static_cast<int32_t>(m_pool.size()); }
  void QueueForRelease(const COM_INSTANCE& node) { m_releaseList.push_back(node); }
  int32_t GetReleaseListSize() const { return static_cast<int32_t>(m_releaseList.size()); }
  // Examines a bounded number of entries of the release list; answers how
  // many it examined.
  int32_t Purge(int32_t keep);
  void PurgeAll();

  // ---- playing on nodes ----
  ANIMATION_CONTAINER* PlayOnNode(NODE* node, ANIM_NODE_STRUCT* anim, const COM_INSTANCE& animRef);
  bool PlayOnHierarchy(const COM_INSTANCE& node, const COM_INSTANCE& anim, int32_t& channel,
                       ANIMATION_CONTAINER* top);
  bool PlayOnHierarchy(const COM_INSTANCE& node, const COM_INSTANCE& anim);
  void PlayFreeCamera(COM_INSTANCE& out, const COM_INSTANCE& node);
  void ClearNodeAnimations(const COM_INSTANCE& node);

  // ---- diagnostics ----
  void DumpAnimatedNodes(const VYN_STRING& prefix, VYN_STRING& out) const;

 private:
  template <typename T>
  static void RemoveFirst(std::list<T>& list, const T& element) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == element) {
        list.erase(it);
        return;
      }
  }
  static void AdvanceAll(std::list<FRAME_ANIMATION*>& list, float milliseconds);
  void EndWalk();
  // Lets go of the list's holds of nodes, and empties it.
  static void ReleaseNodeHolds(std::list<COM_INSTANCE>& nodes);

  std::list<COM_INSTANCE> m_animatedNodes;
  KCORE::WALKED_LIST<NODE> m_controllerNodes;
  std::list<FRAME_ANIMATION*> m_colorAnimations;
  std::list<FRAME_ANIMATION*> m_numericAnimations;
  std::list<FRAME_ANIMATION*> m_textureAnimations;
  std::list<SKELETON*> m_skinnedSkeletons;
  std::list<COM_INSTANCE> m_pool;
  std::list<COM_INSTANCE> m_releaseList;
  // Walks under way (Update), and the holds of the nodes removed meanwhile.
  int32_t m_walkDepth = 0;
  std::list<COM_INSTANCE> m_leftDuringWalk;
};

}  // namespace M3D
}  // namespace VYN
