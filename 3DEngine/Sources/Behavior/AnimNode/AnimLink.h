#pragma once
// M3D::ANIM_LINK: what ties a run-time anim node to others: the queue
// (previous and next), an ordered child list whose ids the parent gives out
// in increasing order, a partner, a pair of cross references and the
// animation container that evaluates the chain (not counted: the container
// empties every link that names it when it goes, ANIM_CONTAINER_LINK).
//
// Other nodes are held through counted references to their ANIM_NODE
// communicators, so a linked node stays loaded. Invariants: children and
// childIds have the same length and order; when next designates N, N's
// previous designates this link's owner. Copying a link gives an empty
// link and assignment leaves the target as it was.
//
// Empty references and positions outside the child list are ignored.
// Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR;
}
namespace M3D {

class ANIM_NODE;
class ANIM_NODE_STRUCT;
class ANIMATION_CONTAINER;

// The animation container a link names. Not counted: the container knows
// every link that names it and empties them when it goes, so that a node
// that outlives its container (its scene node released before the animation
// it plays) finds none. Reads as the container's pointer.
class ANIM_CONTAINER_LINK {
 public:
  ANIM_CONTAINER_LINK() = default;
  ANIM_CONTAINER_LINK(const ANIM_CONTAINER_LINK&) = delete;
  ANIM_CONTAINER_LINK& operator=(const ANIM_CONTAINER_LINK& other) {
    Set(other.m_container);
    return *this;
  }
  ANIM_CONTAINER_LINK& operator=(ANIMATION_CONTAINER* container) {
    Set(container);
    return *this;
  }
  ~ANIM_CONTAINER_LINK() { Set(nullptr); }
  operator ANIMATION_CONTAINER*() const { return m_container; }
  ANIMATION_CONTAINER* operator->() const { return m_container; }
  void Set(ANIMATION_CONTAINER* container);
  // Empties every link that names the container (its destructor).
  static void ForgetContainer(ANIMATION_CONTAINER* container);

 private:
  ANIMATION_CONTAINER* m_container = nullptr;
  // The other links that name the same container.
  ANIM_CONTAINER_LINK* m_previous = nullptr;
  ANIM_CONTAINER_LINK* m_next = nullptr;
};

class ANIM_LINK {
 public:
  ANIM_LINK() = default;
  ANIM_LINK(const ANIM_LINK&) {}
  ANIM_LINK& operator=(const ANIM_LINK&) { return *this; }
  virtual ~ANIM_LINK() = default;

  // ---- queue (owner: the ANIM_NODE whose node holds this link) ----
  void SetNext(const COM_INSTANCE& node, ANIM_NODE* owner);
  // The node goes between this node and its next one.
  void InsertNext(const COM_INSTANCE& node, ANIM_NODE* owner);
  // The node is spliced out of the queue that follows this node.
  void RemoveFromQueue(const COM_INSTANCE& node, ANIM_NODE* owner);
  void RestartNext(int32_t arg);
  // Every reference emptied and the container forgotten; the child ids go
  // on from where they were.
  void Clear();

  // ---- children ----
  void AddChild(const COM_INSTANCE& node);
  // -1: first; any other value appends.
  void AddChildAt(const COM_INSTANCE& node, int32_t where);
  // At index when 0 <= index < count, first for a negative index, before
  // the last child otherwise (first in an empty list).
  ANIM_NODE_STRUCT* InsertChild(const COM_INSTANCE& node, int32_t index);
  // The new child gets a new id; the one it replaces is released.
  void ReplaceChild(int32_t index, const COM_INSTANCE& node);
  void RemoveChild(const COM_INSTANCE& node);
  // -1: the last child; any other value the first.
  void RemoveFirstOrLast(int32_t where);
  void RemoveChildAt(int32_t index);
  KCOM::COMMUNICATOR* GetChild(int32_t index) const;
  const COM_INSTANCE* GetChildReference(int32_t index) const;
  int32_t GetChildId(int32_t index) const;
  int32_t GetChildCount() const { return static_cast<int32_t>(m_children.size()); }
  int32_t IndexOfId(int32_t id) const;
  void MoveChild(const COM_INSTANCE& node, int32_t position);
  bool ContainsNode(const COM_INSTANCE& node) const;
  void StopChildren(bool stopQueues);

  COM_INSTANCE previous;
  COM_INSTANCE next;
  COM_INSTANCE partner;
  ANIM_CONTAINER_LINK container;
  COM_INSTANCE spare;
  COM_INSTANCE pairSource;
  COM_INSTANCE pairTarget;

 private:
  int32_t TakeId(const COM_INSTANCE& node);

  std::vector<COM_INSTANCE> m_children;
  int32_t m_lastChildId = -1;
  std::vector<int32_t> m_childIds;
};

}  // namespace M3D
}  // namespace VYN
